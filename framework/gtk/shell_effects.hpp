#pragma once

// What the Linux backend asks of the desktop: open a URI or a file with its default
// handler, show a file in the file manager, and find the user's Downloads folder. GIO
// and the session bus only; nothing here builds a command line, so nothing a page or a
// link supplies ever reaches a shell.

#include <expected>
#include <filesystem>
#include <string_view>
#include <thread>

#include "framework/desktop.hpp"
#include "framework/error.hpp"
#include "framework/posix/posix_file_ops.hpp"

namespace fw::gtk {

// Hands `uri` to the default handler of its scheme (for file URIs, of the file's
// content type), as the user's mimeapps.list and installed desktop entries say.
// The error carries GIO's message and its GIOErrorEnum code.
std::expected<void, Error> open_uri(std::string_view uri);

// Opens an absolute path with the default handler of its content type.
std::expected<void, Error> open_path(const std::filesystem::path& path);

// Shows `path` selected in the file manager (org.freedesktop.FileManager1.ShowItems on
// the session bus). When no file manager answers that call, opens the containing folder
// instead, which is the most any desktop without the service can do.
std::expected<void, Error> reveal(const std::filesystem::path& path);

// The XDG user directory DOWNLOAD (user-dirs.dirs). When the user has none, this is an
// error, not a guess: the caller then keeps the folder the engine proposed, which is
// the home directory, where the engine itself would have saved the file. GLib reads
// user-dirs.dirs once per process, so a change takes effect at the next start, as it
// does for the engine.
std::expected<std::filesystem::path, Error> downloads_dir();

// The desktop as the Linux backend gives it: the functions above, on the thread that
// made it (GIO's default handlers and the session bus are the main loop's).
class GioDesktop final : public Desktop {
 public:
  std::expected<void, Error> open_url(std::string_view url) override;
  std::expected<void, Error> open_path(const std::filesystem::path& path) override;
  std::expected<void, Error> reveal(const std::filesystem::path& path) override;
  std::expected<std::filesystem::path, Error> downloads_dir() override;
  FileOps& files() override { return files_; }

 private:
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  std::thread::id main_thread_ = std::this_thread::get_id();
  posix::PosixFileOps files_;
};

}  // namespace fw::gtk
