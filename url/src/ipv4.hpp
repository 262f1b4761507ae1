#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace url::detail {

// The standard's "ends in a number" checker: whether a host must be read as IPv4.
bool ends_in_a_number(std::string_view domain);

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

}  // namespace url::detail
