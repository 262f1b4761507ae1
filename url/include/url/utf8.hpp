#pragma once

#include <string>
#include <string_view>

namespace url {

// The input with every ill-formed UTF-8 sequence replaced by U+FFFD, as the
// WHATWG Encoding Standard's UTF-8 decoder does (maximal subparts, one U+FFFD each).
std::string to_valid_utf8(std::string_view input);

// Nothing to replace: the common case, checked without copying.
bool is_valid_utf8(std::string_view input);

}  // namespace url
