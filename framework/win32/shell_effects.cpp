#include "shell_effects.hpp"

#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <shellapi.h>
#include <shlobj.h>

#include "system_error.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace fw::win32 {

DWORD shell_execute_failure(DWORD last_error, HINSTANCE result) {
  if (last_error != ERROR_SUCCESS) return last_error;
  switch (static_cast<int>(reinterpret_cast<INT_PTR>(result))) {
    case SE_ERR_FNF:
      return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
      return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
      return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::expected<void, Error> shell_open(const std::wstring& target) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = target.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return std::unexpected(system_error(shell_execute_failure(GetLastError(), info.hInstApp)));
}

std::expected<std::filesystem::path, Error> downloads_dir() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  const CoTaskMemPtr<wchar_t> path(raw);
  if (FAILED(result) || raw == nullptr) {
    return std::unexpected(system_error("cannot find the Downloads folder", win32_code(result)));
  }
  return std::filesystem::path(path.get());
}

std::expected<void, Error> reveal(const std::filesystem::path& path) {
  PIDLIST_ABSOLUTE raw = nullptr;
  const HRESULT parsed = SHParseDisplayName(path.c_str(), nullptr, &raw, 0, nullptr);
  const CoTaskMemPtr<ITEMIDLIST_ABSOLUTE> item(raw);
  if (FAILED(parsed) || raw == nullptr) {
    return std::unexpected(system_error("cannot find " + narrow(path.native()), win32_code(parsed)));
  }
  const HRESULT shown = SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
  if (FAILED(shown)) {
    return std::unexpected(system_error("cannot show " + narrow(path.native()) + " in its folder", win32_code(shown)));
  }
  return {};
}

std::expected<void, Error> ShellDesktop::open_url(std::string_view url) { return shell_open(widen(url)); }

std::expected<void, Error> ShellDesktop::open_path(const std::filesystem::path& path) {
  return shell_open(path.native());
}

}  // namespace fw::win32
