#pragma once

// The two kinds of permission file, catalogues and permission sets (their format is
// described in main.cpp), read and checked against each other.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "result.hpp"

namespace fw::acl_tool {

struct Permission {
  std::string file;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Keyed by the name a set uses: "prefix:identifier", or the bare identifier.
using PermissionTable = std::map<std::string, Permission>;

struct PermissionSet {
  std::string file;
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote;
  std::vector<std::string> permissions;
};

// Adds the catalogue's permissions to `table`, which holds those of the catalogues
// read before it.
Result<void> read_catalogue(const std::string& path, PermissionTable& table);

// Every permission the set names must be in `table`.
Result<PermissionSet> read_set(const std::string& path, const PermissionTable& table);

// Every command any permission of `table` allows or denies, sorted, each once.
std::vector<std::string> named_commands(const PermissionTable& table);

}  // namespace fw::acl_tool
