#pragma once

// What the backend asks of the Windows shell: open a URL or a file with its default
// handler, show a file selected in its folder, and find the user's Downloads folder.
// Nothing here builds a command line: the address goes to the shell as one string, so
// nothing a page or a link supplies is ever parsed as arguments.
//
// The shell runs handlers through COM: the calling thread must have entered an
// apartment (the backend does so on the main thread).

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string>

#include "framework/desktop.hpp"
#include "framework/error.hpp"
#include "win32_file_ops.hpp"

namespace fw::win32 {

// ShellExecuteExW with the handler's default verb and no particular program. On
// failure the error's message is the system's text for the calling thread's last
// error and its code that error.
std::expected<void, Error> shell_open(const std::wstring& target);

// The code a failed ShellExecuteExW reports: the thread's last error. Some systems show
// the failure to the user in a message box that resets the last error; the call's own
// result code (hInstApp, one of the SE_ERR_ values) then says what failed.
DWORD shell_execute_failure(DWORD last_error, HINSTANCE result);

// The known folder FOLDERID_Downloads of the current user.
std::expected<std::filesystem::path, Error> downloads_dir();

// SHOpenFolderAndSelectItems for an absolute path: the containing folder opens with the
// item selected.
std::expected<void, Error> reveal(const std::filesystem::path& path);

// The desktop as the Windows backend gives it: the shell's functions above.
class ShellDesktop final : public Desktop {
 public:
  std::expected<void, Error> open_url(std::string_view url) override;
  std::expected<void, Error> open_path(const std::filesystem::path& path) override;
  std::expected<void, Error> reveal(const std::filesystem::path& path) override { return win32::reveal(path); }
  std::expected<std::filesystem::path, Error> downloads_dir() override { return win32::downloads_dir(); }
  FileOps& files() override { return files_; }

 private:
  Win32FileOps files_;
};

}  // namespace fw::win32
