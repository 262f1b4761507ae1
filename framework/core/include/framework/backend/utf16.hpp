#pragma once

// Conversions between the UTF-8 text used throughout the framework and the UTF-16
// that Windows APIs take and return. Neither side is trusted to be well formed:
// Windows strings may hold unpaired surrogates, and bytes from outside may be any
// bytes, so both directions replace what they cannot represent with U+FFFD.

#include <string>
#include <string_view>

namespace fw {

// Every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Every ill-formed UTF-8 sequence becomes one U+FFFD (maximal subparts, as
// url::to_valid_utf8 replaces them).
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace fw
