#pragma once

// A URL pattern matcher that follows the WHATWG URL Pattern Standard
// (https://urlpattern.spec.whatwg.org/): the `URLPattern` constructor (string and
// dictionary forms, with an optional base URL and the ignoreCase option), the
// component pattern strings it exposes, and `exec()`/`test()`.
//
// Pattern syntax: literal text, `:name` groups, `*` wildcards, `{...}` groups, the
// modifiers `?`, `+` and `*`, `\` escapes, and regexp groups `(...)`. The standard
// matches with ECMAScript regular expressions (flag "v"); this library has its own
// backtracking matcher (no std::regex) that implements that semantics for the
// regexp syntax listed below. A regexp group that uses ECMAScript syntax outside
// that list is rejected with PatternErrorKind::unsupported, never approximated:
//   supported:   literals and escapes (\n, \x41, \u0041, \u{1F600}, \/ ...), `.`,
//                classes with v-flag set operations ([a-z], [^/], [[a-z]--a],
//                [\d&&[0-1]]), \d \D \s \S \w \W, alternation, (?:...), capturing
//                and named groups, greedy and lazy quantifiers (* + ? {n,m}),
//                ^ $ \b \B, lookahead (?=...) (?!...), backreferences \1 \k<name>
//   unsupported: lookbehind (?<=...) (?<!...), property escapes \p{...} \P{...},
//                string literals in classes \q{...}, pattern modifiers (?i:...),
//                duplicate group names
//
// Matching has a work budget per component: two million matcher steps, and
// recursion that stops well before the thread's stack runs out (the matcher
// recurses about once per atom matched, so e.g. "/:seg+" handles paths of
// around ten thousand segments in an optimised build on an 8 MiB stack). Only
// pathological cases (nested unbounded quantifiers; absurdly long inputs against
// repeated groups) exhaust it. Such a match fails closed: it is reported as no
// match.
//
// All strings are UTF-8. Byte sequences that are not valid UTF-8 are read as
// U+FFFD, as the standard's USVString conversion would.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/url.hpp"

namespace url {

enum class PatternErrorKind : std::uint8_t {
  // The standard rejects the pattern (the URLPattern constructor throws a TypeError).
  invalid,
  // The pattern is valid per the standard but uses regexp syntax this library does
  // not implement (see the list above).
  unsupported,
};

struct PatternError {
  PatternErrorKind kind = PatternErrorKind::invalid;
  // Human-readable, e.g. "invalid pattern: duplicate group name \"id\"".
  std::string message;
};

// The standard's URLPatternInit dictionary: components that are absent are
// std::nullopt (which is different from an empty string).
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  // Case-insensitive matching of the pathname, search and hash (ECMAScript
  // simple case folding), as the standard's ignoreCase option.
  bool ignore_case = false;
};

// The standard's URLPatternComponentResult.
struct ComponentMatch {
  // The component of the input that was matched, e.g. "/a/b" for the pathname.
  std::string input;
  // The component's groups in pattern order: named groups under their name,
  // unnamed ones ("*", "(...)") under "0", "1", ... A group that took no part in
  // the match (e.g. an optional one) has no value (JavaScript's undefined).
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  // The group called `name`, or nullptr when the pattern has no such group.
  const std::optional<std::string>* group(std::string_view name) const;
};

// The standard's URLPatternResult (without the echo of the inputs).
struct MatchResult {
  ComponentMatch protocol;
  ComponentMatch username;
  ComponentMatch password;
  ComponentMatch hostname;
  ComponentMatch port;
  ComponentMatch pathname;
  ComponentMatch search;
  ComponentMatch hash;
};

class UrlPattern {
 public:
  // new URLPattern(pattern[, base][, options]) with a constructor string such as
  // "https://example.com/*" or "https://*.example.com:8443/a/:id". Without a base,
  // the string must have a protocol. Components after the last one given match
  // anything; a hostname given without a port matches only the default port.
  static std::expected<UrlPattern, PatternError> compile(
      std::string_view pattern, std::optional<std::string_view> base = std::nullopt,
      UrlPatternOptions options = {});
  // new URLPattern(init[, options]) with a dictionary; absent components match
  // anything (unless init.base_url supplies them).
  static std::expected<UrlPattern, PatternError> compile(const UrlPatternInit& init,
                                                         UrlPatternOptions options = {});

  // exec() for a parsed URL: nullopt when the URL does not match.
  std::optional<MatchResult> exec(const Url& input) const;
  // exec() for a URL string, resolved against `base` when given; nullopt when it
  // does not match or when the string (or base) is not a valid URL.
  std::optional<MatchResult> exec(std::string_view input,
                                  std::optional<std::string_view> base = std::nullopt) const;
  // exec() for a dictionary input (canonicalised as the standard's "url" type);
  // nullopt when it does not match or cannot be canonicalised.
  std::optional<MatchResult> exec(const UrlPatternInit& input) const;

  // test(): whether exec() would return a result.
  bool matches(const Url& input) const;
  bool matches(std::string_view input, std::optional<std::string_view> base = std::nullopt) const;
  bool matches(const UrlPatternInit& input) const;

  // The canonical component pattern strings, as the URLPattern object's
  // attributes, e.g. "https", "*", "example.com", "", "/a/:id".
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  // Whether some component has a regexp group `(...)` (hasRegExpGroups).
  bool has_regexp_groups() const;

  struct Impl;

 private:
  explicit UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace url
