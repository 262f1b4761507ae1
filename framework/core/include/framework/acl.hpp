#pragma once

// The permission engine: which page may call which command. A call is judged by the
// label of the window it came from and by the origin of the frame that made it, as
// the engine reports it.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace fw {

// One resolved permission entry as the build-time resolver writes it: a command,
// the pages it applies to (local pages, or remote pages matching a URL pattern) and
// the windows and webviews it is limited to (glob patterns; '*' matches any run).
struct AclEntrySpec {
  std::string_view command;
  std::string_view remote_pattern;  // empty: local pages
  std::string_view windows;         // comma-separated patterns
  std::string_view webviews;        // comma-separated patterns
};

// A resolved table as the generated code hands it over; the arrays it points into
// are static.
struct AclSpecs {
  std::span<const AclEntrySpec> allowed;
  std::span<const AclEntrySpec> denied;
  // Every page command the permission catalogues name, sorted: what the program must
  // register (its tests hold the two together).
  std::span<const std::string_view> commands;
};

struct AclEntry {
  std::string command;
  std::optional<url::UrlPattern> remote;  // nullopt: local pages
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct Acl {
  std::vector<AclEntry> allowed;
  std::vector<AclEntry> denied;

  // Compiles the entries' URL patterns; a malformed one is an error.
  static std::expected<Acl, Error> from_specs(std::span<const AclEntrySpec> allowed,
                                              std::span<const AclEntrySpec> denied);
  static std::expected<Acl, Error> from_specs(const AclSpecs& specs) { return from_specs(specs.allowed, specs.denied); }
};

// Who is calling: the page's window and webview labels, and whether the calling
// frame is on the framework's local origin or else the frame's URL.
struct Caller {
  std::string window_label;
  std::string webview_label;
  bool local = false;
  std::optional<url::Url> url;
};

// Who a frame of the window labelled `window` is, by its origin as the engine reported it
// (nullopt: unknown, which matches no entry); `local_origin` is the packaged pages'.
Caller caller_from_origin(std::string_view local_origin, std::string_view window,
                          const std::optional<std::string>& origin);
// Who the document at `page` is, by the origin its address gives it.
Caller caller_from_page(std::string_view local_origin, std::string_view window, const url::Url& page);

// Success lets the call through; the error is the refusal text for the page,
// "Command {command} not allowed by ACL".
std::expected<void, std::string> authorize(const Acl& acl, std::string_view command, const Caller& caller);

// Whether the caller may call anything at all: a page of the application's own.
bool grants_any(const Acl& acl, const Caller& caller);

// '*' matches any run of characters, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace fw
