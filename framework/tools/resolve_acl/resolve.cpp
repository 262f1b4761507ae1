#include "resolve.hpp"

namespace fw::acl_tool {
namespace {

std::string join(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ',';
    joined += item;
  }
  return joined;
}

}  // namespace

std::vector<ResolvedEntry> resolve(const std::vector<const PermissionSet*>& active, const PermissionTable& table,
                                   Table which) {
  std::vector<ResolvedEntry> entries;
  for (const PermissionSet* set : active) {
    const std::string windows = join(set->windows);
    const std::string webviews = join(set->webviews);
    for (const auto& name : set->permissions) {
      const Permission& permission = table.at(name);
      const auto& commands = which == Table::allowed ? permission.allow : permission.deny;
      for (const auto& command : commands) {
        const std::string origin = set->identifier + ": " + name;
        if (set->local) entries.push_back({origin, command, "", windows, webviews});
        for (const auto& pattern : set->remote) entries.push_back({origin, command, pattern, windows, webviews});
      }
    }
  }
  return entries;
}

}  // namespace fw::acl_tool
