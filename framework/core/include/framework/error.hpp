#pragma once

#include <string>
#include <utility>

namespace fw {

// Whose numbering an error's code is in: the same number means one thing as an errno
// value, another as a Win32 error, another again in a GLib error domain.
enum class ErrorDomain {
  none,    // no code
  posix,   // errno
  win32,   // GetLastError(), or an HRESULT's Win32 part
  gio,     // a GIOErrorEnum value
};

// What failed, in words a person can act on, and the code of whoever said so when there
// is one.
struct Error {
  std::string message;
  ErrorDomain domain = ErrorDomain::none;
  int code = 0;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
  Error(std::string text, ErrorDomain in, int number) : message(std::move(text)), domain(in), code(number) {}
};

}  // namespace fw
