#pragma once

// The error a failed system call leaves: what was being done, the system's words for
// `code` (an errno value), and the code.

#include <cstring>
#include <string>

#include "framework/error.hpp"

namespace fw::posix {

inline Error errno_error(const std::string& what, int code) {
  return Error(what + ": " + std::strerror(code), ErrorDomain::posix, code);
}

}  // namespace fw::posix
