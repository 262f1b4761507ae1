#pragma once

// Checked access to the members of a JSON object. `where` names the object in
// messages.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "strict_json.hpp"

namespace fw::acl_tool {

// `text` as a JSON string, so that a value in a message shows exactly where it
// starts and ends, whatever it holds.
std::string json_quoted(std::string_view text);

// `object` must be an object whose keys are all `known`, apart from a string
// "$comment".
Result<void> check_keys(const Json& object, std::initializer_list<std::string_view> known, const std::string& where);

Result<std::string> string_member(const Json& object, const char* key, const std::string& where);
Result<bool> bool_member(const Json& object, const char* key, const std::string& where);

enum class Presence : bool { optional, required };

// An array of distinct strings; an optional one that is absent reads as empty.
Result<std::vector<std::string>> string_list_member(const Json& object, const char* key, Presence presence,
                                                    const std::string& where);

}  // namespace fw::acl_tool
