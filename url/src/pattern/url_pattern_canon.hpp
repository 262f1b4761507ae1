#pragma once

// Canonicalization (URL Pattern Standard section 3): the encoding callbacks that
// canonicalise the fixed text of each component, and "process a URLPatternInit".

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url_pattern.hpp"

namespace url::pattern_detail {

using Canonical = std::expected<std::string, PatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol);
// canonicalize_port without a protocol (the pattern's encoding callback).
Canonical canonicalize_port_pattern(std::string_view value);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

// "hostname pattern is an IPv6 address"
bool hostname_pattern_is_ipv6(std::string_view pattern);

enum class InitType : bool { pattern, url };

// "process a URLPatternInit". With `empty_defaults` every component starts as
// the empty string (as "match" does), otherwise as absent (as "create" does).
std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init,
                                                         InitType type, bool empty_defaults);

}  // namespace url::pattern_detail
