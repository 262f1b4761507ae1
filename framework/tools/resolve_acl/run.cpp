#include "run.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "generate.hpp"
#include "json_members.hpp"
#include "names.hpp"
#include "permission_files.hpp"
#include "resolve.hpp"
#include "write_file.hpp"

namespace fw::acl_tool {

Result<void> run(const Options& options) {
  auto function = split_function_name(options.function);
  if (!function) return std::unexpected(function.error());

  PermissionTable permissions;
  for (const auto& path : options.catalogues) {
    if (auto read = read_catalogue(path, permissions); !read) return read;
  }

  std::vector<PermissionSet> sets;
  for (const auto& path : options.sets) {
    auto set = read_set(path, permissions);
    if (!set) return std::unexpected(set.error());
    for (const auto& other : sets) {
      if (other.identifier == set->identifier) {
        return std::unexpected(path + ": permission set " + json_quoted(set->identifier) + " is already defined in " +
                               other.file);
      }
    }
    sets.push_back(std::move(*set));
  }

  std::vector<const PermissionSet*> active;
  for (const auto& id : options.active) {
    const auto found = std::ranges::find(sets, id, &PermissionSet::identifier);
    if (found == sets.end()) return std::unexpected("active permission set " + json_quoted(id) + " is not defined");
    if (std::ranges::find(active, &*found) != active.end()) {
      return std::unexpected("active permission set " + json_quoted(id) + " is listed twice");
    }
    active.push_back(&*found);
  }

  return write_file(options.output,
                    generate(options.active, function->first, function->second,
                             resolve(active, permissions, Table::allowed), resolve(active, permissions, Table::denied),
                             named_commands(permissions)));
}

}  // namespace fw::acl_tool
