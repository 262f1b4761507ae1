#pragma once

// The main-frame navigation rule as the web process applies it, and the form in which
// the UI process hands it over. Header-only and free of GTK, so that the UI side (which
// writes the data), the extension (which reads it) and the unit tests share one
// definition.
//
// WebKitGTK's UI-process policy call cannot tell the main frame from a subframe, so
// the decision is made in the web process's `send-request`, which fires before the
// request leaves the web process. There the only sign of a main-frame document load is
// that the request is for the address the page is navigating to.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "framework/error.hpp"
#include "framework/json.hpp"
#include "framework/navigation_allow_list.hpp"
#include "url/url.hpp"

namespace fw::web_extension {

// The user message the extension sends to the view for every main-frame navigation
// it blocks; its parameters are the blocked address as a GVariant string.
inline constexpr std::string_view navigation_blocked_message = "fw.navigation-blocked";
// The message each web process's extension sends to the web context once it applies the
// process's requests; its parameters are the process's hello token as a GVariant string.
// Until every web process started has said it, the UI lets nothing but the start address
// load: a module that is missing or failed to load, in any process, must not let a
// navigation through that the rule has not seen.
inline constexpr std::string_view navigation_ready_message = "fw.navigation-ready";
// The module's file name in the extensions directory.
inline constexpr std::string_view navigation_module_name = "libfw-navigation.so";

struct NavigationRule {
  // Absent when the program leaves every main-frame navigation to its UI-side hook.
  std::optional<NavigationAllowList> allow_list;
  // Where a blocked first request is sent instead. The UI registers its scheme and
  // fails every request with WEBKIT_NETWORK_ERROR_CANCELLED, which leaves the current
  // page in place; cancelling the request outright would commit about:blank.
  std::string blocked_uri;
  // Given to one web process as it starts, and said back in its hello.
  std::string hello_token;

  friend bool operator==(const NavigationRule&, const NavigationRule&) = default;
};

// The extension's initialisation data, carried as a GVariant string:
//   {"allow_list": {...}, "blocked_uri": "fw-blocked://localhost/", "hello_token": "..."}
// with "allow_list" left out when there is none.
inline std::string encode_navigation_rule(const NavigationRule& rule) {
  Json value{{"blocked_uri", rule.blocked_uri}, {"hello_token", rule.hello_token}};
  if (rule.allow_list) value["allow_list"] = rule.allow_list->to_json();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

inline std::expected<NavigationRule, Error> decode_navigation_rule(std::string_view text) {
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(Error("navigation rule: not JSON"));
  if (!value.is_object()) return std::unexpected(Error("navigation rule: not an object"));
  NavigationRule rule;
  const auto blocked_uri = value.find("blocked_uri");
  if (blocked_uri == value.end() || !blocked_uri->is_string() || !url::parse(blocked_uri->get<std::string>())) {
    return std::unexpected(Error("navigation rule: \"blocked_uri\" is not an absolute URL"));
  }
  rule.blocked_uri = blocked_uri->get<std::string>();
  if (const auto allow_list = value.find("allow_list"); allow_list != value.end()) {
    auto list = NavigationAllowList::from_json(*allow_list);
    if (!list) return std::unexpected(std::move(list.error()));
    rule.allow_list = *std::move(list);
  }
  const auto token = value.find("hello_token");
  if (token == value.end() || !token->is_string()) {
    return std::unexpected(Error("navigation rule: \"hello_token\" is not a string"));
  }
  rule.hello_token = token->get<std::string>();
  return rule;
}

// The UI's roll of the web processes' navigation modules. Each process is given a token of
// its own as it starts (the engine says when one does) and says hello with it once its
// module applies the rule; a process that never does, because the module is gone or broken, keeps every
// navigation but the start address held for as long as it runs.
class NavigationModules {
 public:
  void process_starting(std::string token) { waiting_.insert(std::move(token)); }
  // False for a token that no starting process was given, or that was said before.
  bool hello(std::string_view token) {
    const auto found = waiting_.find(token);
    if (found == waiting_.end()) return false;
    waiting_.erase(found);
    heard_ = true;
    return true;
  }
  bool waiting_for(std::string_view token) const { return waiting_.contains(token); }
  // Some process applies the rule, and every process started so far does.
  bool all_ready() const { return heard_ && waiting_.empty(); }

 private:
  std::set<std::string, std::less<>> waiting_;
  bool heard_ = false;
};

// What `send-request` is told about a request.
struct OutgoingRequest {
  std::string_view uri;
  // webkit_web_page_get_uri(): already the new address for a first request, still the
  // old one while a redirect is being followed.
  std::string_view page_uri;
  // The address of the response that redirects here ("" if the engine gives none);
  // absent for a first request.
  std::optional<std::string_view> redirected_from;
  // The engine sends Sec-Fetch-* on https only: an iframe says "iframe", a fetch after
  // history.pushState() to the page's own address says "empty".
  std::optional<std::string_view> sec_fetch_dest;
};

enum class RequestAction : std::uint8_t {
  proceed,
  // Blocked first request: rewrite it to the rule's blocked_uri and let it go.
  redirect_to_blocked_uri,
  // Blocked redirect: cancel it, which the engine reports quietly and the page stays.
  cancel,
};

inline bool is_main_frame_document(const OutgoingRequest& request) {
  if (request.page_uri.empty()) return false;
  const bool is_for_page =
      request.uri == request.page_uri || (request.redirected_from && *request.redirected_from == request.page_uri);
  return is_for_page && (!request.sec_fetch_dest || *request.sec_fetch_dest == "document");
}

inline RequestAction decide_request(const NavigationAllowList& allow_list, const OutgoingRequest& request) {
  if (!is_main_frame_document(request)) return RequestAction::proceed;
  const auto parsed = url::parse(request.uri);
  // An address the parser refuses is no address the list could allow or the system
  // could open; the engine fails it on its own.
  // The window's first page is the program's own load of its start address; whatever
  // else the web process is asked to load in the main frame comes from a page.
  if (!parsed || allow_list.allows(*parsed, PageOrder::later)) return RequestAction::proceed;
  return request.redirected_from ? RequestAction::cancel : RequestAction::redirect_to_blocked_uri;
}

}  // namespace fw::web_extension
