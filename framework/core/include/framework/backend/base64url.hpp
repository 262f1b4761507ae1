#pragma once

// Bytes as base64url text without padding (RFC 4648, section 5): safe in file names and
// URLs alike, which is what tokens made of random bytes are used in.

#include <cstdint>
#include <span>
#include <string>

namespace fw {

std::string base64url(std::span<const std::uint8_t> bytes);

}  // namespace fw
