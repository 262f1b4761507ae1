#include "webview2_runtime.hpp"

#include <shlobj.h>

#include <array>

#include "webview2_runtime_facts.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace fw::win32 {
namespace {

const std::array<RuntimeLocation, 3> documented_locations{{
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" FW_WEBVIEW2_CLIENT,
     L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" FW_WEBVIEW2_CLIENT, &FOLDERID_ProgramFilesX86},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" FW_WEBVIEW2_CLIENT,
     L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" FW_WEBVIEW2_CLIENT, &FOLDERID_ProgramFilesX86},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" FW_WEBVIEW2_CLIENT,
     L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" FW_WEBVIEW2_CLIENT, &FOLDERID_LocalAppData},
}};

// A version is a few dotted numbers, a folder at most a long path; longer is neither.
constexpr DWORD max_value_bytes = 32768 * sizeof(wchar_t);

std::optional<std::wstring> read_text(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0 ||
      size > max_value_bytes) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

std::filesystem::path installer_folder(const RuntimeLocation& location, const std::wstring& version) {
  if (location.install_base == nullptr) return {};
  PWSTR base = nullptr;
  const HRESULT found = SHGetKnownFolderPath(*location.install_base, KF_FLAG_DEFAULT, nullptr, &base);
  const CoTaskMemPtr<wchar_t> owned(base);
  if (FAILED(found) || base == nullptr) return {};
  return std::filesystem::path(base) / L"Microsoft" / L"EdgeWebView" / L"Application" / version;
}

}  // namespace

std::span<const RuntimeLocation> webview2_runtime_locations() { return documented_locations; }

bool names_installed_runtime(std::wstring_view version) { return !version.empty() && version != L"0.0.0.0"; }

std::optional<InstalledRuntime> locate_webview2_runtime(std::span<const RuntimeLocation> locations) {
  for (const RuntimeLocation& location : locations) {
    const auto version = read_text(location.root, location.client_key, L"pv");
    if (!version || !names_installed_runtime(*version)) continue;
    InstalledRuntime runtime{narrow(*version), {}};
    if (const auto folder = read_text(location.root, location.client_state_key, L"EBWebView"); folder && !folder->empty()) {
      runtime.folder = *folder;
    } else {
      runtime.folder = installer_folder(location, *version);
    }
    return runtime;
  }
  return std::nullopt;
}

std::optional<std::string> find_webview2_runtime(std::span<const RuntimeLocation> locations) {
  auto runtime = locate_webview2_runtime(locations);
  if (!runtime) return std::nullopt;
  return std::move(runtime->version);
}

}  // namespace fw::win32
