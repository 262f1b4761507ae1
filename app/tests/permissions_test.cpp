// What pages may call: the compiled permission table and the decisions it gives.

#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "build_tables.hpp"

namespace qm {
namespace {

using testing::with_product_host;

using fw::fake::FakeBackend;

TEST(Permissions, TheTableHoldsSixOperationsForLocalAndRemotePages) {
  const fw::AclSpecs specs = app_acl_specs();
  EXPECT_TRUE(specs.denied.empty());
  ASSERT_EQ(specs.allowed.size(), 12u);
  const std::vector<std::string_view> operations = {"open_external",         "take_deep_links",
                                                    "event.listen",          "event.unlisten",
                                                    "window.start_dragging", "window.toggle_maximize"};
  for (std::size_t i = 0; i < specs.allowed.size(); ++i) {
    const auto& entry = specs.allowed[i];
    SCOPED_TRACE(std::string(entry.command));
    EXPECT_EQ(entry.command, operations[i / 2]);
    EXPECT_EQ(entry.remote_pattern, i % 2 == 0 ? "" : with_product_host("https://{host}/*"));
    EXPECT_EQ(entry.windows, "main");
    EXPECT_EQ(entry.webviews, "");
  }
}

// A command is declared where the program registers it; the permission catalogues only
// name it. Every name they use must be registered (a misspelt or removed command would
// otherwise be granted to nobody), and every registered command must have permissions.
TEST(Permissions, TheCataloguesNameExactlyTheRegisteredCommands) {
  FakeBackend backend;
  const fw::AclSpecs specs = app_acl_specs();
  const std::vector<std::string> named(specs.commands.begin(), specs.commands.end());
  EXPECT_EQ(program_builder(backend).command_names(), named);
}

TEST(Permissions, OnlyTheProductSiteAndTheOfflinePageMayCall) {
  struct Case {
    std::optional<std::string> origin;
    bool allowed;
  };
  const std::vector<Case> callers = {
      {with_product_host("https://{host}"), true},
      {"app://localhost", true},
      {with_product_host("https://{host}:8443"), false},
      {with_product_host("http://{host}"), false},
      {with_product_host("https://www.{host}"), false},
      {"https://accounts.google.com", false},
      {"null", false},
      {std::nullopt, false},
  };
  const std::vector<std::pair<std::string, fw::Json>> calls = {
      {"take_deep_links", fw::Json::object()},
      {"open_external", {{"url", "https://example.org/"}}},
      {"event.listen", {{"event", "deep-link"}, {"handler", 1}, {"document", "d"}}},
      {"event.unlisten", {{"event", "deep-link"}, {"handler", 1}, {"document", "d"}}},
      {"window.start_dragging", fw::Json::object()},
      {"window.toggle_maximize", fw::Json::object()},
  };
  FakeBackend backend;
  testing::run_program(backend, [&](FakeBackend& b) {
    for (const auto& caller : callers) {
      for (const auto& [command, args] : calls) {
        SCOPED_TRACE(caller.origin.value_or("(no origin)") + " " + command);
        const auto answer = b.call("main", caller.origin, command, args);
        EXPECT_EQ(answer.ok, caller.allowed) << answer.value;
        if (!caller.allowed) {
          EXPECT_EQ(answer.value, "Command " + command + " not allowed by ACL");
        }
      }
    }
  });
}

// A frame of the product inside another site's page gets nothing: the window's page must
// be one that may call too.
TEST(Permissions, TheWindowsPageMayCallAsWellAsTheCallingFrame) {
  struct Case {
    std::string page;
    std::string caller;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {with_product_host("https://{host}/maps/7"), with_product_host("https://{host}"), true},
      {with_product_host("https://{host}/"), "app://localhost", true},
      {"https://demo.firebaseapp.com/framer", with_product_host("https://{host}"), false},
      {"https://accounts.google.com/signin", with_product_host("https://{host}"), false},
      {"https://accounts.google.com/signin", "app://localhost", false},
  };
  FakeBackend backend;
  testing::run_program(backend, [&](FakeBackend& b) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.page + " framing " + c.caller);
      ASSERT_TRUE(b.commit("main", c.page));
      for (const std::string command : {"take_deep_links", "event.listen"}) {
        const auto answer =
            b.call("main", c.caller, command, {{"event", "deep-link"}, {"handler", 1}, {"document", "d"}});
        EXPECT_EQ(answer.ok, c.allowed) << command << ": " << answer.value;
        if (!c.allowed) {
          EXPECT_EQ(answer.value, "Command " + command + " not allowed by ACL");
        }
      }
    }
  });
}

// Devices and services (notifications, location, camera) may be asked for only by the
// program's own pages; any other page on screen is refused without a question.
TEST(Permissions, OnlyTheProgramsOwnPagesMayAskForDevices) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    fw::WebviewEvents& events = *b.webviews.at("main");
    EXPECT_EQ(events.origin_to_ask_for(std::nullopt), with_product_host("https://{host}"));
    ASSERT_TRUE(b.commit("main", "https://accounts.google.com/signin"));
    EXPECT_EQ(events.origin_to_ask_for(std::nullopt), std::nullopt);
    ASSERT_TRUE(b.commit("main", with_product_host("https://{host}/maps/7")));
    EXPECT_EQ(events.origin_to_ask_for(std::nullopt), with_product_host("https://{host}"));
    // Where the engine names the asking document, only the page's own may ask.
    EXPECT_EQ(events.origin_to_ask_for(with_product_host("https://{host}")), with_product_host("https://{host}"));
    EXPECT_EQ(events.origin_to_ask_for("https://iframe.example"), std::nullopt) << "a frame of another origin";
    EXPECT_EQ(events.origin_to_ask_for("null"), std::nullopt) << "a sandboxed frame";
  });
}

TEST(Permissions, FacilityAndUnknownCommandsAreRefused) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    for (const std::string command : {"deep_link.get_current", "deep_link.register", "opener.open_url", "event.emit",
                                      "no_such_command", "Take_Deep_Links"}) {
      SCOPED_TRACE(command);
      const auto answer = b.call("main", with_product_host("https://{host}"), command, {{"url", "https://example.org/"}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, "Command " + command + " not allowed by ACL");
    }
    EXPECT_TRUE(b.opened_urls.empty());
  });
}

}  // namespace
}  // namespace qm
