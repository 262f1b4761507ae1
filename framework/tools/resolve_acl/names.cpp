/*
 * Decides which characters names may hold, and splits a qualified C++ function name into namespace
 * and name. The character tests work byte by byte on ASCII ranges, so they do not depend on the
 * locale. Empty text fails all of them.
 */
#include "names.hpp"

#include <algorithm>
#include <vector>

#include "json_members.hpp"
#include "url/ascii.hpp"

namespace fw::acl_tool {
namespace {

// The emptiness test is needed because all_of holds for an empty range. Bytes are passed as
// unsigned char so that values from 0x80 up compare as large numbers, not negative ones.
bool all_of_chars(std::string_view text, auto allowed) {
  return !text.empty() && std::ranges::all_of(text, [&](char c) { return allowed(static_cast<unsigned char>(c)); });
}

bool is_lower_alnum(unsigned char c) { return url::is_ascii_lower(c) || url::is_ascii_digit(c); }

bool is_cpp_identifier(std::string_view text) {
  if (text.empty() || url::is_ascii_digit(text.front())) return false;
  return std::ranges::all_of(text, [](char c) { return url::is_ascii_alphanumeric(c) || c == '_'; });
}

}  // namespace

bool is_identifier(std::string_view text) {
  return all_of_chars(text, [](unsigned char c) { return is_lower_alnum(c) || c == '_' || c == '-'; });
}

bool is_command_name(std::string_view text) {
  return all_of_chars(text, [](unsigned char c) { return is_lower_alnum(c) || c == '_' || c == '.'; });
}

// Labels end up in a comma-separated list, so a comma would split one pattern in two.
bool is_label_pattern(std::string_view text) {
  // Bytes from 0x80 up pass, so labels may hold UTF-8 text.
  return all_of_chars(text, [](unsigned char c) { return c > ' ' && c != 0x7f && c != ','; });
}

Result<std::pair<std::string, std::string>> split_function_name(std::string_view qualified) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = qualified;;) {
    const auto separator = rest.find("::");
    parts.push_back(rest.substr(0, separator));
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 2);
  }
  // An empty part fails too, so "::name", "ns::" and "a::::b" are all rejected here.
  if (!std::ranges::all_of(parts, is_cpp_identifier)) {
    return std::unexpected("--function " + json_quoted(qualified) + " is not a C++ name such as ns::acl_specs");
  }
  // Only the last separator matters now: "a::b::c" gives "a::b" and "c".
  const auto name_start = qualified.rfind("::");
  if (name_start == std::string_view::npos) return std::pair{std::string(), std::string(qualified)};
  return std::pair{std::string(qualified.substr(0, name_start)), std::string(qualified.substr(name_start + 2))};
}

}  // namespace fw::acl_tool
