#pragma once

// Every failure of the tool ends the build, and all the build needs from it is the
// message, so errors are plain text naming the file and the offending value.

#include <expected>
#include <string>

namespace fw::acl_tool {

template <typename T>
using Result = std::expected<T, std::string>;

}  // namespace fw::acl_tool
