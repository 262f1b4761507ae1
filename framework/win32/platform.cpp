#include "framework/platform.hpp"

#include <cstdio>
#include <iostream>

#include "command_line.hpp"
#include "shell_effects.hpp"
#include "url/utf8.hpp"
#include "webview2_engine.hpp"
#include "win32_backend.hpp"

namespace fw {
namespace {

// The dialog's link is a convenience: when the shell cannot open it, the address is
// still there to read.
void open_download_link(const std::wstring& address) { static_cast<void>(win32::shell_open(address)); }

}  // namespace

std::unique_ptr<Backend> make_platform_backend(int argc, char** argv) {
  // The C runtime's argv went through the ANSI code page, which loses what it cannot
  // represent; the UTF-16 command line is the one to split.
  auto arguments = win32::split_command_line(GetCommandLineW());
  if (!arguments) {
    arguments.emplace();
    for (int i = 0; i < argc; ++i) arguments->push_back(url::to_valid_utf8(argv[i] != nullptr ? argv[i] : ""));
  }
  return std::make_unique<win32::Win32Backend>(std::move(*arguments),
                                               win32::make_webview2_engine_provider(open_download_link));
}

void write_output_to_starting_console() {
  const auto has_own = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
  };
  const bool output_own = has_own(STD_OUTPUT_HANDLE);
  const bool errors_own = has_own(STD_ERROR_HANDLE);
  if ((output_own && errors_own) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* reopened = nullptr;
  if (!output_own && _wfreopen_s(&reopened, L"CONOUT$", L"w", stdout) == 0) std::cout.clear();
  if (!errors_own && _wfreopen_s(&reopened, L"CONOUT$", L"w", stderr) == 0) std::cerr.clear();
}

}  // namespace fw
