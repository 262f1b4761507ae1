#pragma once

// What registering a URL scheme writes, as data, for both platforms: the registry
// values on Windows, the desktop entry and the default-handler line on Linux. The
// backends only write what these functions return.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.hpp"

namespace fw {

// One REG_SZ value under HKEY_CURRENT_USER. An empty name is the key's default value.
struct RegistryValue {
  std::string key;
  std::string name;
  std::string data;

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// The values that make Windows start the executable for links of `scheme`, in the
// order they are written. `scheme` is a valid scheme name (the configuration's parser
// has checked it), so it cannot lead outside Software\Classes.
std::vector<RegistryValue> registry_layout(std::string_view scheme, std::string_view identifier,
                                           std::string_view executable_path_text);

// A REG_SZ value's data: UTF-16LE with the terminating NUL, which the data size counts.
std::vector<std::uint8_t> reg_sz_bytes(std::string_view utf8);

// The text of the executable's path as it goes into the registry. The final path of
// a file comes in the verbatim form \\?\C:\...; the prefix is dropped exactly when
// the rest is an ordinary drive path that means the same without it, so that other
// programs reading the values see the familiar form. Anything else is kept as it is.
std::u16string executable_path_text(std::u16string_view verbatim_path);

// The desktop entry through which Linux desktops start the executable for links.
struct DesktopEntry {
  std::string name;
  std::string icon;        // an icon name of the icon theme, or empty for none
  std::string executable;  // absolute path
  std::vector<std::string> schemes;

  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The file's text. Fails when a value cannot be written safely: not UTF-8, a control
// character (a line break would end the value), a relative executable path, an empty
// name, or a scheme that is not a scheme name.
std::expected<std::string, Error> desktop_entry(const DesktopEntry& entry);

// Whether the desktop entry `text` starts `program`: the Exec key of its [Desktop Entry]
// group holds `program` as its first word, written the way desktop_entry() writes it.
// Only the first word is compared, so an entry an older or newer writer made for the
// same program, with other keys or arguments, is recognised as well.
bool desktop_entry_starts(std::string_view text, std::string_view program);

// The user's mimeapps.list after making `desktop_id` the default handler of `scheme`:
// the line "x-scheme-handler/<scheme>=<desktop_id>" in [Default Applications], in
// place of any line for the same key there, the group added at the end when missing.
// Every other line stays exactly as it was, so associations the user made for other
// types survive. Running it on its own result changes nothing.
// A leading UTF-8 byte order mark is read as the text's encoding, not as part of the
// first line, and is not written back: GLib's key-file reader refuses a file that
// starts with one, so with it GIO would find no default at all, this one included.
std::expected<std::string, Error> update_mimeapps(std::string_view existing, std::string_view scheme,
                                                  std::string_view desktop_id);

}  // namespace fw
