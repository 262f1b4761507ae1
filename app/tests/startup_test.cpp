// The whole start-up, run and exit of the program on the fake backend.

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "framework/exit_codes.hpp"
#include "framework/backend/page_api.hpp"
#include "main_window.hpp"

namespace qm {
namespace {

using testing::with_product_host;

using fw::fake::FakeBackend;
using testing::local_origin;
using testing::run_program;
using testing::site_origin;

fw::Json take(FakeBackend& backend) {
  const auto answer = backend.call("main", site_origin, "take_deep_links");
  EXPECT_TRUE(answer.ok) << answer.value;
  return answer.value;
}

TEST(Startup, OpensTheMainWindowAndExitsWithZeroWhenItCloses) {
  FakeBackend backend;
  bool saw_window = false;
  const auto result = run_program(backend, [&](FakeBackend& b) {
    ASSERT_TRUE(b.windows.contains("main"));
    saw_window = true;
    const fw::WindowSpec& spec = b.window("main").spec;
    EXPECT_EQ(spec.url, with_product_host("https://{host}/"));
    EXPECT_EQ(spec.title, "Quillmap");
    EXPECT_EQ(spec.inner_size, (fw::LogicalSize{1360, 880}));
    EXPECT_EQ(spec.min_inner_size, (fw::LogicalSize{960, 640}));
    EXPECT_TRUE(spec.center);
    ASSERT_EQ(spec.main_frame_scripts.size(), 1u);
    EXPECT_EQ(spec.main_frame_scripts[0], seo_static_script);
    // The deep-link and opener page APIs come with every page, then the bridge is frozen.
    ASSERT_EQ(spec.all_frame_scripts.size(), 3u);
    EXPECT_EQ(spec.all_frame_scripts[2], fw::page_api_seal_script());
    EXPECT_EQ(b.registered_schemes, std::vector<std::string>{"quillmap"});
    b.close("main");
  });
  EXPECT_TRUE(saw_window);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stderr_text, "");
}

TEST(Startup, LaunchLinkWaitsForThePagesFirstTake) {
  FakeBackend backend;
  backend.args = {"app", "QUILLMAP://open?map=7"};
  run_program(backend, [](FakeBackend& b) {
    // The link was queued before the window existed, so nothing was asked of it.
    EXPECT_TRUE(b.window("main").requests.empty());
    EXPECT_EQ(take(b), fw::Json::array({"quillmap://open?map=7"}));
    EXPECT_EQ(take(b), fw::Json::array());
  });
}

TEST(Startup, LaterLaunchHandsOverAndExitsBeforeAnythingElse) {
  auto system = std::make_shared<fw::fake::FakeSystem>();
  FakeBackend first(system);
  const auto result = run_program(first, [&](FakeBackend& b) {
    // The page listens for the notice before the links come.
    const auto listening = b.call("main", site_origin, "event.listen",
                                    {{"event", "deep-link"}, {"handler", 7}, {"document", "d"}});
    ASSERT_TRUE(listening.ok) << listening.value;

    FakeBackend second(system);
    second.args = {"app", "quillmap://x"};
    second.session = [](FakeBackend&) { ADD_FAILURE() << "a later launch runs no loop"; };
    EXPECT_EQ(run(second), 0);
    EXPECT_TRUE(second.windows.empty());
    EXPECT_TRUE(second.registered_schemes.empty());

    // Brought forward once, by the second-instance callback.
    EXPECT_EQ(b.window("main").requests, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    ASSERT_EQ(b.window("main").scripts.size(), 1u);
    EXPECT_NE(b.window("main").scripts[0].find(R"("d","deep-link",[7],()=>(null))"), std::string::npos);
    EXPECT_EQ(take(b), fw::Json::array({"quillmap://x"}));

    // A launch without a link only brings the window forward.
    FakeBackend third(system);
    third.args = {"app"};
    EXPECT_EQ(run(third), 0);
    EXPECT_EQ(b.window("main").requests.size(), 6u);
    EXPECT_EQ(take(b), fw::Json::array());
  });
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(system->sent.size(), 2u);
  EXPECT_EQ(system->sent[0].first, 1543u);
  EXPECT_EQ(system->sent[0].second, std::string("/home/user\0app\0quillmap://x", 27));
}

TEST(Startup, TheGuardIsReleasedAtExit) {
  auto system = std::make_shared<fw::fake::FakeSystem>();
  FakeBackend first(system);
  run_program(first, [](FakeBackend& b) { b.close("main"); });
  FakeBackend next(system);
  bool ran = false;
  run_program(next, [&](FakeBackend&) { ran = true; });
  EXPECT_TRUE(ran) << "the next launch becomes the first instance";
}

TEST(Startup, FailuresEndWithCode101AndTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(FakeBackend&)> prepare;
    ContextFactory make_context;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"window cannot be created", [](FakeBackend& b) { b.create_window_error = fw::Error("no engine"); },
       build_context, "Failed to setup app: no engine\n"},
      // The native window already existed and said it closed before its creation failed.
      {"window closes while it is made",
       [](FakeBackend& b) {
         b.create_window_error = fw::Error("no engine");
         b.close_while_creating = true;
       },
       build_context, "Failed to setup app: no engine\n"},
      {"configuration fails", [](FakeBackend&) {},
       [] { return std::expected<fw::Context, fw::Error>(std::unexpected(fw::Error("bad pattern"))); },
       "bad pattern\nthe generated context panicked during its creation\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    c.prepare(backend);
    const auto result = run_program(
        backend, [](FakeBackend&) { ADD_FAILURE() << "must not run"; }, c.make_context);
    EXPECT_EQ(result.exit_code, fw::startup_failure_exit_code);
    EXPECT_TRUE(result.stderr_text.starts_with(c.message)) << result.stderr_text;
    EXPECT_TRUE(backend.windows.empty());
  }
}

TEST(Startup, AStoppedBuildEndsTheLaunchWithItsCode) {
  struct Case {
    const char* name;
    int stop_code;
    const char* error;  // nullptr: stopped on purpose
    int exit_code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a facility cannot start", fw::startup_failure_exit_code, "deep-link scheme \"\" is not a URL scheme",
       fw::startup_failure_exit_code, "error while running Quillmap: deep-link scheme \"\" is not a URL scheme\n"},
      {"a later launch handed over", 0, nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw::BuildStop stop{c.stop_code, std::nullopt};
    if (c.error != nullptr) stop.error = fw::Error(c.error);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(stopped_build_exit_code(stop), c.exit_code);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(Startup, SchemeRegistrationFailureDoesNotStopTheWindow) {
  FakeBackend backend;
  backend.register_error = fw::Error("registry not writable", fw::ErrorDomain::win32, 5);
  bool saw_window = false;
  const auto result = run_program(backend, [&](FakeBackend& b) { saw_window = b.windows.contains("main"); });
  EXPECT_TRUE(saw_window);
  EXPECT_EQ(result.exit_code, 0);
}

TEST(Startup, DownloadsAnEarlierRunAbandonedAreClearedAndOnlyByTheFirstInstance) {
  const std::filesystem::path downloads = fw::fake::fake_path("/home/user/Downloads");
  const std::filesystem::path abandoned = downloads / ".quillmap-downloads" / "tokenX-1";
  const auto leave_abandoned_download = [&](FakeBackend& backend) {
    ASSERT_TRUE(backend.file_system.create_directories(abandoned).has_value());
    backend.file_system.entries.insert(abandoned / "report.pdf");  // changed long ago
  };

  auto system = std::make_shared<fw::fake::FakeSystem>();
  FakeBackend first(system);
  leave_abandoned_download(first);
  run_program(first, [&](FakeBackend& b) {
    EXPECT_FALSE(b.file_system.exists(abandoned / "report.pdf"));
    EXPECT_FALSE(b.file_system.exists(downloads / ".quillmap-downloads"));
    EXPECT_TRUE(b.file_system.exists(downloads));

    // A later launch hands over and ends; the running instance owns the folder.
    FakeBackend second(system);
    second.args = {"app", "quillmap://x"};
    leave_abandoned_download(second);
    EXPECT_EQ(run(second), 0);
    EXPECT_TRUE(second.file_system.exists(abandoned / "report.pdf"));
    b.close("main");
  });
}

}  // namespace
}  // namespace qm
