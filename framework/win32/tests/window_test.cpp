// The main window on a real (virtual) display: its size in logical pixels at the
// display's DPI, its minimum size, centring, title, icon and the three requests that
// bring it forward. The engine is a recording stand-in.
//
// FW_TEST_EXPECTED_DPI tells the DPI the display was set to (96 when unset), so that the
// same tests check the sizes at a scale of 1 and of 1.5.

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_engine.hpp"
#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_backend.hpp"
#include "win32_window.hpp"
#include "window_icon.hpp"

namespace fw::win32 {
namespace {

class RecordingEvents final : public WebviewEvents {
 public:
  bool on_navigation(std::string_view) override { return true; }
  bool on_page_committed(std::string_view) override { return true; }
  LoadFailedAction on_load_failed(std::string_view, LoadFailure) override { return EngineErrorPage{}; }
  std::optional<std::string> on_network_available() override { return std::nullopt; }
  CrashAction on_process_crashed() override { return CrashAction::reload; }
  std::optional<std::string> origin_to_ask_for(std::optional<std::string_view>) override { return std::nullopt; }
  bool on_new_window(std::string_view) override { return false; }
  bool may_download(std::string_view, std::optional<std::string_view>) override { return true; }
  std::optional<std::filesystem::path> on_download_requested(std::string_view, const std::filesystem::path& proposed,
                                                             std::optional<std::string_view>) override {
    return proposed;
  }
  void on_download_finished(std::string_view, const std::filesystem::path&, bool) override {}
  IpcResponse on_ipc(IpcRequest) override { return {}; }
  void on_closed() override { ++closed; }

  int closed = 0;
};

UINT expected_dpi() {
  const auto value = test::environment_variable(L"FW_TEST_EXPECTED_DPI");
  return value ? static_cast<UINT>(std::stoul(*value)) : USER_DEFAULT_SCREEN_DPI;
}

SIZE client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.url = "https://example.com/";
  spec.title = "Example \xE2\x80\x94 \xC3\xA9";  // non-ASCII reaches the title bar intact
  spec.inner_size = {1360, 880};
  spec.min_inner_size = LogicalSize{960, 640};
  spec.center = true;
  return spec;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = backend_.create_window(main_window_spec(), events_);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    window_ = std::move(*made);
    handle_ = static_cast<Win32Window*>(window_.get())->handle();
    ASSERT_NE(handle_, nullptr);
  }

  std::shared_ptr<test::EngineRecord> engine_ = std::make_shared<test::EngineRecord>();
  Win32Backend backend_{{"test.exe"}, std::make_unique<test::RecordingEngineProvider>(engine_)};
  RecordingEvents events_;
  std::unique_ptr<NativeWindow> window_;
  HWND handle_ = nullptr;
};

TEST_F(MainWindowTest, OpensWithItsLogicalClientSizeAtTheDisplaysDpiCentredAndTitled) {
  const UINT dpi = expected_dpi();
  EXPECT_EQ(static_cast<Win32Window*>(window_.get())->dpi(), dpi);
  const SIZE client = client_size(handle_);
  EXPECT_EQ(client.cx, to_physical(1360, dpi));
  EXPECT_EQ(client.cy, to_physical(880, dpi));
  if (dpi == 144) {
    EXPECT_EQ(client.cx, 2040);
    EXPECT_EQ(client.cy, 1320);
  }

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(handle_, MONITOR_DEFAULTTOPRIMARY), &monitor));
  RECT frame{};
  GetWindowRect(handle_, &frame);
  EXPECT_NEAR((frame.left + frame.right) / 2.0, (monitor.rcWork.left + monitor.rcWork.right) / 2.0, 1.0);
  EXPECT_NEAR((frame.top + frame.bottom) / 2.0, (monitor.rcWork.top + monitor.rcWork.bottom) / 2.0, 1.0);

  wchar_t title[64] = {};
  GetWindowTextW(handle_, title, 64);
  EXPECT_EQ(narrow(title), main_window_spec().title);
  EXPECT_TRUE(IsWindowVisible(handle_));

  // The engine covers the client area and got the start address.
  EXPECT_EQ(engine_->created, 1);
  EXPECT_EQ(engine_->start_address, "https://example.com/");
  EXPECT_EQ(engine_->bounds.right - engine_->bounds.left, client.cx);
  EXPECT_EQ(engine_->bounds.bottom - engine_->bounds.top, client.cy);
}

TEST_F(MainWindowTest, CannotBeMadeSmallerThanItsMinimumAndTheEngineFollowsItsSize) {
  const UINT dpi = expected_dpi();
  SetWindowPos(handle_, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE smallest = client_size(handle_);
  EXPECT_EQ(smallest.cx, to_physical(960, dpi));
  EXPECT_EQ(smallest.cy, to_physical(640, dpi));
  EXPECT_EQ(engine_->bounds.right, smallest.cx);
  EXPECT_EQ(engine_->bounds.bottom, smallest.cy);

  const SIZE larger_frame = frame_size_for_client(SIZE{to_physical(1000, dpi), to_physical(700, dpi)}, dpi);
  SetWindowPos(handle_, nullptr, 0, 0, larger_frame.cx, larger_frame.cy, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(client_size(handle_).cx, to_physical(1000, dpi));
  EXPECT_EQ(engine_->bounds.right, to_physical(1000, dpi));
}

TEST_F(MainWindowTest, TheThreeRequestsBringAMinimisedHiddenWindowForward) {
  ShowWindow(handle_, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(handle_));
  EXPECT_TRUE(window_->unminimize().has_value());
  EXPECT_FALSE(IsIconic(handle_));

  ShowWindow(handle_, SW_HIDE);
  ASSERT_FALSE(IsWindowVisible(handle_));
  EXPECT_TRUE(window_->show().has_value());
  EXPECT_TRUE(IsWindowVisible(handle_));

  // The focus request may be refused by the system; what it may not do is fail to ask.
  const auto focused = window_->set_focus();
  if (focused) {
    EXPECT_EQ(GetForegroundWindow(), handle_);
    EXPECT_TRUE(test::pump_messages_until([&] { return engine_->focused > 0; }, std::chrono::seconds(5)));
  }
}

TEST_F(MainWindowTest, ClosingByTheUserIsReportedOnceAndLeavesTheObjectHarmless) {
  PostMessageW(handle_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(test::pump_messages_until([&] { return events_.closed > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(events_.closed, 1);
  EXPECT_FALSE(IsWindow(handle_));
  EXPECT_EQ(static_cast<Win32Window*>(window_.get())->handle(), nullptr);
  EXPECT_FALSE(window_->show().has_value());
  window_.reset();
  EXPECT_EQ(events_.closed, 1);
}

TEST_F(MainWindowTest, DestroyedByItsOwnerItReportsNothing) {
  window_.reset();
  EXPECT_FALSE(IsWindow(handle_));
  EXPECT_EQ(events_.closed, 0);
}

TEST(MainWindowIcon, TheWindowShowsTheIconItWasGiven) {
  Win32Backend backend({"test.exe"}, std::make_unique<test::RecordingEngineProvider>());
  RecordingEvents events;
  Icon icon;
  icon.width = 2;
  icon.height = 2;
  icon.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  WindowSpec spec = main_window_spec();
  spec.icon = &icon;
  auto window = backend.create_window(spec, events);
  ASSERT_TRUE(window.has_value()) << window.error().message;
  const HWND handle = static_cast<Win32Window*>(window->get())->handle();
  const auto shown = reinterpret_cast<HICON>(SendMessageW(handle, WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(shown, nullptr);
  const auto pixels = icon_from_hicon(shown);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->rgba, icon.rgba);
}

TEST(WindowGeometry, LogicalPixelsScaleWithTheDpiAndRound) {
  EXPECT_EQ(to_physical(1360, 96), 1360);
  EXPECT_EQ(to_physical(1360, 144), 2040);
  EXPECT_EQ(to_physical(880, 144), 1320);
  EXPECT_EQ(to_physical(960, 120), 1200);
  EXPECT_EQ(to_physical(641, 120), 801);  // 801.25
  EXPECT_EQ(to_physical(3, 168), 5);      // 5.25
  const POINT on_primary = centred_origin(RECT{0, 0, 1920, 1040}, SIZE{1376, 919});
  EXPECT_EQ(on_primary.x, 272);
  EXPECT_EQ(on_primary.y, 60);
  const POINT on_second = centred_origin(RECT{1920, 0, 3840, 1080}, SIZE{1000, 1000});
  EXPECT_EQ(on_second.x, 2380);
  EXPECT_EQ(on_second.y, 40);
}

}  // namespace
}  // namespace fw::win32
