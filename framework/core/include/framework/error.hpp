#pragma once

#include <string>
#include <utility>

namespace fw {

// What failed, in words a person can act on, and the operating system's code when
// there is one (errno on Linux, a Win32 error on Windows; 0 when none).
struct Error {
  std::string message;
  int os_code = 0;

  Error() = default;
  explicit Error(std::string text, int code = 0) : message(std::move(text)), os_code(code) {}
};

}  // namespace fw
