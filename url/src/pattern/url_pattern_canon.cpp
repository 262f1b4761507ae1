/*
 * Turns the raw text of URL components into canonical strings, with failures returned as a
 * PatternError inside std::expected. The canonicalizers each imitate one step of a URL parser on a
 * single component and share no state. process_init combines them: it first inherits components
 * from a base URL, then overwrites them with those given in the init. With InitType::url the given
 * values are canonicalized there, whereas with InitType::pattern they are copied as pattern text.
 * The protocol has to be settled before the port and the pathname, because both depend on it.
 */
#include "url_pattern_canon.hpp"

#include <cstdint>
#include <vector>

#include "path_segments.hpp"
#include "url/ascii.hpp"
#include "url/url.hpp"
#include "url_pattern_parser.hpp"
#include "url_pattern_text.hpp"

namespace url::pattern_detail {

namespace {

// Builds text such as: invalid port "x": not a number. The colon and reason are left out when
// `why` is empty.
PatternError canon_error(std::string_view what, std::string_view value, std::string_view why) {
  std::string message = "invalid ";
  message += what;
  message += " \"";
  message += value;
  message += "\"";
  if (!why.empty()) {
    message += ": ";
    message += why;
  }
  return invalid(std::move(message));
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  // An empty value returns early because "://dummy.test" on its own has no scheme and would fail
  // to parse.
  if (value.empty()) return std::string();
  // The basic URL parser on value + "://dummy.test"; the scheme is the result.
  std::string input(value);
  input += "://dummy.test";
  auto parsed = url::parse(input);
  if (!parsed) return std::unexpected(canon_error("protocol", value, "not a URL scheme"));
  return std::move(parsed->scheme);
}

Canonical canonicalize_username(std::string_view value) {
  // "set the username": percent-encode with the userinfo percent-encode set.
  return percent_encode(value, EncodeSet::userinfo);
}

Canonical canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The basic URL parser's host state with the hostname state override, on a URL
  // whose scheme is special (as the hostname setter of an http(s) URL): the host
  // ends at "/", "?", "#" or "\", and a ":" outside brackets is a failure.
  const std::string input = remove_tab_and_newline(value);
  std::string buffer;
  bool inside_brackets = false;
  for (char c : input) {
    // Tested before the brackets are tracked, so the colons in "[::1]" pass while the one after
    // "]" in "[::1]:80" fails.
    if (c == ':' && !inside_brackets) {
      return std::unexpected(canon_error("hostname", value, "a port is not allowed here"));
    }
    // Text after the terminator is dropped unread: "a.test/x:1" yields "a.test", and its colon
    // causes no error.
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  // Reached for input such as "/x", where text was given but no host precedes the terminator. An
  // empty value has already returned successfully above.
  if (buffer.empty()) return std::unexpected(canon_error("hostname", value, "empty host"));
  auto host = url::parse_host(buffer, /*is_opaque=*/false);
  if (!host) return std::unexpected(canon_error("hostname", value, url::message(host.error())));
  return std::move(host->text);
}

// Checks the character set and lowercases, but does not check the address structure: "[::AB]"
// becomes "[::ab]", "[::g]" fails, and a lone "]" passes. Accepting fragments matters when the
// text is just one fixed piece of a larger pattern.
Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return std::unexpected(
          canon_error("IPv6 hostname", value, "only hex digits, ':', '[' and ']' are allowed"));
    }
    result.push_back(ascii_lower(c));
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // The port state with a state override: the leading ASCII digits are the port.
  const std::string input = remove_tab_and_newline(value);
  std::uint32_t port = 0;
  std::size_t digits = 0;
  for (char c : input) {
    if (!is_ascii_digit(c)) break;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking inside the loop keeps the arithmetic from overflowing: `port` is at most 65535
    // before each step, so the next value is at most 655359. For "65536" the last step computes
    // 6553 * 10 + 6 and is rejected.
    if (port > 65535) return std::unexpected(canon_error("port", value, "out of range"));
    ++digits;
  }
  // Trailing text is tolerated but leading text is not: "80x" gives 80, while "x80" has no leading
  // digits and fails.
  if (digits == 0) return std::unexpected(canon_error("port", value, "not a number"));
  if (protocol) {
    const auto default_port = url::default_port(*protocol);
    // A scheme's default port is represented by the empty string, so "443" with "https" becomes
    // "". Without a protocol the number is kept.
    if (default_port && *default_port == port) return std::string();
  }
  // Printing the number instead of copying the input drops leading zeros, so "0080" becomes "80".
  return std::to_string(port);
}

Canonical canonicalize_port_pattern(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // A value without a leading slash gets a temporary "/-". The slash makes it a path, and the dash
  // joins the first segment so that a leading "." or ".." is not resolved as a dot segment: "./a"
  // is processed as "/-./a" and comes back as "./a".
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  // The path start state and path state with a state override, on a URL that is
  // not special: segments end at "/" only; "?" and "#" are percent-encoded.
  const std::u32string input = to_u32(remove_tab_and_newline(modified));
  std::vector<std::string> path;
  std::string buffer;
  // The loop runs one step past the last character so that the final segment is closed by the same
  // code as the others.
  for (std::size_t i = 1; i <= input.size(); ++i) {  // input[0] is the leading "/"
    const bool at_end = i == input.size();
    if (at_end || input[i] == '/') {
      // A double dot removes the previous segment, or does nothing at the root. At the end of the
      // input it also adds an empty segment to keep the trailing slash: "/a/b/.." leaves "a" and
      // "", which is written as "/a/".
      if (detail::is_double_dot_segment(buffer)) {
        if (!path.empty()) path.pop_back();
        if (at_end) path.emplace_back();
      } else if (detail::is_single_dot_segment(buffer)) {
        // A single dot vanishes in the middle of a path, but at the end it leaves a trailing
        // slash: "/a/./b" gives "/a/b" and "/a/." gives "/a/".
        if (at_end) path.emplace_back();
      } else {
        path.push_back(buffer);
      }
      buffer.clear();
      continue;
    }
    append_percent_encoded(buffer, input[i], EncodeSet::path);
  }
  std::string result;
  for (const std::string& segment : path) {
    result.push_back('/');
    result += segment;
  }
  // Takes off the two characters added above, so "a/b", processed as "/-a/b", returns to "a/b".
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The opaque path state with a state override: the path ends at "?" or "#".
  const std::u32string input = to_u32(remove_tab_and_newline(value));
  std::string result;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char32_t c = input[i];
    if (c == '?' || c == '#') break;
    if (c == ' ') {
      // Just the space directly before the terminator is encoded. In "a  ?x" the first space is
      // followed by another space and stays, the second becomes "%20", and the result is "a %20".
      const bool before_query_or_fragment =
          i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
      result += before_query_or_fragment ? "%20" : " ";
      continue;
    }
    append_percent_encoded(result, c, EncodeSet::c0_control);
  }
  return result;
}

Canonical canonicalize_search(std::string_view value) {
  // The query state with a state override on a URL that is not special.
  return percent_encode(remove_tab_and_newline(value), EncodeSet::query);
}

// Tabs and newlines are removed before encoding; in the other order they would already have become
// percent escapes. A leading "#" is not stripped here, since process_init does that.
Canonical canonicalize_hash(std::string_view value) {
  return percent_encode(remove_tab_and_newline(value), EncodeSet::fragment);
}

// Decides from the first two code points alone, accepting "[", "{[" and an escaped "\[". The
// length test guards the reads of cps[1] and also makes a lone "[" return false.
bool hostname_pattern_is_ipv6(std::string_view pattern) {
  const std::u32string cps = to_u32(pattern);
  if (cps.size() < 2) return false;
  if (cps[0] == '[') return true;
  if (cps[0] == '{' && cps[1] == '[') return true;
  if (cps[0] == '\\' && cps[1] == '[') return true;
  return false;
}

namespace {

// Base URL text is literal. When the result is to be read as a pattern it must be escaped, or a
// "*" in the base path would turn into a wildcard.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

// In a pattern the leading slash may be escaped or open a group, so "\/a" and "{/a}?" count as
// absolute as well. For a URL those two characters have no such meaning.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

}  // namespace

std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init,
                                                         InitType type, bool empty_defaults) {
  UrlPatternInit result;
  if (empty_defaults) {
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = std::string();
  }
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) {
      return std::unexpected(
          invalid("invalid base URL \"" + *init.base_url + "\": " +
                  std::string(url::message(parsed.error()))));
    }
    base = std::move(*parsed);
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme, type);
    // Credentials are not inherited into a pattern, so there they stay at their starting value
    // unless the init names them.
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base->username, type);
    }
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base->host ? base->host->text : "", type);
    }
    if (!has_protocol && !has_hostname && !has_port) {
      result.port = base->port ? std::to_string(*base->port) : std::string();
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search &&
        !init.hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }
  const bool pattern = type == InitType::pattern;
  if (init.protocol) {
    std::string_view value = *init.protocol;
    // One trailing colon is accepted, so "https:" and "https" mean the same.
    if (!value.empty() && value.back() == ':') value.remove_suffix(1);
    if (pattern) {
      result.protocol = std::string(value);
    } else {
      auto canonical = canonicalize_protocol(value);
      if (!canonical) return std::unexpected(std::move(canonical.error()));
      result.protocol = std::move(*canonical);
    }
  }
  if (init.username) {
    // Dereferenced without a check, as are the password, search and hash below. This relies on
    // those canonicalizers having no error path; adding one would require the check used for the
    // hostname.
    result.username = pattern ? *init.username : *canonicalize_username(*init.username);
  }
  if (init.password) {
    result.password = pattern ? *init.password : *canonicalize_password(*init.password);
  }
  if (init.hostname) {
    if (pattern) {
      result.hostname = *init.hostname;
    } else {
      auto canonical = canonicalize_hostname(*init.hostname);
      if (!canonical) return std::unexpected(std::move(canonical.error()));
      result.hostname = std::move(*canonical);
    }
  }
  if (init.port) {
    if (pattern) {
      result.port = *init.port;
    } else {
      std::optional<std::string_view> protocol;
      // Uses result.protocol instead of init.protocol so that an inherited scheme counts: with an
      // https base, port "443" becomes "".
      if (result.protocol) protocol = *result.protocol;
      auto canonical = canonicalize_port(*init.port, protocol);
      if (!canonical) return std::unexpected(std::move(canonical.error()));
      result.port = std::move(*canonical);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // Resolves a relative pathname against the base's directory: "c" on "/a/b" becomes "/a/c", and
    // an empty pathname becomes "/a/". In pattern mode the base part alone is escaped, and the
    // init's own text keeps its pattern syntax.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = std::move(pathname);
    } else {
      // A missing or empty protocol is handled like a special scheme, so dot segments are
      // resolved. Any other non-special scheme uses the opaque rules, which leave them alone.
      const std::string protocol = result.protocol.value_or("");
      auto canonical = (protocol.empty() || url::is_special_scheme(protocol))
                           ? canonicalize_pathname(pathname)
                           : canonicalize_opaque_pathname(pathname);
      if (!canonical) return std::unexpected(std::move(canonical.error()));
      result.pathname = std::move(*canonical);
    }
  }
  if (init.search) {
    std::string_view value = *init.search;
    if (!value.empty() && value.front() == '?') value.remove_prefix(1);
    result.search = pattern ? std::string(value) : *canonicalize_search(value);
  }
  if (init.hash) {
    std::string_view value = *init.hash;
    if (!value.empty() && value.front() == '#') value.remove_prefix(1);
    result.hash = pattern ? std::string(value) : *canonicalize_hash(value);
  }
  return result;
}

}  // namespace url::pattern_detail
