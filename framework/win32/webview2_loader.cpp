#include "webview2_loader.hpp"

#include "system_error.hpp"
#include "wide_text.hpp"

namespace fw::win32 {

std::filesystem::path runtime_module_path(const std::filesystem::path& version_folder) {
  return version_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::expected<RuntimeModule, Error> load_webview2_runtime(std::span<const RuntimeLocation> locations) {
  auto runtime = locate_webview2_runtime(locations);
  if (!runtime)
    return std::unexpected(
        Error("no WebView2 Runtime is available to this user", ErrorDomain::win32, ERROR_FILE_NOT_FOUND));
  if (runtime->folder.empty()) {
    return std::unexpected(Error("the WebView2 Runtime " + runtime->version + " is registered without a folder",
                                 ErrorDomain::win32, ERROR_PATH_NOT_FOUND));
  }
  RuntimeModule loaded;
  loaded.version = runtime->version;
  loaded.path = runtime_module_path(runtime->folder);
  // The module's own dependencies are beside it, not beside this executable.
  loaded.module.reset(LoadLibraryExW(loaded.path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!loaded.module) {
    return std::unexpected(system_error(
        "cannot load the WebView2 Runtime " + runtime->version + " from " + narrow(loaded.path.native()),
        GetLastError()));
  }
  loaded.create_environment = reinterpret_cast<wv2::CreateEnvironmentEntry>(
      reinterpret_cast<void*>(GetProcAddress(loaded.module.get(), wv2::create_environment_export)));
  if (loaded.create_environment == nullptr) {
    return std::unexpected(system_error("the WebView2 Runtime " + runtime->version + " has no entry point " +
                                            wv2::create_environment_export,
                                        GetLastError()));
  }
  return loaded;
}

}  // namespace fw::win32
