/*
 * Loads catalogues into a shared permission table and reads permission sets against it. All
 * catalogues must be read before the first set, because a set may name only permissions already in
 * the table. Each reader stops at the first problem and returns a message that starts with the
 * file path, extended by the identifier once that is known to be valid. The sorted list of command
 * names is gathered from the finished table.
 */
#include "permission_files.hpp"

#include <utility>

#include "json_members.hpp"
#include "names.hpp"
#include "strict_json.hpp"
#include "url/url_pattern.hpp"

namespace fw::acl_tool {
namespace {

// Reads an optional list of commands; an absent key gives an empty list, so the caller decides
// whether having none is acceptable.
Result<std::vector<std::string>> command_list(const Json& object, const char* key, const std::string& where) {
  auto commands = string_list_member(object, key, Presence::optional, where);
  if (!commands) return commands;
  for (const auto& command : *commands) {
    if (!is_command_name(command)) {
      return std::unexpected(where + ": command name " + json_quoted(command) + " is not [a-z0-9_.]+");
    }
  }
  return commands;
}

}  // namespace

// Entries are added one at a time, so a failed call leaves those before the faulty one in the
// table.
Result<void> read_catalogue(const std::string& path, PermissionTable& table) {
  auto document = read_json_file(path);
  if (!document) return std::unexpected(document.error());
  if (auto checked = check_keys(*document, {"prefix", "permissions"}, path); !checked) return checked;

  std::string prefix;
  if (document->contains("prefix")) {
    auto text = string_member(*document, "prefix", path);
    if (!text) return std::unexpected(text.error());
    if (!is_identifier(*text)) return std::unexpected(path + ": prefix " + json_quoted(*text) + " is not [a-z0-9_-]+");
    // Identifiers cannot hold a colon, so a prefixed name never collides with a bare one: "event"
    // and "allow-listen" give "event:allow-listen". Without the key the prefix stays empty and
    // names are bare.
    prefix = *text + ":";
  }

  const auto list = document->find("permissions");
  if (list == document->end()) return std::unexpected(path + ": missing key \"permissions\"");
  if (!list->is_array()) return std::unexpected(path + ": \"permissions\" must be an array of objects");
  for (std::size_t index = 0; index < list->size(); ++index) {
    const Json& entry = (*list)[index];
    // Until the identifier has been checked, messages can point to the entry only by its
    // zero-based index.
    std::string where = path + ": permissions[" + std::to_string(index) + "]";
    if (auto checked = check_keys(entry, {"identifier", "allow", "deny"}, where); !checked) return checked;
    auto identifier = string_member(entry, "identifier", where);
    if (!identifier) return std::unexpected(identifier.error());
    if (!is_identifier(*identifier)) {
      return std::unexpected(where + ": identifier " + json_quoted(*identifier) + " is not [a-z0-9_-]+");
    }
    where += " (" + *identifier + ")";

    Permission permission{.file = path, .allow = {}, .deny = {}};
    auto allow = command_list(entry, "allow", where);
    if (!allow) return std::unexpected(allow.error());
    auto deny = command_list(entry, "deny", where);
    if (!deny) return std::unexpected(deny.error());
    // Missing keys and empty arrays both end up here as empty lists.
    if (allow->empty() && deny->empty()) return std::unexpected(where + ": allows and denies no command");
    permission.allow = std::move(*allow);
    permission.deny = std::move(*deny);

    const std::string name = prefix + *identifier;
    // The table also holds the entries added earlier from this same file, so duplicates within one
    // catalogue are caught as well as those across catalogues.
    if (const auto existing = table.find(name); existing != table.end()) {
      return std::unexpected(where + ": permission " + json_quoted(name) + " is already defined in " +
                             existing->second.file);
    }
    table.emplace(name, std::move(permission));
  }
  return {};
}

// Checks a set completely, whether or not it will be active, since activity is not known here. The
// table is only consulted, and the permission names are stored as written, in file order.
Result<PermissionSet> read_set(const std::string& path, const PermissionTable& table) {
  auto document = read_json_file(path);
  if (!document) return std::unexpected(document.error());
  std::string where = path;
  if (auto checked =
          check_keys(*document, {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"},
                     where);
      !checked) {
    return std::unexpected(checked.error());
  }

  PermissionSet set;
  set.file = path;
  auto identifier = string_member(*document, "identifier", where);
  if (!identifier) return std::unexpected(identifier.error());
  if (!is_identifier(*identifier)) {
    return std::unexpected(where + ": identifier " + json_quoted(*identifier) + " is not [a-z0-9_-]+");
  }
  set.identifier = *identifier;
  where += " (" + set.identifier + ")";

  // Checked for its type only; the text is not kept in the result.
  if (document->contains("description")) {
    if (auto description = string_member(*document, "description", where); !description) {
      return std::unexpected(description.error());
    }
  }

  auto windows = string_list_member(*document, "windows", Presence::optional, where);
  if (!windows) return std::unexpected(windows.error());
  auto webviews = string_list_member(*document, "webviews", Presence::optional, where);
  if (!webviews) return std::unexpected(webviews.error());
  // Pointers let one loop check both lists without copying them, before they are moved into the
  // set.
  for (const auto* labels : {&*windows, &*webviews}) {
    for (const auto& label : *labels) {
      if (!is_label_pattern(label)) {
        return std::unexpected(where + ": label pattern " + json_quoted(label) +
                               " is empty or holds a comma, white space or a control character");
      }
    }
  }
  // Either list alone is enough; only a set with both empty is refused.
  if (windows->empty() && webviews->empty()) {
    return std::unexpected(where + ": names no window and no webview, so it would grant nothing");
  }
  set.windows = std::move(*windows);
  set.webviews = std::move(*webviews);

  auto local = bool_member(*document, "local", where);
  if (!local) return std::unexpected(local.error());
  set.local = *local;

  auto remote = string_list_member(*document, "remote", Presence::optional, where);
  if (!remote) return std::unexpected(remote.error());
  for (const auto& pattern : *remote) {
    if (pattern.empty()) return std::unexpected(where + ": empty remote URL pattern");
    // The compiled pattern is dropped: compiling here only proves that the text is valid, and the
    // set keeps the original string.
    if (auto compiled = url::UrlPattern::compile(pattern); !compiled) {
      return std::unexpected(where + ": remote URL pattern " + json_quoted(pattern) + " is invalid: " +
                             compiled.error().message);
    }
  }
  // Local pages alone suffice, so the remote list may be empty only when local is true.
  if (!set.local && remote->empty()) {
    return std::unexpected(where + ": is neither local nor has a remote pattern, so it would grant nothing");
  }
  set.remote = std::move(*remote);

  auto permissions = string_list_member(*document, "permissions", Presence::required, where);
  if (!permissions) return std::unexpected(permissions.error());
  for (const auto& name : *permissions) {
    // The name must match the table key in full, including any catalogue prefix.
    if (!table.contains(name)) return std::unexpected(where + ": unknown permission " + json_quoted(name));
  }
  set.permissions = std::move(*permissions);
  return set;
}

std::vector<std::string> named_commands(const PermissionTable& table) {
  // The set both sorts the names and drops repeats, such as a command that one permission allows
  // and another denies.
  std::set<std::string, std::less<>> names;
  for (const auto& [name, permission] : table) {
    names.insert(permission.allow.begin(), permission.allow.end());
    names.insert(permission.deny.begin(), permission.deny.end());
  }
  // The braces select the iterator-range constructor, because set iterators do not convert to
  // strings.
  return {names.begin(), names.end()};
}

}  // namespace fw::acl_tool
