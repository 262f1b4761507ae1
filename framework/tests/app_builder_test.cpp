// The application builder, the handle, the event bus and the command bridge on the
// fake backend.

#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "framework/app.hpp"
#include "framework/command_args.hpp"
#include "framework/command_registry.hpp"
#include "framework/exit_codes.hpp"
#include "framework/facility.hpp"
#include "framework/backend/page_call.hpp"

namespace fw {
namespace {

using fake::FakeBackend;

class RecordingFacility final : public Facility {
 public:
  RecordingFacility(std::string name, std::vector<std::string>& log, std::optional<BuildStop> stop = std::nullopt)
      : name_(std::move(name)), log_(log), stop_(std::move(stop)) {}
  std::string_view name() const override { return name_; }
  std::expected<void, BuildStop> initialize(FacilityContext&) override {
    log_.push_back(name_);
    if (stop_) return std::unexpected(*stop_);
    return {};
  }
  void register_commands(CommandRegistry& commands) override {
    commands.add(name_ + ".ping", [this](Invoke&) -> CommandResult { return Json("pong from " + name_); });
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::optional<BuildStop> stop_;
};

// Allows every command for local pages of the window "main".
Acl allow_local(std::initializer_list<std::string_view> commands) {
  std::vector<AclEntrySpec> specs;
  for (const auto command : commands) specs.push_back({command, "", "main", ""});
  return *Acl::from_specs(specs, {});
}

Context context_with(Acl acl) {
  Context context;
  context.config.identifier = "org.example.app";
  context.acl = std::move(acl);
  return context;
}

TEST(Builder, StartsFacilitiesInRegistrationOrderAndStopsAtTheFirstStop) {
  FakeBackend backend;
  std::vector<std::string> log;
  Builder builder(backend);
  builder.facility(std::make_unique<RecordingFacility>("a", log))
      .facility(std::make_unique<RecordingFacility>("b", log, BuildStop{0, std::nullopt}))
      .facility(std::make_unique<RecordingFacility>("c", log));
  const auto app = builder.build(Context{});
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().exit_code, 0);
  EXPECT_FALSE(app.error().error.has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(Builder, ManagingAStateTypeTwiceFailsTheBuild) {
  FakeBackend backend;
  Builder builder(backend);
  builder.manage<int>(1).manage<std::string>("x").manage<int>(2);
  const auto app = builder.build(Context{});
  ASSERT_FALSE(app.has_value());
  ASSERT_TRUE(app.error().error.has_value());
  EXPECT_NE(app.error().error->message.find("already managed"), std::string::npos);
}

TEST(Builder, CommandsAreRegisteredOnceByTheFrameworkTheFacilitiesAndTheProgram) {
  FakeBackend backend;
  std::vector<std::string> log;
  Builder builder(backend);
  builder.facility(std::make_unique<RecordingFacility>("tool", log)).command("app.answer", [](Invoke&) -> CommandResult {
    return Json(42);
  });
  EXPECT_EQ(builder.command_names(),
            (std::vector<std::string>{"app.answer", "event.emit", "event.listen", "event.unlisten", "tool.ping",
                                      "window.start_dragging", "window.toggle_maximize"}));
  ASSERT_TRUE(builder.build(Context{}).has_value());

  for (const auto& twice : {"tool.ping", "event.listen"}) {
    SCOPED_TRACE(twice);
    Builder clashing(backend);
    clashing.facility(std::make_unique<RecordingFacility>("tool", log)).command(twice, [](Invoke&) -> CommandResult {
      return Json(nullptr);
    });
    const auto app = clashing.build(Context{});
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().exit_code, fw::startup_failure_exit_code);
    ASSERT_TRUE(app.error().error.has_value());
    EXPECT_EQ(app.error().error->message, std::string("command `") + twice + "` is registered twice");
  }
}

TEST(Builder, SetupRunsOnceInTheLoopAndItsErrorEndsWith101) {
  FakeBackend backend;
  int setups = 0;
  Builder builder(backend);
  builder.setup([&](AppHandle&) -> std::expected<void, Error> {
    ++setups;
    return std::unexpected(Error("no display"));
  });
  auto app = builder.build(Context{});
  ASSERT_TRUE(app.has_value());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app->run(), fw::startup_failure_exit_code);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no display\n");
  EXPECT_EQ(setups, 1);
}

class BridgeTest : public ::testing::Test {
 protected:
  // Runs `body` inside the event loop, after setup made the window "main".
  // `command`, when given, is the program's command "app.answer".
  void run_with(Acl acl, std::function<CommandResult(Invoke&)> command, const std::function<void()>& body) {
    backend.session = [&body](FakeBackend&) { body(); };
    Builder builder(backend);
    builder.facility(std::make_unique<RecordingFacility>("tool", log))
        .manage<int>(41);
    if (command) builder.command("app.answer", std::move(command));
    builder.setup([this](AppHandle& started) -> std::expected<void, Error> {
      handle.emplace(started);
      // A local page: the permission sets of these tests grant local pages only.
      auto window = WebviewWindowBuilder(started, "main", *url::parse("app://localhost/index.html")).build();
      if (!window) return std::unexpected(window.error());
      return {};
    });
    auto built = builder.build(context_with(std::move(acl)));
    ASSERT_TRUE(built.has_value());
    built->run();
  }
  IpcResponse call(std::string command, Json args = Json::object(),
                   std::optional<std::string> origin = "app://localhost") {
    return backend.call("main", std::move(origin), std::move(command), std::move(args));
  }

  FakeBackend backend;
  std::vector<std::string> log;
  std::optional<AppHandle> handle;
};

TEST_F(BridgeTest, PermissionEngineDecidesBeforeAnyHandler) {
  int handled = 0;
  const auto handler = [&](Invoke& invoke) -> CommandResult {
    ++handled;
    return Json(invoke.app.state<int>() + 1);
  };
  run_with(allow_local({"tool.ping", "app.answer", "nobody.home"}), handler, [&] {
    EXPECT_EQ(call("tool.ping").value, "pong from tool");
    EXPECT_EQ(call("app.answer").value, 42);
    const auto missing = call("nobody.home");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "Command nobody.home not found");
    const auto refused = call("app.secret");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Command app.secret not allowed by ACL");
    EXPECT_FALSE(call("app.answer", Json::object(), "https://example.com").ok) << "allowed for local pages only";
    EXPECT_FALSE(call("app.answer", Json::object(), std::nullopt).ok) << "a call without an origin is refused";
  });
  EXPECT_EQ(handled, 1);
}

Json listener(std::string_view event, std::uint64_t handler, std::string_view document = "doc-a") {
  return {{"event", event}, {"handler", handler}, {"document", document}};
}

TEST_F(BridgeTest, EventsReachHostListenersAndListeningPages) {
  std::vector<std::string> heard;
  run_with(allow_local({"event.listen", "event.unlisten"}), {}, [&] {
    ASSERT_TRUE(backend.commit("main", "app://localhost/index.html"));
    const ListenerId id = handle->listen("news", [&](const Event& e) { heard.push_back(e.payload); });
    handle->listen("other", [&](const Event&) { heard.push_back("wrong"); });

    ASSERT_TRUE(call("event.listen", listener("news", 3)).ok);
    ASSERT_TRUE(handle->emit("news", Json{{"n", 1}}).has_value());
    EXPECT_EQ(heard, std::vector<std::string>{R"({"n":1})"});
    ASSERT_EQ(backend.window("main").scripts.size(), 1u);
    // The payload is built only inside the document that listened.
    EXPECT_EQ(backend.window("main").scripts[0],
              R"(window.nativeBridge&&window.nativeBridge.__dispatch("doc-a","news",[3],()=>({"n":1}));)");

    handle->unlisten(id);
    ASSERT_TRUE(call("event.unlisten", listener("news", 3)).ok);
    ASSERT_TRUE(handle->emit("news", nullptr).has_value());
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(backend.window("main").scripts.size(), 1u);

    const auto bad = call("event.listen", {{"event", "news"}, {"document", "doc-a"}});
    EXPECT_EQ(bad.value,
              "invalid args `handler` for command `event.listen`: command event.listen missing required key handler");
  });
}

TEST_F(BridgeTest, PageListenersEndWithTheirDocumentAndEventsReachOnlyPagesThatMayListen) {
  run_with(allow_local({"event.listen"}), {}, [&] {
    auto& scripts = backend.window("main").scripts;
    ASSERT_TRUE(backend.commit("main", "app://localhost/index.html"));
    ASSERT_TRUE(call("event.listen", listener("news", 1, "first")).ok);
    ASSERT_TRUE(call("event.listen", listener("news", 2, "frame")).ok);
    ASSERT_TRUE(handle->emit("news", 1).has_value());
    ASSERT_EQ(scripts.size(), 2u) << "one script per listening document, each carrying its key";
    EXPECT_NE(scripts[0].find(R"(__dispatch("first","news",[1],)"), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[1].find(R"(__dispatch("frame","news",[2],)"), std::string::npos) << scripts[1];

    // The main frame moves on: what the old documents registered is gone with them.
    ASSERT_TRUE(backend.commit("main", "app://localhost/other.html"));
    ASSERT_TRUE(handle->emit("news", 2).has_value());
    EXPECT_EQ(scripts.size(), 2u);

    // A page that may not listen is shown: a frame in it that may is refused as well,
    // and nothing is evaluated in that page.
    ASSERT_TRUE(backend.commit("main", "https://elsewhere.example/"));
    EXPECT_FALSE(call("event.listen", listener("news", 3, "framed")).ok);
    ASSERT_TRUE(handle->emit("news", 3).has_value());
    EXPECT_EQ(scripts.size(), 2u);

    const auto keyless = call("event.listen", listener("news", 4, ""));
    EXPECT_FALSE(keyless.ok);
    const auto long_key = call("event.listen", listener("news", 4, std::string(65, 'k')));
    EXPECT_FALSE(long_key.ok);
  });
}

TEST_F(BridgeTest, AMalformedOrOverDeepCallIsRefusedBeforeAnyHandler) {
  run_with(allow_local({"tool.ping"}), {}, [&] {
    std::string deep = R"({"command":"tool.ping","args":)";
    deep.append(200'000, '[');
    deep.append(200'000, ']');
    deep += "}";
    for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
             {deep, "page call nested too deeply"},
             {R"({"command":"tool.ping")", "malformed page call"},
             {R"(["tool.ping"])", "malformed page call"},
             {std::string(max_page_call_size + 1, ' '), "page call too large"},
         }) {
      SCOPED_TRACE(message);
      const auto answer = backend.post("main", "app://localhost", body);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, message);
    }
    EXPECT_EQ(backend.post("main", "app://localhost", R"({"command":"tool.ping","args":[[[1]]]})").value,
              "pong from tool");
  });
}

// The packaged pages' origin has no name in URL terms (its scheme is the program's own),
// so a download is known to be theirs by the address's prefix.
TEST_F(BridgeTest, APackagedPageMayStartADownloadOfItsOwn) {
  struct Case {
    std::string uri;
    std::optional<std::string> referrer;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"blob:app://localhost/5e1", "", true},
      {"app://localhost/file.bin", "app://localhost/index.html", true},
      {"app://localhost/file.bin", "", false},
      {"blob:app://localhostile/5e1", "", false},
      {"blob:app://localhost", "", false},
      {"https://example.com/file.bin", "app://localhost.example.com/", false},
  };
  run_with(allow_local({}), {}, [&] {
    ASSERT_TRUE(backend.commit("main", "app://localhost/index.html"));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.uri + " from " + c.referrer.value_or("(not told)"));
      EXPECT_EQ(backend.webviews.at("main")->may_download(c.uri, c.referrer), c.allowed);
    }
  });
}

TEST_F(BridgeTest, WindowLookupAndClosingEndTheLoop) {
  run_with(allow_local({"window.toggle_maximize"}), {}, [&] {
    ASSERT_TRUE(call("window.toggle_maximize").ok);
    EXPECT_EQ(backend.window("main").requests, std::vector<std::string>{"toggle_maximize"});
    EXPECT_TRUE(handle->get_webview_window("main").has_value());
    EXPECT_FALSE(handle->get_webview_window("other").has_value());
    backend.close("main");
    EXPECT_FALSE(handle->get_webview_window("main").has_value());
  });
  EXPECT_EQ(backend.exit_code, 0);
}

TEST(CommandArgs, MessagesNameTheArgumentAndTheCommand) {
  FakeBackend backend;
  Builder builder(backend);
  auto app = builder.build(Context{});
  ASSERT_TRUE(app.has_value());
  struct Case {
    Json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Json::object(), "invalid args `url` for command `cmd`: command cmd missing required key url"},
      {Json(nullptr), "invalid args `url` for command `cmd`: command cmd missing required key url"},
      {{{"url", 5}}, "invalid args `url` for command `cmd`: invalid type: number 5, expected a string"},
      {{{"url", {1, 2}}}, "invalid args `url` for command `cmd`: invalid type: array, expected a string"},
      {{{"url", nullptr}}, "invalid args `url` for command `cmd`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Invoke invoke{"cmd", c.args, app->handle(), "main", app->handle().desktop()};
    const auto value = string_arg(invoke, "url");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), c.expected);
  }
  const Invoke ok{"cmd", {{"url", "x"}}, app->handle(), "main", app->handle().desktop()};
  EXPECT_EQ(string_arg(ok, "url").value(), "x");
}

}  // namespace
}  // namespace fw
