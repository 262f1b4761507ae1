// The single-instance handoff between two real processes: the first instance's window
// and mutex as other programs see them, what a later launch sends, and what the first
// instance makes of every kind of message.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fake_engine.hpp"
#include "framework/app.hpp"
#include "framework/handoff_payload.hpp"
#include "framework/single_instance.hpp"
#include "framework/testing/second_instance.hpp"
#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_backend.hpp"
#include "win32_single_instance.hpp"

namespace fw::win32 {
namespace {

using fw::testing::read_second_instance;
using test::ProcessOptions;
using test::run_process;
using test::unique_name;

struct Received {
  std::uint32_t form = 0;
  std::optional<std::string> data;
};

class HandoffTest : public ::testing::Test {
 protected:
  // A first instance that records every message its window receives.
  std::unique_ptr<InstanceGuard> record_handoffs(const InstanceNames& instance) {
    return acquire_instance(instance, [this](std::uint32_t form, std::optional<std::span<const std::uint8_t>> data) {
      Received message{form, std::nullopt};
      if (data) message.data.emplace(reinterpret_cast<const char*>(data->data()), data->size());
      received_.push_back(std::move(message));
    });
  }

  ProcessOptions later_launch(std::wstring command_line, std::filesystem::path directory) const {
    return ProcessOptions{test::helper_program(L"handoff_sender.exe"),
                          std::move(command_line),
                          std::move(directory),
                          {{L"FW_TEST_HANDOFF_MODE", L"later"}, {L"FW_TEST_IDENTIFIER", widen(identifier_)}}};
  }

  const std::string identifier_ = unique_name("fw-handoff");
  const InstanceNames names_ = instance_names(identifier_);
  std::vector<Received> received_;
};

HWND find_handoff_window(const InstanceNames& names) {
  return FindWindowW(widen(names.window_class).c_str(), widen(names.window_title).c_str());
}

bool mutex_exists(const InstanceNames& names) {
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, widen(names.mutex).c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

// The working directory every later launch below starts in. Its exact text is part of
// what is sent, so it is fixed.
std::filesystem::path work_directory() {
  const std::filesystem::path directory = L"C:\\Work";
  CreateDirectoryW(directory.c_str(), nullptr);
  return directory;
}

// The arguments CreateWindowExW was called with, as a CBT hook sees them before the
// system adjusts anything.
struct CreateCall {
  std::wstring class_name;
  std::wstring title;
  CREATESTRUCTW arguments{};
};
std::vector<CreateCall> create_calls;

LRESULT CALLBACK record_creation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lparam)->lpcs;
    CreateCall call;
    // A class given by atom has no name to compare.
    if (!IS_INTRESOURCE(create->lpszClass)) call.class_name = create->lpszClass;
    if (create->lpszName != nullptr) call.title = create->lpszName;
    call.arguments = *create;
    create_calls.push_back(std::move(call));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(HandoffTest, FirstInstanceHoldsTheNamedMutexAndAHiddenTopLevelWindowOfTheFixedForm) {
  create_calls.clear();
  const HHOOK hook = SetWindowsHookExW(WH_CBT, record_creation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const auto guard = record_handoffs(names_);
  UnhookWindowsHookEx(hook);
  ASSERT_NE(guard, nullptr);
  EXPECT_TRUE(mutex_exists(names_));

  // The system may make windows of its own for the thread (an input method's).
  std::erase_if(create_calls, [this](const CreateCall& c) { return c.class_name != widen(names_.window_class); });
  ASSERT_EQ(create_calls.size(), 1u);
  const CreateCall& call = create_calls[0];
  EXPECT_EQ(call.class_name, widen(names_.window_class));
  EXPECT_EQ(call.title, widen(names_.window_title));
  EXPECT_EQ(call.arguments.dwExStyle, 0x080800A0u);
  EXPECT_EQ(call.arguments.style, 0);
  EXPECT_EQ(call.arguments.x, 0);
  EXPECT_EQ(call.arguments.y, 0);
  EXPECT_EQ(call.arguments.cx, 0);
  EXPECT_EQ(call.arguments.cy, 0);
  EXPECT_EQ(call.arguments.hwndParent, nullptr);
  EXPECT_EQ(call.arguments.hMenu, nullptr);
  EXPECT_EQ(call.arguments.hInstance, GetModuleHandleW(nullptr));

  const HWND window = find_handoff_window(names_);
  ASSERT_NE(window, nullptr) << "FindWindowW must find it: it may not be a message-only window";
  // Set right after creation. The system keeps WS_CLIPSIBLINGS on every top-level
  // window whatever is asked for.
  EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_STYLE)) & ~std::uint32_t{WS_CLIPSIBLINGS},
            0x90000000u);
  EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_EXSTYLE)), 0x080800A0u);
  EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  EXPECT_EQ(process, GetCurrentProcessId());

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), widen(names_.window_class).c_str(), &window_class));
  EXPECT_EQ(window_class.style, 0u);
  EXPECT_EQ(window_class.cbClsExtra, 0);
  EXPECT_EQ(window_class.cbWndExtra, 0);
  EXPECT_EQ(window_class.hIcon, nullptr);
  EXPECT_EQ(window_class.hIconSm, nullptr);
  EXPECT_EQ(window_class.hCursor, nullptr);
  EXPECT_EQ(window_class.hbrBackground, nullptr);
  EXPECT_EQ(window_class.lpszMenuName, nullptr);
}

TEST_F(HandoffTest, AnotherElectionWhileTheMutexIsHeldIsALaterInstance) {
  const auto first = record_handoffs(names_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(record_handoffs(names_), nullptr);
  // The losing election changed nothing of the winner's.
  EXPECT_TRUE(mutex_exists(names_));
  EXPECT_NE(find_handoff_window(names_), nullptr);
}

// Seen from the handoff window's own destruction: by then the mutex must be gone, so
// that no launch finds the window of an instance that already let go.
std::optional<bool> mutex_alive_at_window_destruction;
const InstanceNames* names_at_destruction = nullptr;
WNDPROC original_handoff_procedure = nullptr;

LRESULT CALLBACK observe_destruction(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) mutex_alive_at_window_destruction = mutex_exists(*names_at_destruction);
  return CallWindowProcW(original_handoff_procedure, window, message, wparam, lparam);
}

TEST_F(HandoffTest, ReleaseLetsGoOfTheMutexBeforeTheWindowAndLeavesNothingBehind) {
  auto guard = record_handoffs(names_);
  ASSERT_NE(guard, nullptr);
  const HWND window = find_handoff_window(names_);
  ASSERT_NE(window, nullptr);
  names_at_destruction = &names_;
  mutex_alive_at_window_destruction.reset();
  original_handoff_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(observe_destruction)));

  guard.reset();

  ASSERT_TRUE(mutex_alive_at_window_destruction.has_value()) << "the window was not destroyed";
  EXPECT_FALSE(*mutex_alive_at_window_destruction);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(mutex_exists(names_));
  // The next launch is a first instance again.
  EXPECT_NE(record_handoffs(names_), nullptr);
}

struct LaterLaunchCase {
  const char* name;
  std::wstring command_line;
  std::string payload;  // exactly what the first instance must receive
};

TEST_F(HandoffTest, LaterLaunchSendsItsDirectoryAndArgumentsInTheCurrentFormAndExitsWithZero) {
  using namespace std::string_literals;
  const std::array cases{
      LaterLaunchCase{"a product link", L"app.exe myscheme://open", "C:\\Work\0app.exe\0myscheme://open"s},
      LaterLaunchCase{"no arguments", L"app.exe", "C:\\Work\0app.exe"s},
      LaterLaunchCase{"an unpaired surrogate", L"app.exe myscheme://a\xD800z",
                      "C:\\Work\0app.exe\0myscheme://a\xEF\xBF\xBDz"s},
      LaterLaunchCase{"quoting as Windows splits it", L"\"my app.exe\" \"a b\" c\\\"d \"\"",
                      "C:\\Work\0my app.exe\0a b\0c\"d\0"s},
  };
  const auto guard = record_handoffs(names_);
  ASSERT_NE(guard, nullptr);
  for (const LaterLaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    received_.clear();
    const auto result = run_process(later_launch(c.command_line, work_directory()));
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].form, 1543u);
    ASSERT_TRUE(received_[0].data.has_value());
    EXPECT_EQ(*received_[0].data, c.payload);
  }
}

TEST_F(HandoffTest, ALinkLaunchFromCWorkIsThirtyOneBytes) {
  const auto guard = record_handoffs(names_);
  ASSERT_NE(guard, nullptr);
  const auto result = run_process(later_launch(L"app.exe myscheme://open", work_directory()));
  ASSERT_EQ(result.exit_code, 0u) << result.output;
  ASSERT_EQ(received_.size(), 1u);
  ASSERT_TRUE(received_[0].data.has_value());
  EXPECT_EQ(received_[0].data->size(), 31u);
}

TEST_F(HandoffTest, LaterLaunchThatFindsNoWindowSendsNothingAndStillExitsWithZero) {
  // The mutex alone: a first instance that never made its window.
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, widen(names_.mutex).c_str());
  ASSERT_NE(mutex, nullptr);
  const auto result = run_process(later_launch(L"app.exe myscheme://open", work_directory()));
  CloseHandle(mutex);
  ASSERT_TRUE(result.finished) << result.output;
  EXPECT_EQ(result.exit_code, 0u) << result.output;
  EXPECT_TRUE(received_.empty());
}

// A first instance that ends while a later launch's message waits for it (its loop is
// done, the guard goes as the application begins to end): the launch goes on at once
// as the next first instance, instead of ending with its link lost.
TEST_F(HandoffTest, LaterLaunchBecomesTheFirstWhenTheFirstEndsBeforeAnswering) {
  auto guard = record_handoffs(names_);
  ASSERT_NE(guard, nullptr);
  test::ChildProcess later(later_launch(L"app.exe myscheme://open", work_directory()));
  ASSERT_TRUE(later.started());
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, later.process_id());
  ASSERT_NE(process, nullptr);
  // Until the launch's message waits in this thread's queue, which nothing here handles.
  const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, 60'000, QS_SENDMESSAGE);
  CloseHandle(process);
  ASSERT_EQ(woken, WAIT_OBJECT_0 + 1) << "the later launch ended or sent nothing";

  guard.reset();
  const auto result = later.wait();
  ASSERT_TRUE(result.finished) << result.output;
  EXPECT_EQ(result.exit_code, 3u) << "3: the later launch became the first instance; " << result.output;
  EXPECT_TRUE(received_.empty());
}

// ---- The first instance's side, through the single-instance facility

struct Call {
  std::vector<std::string> arguments;
  std::string working_directory;
  friend bool operator==(const Call&, const Call&) = default;
};

struct RawMessageCase {
  const char* name;
  std::uint64_t form;
  std::optional<std::string> data;  // nullopt: no data pointer
  DWORD announced_size;             // cbData when there is no data pointer, else the size `data` is padded to with 'a'
  std::optional<Call> call;         // nullopt: the callbacks are not called
};

std::wstring hex(std::string_view bytes) {
  std::wstring text;
  for (const char c : bytes) {
    wchar_t pair[3];
    std::swprintf(pair, 3, L"%02x", static_cast<unsigned char>(c));
    text += pair;
  }
  return text;
}

TEST_F(HandoffTest, FirstInstanceAcceptsBothFormsAnswersEveryMessageAndIgnoresOtherForms) {
  using namespace std::string_literals;
  const std::string long_link_start = "C:\\Work\0app.exe\0myscheme://"s;
  const std::array cases{
      RawMessageCase{"current form", 1543, "C:\\Work\0app.exe\0myscheme://open"s, 0,
                     Call{{"app.exe", "myscheme://open"}, "C:\\Work"}},
      RawMessageCase{"older form, read up to its first NUL", 1542, "C:\\dir|app.exe|myscheme://x\0|more\0bytes"s, 0,
                     Call{{"app.exe", "myscheme://x"}, "C:\\dir"}},
      RawMessageCase{"no data pointer, whatever the size", 1543, std::nullopt, 10, Call{{}, ""}},
      RawMessageCase{"an unknown form", 1544, "C:\\Work\0app.exe"s, 0, std::nullopt},
      RawMessageCase{"a form that only its low 32 bits would make current", 0x1'0000'0607ull, "C:\\Work\0app.exe"s, 0,
                     std::nullopt},
      // The bound the Linux socket has too.
      RawMessageCase{"1 MiB", 1543, long_link_start, 1 << 20,
                     Call{{"app.exe", "myscheme://" + std::string((1 << 20) - long_link_start.size(), 'a')}, "C:\\Work"}},
      RawMessageCase{"one byte more is dropped", 1543, long_link_start, (1 << 20) + 1, std::nullopt},
  };

  Win32Backend backend({"first.exe"}, std::make_unique<test::RecordingEngineProvider>());
  std::vector<Call> calls;
  Builder builder(backend);
  builder.facility(std::make_unique<SingleInstance>());
  Context context;
  context.config.identifier = identifier_;
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.has_value());
  app->handle().listen(std::string(second_instance_event), [&calls](const Event& event) {
    const auto handoff = read_second_instance(event);
    ASSERT_TRUE(handoff.has_value()) << event.payload;
    calls.push_back({handoff->arguments, handoff->working_directory});
  });

  for (const RawMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    ProcessOptions sender{test::helper_program(L"handoff_sender.exe"),
                          L"handoff_sender.exe",
                          std::nullopt,
                          {{L"FW_TEST_HANDOFF_MODE", L"raw"},
                           {L"FW_TEST_IDENTIFIER", widen(identifier_)},
                           {L"FW_TEST_FORM", std::to_wstring(c.form)},
                           {L"FW_TEST_DATA", c.data ? hex(*c.data) : L"null"},
                           {L"FW_TEST_SIZE", std::to_wstring(c.announced_size)}}};
    const auto result = run_process(sender);
    ASSERT_TRUE(result.finished) << result.output;
    ASSERT_EQ(result.exit_code, 0u) << result.output;
    EXPECT_NE(result.output.find("answer=1"), std::string::npos) << result.output;
    if (c.call) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], *c.call);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

}  // namespace
}  // namespace fw::win32
