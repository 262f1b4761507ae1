#pragma once

#include <string>

#include "result.hpp"

namespace fw::acl_tool {

// Writes beside the target and renames, so a failed or interrupted run never
// leaves a half-written source for the next build to compile.
Result<void> write_file(const std::string& path, const std::string& contents);

}  // namespace fw::acl_tool
