#include "framework/backend/scheme_registration.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>

#include "framework/deep_link_rules.hpp"
#include "framework/backend/utf16.hpp"
#include "framework/windows_file_names.hpp"
#include "url/ascii.hpp"
#include "url/utf8.hpp"

namespace fw {
namespace {

// ---- Windows -----------------------------------------------------------------------

constexpr std::u16string_view verbatim_prefix = u"\\\\?\\";
// Longer paths need the prefix; so does any component that is not a plain name.
constexpr std::size_t max_path_units = 260;

// "X:\" followed by plain components.
bool is_ordinary_drive_path(std::u16string_view path) {
  if (path.size() < 3 || !url::is_ascii_alpha(path[0]) || path[1] != u':' || path[2] != u'\\') return false;
  std::u16string_view rest = path.substr(3);
  while (true) {
    const std::size_t end = rest.find(u'\\');
    if (!is_plain_windows_name(rest.substr(0, end))) return false;
    if (end == std::u16string_view::npos) return true;
    rest = rest.substr(end + 1);
  }
}

// ---- Linux -------------------------------------------------------------------------

// Desktop files are UTF-8 text, one value per line: bytes that are not UTF-8 or that
// are control characters have no safe form in a value.
std::optional<Error> check_value_text(std::string_view what, std::string_view text) {
  if (!url::is_valid_utf8(text)) return Error(std::string(what) + " is not valid UTF-8");
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return Error(std::string(what) + " contains a control character");
  }
  return std::nullopt;
}

// A value of type string: the backslash is the escape character of the file format.
std::string escape_string_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The executable as the first word of Exec. Three layers, innermost first: an argument
// holding any of the format's reserved characters is put in double quotes, with '"',
// '`', '$' and '\' escaped by a backslash as the Exec syntax asks inside quotes; a
// literal '%' is written "%%" so that it is not read as a field code; and the whole
// value is a string value, whose own escaping doubles every backslash once more.
// A path that needs no quotes gets none: some openers (xdg-open among them) take the
// first word of Exec literally, quotes included.
std::string exec_program(std::string_view path) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool needs_quotes = path.find_first_of(reserved) != std::string_view::npos;
  std::string word = needs_quotes ? "\"" : "";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') word += '\\';
    if (c == '%') word += '%';
    word += c;
  }
  if (needs_quotes) word += '"';
  return escape_string_value(word);
}

constexpr std::string_view default_applications_group = "Default Applications";
constexpr std::string_view desktop_entry_group = "Desktop Entry";

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The group a header line opens, or nullopt for any other line.
std::optional<std::string_view> group_name(std::string_view line) {
  const std::string_view trimmed = trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
  return trimmed.substr(1, trimmed.size() - 2);
}

bool is_blank_or_comment(std::string_view line) {
  const std::string_view trimmed = trim(line);
  return trimmed.empty() || trimmed.front() == '#';
}

bool is_entry_for_key(std::string_view line, std::string_view key) {
  if (is_blank_or_comment(line)) return false;
  const std::size_t equals = line.find('=');
  return equals != std::string_view::npos && trim(line.substr(0, equals)) == key;
}

}  // namespace

std::vector<RegistryValue> registry_layout(std::string_view scheme, std::string_view identifier,
                                           std::string_view executable_path_text) {
  assert(is_valid_scheme_name(scheme));
  const std::string base = "Software\\Classes\\" + std::string(scheme);
  const std::string exe(executable_path_text);
  return {
      {base, "", "URL:" + std::string(identifier) + " protocol"},
      {base, "URL Protocol", ""},
      {base + "\\DefaultIcon", "", exe + ",0"},
      {base + "\\shell\\open\\command", "", "\"" + exe + "\" \"%1\""},
  };
}

std::vector<std::uint8_t> reg_sz_bytes(std::string_view utf8) {
  const std::u16string text = utf8_to_utf16(utf8);
  std::vector<std::uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::u16string executable_path_text(std::u16string_view verbatim_path) {
  if (verbatim_path.starts_with(verbatim_prefix) && verbatim_path.size() <= max_path_units &&
      is_ordinary_drive_path(verbatim_path.substr(verbatim_prefix.size()))) {
    return std::u16string(verbatim_path.substr(verbatim_prefix.size()));
  }
  return std::u16string(verbatim_path);
}

std::expected<std::string, Error> desktop_entry(const DesktopEntry& entry) {
  if (entry.name.empty()) return std::unexpected(Error("the desktop entry's name is empty"));
  if (auto error = check_value_text("the application name", entry.name)) return std::unexpected(*error);
  if (auto error = check_value_text("the icon name", entry.icon)) return std::unexpected(*error);
  if (auto error = check_value_text("the executable path", entry.executable)) return std::unexpected(*error);
  // A relative program would be looked up on the search path of whoever starts it.
  if (!entry.executable.starts_with('/')) {
    return std::unexpected(Error("the executable path \"" + entry.executable + "\" is not absolute"));
  }

  std::string mime_types;
  for (const std::string& scheme : entry.schemes) {
    if (!is_valid_scheme_name(scheme)) {
      return std::unexpected(Error("\"" + url::to_valid_utf8(scheme) + "\" is not a URL scheme"));
    }
    mime_types += "x-scheme-handler/" + scheme + ";";
  }

  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_string_value(entry.name) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + escape_string_value(entry.icon) + "\n";
  text += "Exec=" + exec_program(entry.executable) + " %u\n";
  text += "Terminal=false\n";
  // The entry exists to handle links; the application menu has its own entry or none.
  text += "NoDisplay=true\n";
  if (!mime_types.empty()) text += "MimeType=" + mime_types + "\n";
  return text;
}

bool desktop_entry_starts(std::string_view text, std::string_view program) {
  const std::string first_word = exec_program(program);
  bool in_entry_group = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (const auto group = group_name(line)) {
      in_entry_group = *group == desktop_entry_group;
      continue;
    }
    if (!in_entry_group || !is_entry_for_key(line, "Exec")) continue;
    const std::string_view value = trim(line.substr(line.find('=') + 1));
    return value.starts_with(first_word) &&
           (value.size() == first_word.size() || value[first_word.size()] == ' ');
  }
  return false;
}

std::expected<std::string, Error> update_mimeapps(std::string_view existing, std::string_view scheme,
                                                  std::string_view desktop_id) {
  if (!is_valid_scheme_name(scheme)) {
    return std::unexpected(Error("\"" + url::to_valid_utf8(scheme) + "\" is not a URL scheme"));
  }
  if (desktop_id.empty()) return std::unexpected(Error("the desktop entry's id is empty"));
  if (auto error = check_value_text("the desktop entry's id", desktop_id)) return std::unexpected(*error);

  const std::string key = "x-scheme-handler/" + std::string(scheme);
  const std::string entry_line = key + "=" + std::string(desktop_id);

  // A byte order mark says how the text is encoded; it is not part of the first line,
  // which may well be the group's header.
  if (existing.starts_with(utf8_byte_order_mark)) existing.remove_prefix(utf8_byte_order_mark.size());

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < existing.size();) {
    const std::size_t end = existing.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(existing.substr(start));
      break;
    }
    lines.push_back(existing.substr(start, end - start));
    start = end + 1;
  }

  std::vector<std::string_view> out;
  out.reserve(lines.size() + 3);
  bool in_target_group = false;
  bool in_first_target_group = false;
  bool seen_target_group = false;
  bool written = false;
  std::size_t insert_at = 0;  // after the first group's last entry, should the key be new
  for (const std::string_view line : lines) {
    if (const auto group = group_name(line)) {
      in_target_group = *group == default_applications_group;
      in_first_target_group = in_target_group && !seen_target_group;
      seen_target_group = seen_target_group || in_target_group;
      out.push_back(line);
      if (in_first_target_group) insert_at = out.size();
      continue;
    }
    if (in_target_group && is_entry_for_key(line, key)) {
      // The first line for the key takes the new value; any later one would override
      // it for some readers, so it goes.
      if (!written) out.push_back(entry_line);
      written = true;
      continue;
    }
    out.push_back(line);
    if (in_first_target_group && !is_blank_or_comment(line)) insert_at = out.size();
  }

  if (!written && seen_target_group) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), entry_line);
  } else if (!written) {
    if (!out.empty() && !trim(out.back()).empty()) out.push_back("");
    out.push_back("[Default Applications]");
    out.push_back(entry_line);
  }

  std::string text;
  for (const std::string_view line : out) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace fw
