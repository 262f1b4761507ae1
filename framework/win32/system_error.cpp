#include "system_error.hpp"

#include <cstdio>
#include <string>

#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace fw::win32 {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalPtr<wchar_t> owned(buffer);
  if (length == 0 || buffer == nullptr) {
    char text[48];
    std::snprintf(text, sizeof text, "unknown error 0x%08lX", static_cast<unsigned long>(code));
    return text;
  }
  std::wstring message(buffer, length);
  // The text goes inside sentences of the program's own: no full stop or line break of
  // its own at the end, and no insert (a "%1" for a file name nobody passed).
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                              message.back() == L'.')) {
    message.pop_back();
  }
  for (std::size_t at = message.find(L'%'); at != std::wstring::npos; at = message.find(L'%', at)) {
    std::size_t end = at + 1;
    while (end < message.size() && message[end] >= L'0' && message[end] <= L'9') ++end;
    if (end == at + 1) {
      ++at;
      continue;
    }
    const std::wstring insert = at == 0 ? L"It" : L"it";
    message.replace(at, end - at, insert);
    at += insert.size();
  }
  return narrow(message);
}

Error system_error(DWORD code) { return Error(system_message(code), ErrorDomain::win32, static_cast<int>(code)); }

Error system_error(std::string_view what, DWORD code) {
  return Error(std::string(what) + ": " + system_message(code), ErrorDomain::win32, static_cast<int>(code));
}

DWORD win32_code(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return HRESULT_CODE(result);
  return static_cast<DWORD>(result);
}

}  // namespace fw::win32
