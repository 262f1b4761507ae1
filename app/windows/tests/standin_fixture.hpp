#pragma once

// The real quillmap.exe on the stand-in WebView2 runtime, under Wine. The stand-in is
// installed into the test's prefix the way a runtime is (a version in the registry, a
// folder with the module), so the program's own loader finds it, and as the user's
// network list manager, so that it can tell the program the internet is back; each test
// gives it a scenario of engine events and reads back what the program asked of the engine.

#include <gtest/gtest.h>
#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace qm::testing {

using namespace fw::win32;

namespace fs = std::filesystem;
using fw::Json;

inline constexpr wchar_t client_key[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t client_state_key[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t standin_version[] = L"130.0.2849.39";
inline constexpr wchar_t network_list_server_key[] =
    L"Software\\Classes\\CLSID\\{DCB00C01-570F-4A9B-8D69-199FDBA5723B}\\InprocServer32";

inline std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void set_machine_text(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  const DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, value.c_str(), size), ERROR_SUCCESS);
}

inline std::optional<std::wstring> machine_text(const wchar_t* key, const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

inline void set_text(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  const DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(), size), ERROR_SUCCESS);
}

inline fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
  const CoTaskMemPtr<wchar_t> owned(path);
  return path != nullptr ? fs::path(path) : fs::path();
}

inline std::string launch_log() {
  const auto path = test::environment_variable(L"FW_WINE_LAUNCH_LOG");
  return path ? read_file(test::from_host_path(*path)) : std::string();
}

struct Outcome {
  test::ProcessResult result;
  std::vector<Json> log;
  std::set<HWND> dialogs;

  // The entries with "call" (or "event") equal to `name`.
  std::vector<Json> all(std::string_view key, std::string_view name) const {
    std::vector<Json> found;
    for (const Json& entry : log) {
      if (entry.value(std::string(key), std::string()) == name) found.push_back(entry);
    }
    return found;
  }
  std::vector<Json> calls(std::string_view name) const { return all("call", name); }
  std::vector<Json> events(std::string_view name) const { return all("event", name); }
  // The program's answers to page calls, in order.
  std::vector<Json> replies() const {
    std::vector<Json> found;
    for (const Json& entry : calls("PostWebMessageAsJson")) found.push_back(Json::parse(entry.at("json").get<std::string>()));
    return found;
  }
};

class StandinRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed for the current user of the prefix, which only these tests use.
    const fs::path folder = runtime_.path() / standin_version;
    fs::create_directories(folder / L"EBWebView" / L"x64");
    fs::copy_file(test::from_host_path(fw::win32::widen(FW_STANDIN_RUNTIME)),
                  folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    set_text(client_key, L"pv", standin_version);
    set_text(client_state_key, L"EBWebView", folder.native());
    // For the whole prefix, which only these tests use: Wine's COM does not look at the
    // user's own classes first, as Windows does.
    network_list_server_ = machine_text(network_list_server_key, nullptr);
    const std::wstring module = (folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll").native();
    set_machine_text(network_list_server_key, nullptr, module);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, client_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, client_state_key);
    if (network_list_server_) set_machine_text(network_list_server_key, nullptr, *network_list_server_);
  }

  // Starts the program with `arguments` on `scenario`; `while_running` acts meanwhile.
  Outcome play(const std::vector<std::string>& scenario, const std::wstring& arguments = L"",
              const std::function<void(test::ChildProcess&)>& while_running = {},
              const std::wstring& program_name = L"quillmap.exe",
              std::vector<std::pair<std::wstring, std::wstring>> environment = {}) {
    const fs::path scenario_file = work_.path() / L"scenario.txt";
    const fs::path log_file = work_.path() / L"log.jsonl";
    {
      std::ofstream file(scenario_file, std::ios::binary);
      for (const auto& line : scenario) file << line << "\n";
    }
    fs::remove(log_file);
    const fs::path program = test::helper_program(program_name);
    environment.emplace_back(L"FW_STANDIN_SCENARIO", scenario_file.native());
    environment.emplace_back(L"FW_RUNTIME_LOG", log_file.native());
    test::ChildProcess child(
        {program, program_name + (arguments.empty() ? L"" : L" " + arguments), std::nullopt, std::move(environment)});
    Outcome run;
    if (!child.started()) return run;
    if (while_running) while_running(child);
    // A dialog is dismissed as a user would, so that a failed start still ends.
    test::pump_messages_until([&] {
      for (const HWND dialog : test::dialogs_of(child.process_id())) {
        if (run.dialogs.insert(dialog).second) test::press_escape(dialog);
      }
      return child.has_ended();
    });
    run.result = child.wait();
    std::ifstream log(log_file, std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
      if (!line.empty()) run.log.push_back(Json::parse(line, nullptr, false));
    }
    return run;
  }

  test::TempDir runtime_;
  std::optional<std::wstring> network_list_server_;
  test::TempDir work_;
};

// "<id>:<call>" as the page API posts a call.
inline std::string message(int id, const Json& call) { return std::to_string(id) + ":" + call.dump(); }

}  // namespace qm::testing
