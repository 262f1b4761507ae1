#pragma once

#include "options.hpp"
#include "result.hpp"

namespace fw::acl_tool {

// Reads and checks every input, then resolves the active sets and writes the output;
// nothing is written unless every check passes.
Result<void> run(const Options& options);

}  // namespace fw::acl_tool
