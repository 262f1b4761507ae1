// The single-instance, deep-link and opener facilities and the desktop's rule for
// revealing, on the fake backend.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <set>

#include "fake_backend.hpp"
#include "framework/deep_link.hpp"
#include "framework/exit_codes.hpp"
#include "framework/backend/hand_over.hpp"
#include "framework/opener.hpp"
#include "framework/single_instance.hpp"
#include "framework/testing/second_instance.hpp"

namespace fw {
namespace {

using fake::FakeBackend;
using testing::read_second_instance;

Context named_context() {
  Context context;
  context.config.identifier = "org.example.app";
  return context;
}

const std::vector<std::string> one_scheme = {"exampleapp"};

struct Started {
  std::optional<App> app;
  std::optional<BuildStop> stop;
};

Started start(FakeBackend& backend, std::vector<std::string> schemes) {
  Builder builder(backend);
  builder.facility(std::make_unique<SingleInstance>())
      .facility(std::make_unique<DeepLink>(std::move(schemes)))
      .facility(std::make_unique<Opener>());
  auto built = builder.build(named_context());
  Started started;
  if (built) {
    started.app.emplace(std::move(*built));
  } else {
    started.stop = built.error();
  }
  return started;
}

TEST(DeepLinkFacility, RecordsAndAnnouncesOnlyALoneLinkOfAConfiguredScheme) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> recorded;
  };
  const std::vector<Case> cases = {
      {{"app", "exampleapp://open"}, "exampleapp://open"},
      {{"app", "EXAMPLEAPP://open"}, "exampleapp://open"},
      {{"app", "exampleapp:open"}, "exampleapp:open"},
      {{"app", "--flag", "exampleapp://open"}, std::nullopt},
      {{"app", "exampleapp://a", "exampleapp://b"}, std::nullopt},
      {{"app", "https://example.org/"}, std::nullopt},
      {{"app"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    FakeBackend backend;
    backend.args = c.args;
    auto started = start(backend, one_scheme);
    ASSERT_TRUE(started.app.has_value());
    const auto links = started.app->handle().facility<DeepLink>()->current_links();
    ASSERT_TRUE(links.has_value());
    if (c.recorded) {
      ASSERT_TRUE(links->has_value());
      ASSERT_EQ((*links)->size(), 1u);
      EXPECT_EQ((**links)[0].href(), *c.recorded);
    } else {
      EXPECT_FALSE(links->has_value());
    }
  }
}

TEST(DeepLinkFacility, AnInvalidSchemeStopsTheBuildAndNoSchemesDoNothing) {
  FakeBackend broken;
  const auto stopped = start(broken, {"exampleapp", "example app"});
  ASSERT_TRUE(stopped.stop.has_value());
  EXPECT_EQ(stopped.stop->exit_code, fw::startup_failure_exit_code);
  EXPECT_TRUE(stopped.stop->error.has_value());

  FakeBackend unconfigured;
  unconfigured.args = {"app", "exampleapp://open"};
  auto started = start(unconfigured, {});
  ASSERT_TRUE(started.app.has_value());
  auto* deep_link = started.app->handle().facility<DeepLink>();
  EXPECT_FALSE(deep_link->current_links()->has_value());
  EXPECT_TRUE(deep_link->register_all().has_value());
  EXPECT_TRUE(unconfigured.registered_schemes.empty());
}

TEST(DeepLinkFacility, RegistersEveryConfiguredSchemeAndStopsAtTheFirstFailure) {
  FakeBackend backend;
  auto started = start(backend, {"one", "two", "three"});
  ASSERT_TRUE(started.app.has_value());
  auto* deep_link = started.app->handle().facility<DeepLink>();
  ASSERT_TRUE(deep_link->register_all().has_value());
  EXPECT_EQ(backend.registered_schemes, (std::vector<std::string>{"one", "two", "three"}));

  FakeBackend failing;
  failing.register_error = Error("denied", ErrorDomain::posix, 5);
  auto refused = start(failing, one_scheme);
  const auto result = refused.app->handle().facility<DeepLink>()->register_all();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, 5);
}

TEST(SingleInstanceFacility, HandsOverToTheFirstWhichAnnouncesItForTheDeepLinkToTake) {
  auto system = std::make_shared<fake::FakeSystem>();
  FakeBackend first(system);
  first.args = {"app", "exampleapp://first"};
  auto running = start(first, one_scheme);
  ASSERT_TRUE(running.app.has_value());
  AppHandle app = running.app->handle();
  // What a program wires: a later launch's arguments go to the deep-link facility, typed.
  std::vector<Handoff> callbacks;
  app.facility<SingleInstance>()->on_later_launch([&](const Handoff& handoff) {
    callbacks.push_back(handoff);
    app.facility<DeepLink>()->accept_later_launch(handoff.arguments);
  });
  // Pages hear of it as the announcement.
  std::vector<Handoff> announcements;
  app.listen(std::string(second_instance_event), [&](const Event& event) {
    const auto handoff = read_second_instance(event);
    ASSERT_TRUE(handoff.has_value()) << event.payload;
    announcements.push_back(*handoff);
  });
  std::vector<std::string> announced;
  app.facility<DeepLink>()->on_open_url([&](std::span<const url::Url> links) {
    for (const auto& l : links) announced.push_back(l.href());
  });

  FakeBackend later(system);
  later.args = {"app", "exampleapp://x"};
  later.cwd = "/work";
  const auto handed = start(later, one_scheme);
  ASSERT_TRUE(handed.stop.has_value());
  EXPECT_EQ(handed.stop->exit_code, 0);
  EXPECT_FALSE(handed.stop->error.has_value());

  EXPECT_EQ(announced, std::vector<std::string>{"exampleapp://x"});
  EXPECT_EQ((*app.facility<DeepLink>()->current_links())->at(0).href(), "exampleapp://x");
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].arguments, (std::vector<std::string>{"app", "exampleapp://x"}));
  EXPECT_EQ(callbacks[0].working_directory, "/work");
  EXPECT_EQ(announcements, callbacks);

  // A message in a form nobody speaks is answered and ignored.
  system->endpoints.begin()->second(1544, std::nullopt);
  EXPECT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(announcements.size(), 1u);
}

TEST(SingleInstanceFacility, GivesUpAfterFortySearchesWhenNoEndpointAppears) {
  auto system = std::make_shared<fake::FakeSystem>();
  system->held_names.insert("org.example.app-sim");  // a first instance that serves no handoffs
  FakeBackend later(system);
  const auto began = std::chrono::steady_clock::now();
  const auto handed = start(later, one_scheme);
  const auto waited = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(handed.stop.has_value());
  EXPECT_EQ(handed.stop->exit_code, 0);
  EXPECT_TRUE(system->sent.empty());
  EXPECT_GE(waited, handoff_search_attempts * handoff_search_pause);
}

// However the application begins to end, the names go at once: a launch made while its
// window closes becomes the next first instance instead of handing its link to an
// instance that can no longer show it.
TEST(SingleInstanceFacility, LetsGoOfTheNamesAsTheApplicationBeginsToEnd) {
  struct Case {
    const char* name;
    std::function<void(AppHandle&, FakeBackend&)> end;
  };
  const std::array cases{
      Case{"its last window closed", [](AppHandle&, FakeBackend& backend) { backend.close("main"); }},
      Case{"exit was asked", [](AppHandle& app, FakeBackend&) { app.exit(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = std::make_shared<fake::FakeSystem>();
    FakeBackend first(system);
    Builder builder(first);
    builder.facility(std::make_unique<SingleInstance>()).setup([](AppHandle& app) -> std::expected<void, Error> {
      auto window = WebviewWindowBuilder(app, "main", *url::parse("https://example.com/")).build();
      if (!window) return std::unexpected(window.error());
      return {};
    });
    auto app = builder.build(named_context());
    ASSERT_TRUE(app.has_value());

    std::optional<Started> later_launch;
    first.session = [&](FakeBackend& backend) {
      AppHandle handle = app->handle();
      c.end(handle, backend);
      FakeBackend later(system);
      later.args = {"app", "exampleapp://x"};
      later_launch = start(later, one_scheme);
    };
    EXPECT_EQ(app->run(), 0);
    ASSERT_TRUE(later_launch.has_value());
    EXPECT_TRUE(later_launch->app.has_value()) << "the later launch goes on as the first instance";
    EXPECT_TRUE(system->sent.empty()) << "nothing was handed to the instance that was ending";
  }
}

TEST(SingleInstanceFacility, ALaunchWhoseFirstInstanceEndsBeforeTakingTheMessageBecomesTheFirst) {
  auto system = std::make_shared<fake::FakeSystem>();
  FakeBackend first(system);
  auto running = start(first, one_scheme);
  ASSERT_TRUE(running.app.has_value());
  // The later launch found the endpoint; the first instance ends before the message is in.
  system->before_delivery = [&] {
    system->before_delivery = nullptr;
    running.app->handle().exit(0);
  };

  FakeBackend later(system);
  later.args = {"app", "exampleapp://x"};
  auto handed = start(later, one_scheme);
  EXPECT_FALSE(handed.stop.has_value());
  ASSERT_TRUE(handed.app.has_value());
  EXPECT_TRUE(system->sent.empty());
  EXPECT_EQ(system->held_names, (std::set<std::string>{"org.example.app-sim"}));
  // Its own link is its launch's, as any first instance's is.
  EXPECT_EQ((*handed.app->handle().facility<DeepLink>()->current_links())->at(0).href(), "exampleapp://x");
}

TEST(Desktop, RevealsOnlyExistingItems) {
  FakeBackend backend;
  const std::filesystem::path report = fake::fake_path("/data/report.pdf");
  backend.file_system.entries = {report};
  Desktop& desktop = backend;
  EXPECT_TRUE(desktop.reveal_item_in_dir(report).has_value());
  EXPECT_FALSE(desktop.reveal_item_in_dir("").has_value());
  EXPECT_FALSE(desktop.reveal_item_in_dir(fake::fake_path("/data/missing.pdf")).has_value());
  EXPECT_EQ(backend.revealed, std::vector<std::filesystem::path>{report});
}

TEST(SingleInstanceFacility, OnlyAnAnnouncementOfASecondInstanceIsRead) {
  struct Case {
    const char* name;
    Event event;
    std::optional<Handoff> read;
  };
  const std::string name(second_instance_event);
  const std::vector<Case> cases = {
      {"arguments and directory", {name, R"({"arguments":["app","x://y"],"working_directory":"/w"})"},
       Handoff{"/w", {"app", "x://y"}}},
      {"another event", {"other", R"({"arguments":[],"working_directory":"/w"})"}, std::nullopt},
      {"not JSON", {name, "{"}, std::nullopt},
      {"no directory", {name, R"({"arguments":[]})"}, std::nullopt},
      {"an argument not a string", {name, R"({"arguments":[1],"working_directory":"/w"})"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_second_instance(c.event), c.read);
  }
}

}  // namespace
}  // namespace fw
