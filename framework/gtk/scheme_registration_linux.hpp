#pragma once

// URL-scheme registration for the current user on a freedesktop desktop: a desktop
// entry that runs this executable with the link, the user's mimeapps.list default for
// x-scheme-handler/<scheme>, and the icon in the user's hicolor theme.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "framework/backend.hpp"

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
std::expected<void, Error> register_scheme_for_user(const SchemeInfo& info, const DesktopDirs& dirs,
                                                    const std::filesystem::path& executable);

std::expected<bool, Error> is_scheme_registered_for_user(const SchemeInfo& info, const DesktopDirs& dirs);

// Replaces `path` with `content` through a temporary file in the same directory, so a
// reader sees the old file or the new one, never a part.
std::expected<void, Error> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> content);

}  // namespace fw::gtk
