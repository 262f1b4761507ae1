#pragma once

// URL-scheme registration for the current user on a freedesktop desktop: a desktop
// entry that runs this executable with the link, the user's mimeapps.list default for
// x-scheme-handler/<scheme>, and the icon in the user's hicolor theme.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "framework/backend/backend.hpp"

namespace fw::gtk {

struct DesktopDirs {
  std::filesystem::path data_home;    // $XDG_DATA_HOME
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME
};

// The user's XDG directories as GLib reports them.
DesktopDirs user_desktop_dirs();

// Writes (replacing atomically) <data_home>/applications/<identifier>.desktop, points
// the scheme's default in <config_home>/mimeapps.list at it, keeping every other line,
// and installs the icon. Running it twice leaves the same files as once.
//
// The entry starts the program through `executable_link` rather than by `executable`'s
// own path, so that Exec holds a path that needs no quoting wherever the program is
// installed: openers differ in how they read quotes and "%%" (xdg-open takes the first
// word of Exec literally), and a path under the user's data directory rarely needs
// either. When the link cannot be made ours, the entry names `executable` itself.
std::expected<void, Error> register_scheme_for_user(const SchemeInfo& info, const DesktopDirs& dirs,
                                                    const std::filesystem::path& executable);

// What a launch does about the registration. A copy of the program installed by the
// system's package manager comes with a system-wide desktop entry of the same id, which
// is every user's handler for the scheme. A user-level entry of that id would hide it
// (its menu item too, being NoDisplay) and would outlive the package. So that copy,
// `system_executable` or a link to it, writes nothing for the user and withdraws what a
// per-user copy of the program left; any other copy registers for the user.
// `system_executable` is empty where the program has no such copy.
std::expected<void, Error> update_scheme_registration(const SchemeInfo& info, const DesktopDirs& dirs,
                                                      const std::filesystem::path& executable,
                                                      const std::filesystem::path& system_executable);

// Whether `executable` is the system's copy of the program: `system_executable`, or a
// path through links to it. False when `system_executable` is empty or not there.
bool is_system_copy(const std::filesystem::path& executable, const std::filesystem::path& system_executable);

// Whether links of the scheme reach the program: for the system's copy, the desktop's
// default handler of the scheme is the entry of the program's id (the package's); for any
// other copy, its user's registration is in place (is_scheme_registered_for_user).
std::expected<bool, Error> is_scheme_registered_for_launch(const SchemeInfo& info, const DesktopDirs& dirs,
                                                           const std::filesystem::path& executable,
                                                           const std::filesystem::path& system_executable);

// Removes the user-level desktop entry if it starts the program through executable_link
// (a per-user copy wrote it), then that link. An entry the user made, or one that names
// some executable itself, stays. The default in mimeapps.list stays too: it names the
// desktop id, which then leads to the system's entry.
std::expected<void, Error> withdraw_user_registration(const SchemeInfo& info, const DesktopDirs& dirs);

// <data_home>/<identifier>/<scheme>. A scheme's name never needs quoting (letters,
// digits, '+', '-', '.'), and it is usually the program's own name, which a program
// started through the link then still sees in argv[0].
std::filesystem::path executable_link(const SchemeInfo& info, const DesktopDirs& dirs);

// Makes `link` a symbolic link to `target` (an absolute path), replacing an older link
// atomically. Refuses, changing nothing, when something other than a symbolic link is
// at `link` (a file or directory there is not ours to replace), or when the directory
// that holds it is not this user's alone: whoever could change the link would choose
// what the desktop runs for every link of the scheme.
std::expected<void, Error> point_link_at(const std::filesystem::path& link, const std::filesystem::path& target);

std::expected<bool, Error> is_scheme_registered_for_user(const SchemeInfo& info, const DesktopDirs& dirs);

// Replaces `path` with `content` through a temporary file in the same directory, so a
// reader sees the old file or the new one, never a part. When `path` is a symbolic link
// (a user who keeps the file in a repository of settings), the file it leads to is the
// one replaced and the link stays. The file keeps its mode; a new one gets 0644, readable
// by the desktop's other programs.
std::expected<void, Error> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> content);

}  // namespace fw::gtk
