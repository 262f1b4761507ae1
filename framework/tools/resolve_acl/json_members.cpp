/*
 * Validates and extracts members of parsed JSON objects, turning each mismatch into an error that
 * starts with the caller's location text. The member readers assume an object, so callers run the
 * key check first, which rejects other JSON types and unexpected keys. After that, each reader
 * tells a missing key from one of the wrong type.
 */
#include "json_members.hpp"

#include <algorithm>

namespace fw::acl_tool {

std::string json_quoted(std::string_view text) { return Json(std::string(text)).dump(); }

Result<void> check_keys(const Json& object, std::initializer_list<std::string_view> known,
                        const std::string& where) {
  if (!object.is_object()) return std::unexpected(where + ": expected a JSON object");
  for (const auto& [key, value] : object.items()) {
    // Accepted in every object without being listed in the known keys, but its value must still be
    // a string.
    if (key == "$comment") {
      if (!value.is_string()) return std::unexpected(where + ": \"$comment\" must be a string");
      continue;
    }
    if (std::ranges::find(known, key) == known.end()) {
      return std::unexpected(where + ": unknown key " + json_quoted(key));
    }
  }
  return {};
}

Result<std::string> string_member(const Json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(where + ": missing key \"" + key + "\"");
  if (!it->is_string()) return std::unexpected(where + ": \"" + key + "\" must be a string");
  // The reference avoids a temporary; the returned result holds its own copy, so it outlives the
  // document.
  return it->get_ref<const std::string&>();
}

Result<bool> bool_member(const Json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(where + ": missing key \"" + key + "\"");
  if (!it->is_boolean()) return std::unexpected(where + ": \"" + key + "\" must be true or false");
  return it->get<bool>();
}

Result<std::vector<std::string>> string_list_member(const Json& object, const char* key, Presence presence,
                                                    const std::string& where) {
  std::vector<std::string> items;
  const auto it = object.find(key);
  if (it == object.end()) {
    if (presence == Presence::required) return std::unexpected(where + ": missing key \"" + key + "\"");
    // Absent and present but empty look the same to the caller from here on.
    return items;
  }
  if (!it->is_array()) return std::unexpected(where + ": \"" + key + "\" must be an array of strings");
  for (const auto& item : *it) {
    if (!item.is_string()) return std::unexpected(where + ": \"" + key + "\" must be an array of strings");
    const auto& text = item.get_ref<const std::string&>();
    // A linear search keeps the file's order in the result, which a sorted set would lose.
    if (std::ranges::find(items, text) != items.end()) {
      return std::unexpected(where + ": " + json_quoted(text) + " is listed twice in \"" + key + "\"");
    }
    items.push_back(text);
  }
  return items;
}

}  // namespace fw::acl_tool
