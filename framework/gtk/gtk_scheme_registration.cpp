#include "gtk_scheme_registration.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/backend/scheme_registration.hpp"
#include "framework/posix/errno_error.hpp"
#include "gtk_handles.hpp"

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;

// Linux gives up on a path after as many links (MAXSYMLINKS); so does this.
constexpr int max_links_followed = 40;

// The file that opening `path` reaches: each symbolic link replaced by what it holds, a
// relative one read from the link's own directory. A link whose target is missing leads
// to that target, which writing through the link would create.
std::expected<fs::path, Error> final_file(const fs::path& path) {
  fs::path current = path;
  for (int followed = 0; followed <= max_links_followed; ++followed) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      const int code = errno;
      if (code == ENOENT) return current;
      return std::unexpected(posix::errno_error("cannot inspect " + current.string(), code));
    }
    if (!S_ISLNK(info.st_mode)) return current;
    std::error_code ec;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec)
      return std::unexpected(
          Error("cannot read the link " + current.string() + ": " + ec.message(), ErrorDomain::posix, ec.value()));
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return std::unexpected(posix::errno_error("cannot follow the links from " + path.string(), ELOOP));
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::expected<void, Error> replace_if_changed(const std::filesystem::path& path, std::string_view content) {
  if (read_text(path) == content) return {};
  return replace_file(path, bytes_of(content));
}

std::string desktop_id(const SchemeInfo& info) { return info.identifier + ".desktop"; }

}  // namespace

DesktopDirs user_desktop_dirs() { return {g_get_user_data_dir(), g_get_user_config_dir()}; }

std::expected<void, Error> replace_file(const fs::path& path, std::span<const std::uint8_t> content) {
  const std::expected<fs::path, Error> target = final_file(path);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) {
    return std::unexpected(
        Error("cannot create " + target->parent_path().string() + ": " + ec.message(), ErrorDomain::posix, ec.value()));
  }
  mode_t mode = 0644;
  if (struct stat existing {}; ::stat(target->c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  std::string temporary = target->string() + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return std::unexpected(posix::errno_error("cannot write beside " + target->string(), code));
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return std::unexpected(posix::errno_error("cannot write " + temporary, code));
    }
    written += static_cast<std::size_t>(n);
  }
  (void)::fchmod(fd, mode);
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temporary.c_str(), target->c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(posix::errno_error("cannot replace " + target->string(), code));
  }
  return {};
}

fs::path executable_link(const SchemeInfo& info, const DesktopDirs& dirs) {
  return dirs.data_home / info.identifier / info.scheme;
}

std::expected<void, Error> point_link_at(const fs::path& link, const fs::path& target) {
  const fs::path directory = link.parent_path();
  std::error_code ec;
  fs::create_directories(directory.parent_path(), ec);
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    const int code = errno;
    return std::unexpected(posix::errno_error("cannot create " + directory.string(), code));
  }
  struct stat directory_info {};
  if (::stat(directory.c_str(), &directory_info) != 0) {
    const int code = errno;
    return std::unexpected(posix::errno_error("cannot inspect " + directory.string(), code));
  }
  if (!S_ISDIR(directory_info.st_mode) || directory_info.st_uid != ::geteuid() ||
      (directory_info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(Error(directory.string() + " is not a directory of this user's alone"));
  }

  struct stat link_info {};
  if (::lstat(link.c_str(), &link_info) == 0) {
    if (!S_ISLNK(link_info.st_mode)) {
      return std::unexpected(
          Error(link.string() + " is not a symbolic link; it is left as it is", ErrorDomain::posix, EEXIST));
    }
    if (fs::read_symlink(link, ec) == target && !ec) return {};
  } else if (errno != ENOENT) {
    const int code = errno;
    return std::unexpected(posix::errno_error("cannot inspect " + link.string(), code));
  }

  // A new link beside the old one, renamed over it: whoever starts the program meanwhile
  // finds the old link or the new one, never none. A name left by a crashed start is
  // skipped.
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const fs::path temporary =
        directory / ("." + link.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
      const int code = errno;
      if (code == EEXIST) continue;
      return std::unexpected(posix::errno_error("cannot create a link in " + directory.string(), code));
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
      const int code = errno;
      ::unlink(temporary.c_str());
      return std::unexpected(posix::errno_error("cannot replace " + link.string(), code));
    }
    return {};
  }
  return std::unexpected(posix::errno_error("cannot create a link in " + directory.string(), EEXIST));
}

std::expected<void, Error> register_scheme_for_user(const SchemeInfo& info, const DesktopDirs& dirs,
                                                    const fs::path& executable) {
  DesktopEntry entry{info.product_name, info.icon_png.empty() ? "" : info.identifier, executable.string(),
                     {info.scheme}};
  // The entry naming the executable itself must be writable too: it is what remains
  // when the link cannot be used, and a path no entry can hold is no program to link to.
  auto text = desktop_entry(entry);
  if (!text) return std::unexpected(text.error());
  const fs::path link = executable_link(info, dirs);
  if (point_link_at(link, executable)) {
    entry.executable = link.string();
    // A data directory whose path no entry can hold leaves the executable's own path.
    if (auto through_link = desktop_entry(entry)) text = std::move(through_link);
  }
  if (auto done = replace_if_changed(dirs.data_home / "applications" / desktop_id(info), *text); !done) return done;

  const auto mimeapps_path = dirs.config_home / "mimeapps.list";
  const auto mimeapps = update_mimeapps(read_text(mimeapps_path), info.scheme, desktop_id(info));
  if (!mimeapps) return std::unexpected(mimeapps.error());
  if (auto done = replace_if_changed(mimeapps_path, *mimeapps); !done) return done;

  if (!info.icon_png.empty()) {
    const auto icon_path = dirs.data_home / "icons" / "hicolor" / "256x256" / "apps" / (info.identifier + ".png");
    const std::string_view icon(reinterpret_cast<const char*>(info.icon_png.data()), info.icon_png.size());
    if (auto done = replace_if_changed(icon_path, icon); !done) return done;
  }
  return {};
}

bool is_system_copy(const fs::path& executable, const fs::path& system_executable) {
  std::error_code ec;
  // Compared as files, so that a path through links (/usr/bin, a merged /lib) counts as
  // the same copy.
  return !system_executable.empty() && fs::equivalent(executable, system_executable, ec) && !ec;
}

std::expected<void, Error> update_scheme_registration(const SchemeInfo& info, const DesktopDirs& dirs,
                                                      const fs::path& executable, const fs::path& system_executable) {
  if (is_system_copy(executable, system_executable)) return withdraw_user_registration(info, dirs);
  return register_scheme_for_user(info, dirs, executable);
}

std::expected<bool, Error> is_scheme_registered_for_launch(const SchemeInfo& info, const DesktopDirs& dirs,
                                                           const fs::path& executable,
                                                           const fs::path& system_executable) {
  if (!is_system_copy(executable, system_executable)) return is_scheme_registered_for_user(info, dirs);
  const GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(info.scheme.c_str()));
  const char* id = handler ? g_app_info_get_id(handler.get()) : nullptr;
  return id != nullptr && id == desktop_id(info);
}

std::expected<void, Error> withdraw_user_registration(const SchemeInfo& info, const DesktopDirs& dirs) {
  const fs::path entry = dirs.data_home / "applications" / desktop_id(info);
  const fs::path link = executable_link(info, dirs);
  if (desktop_entry_starts(read_text(entry), link.string())) {
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
      const int code = errno;
      return std::unexpected(posix::errno_error("cannot remove " + entry.string(), code));
    }
  }
  struct stat link_info {};
  if (::lstat(link.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
      const int code = errno;
      return std::unexpected(posix::errno_error("cannot remove " + link.string(), code));
    }
    // The directory was made for the link alone; rmdir leaves it if anything else is there.
    ::rmdir(link.parent_path().c_str());
  }
  return {};
}

std::expected<bool, Error> is_scheme_registered_for_user(const SchemeInfo& info, const DesktopDirs& dirs) {
  const std::string mimeapps = read_text(dirs.config_home / "mimeapps.list");
  const std::string line = "x-scheme-handler/" + info.scheme + "=" + desktop_id(info);
  return mimeapps.find(line) != std::string::npos &&
         std::filesystem::exists(dirs.data_home / "applications" / desktop_id(info));
}

}  // namespace fw::gtk
