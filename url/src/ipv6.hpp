#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// `input` is the text between the brackets.
std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view input);
// Lower-case hex pieces with the first longest run of two or more zero pieces
// compressed to "::", without brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace url::detail
