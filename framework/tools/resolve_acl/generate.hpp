#pragma once

// The C++ source compiled into the program: the two resolved tables and the
// command names the catalogues use behind `fw::AclSpecs function_name()`.

#include <string>
#include <vector>

#include "resolve.hpp"

namespace fw::acl_tool {

// `active_ids` only name the sets in the file's header comment; an empty
// `namespace_name` defines the function in the global namespace.
std::string generate(const std::vector<std::string>& active_ids, const std::string& namespace_name,
                     const std::string& function_name, const std::vector<ResolvedEntry>& allowed,
                     const std::vector<ResolvedEntry>& denied, const std::vector<std::string>& commands);

}  // namespace fw::acl_tool
