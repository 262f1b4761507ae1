#pragma once

// UTF-8 ⇄ the NUL-terminated UTF-16 that Win32 takes. wchar_t is a UTF-16 code unit
// on Windows, so the core's conversions serve as they are; both directions replace
// what cannot be represented with U+FFFD.

#include <string>
#include <string_view>

#include "framework/backend/utf16.hpp"

namespace fw::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring widen(std::string_view utf8) {
  const std::u16string text = utf8_to_utf16(utf8);
  return std::wstring(text.begin(), text.end());
}

inline std::string narrow(std::wstring_view utf16) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace fw::win32
