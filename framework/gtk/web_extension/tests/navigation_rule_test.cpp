#include "frame_guards.hpp"
#include "navigation_rule.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace fw::web_extension {
namespace {

const NavigationAllowList allow_list{
    .schemes = {},
    .https_hosts = {"app.example"},
    .https_host_suffixes = {".partner.example"},
    .first_page_schemes = {"about", "data"},
};

struct RequestCase {
  std::string_view name;
  OutgoingRequest request;
  RequestAction action;
};

TEST(NavigationRule, OnlyMainFrameDocumentLoadsOutsideTheListAreStopped) {
  constexpr std::string_view page = "https://app.example/home";
  constexpr std::string_view away = "https://elsewhere.example/";
  const std::array cases{
      // First requests: the page's address is already the target.
      RequestCase{"allowed target",
                  {"https://app.example/next", "https://app.example/next", {}, "document"},
                  RequestAction::proceed},
      RequestCase{"allowed by suffix",
                  {"https://a.partner.example/", "https://a.partner.example/", {}, {}},
                  RequestAction::proceed},
      RequestCase{"blob of an allowed origin",
                  {"blob:https://app.example/5e1", "blob:https://app.example/5e1", {}, {}},
                  RequestAction::proceed},
      RequestCase{"blob of another origin",
                  {"blob:https://elsewhere.example/5e1", "blob:https://elsewhere.example/5e1", {}, {}},
                  RequestAction::redirect_to_blocked_uri},
      // A page asks for these: never the window's first page, which the program loads.
      RequestCase{"data: in the main frame",
                  {"data:text/html,<p>x", "data:text/html,<p>x", {}, {}},
                  RequestAction::redirect_to_blocked_uri},
      RequestCase{"mailto: in the main frame",
                  {"mailto:a@b.example", "mailto:a@b.example", {}, {}},
                  RequestAction::redirect_to_blocked_uri},
      RequestCase{"data: in a subframe", {"data:text/html,<p>x", page, {}, {}}, RequestAction::proceed},
      RequestCase{"other host over https", {away, away, {}, "document"}, RequestAction::redirect_to_blocked_uri},
      RequestCase{"other host over http, no Sec-Fetch-Dest",
                  {"http://app.example/", "http://app.example/", {}, {}},
                  RequestAction::redirect_to_blocked_uri},
      RequestCase{"trailing-dot host",
                  {"https://app.example./", "https://app.example./", {}, {}},
                  RequestAction::redirect_to_blocked_uri},
      RequestCase{
          "unparsable address is left to the engine", {"https://a b/", "https://a b/", {}, {}}, RequestAction::proceed},
      // Not the main frame's document.
      RequestCase{"iframe of another host", {away, page, {}, "iframe"}, RequestAction::proceed},
      RequestCase{"iframe at the page's own address", {away, away, {}, "iframe"}, RequestAction::proceed},
      RequestCase{"fetch after pushState", {away, away, {}, "empty"}, RequestAction::proceed},
      RequestCase{"subresource over http", {"http://cdn.example/a.js", page, {}, {}}, RequestAction::proceed},
      RequestCase{"no page address yet", {away, "", {}, {}}, RequestAction::proceed},
      // Redirects: the page's address is still the one being redirected from.
      RequestCase{"redirect to another host", {away, page, page, "document"}, RequestAction::cancel},
      RequestCase{"redirect over http",
                  {"http://elsewhere.example/", "http://app.example/", "http://app.example/", {}},
                  RequestAction::cancel},
      RequestCase{
          "redirect to an allowed host", {"https://app.example/b", page, page, "document"}, RequestAction::proceed},
      RequestCase{"redirect of a subframe", {away, page, "https://frame.example/", "iframe"}, RequestAction::proceed},
      RequestCase{
          "redirect of a subresource over http", {away, page, "http://cdn.example/", {}}, RequestAction::proceed},
      RequestCase{"redirect with no response address", {away, page, "", {}}, RequestAction::proceed},
      RequestCase{"redirect to data:", {"data:text/html,<p>x", page, page, "document"}, RequestAction::cancel},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_request(allow_list, c.request), c.action);
  }
}

TEST(NavigationRule, InitialisationDataRoundTrips) {
  const NavigationRule rule{allow_list, "fw-blocked://localhost/", "token-1"};
  const std::string text = encode_navigation_rule(rule);
  EXPECT_EQ(Json::parse(text), Json::parse(R"({
    "allow_list": {"schemes": [], "https_hosts": ["app.example"],
                   "https_host_suffixes": [".partner.example"], "first_page_schemes": ["about", "data"]},
    "blocked_uri": "fw-blocked://localhost/", "hello_token": "token-1"
  })"));
  const auto decoded = decode_navigation_rule(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(*decoded, rule);
}

TEST(NavigationRule, NoAllowListMeansNoRuleInTheWebProcess) {
  const NavigationRule rule{std::nullopt, "fw-blocked://localhost/", "t"};
  const std::string text = encode_navigation_rule(rule);
  EXPECT_EQ(Json::parse(text), Json::parse(R"({"blocked_uri": "fw-blocked://localhost/", "hello_token": "t"})"));
  const auto decoded = decode_navigation_rule(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_FALSE(decoded->allow_list.has_value());
}

struct BadDataCase {
  std::string_view name;
  std::string_view text;
  std::string_view message_part;
};

TEST(NavigationRule, UnusableInitialisationDataIsAnError) {
  const std::array cases{
      BadDataCase{"empty", "", "not JSON"},
      BadDataCase{"truncated", R"({"allow_list": {)", "not JSON"},
      BadDataCase{"array", "[]", "not an object"},
      BadDataCase{"allow list not an object", R"({"allow_list": [], "blocked_uri": "fw-blocked://localhost/"})",
                  "navigation allow list: not an object"},
      BadDataCase{"bad allow list",
                  R"({"allow_list": {"schemes": [], "https_hosts": ["A.example"], "https_host_suffixes": [],
                                     "first_page_schemes": []},
                      "blocked_uri": "fw-blocked://localhost/"})",
                  "navigation allow list: https_hosts[0]"},
      BadDataCase{"no blocked address",
                  R"({"allow_list": {"schemes": [], "https_hosts": [], "https_host_suffixes": []}})",
                  "\"blocked_uri\" is not an absolute URL"},
      BadDataCase{"relative blocked address",
                  R"({"allow_list": {"schemes": [], "https_hosts": [], "https_host_suffixes": []},
                      "blocked_uri": "/blocked"})",
                  "\"blocked_uri\" is not an absolute URL"},
      BadDataCase{"blocked address not a string",
                  R"({"allow_list": {"schemes": [], "https_hosts": [], "https_host_suffixes": []}, "blocked_uri": 1})",
                  "\"blocked_uri\" is not an absolute URL"},
      BadDataCase{"no hello token", R"({"blocked_uri": "fw-blocked://localhost/"})", "\"hello_token\""},
  };
  for (const BadDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_navigation_rule(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_NE(decoded.error().message.find(c.message_part), std::string::npos) << decoded.error().message;
  }
}

// Navigation is trusted only while every web process started so far judges it: one that
// started without the module (removed meanwhile, or broken) holds it again.
TEST(NavigationModules, EveryStartedProcessMustSayHello) {
  NavigationModules judges;
  EXPECT_FALSE(judges.all_ready()) << "no process yet";
  judges.process_starting("a");
  EXPECT_FALSE(judges.all_ready());
  EXPECT_FALSE(judges.hello("forged")) << "a token no process was given";
  EXPECT_TRUE(judges.hello("a"));
  EXPECT_TRUE(judges.all_ready());
  EXPECT_FALSE(judges.hello("a")) << "said once";

  judges.process_starting("b");  // after a crash, say
  EXPECT_FALSE(judges.all_ready()) << "the new process has not said it";
  EXPECT_TRUE(judges.waiting_for("b"));
  judges.process_starting("c");
  EXPECT_TRUE(judges.hello("c"));
  EXPECT_FALSE(judges.all_ready()) << "another's hello does not stand for it";
  EXPECT_TRUE(judges.hello("b"));
  EXPECT_TRUE(judges.all_ready());
}

// Only the main frame's document may ask the user for anything; a document of the main
// frame's origin may print too, any other frame neither.
TEST(FrameGuards, TheMainFrameMayAskAndItsOriginMayPrint) {
  struct Case {
    std::string_view name;
    bool main_frame;
    std::string_view frame_origin;
    std::string_view page_uri;
    FrameGuards expected;
  };
  constexpr std::string_view page = "https://app.example/maps/7?x#y";
  const std::array cases{
      Case{"main frame", true, "https://app.example", page, {.may_ask = true, .may_print = true}},
      Case{"main frame of another site", true, "https://other.example", "https://other.example/", {true, true}},
      Case{"frame of the page's origin", false, "https://app.example", page, {.may_ask = false, .may_print = true}},
      Case{"third-party frame", false, "https://evil.example", page, {false, false}},
      Case{"frame on another port", false, "https://app.example:8443", page, {false, false}},
      Case{"sandboxed frame", false, "null", page, {false, false}},
      Case{"frame in an opaque page", false, "null", "data:text/html,x", {false, false}},
      Case{"frame in a page with no address yet", false, "https://app.example", "", {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guards_for_frame(c.main_frame, c.frame_origin, c.page_uri), c.expected);
  }
  for (const std::string_view kind : {asked_geolocation, asked_notifications, asked_user_media, asked_clipboard}) {
    EXPECT_NE(frame_guards_script.find("guard('" + std::string(kind) + "'"), std::string_view::npos)
        << kind << " is a kind the script says";
  }
}

}  // namespace
}  // namespace fw::web_extension
