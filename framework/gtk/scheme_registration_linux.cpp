#include "scheme_registration_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/scheme_registration.hpp"
#include "g_handles.hpp"

namespace fw::gtk {
namespace {

Error errno_error(const std::string& what, int code) { return Error(what + ": " + std::strerror(code), code); }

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

std::expected<void, Error> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> content) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(Error("cannot create " + path.parent_path().string() + ": " + ec.message(), ec.value()));
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_error("cannot write beside " + path.string(), errno));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return std::unexpected(errno_error("cannot write " + temporary, code));
    }
    written += static_cast<std::size_t>(n);
  }
  // Readable by the desktop's other programs, like the files it replaces.
  (void)::fchmod(fd, 0644);
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(errno_error("cannot replace " + path.string(), code));
  }
  return {};
}

std::expected<void, Error> register_scheme_for_user(const SchemeInfo& info, const DesktopDirs& dirs,
                                                    const std::filesystem::path& executable) {
  const DesktopEntry entry{info.product_name, info.icon_png.empty() ? "" : info.identifier, executable.string(),
                           {info.scheme}};
  const auto text = desktop_entry(entry);
  if (!text) return std::unexpected(text.error());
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

std::expected<bool, Error> is_scheme_registered_for_user(const SchemeInfo& info, const DesktopDirs& dirs) {
  const std::string mimeapps = read_text(dirs.config_home / "mimeapps.list");
  const std::string line = "x-scheme-handler/" + info.scheme + "=" + desktop_id(info);
  return mimeapps.find(line) != std::string::npos &&
         std::filesystem::exists(dirs.data_home / "applications" / desktop_id(info));
}

}  // namespace fw::gtk
