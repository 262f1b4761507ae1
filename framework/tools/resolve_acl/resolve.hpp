#pragma once

// Resolution: the active permission sets flattened into the entries of one table,
// in the order described in main.cpp.

#include <string>
#include <vector>

#include "permission_files.hpp"

namespace fw::acl_tool {

struct ResolvedEntry {
  std::string origin;  // "set: permission", for the reader of the generated file
  std::string command;
  std::string remote_pattern;
  std::string windows;
  std::string webviews;
};

enum class Table : bool { allowed, denied };

std::vector<ResolvedEntry> resolve(const std::vector<const PermissionSet*>& active, const PermissionTable& table,
                                   Table which);

}  // namespace fw::acl_tool
