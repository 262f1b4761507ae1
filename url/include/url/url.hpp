#pragma once

// A URL parser and serialiser that follows the WHATWG URL Standard
// (https://url.spec.whatwg.org/). Input is UTF-8; byte sequences that are not
// valid UTF-8 are read as U+FFFD, as the standard's scalar-value strings would be.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace url {

// Why parsing failed. Every failure of the standard's parser maps to exactly one of
// these; validation errors that the standard does not treat as failures are not reported.
enum class ParseError : std::uint8_t {
  empty_host,
  invalid_international_domain_name,
  invalid_port,
  invalid_ipv4_address,
  invalid_ipv6_address,
  invalid_domain_character,
  relative_url_without_base,
  overflow,
};

// The fixed, human-readable text of an error, e.g. "relative URL without a base".
std::string_view message(ParseError error);

enum class HostKind : std::uint8_t { domain, ipv4, ipv6, opaque, empty };

struct Host {
  HostKind kind = HostKind::empty;
  // The host serialiser's output: "example.com", "192.0.2.1", "[::1]", an opaque
  // host as written (percent-encoded), or "" for the empty host.
  std::string text;

  friend bool operator==(const Host&, const Host&) = default;
};

// A URL record. `path` is either an opaque path (a string, for URLs such as
// "mailto:a@b") or a list of segments.
struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // never the scheme's default port
  std::variant<std::vector<std::string>, std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }
  bool has_credentials() const { return !username.empty() || !password.empty(); }

  // The URL serialiser (with the fragment).
  std::string href() const;
  // The serialisation of the URL's origin: "https://example.com:8443", or "null" for
  // an opaque origin.
  std::string origin() const;

  // The URL API's accessors, as `new URL(...)` in a browser reports them.
  std::string protocol() const;   // "https:"
  std::string host_port() const;  // "example.com:8443"
  std::string hostname() const;   // "example.com"
  std::string port_text() const;  // "8443" or ""
  std::string pathname() const;   // "/a/b", or the opaque path
  std::string search() const;     // "?q" or "" (also for an empty query)
  std::string hash() const;       // "#f" or "" (also for an empty fragment)

  friend bool operator==(const Url&, const Url&) = default;
};

// The basic URL parser without and with a base URL.
std::expected<Url, ParseError> parse(std::string_view input);
std::expected<Url, ParseError> parse(std::string_view input, const Url& base);

// The host parser. `is_opaque` is true for the hosts of non-special URLs.
std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque);

// The special schemes ("http", "https", "ws", "wss", "ftp", "file").
bool is_special_scheme(std::string_view scheme);
// 80, 443, 80, 443, 21 for the special schemes that have one; nothing otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace url
