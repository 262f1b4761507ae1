// The Windows installer and its uninstaller, run as a user runs them, in a Wine prefix
// that only these tests use: what they write where, what they leave, an upgrade in place,
// the runtime check and a running program.
//
// QM_INSTALLER is the installer under test, QM_OLDER_INSTALLER the same script made with
// an earlier version and another program, QM_PROGRAM the program the installer carries
// (all Unix paths).

#include <gtest/gtest.h>
#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_identity.hpp"
#include "com.hpp"
#include "framework/backend/scheme_registration.hpp"
#include "product_site.hpp"
#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
namespace test = fw::win32::test;
using fw::win32::narrow;
using fw::win32::widen;

const std::wstring identifier_text = widen(qm::app_identifier);
const std::wstring uninstall_key_text =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + identifier_text;
const std::wstring scheme_key_text = L"Software\\Classes\\" + widen(qm::product_scheme);
const wchar_t* const identifier = identifier_text.c_str();
const wchar_t* const uninstall_key = uninstall_key_text.c_str();
const wchar_t* const scheme_key = scheme_key_text.c_str();
constexpr const wchar_t* runtime_client =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The uninstaller's copy of itself does the removal after the uninstaller has ended.
constexpr auto removal_deadline = std::chrono::seconds(60);

fs::path input(const wchar_t* variable) {
  const auto value = test::environment_variable(variable);
  return value ? test::from_host_path(*value) : fs::path();
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
  const fw::win32::CoTaskMemPtr<wchar_t> owned(path);
  return path != nullptr ? fs::path(path) : fs::path();
}

fs::path default_folder() { return known_folder(FOLDERID_LocalAppData) / L"Programs" / widen(qm::product_name); }
fs::path shortcut() { return known_folder(FOLDERID_Programs) / (widen(qm::product_name) + L".lnk"); }
fs::path profile() { return known_folder(FOLDERID_LocalAppData) / identifier; }

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<std::wstring> text_value(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) return {};
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

std::optional<DWORD> number_value(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, uninstall_key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

bool key_exists(HKEY root, const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

void set_text(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  const DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(), size), ERROR_SUCCESS);
}

// The file a shortcut starts, read through the shell's own interface.
fs::path shortcut_target(const fs::path& link) {
  fw::win32::ComPtr<IShellLinkW> shell_link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(shell_link.out())))) {
    return {};
  }
  fw::win32::ComPtr<IPersistFile> file;
  if (FAILED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()))) ||
      FAILED(file->Load(link.c_str(), STGM_READ))) {
    return {};
  }
  wchar_t target[MAX_PATH] = {};
  if (FAILED(shell_link->GetPath(target, MAX_PATH, nullptr, 0))) return {};
  return target;
}

// The strings of a file's version block, under its first translation.
std::map<std::wstring, std::wstring> version_strings(const fs::path& file) {
  DWORD ignored = 0;
  std::vector<std::uint8_t> block(GetFileVersionInfoSizeW(file.c_str(), &ignored));
  DWORD* translation = nullptr;
  UINT size = 0;
  if (block.empty() || !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) ||
      !VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
      size < sizeof(DWORD)) {
    return {};
  }
  wchar_t table[16] = {};
  swprintf(table, 16, L"%04x%04x", LOWORD(*translation), HIWORD(*translation));
  std::map<std::wstring, std::wstring> strings;
  for (const wchar_t* name :
       {L"CompanyName", L"FileVersion", L"LegalCopyright", L"ProductName", L"ProductVersion"}) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
    if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
      strings[name] = std::wstring(value, wcsnlen(value, length));
    }
  }
  return strings;
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE color_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

struct ModuleFree {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

// The images of a file's first icon group, each as its size and bytes, in size order.
std::vector<std::pair<int, std::string>> icon_images(const fs::path& file) {
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree> module(
      LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return {};
  const auto bytes_of = [&module](const wchar_t* name, const wchar_t* type) -> std::string {
    HRSRC found = FindResourceW(module.get(), name, type);
    if (found == nullptr) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module.get(), found)));
    return data != nullptr ? std::string(data, SizeofResource(module.get(), found)) : std::string();
  };
  const wchar_t* first_group = nullptr;
  EnumResourceNamesW(
      module.get(), RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
        *reinterpret_cast<const wchar_t**>(found) = name;
        return FALSE;
      },
      reinterpret_cast<LONG_PTR>(&first_group));
  if (first_group == nullptr) return {};
  const std::string group = bytes_of(first_group, RT_GROUP_ICON);
  std::vector<std::pair<int, std::string>> images;
  for (std::size_t at = 6; at + sizeof(GroupIconEntry) <= group.size(); at += sizeof(GroupIconEntry)) {
    GroupIconEntry entry{};
    std::memcpy(&entry, group.data() + at, sizeof entry);
    images.emplace_back(entry.width == 0 ? 256 : entry.width, bytes_of(MAKEINTRESOURCEW(entry.id), RT_ICON));
  }
  std::ranges::sort(images);
  return images;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(installer_)) << "no installer at QM_INSTALLER (scripts/package makes it)";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    clean();
  }
  void TearDown() override {
    clean();
    CoUninitialize();
  }

  // Whatever an earlier test's installer or uninstaller left.
  static void clean() {
    std::error_code ignored;
    for (const fs::path& folder : {default_folder(), custom_folder(), profile()}) fs::remove_all(folder, ignored);
    fs::remove(shortcut(), ignored);
    for (const wchar_t* key : {uninstall_key, scheme_key}) RegDeleteTreeW(HKEY_CURRENT_USER, key);
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\") + runtime_client).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"SOFTWARE\\WOW6432Node\\") + runtime_client).c_str());
  }
  static fs::path custom_folder() { return known_folder(FOLDERID_LocalAppData) / L"Elsewhere" / widen(qm::product_name); }

  static test::ProcessResult run(const fs::path& program, const std::wstring& arguments) {
    return test::run_process({program, L"\"" + program.native() + L"\" " + arguments, std::nullopt, {}});
  }
  test::ProcessResult install(const fs::path& installer, const std::wstring& arguments = L"/S") {
    return run(installer, arguments);
  }
  // The uninstaller copies itself to the temporary folder, starts the copy and ends: the
  // removal is done when the uninstall entry is gone.
  bool uninstall(const fs::path& folder) {
    const test::ProcessResult started = run(folder / L"uninstall.exe", L"/S");
    if (!started.finished || started.exit_code != 0) return false;
    return test::pump_messages_until([] { return !key_exists(HKEY_CURRENT_USER, uninstall_key); }, removal_deadline);
  }

  const fs::path installer_ = input(L"QM_INSTALLER");
  const fs::path older_installer_ = input(L"QM_OLDER_INSTALLER");
  const fs::path program_ = input(L"QM_PROGRAM");
};

TEST_F(Installer, SilentInstallWritesTheProgramItsShortcutUninstallEntryAndScheme) {
  const test::ProcessResult result = install(installer_);
  ASSERT_TRUE(result.finished);
  ASSERT_EQ(result.exit_code, 0u) << result.output;

  const fs::path folder = default_folder();
  const fs::path program = folder / L"quillmap.exe";
  EXPECT_EQ(read_file(program), read_file(program_)) << "the program as built";
  EXPECT_TRUE(fs::is_regular_file(folder / L"uninstall.exe"));
  EXPECT_TRUE(fs::equivalent(shortcut_target(shortcut()), program)) << shortcut_target(shortcut());

  const std::wstring path = program.native();
  const std::wstring uninstaller = (folder / L"uninstall.exe").native();
  const std::array<std::pair<const wchar_t*, std::wstring>, 8> expected{{
      // As the identity file states them.
      {L"DisplayName", widen(qm::product_name)},
      {L"DisplayVersion", widen(qm::app_version)},
      {L"Publisher", widen(qm::app_publisher)},
      {L"DisplayIcon", path + L",0"},
      {L"InstallLocation", folder.native()},
      {L"UninstallString", L"\"" + uninstaller + L"\""},
      {L"QuietUninstallString", L"\"" + uninstaller + L"\" /S"},
      {L"URLInfoAbout", widen(qm::product_site_url)},
  }};
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(narrow(name));
    EXPECT_EQ(text_value(HKEY_CURRENT_USER, uninstall_key, name), value);
  }
  const auto installed_bytes = fs::file_size(program) + fs::file_size(folder / L"uninstall.exe");
  EXPECT_EQ(number_value(L"EstimatedSize"), installed_bytes / 1024) << "KiB, as the Settings app reads it";
  EXPECT_EQ(number_value(L"NoModify"), 1u);
  EXPECT_EQ(number_value(L"NoRepair"), 1u);

  // The scheme's values are those the program writes at every start, so that a link
  // works before the first one; the program, run here to its missing-runtime error,
  // finds nothing to change.
  // Each value as "key|name=data", which a failure prints readably.
  const auto as_text = [](const std::vector<fw::RegistryValue>& values) {
    std::vector<std::string> lines;
    for (const auto& value : values) lines.push_back(value.key + "|" + value.name + "=" + value.data);
    return lines;
  };
  const auto scheme_values = [&as_text] {
    std::vector<fw::RegistryValue> values;
    for (const auto& layout : fw::registry_layout(std::string(qm::product_scheme), std::string(qm::app_identifier), "")) {
      const std::wstring key = widen(layout.key);
      values.push_back({layout.key, layout.name,
                        narrow(text_value(HKEY_CURRENT_USER, key, widen(layout.name).c_str()).value_or(L"(none)"))});
    }
    return as_text(values);
  };
  const auto written = scheme_values();
  EXPECT_EQ(written, as_text(fw::registry_layout(std::string(qm::product_scheme), std::string(qm::app_identifier), narrow(path))));

  std::set<HWND> dialogs;
  test::ChildProcess started({program, L"quillmap.exe", std::nullopt, {}});
  ASSERT_TRUE(started.started());
  test::pump_messages_until([&] {
    for (const HWND dialog : test::dialogs_of(started.process_id())) {
      if (dialogs.insert(dialog).second) test::press_escape(dialog);
    }
    return started.has_ended();
  });
  const test::ProcessResult ran = started.wait();
  EXPECT_EQ(ran.exit_code, 101u) << ran.output;
  EXPECT_EQ(dialogs.size(), 1u) << "the missing-runtime dialog";
  EXPECT_EQ(scheme_values(), written);
}

TEST_F(Installer, CarriesTheProgramsVersionAndIcon) {
  const auto strings = version_strings(installer_);
  EXPECT_FALSE(strings.empty());
  EXPECT_EQ(strings, version_strings(program_));
  const auto images = icon_images(installer_);
  EXPECT_FALSE(images.empty());
  EXPECT_EQ(images, icon_images(program_));
}

TEST_F(Installer, SilentUninstallRemovesWhatItWroteAndKeepsTheUsersData) {
  ASSERT_EQ(install(installer_).exit_code, 0u);
  fs::create_directories(profile() / L"EBWebView");
  std::ofstream(profile() / L"EBWebView" / L"Cookies") << "signed in";

  ASSERT_TRUE(uninstall(default_folder()));
  EXPECT_TRUE(test::pump_messages_until([] { return !fs::exists(default_folder()); }, removal_deadline))
      << "the program's folder is removed";
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, scheme_key));
  EXPECT_EQ(read_file(profile() / L"EBWebView" / L"Cookies"), "signed in") << "the engine's profile stays";
}

TEST_F(Installer, UninstallLeavesTheSchemeToAnotherCopyThatTookItAndFilesThatAreNotItsOwn) {
  ASSERT_EQ(install(installer_).exit_code, 0u);
  const std::wstring other = L"\"C:\\Tools\\quillmap.exe\" \"%1\"";
  set_text(HKEY_CURRENT_USER, std::wstring(scheme_key) + L"\\shell\\open\\command", nullptr, other);
  std::ofstream(default_folder() / L"notes.txt") << "the user's";

  ASSERT_TRUE(uninstall(default_folder()));
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, std::wstring(scheme_key) + L"\\shell\\open\\command", nullptr), other);
  EXPECT_TRUE(test::pump_messages_until([] { return !fs::exists(default_folder() / L"uninstall.exe"); },
                                        removal_deadline));
  EXPECT_FALSE(fs::exists(default_folder() / L"quillmap.exe"));
  EXPECT_EQ(read_file(default_folder() / L"notes.txt"), "the user's");
}

TEST_F(Installer, UpgradesAnEarlierVersionWhereItIs) {
  ASSERT_TRUE(fs::is_regular_file(older_installer_)) << "no installer at QM_OLDER_INSTALLER";
  ASSERT_EQ(install(older_installer_, L"/S /D=" + custom_folder().native()).exit_code, 0u);
  ASSERT_EQ(text_value(HKEY_CURRENT_USER, uninstall_key, L"DisplayVersion"), L"0.9.0");

  ASSERT_EQ(install(installer_).exit_code, 0u);
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, uninstall_key, L"DisplayVersion"), L"1.0.0");
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, uninstall_key, L"InstallLocation"), custom_folder().native());
  EXPECT_EQ(read_file(custom_folder() / L"quillmap.exe"), read_file(program_)) << "the program is replaced";
  EXPECT_FALSE(fs::exists(default_folder())) << "nothing is installed a second time elsewhere";
  EXPECT_TRUE(fs::equivalent(shortcut_target(shortcut()), custom_folder() / L"quillmap.exe"));
}

TEST_F(Installer, NeitherInstallerNorUninstallerRunsWhileTheProgramDoes) {
  ASSERT_EQ(install(installer_).exit_code, 0u);
  // The running program's single-instance mutex.
  const fw::win32::UniqueHandle running(CreateMutexW(nullptr, TRUE, (std::wstring(identifier) + L"-sim").c_str()));
  ASSERT_NE(running.get(), nullptr);
  const auto before = fs::last_write_time(default_folder() / L"quillmap.exe");

  const test::ProcessResult installed = install(installer_);
  EXPECT_EQ(installed.exit_code, 3u);
  EXPECT_EQ(fs::last_write_time(default_folder() / L"quillmap.exe"), before) << "nothing was replaced";
  // In place (_?=), so that the uninstaller's own exit code tells.
  const test::ProcessResult removed =
      run(default_folder() / L"uninstall.exe", L"/S _?=" + default_folder().native());
  EXPECT_EQ(removed.exit_code, 3u);
  EXPECT_TRUE(fs::exists(default_folder() / L"quillmap.exe"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, uninstall_key));
}

TEST_F(Installer, SaysWhereToGetAMissingRuntimeAndInstallsNothingWhenCancelled) {
  struct Case {
    const char* name;
    HKEY root;
    const wchar_t* key_prefix;
    const wchar_t* version;  // nullptr: no runtime registered
    bool says_so;
  };
  const std::array cases{
      Case{"no runtime", HKEY_CURRENT_USER, L"Software\\", nullptr, true},
      Case{"a removed runtime's leftover version", HKEY_CURRENT_USER, L"Software\\", L"0.0.0.0", true},
      Case{"a runtime for the user", HKEY_CURRENT_USER, L"Software\\", L"120.0.2210.91", false},
      Case{"a runtime for the machine", HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\", L"120.0.2210.91", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    if (c.version != nullptr) set_text(c.root, std::wstring(c.key_prefix) + runtime_client, L"pv", c.version);

    // The first dialog the installer shows: the message, or else its first page.
    test::ChildProcess child({installer_, L"\"" + installer_.native() + L"\"", std::nullopt, {}});
    ASSERT_TRUE(child.started());
    std::wstring message;
    std::optional<HWND> first;
    test::pump_messages_until([&] {
      if (!first) {
        const auto dialogs = test::dialogs_of(child.process_id());
        if (!dialogs.empty()) first = *dialogs.begin();
      }
      return first.has_value() || child.has_ended();
    });
    ASSERT_TRUE(first.has_value()) << "the installer showed nothing";
    wchar_t text[1024] = {};
    GetDlgItemTextW(*first, 0xFFFF, text, 1024);  // a message box's text
    message = text;
    test::press_escape(*first);
    const test::ProcessResult result = child.wait();

    EXPECT_EQ(message.find(L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/") != std::wstring::npos,
              c.says_so)
        << narrow(message);
    EXPECT_EQ(message.find(L"WebView2 Runtime") != std::wstring::npos, c.says_so) << narrow(message);
    EXPECT_NE(result.exit_code, 0u) << "cancelled";
    EXPECT_FALSE(fs::exists(default_folder())) << "nothing was installed";
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, uninstall_key));
  }
}

}  // namespace
}  // namespace qm
