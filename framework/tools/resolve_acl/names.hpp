#pragma once

// What the names in permission files and on the command line may hold.

#include <string>
#include <string_view>
#include <utility>

#include "result.hpp"

namespace fw::acl_tool {

// Permission and set identifiers, and catalogue prefixes: [a-z0-9_-]+.
bool is_identifier(std::string_view text);

// [a-z0-9_.]+
bool is_command_name(std::string_view text);

// Window and webview label patterns: no white space, control character or comma.
bool is_label_pattern(std::string_view text);

// "ns::inner::name" → {"ns::inner", "name"}.
Result<std::pair<std::string, std::string>> split_function_name(std::string_view qualified);

}  // namespace fw::acl_tool
