// The registry content of a scheme registration as other programs read it: through
// the registry functions, and through Wine's own `reg query`.

#include "framework/backend/scheme_registration.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <vector>

#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_scheme_registration.hpp"

namespace fw::win32 {
namespace {

// Shows up in the expected registry data as "URL:co.example.app protocol", so changing it means
// changing those strings too.
constexpr std::string_view identifier = "co.example.app";

// Gives each test its own scheme and removes the scheme's whole key afterwards. The cleanup is in
// the destructor so that it also runs when an ASSERT leaves the test early; its result is ignored,
// because some tests leave no key behind.
class SchemeRegistrationTest : public ::testing::Test {
 protected:
  ~SchemeRegistrationTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, widen(base_key()).c_str()); }

  // Relative to HKEY_CURRENT_USER, as the registry functions want it. The tests put the root's
  // name in front where they compare with the output of `reg query`, which prints full names.
  std::string base_key() const { return "Software\\Classes\\" + info_.scheme; }

  // `reg query <key> /s`, as a program that reads the registry later would see it.
  std::string reg_query() const {
    const auto result = test::run_process({L"C:\\windows\\system32\\reg.exe",
                                           L"reg query HKEY_CURRENT_USER\\" + widen(base_key()) + L" /s",
                                           std::nullopt,
                                           {}});
    // EXPECT is used here because the ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    return result.output;
  }

  const SchemeInfo info_{test::unique_name("fwtest"), std::string(identifier), "Example", {}};
};

// Key → (value name → (type, data)), from `reg query /s` output: a key's full name on a
// line of its own, then one line per value, "    <name>    <type>    <data>".
using RegistryDump = std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>>;

// Keeps the key line last seen and files each indented line under it. For "    URL Protocol
// REG_SZ    " the rest begins at "URL Protocol", type_at is 12 and data_at is 22, so the type is
// the 6 characters from 16 on and the data is empty. Single spaces inside a name survive because
// only four in a row separate the fields.
RegistryDump parse_reg_query(const std::string& output) {
  RegistryDump dump;
  std::istringstream lines(output);
  std::string line;
  std::string key;
  constexpr std::string_view gap = "    ";
  while (std::getline(lines, line)) {
    // getline takes off the newline only, so the carriage return of a Windows line end would
    // otherwise stay in the key or the data.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!line.starts_with(gap)) {
      key = line;
      // Creates the entry even if no value line follows. Keys without values, such as "shell",
      // would otherwise be missing from the comparison.
      dump[key];
      continue;
    }
    const std::string rest = line.substr(gap.size());
    const std::size_t type_at = rest.find(gap);
    const std::size_t data_at = rest.find(gap, type_at + gap.size());
    // When the first gap is missing, the sum in the second search wraps around and its result
    // means nothing, so type_at has to be checked as well as data_at.
    if (type_at == std::string::npos || data_at == std::string::npos) {
      ADD_FAILURE() << "unexpected line: " << line;
      continue;
    }
    dump[key][rest.substr(0, type_at)] = {rest.substr(type_at + gap.size(), data_at - type_at - gap.size()),
                                          rest.substr(data_at + gap.size())};
  }
  return dump;
}

TEST(ExecutablePathText, IsTheRunningExecutablesDrivePathWithoutTheVerbatimPrefix) {
  const auto text = executable_path_text();
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_FALSE(text->starts_with("\\\\?\\")) << *text;
  // Must hold before the next line, since substr throws when its start lies beyond the end of the
  // text.
  ASSERT_GE(text->size(), 3u);
  EXPECT_EQ(text->substr(1, 2), ":\\") << *text;
  // Tied to the file name of the test program, so renaming that program means changing this too.
  EXPECT_TRUE(text->ends_with("\\framework_win32_tests.exe")) << *text;
}

TEST_F(SchemeRegistrationTest, WritesTheLayoutThatRegQueryReadsBackAndTwiceTheSame) {
  const auto executable = executable_path_text();
  ASSERT_TRUE(executable.has_value());
  ASSERT_TRUE(register_scheme_for_user(info_).has_value());
  const std::string first = reg_query();
  // Registering again over an existing registration must succeed and leave the same output.
  ASSERT_TRUE(register_scheme_for_user(info_).has_value());
  const std::string second = reg_query();
  EXPECT_EQ(first, second);

  const std::string root = "HKEY_CURRENT_USER\\" + base_key();
  const RegistryDump expected{
      {root, {{"(Default)", {"REG_SZ", "URL:co.example.app protocol"}}, {"URL Protocol", {"REG_SZ", ""}}}},
      {root + "\\DefaultIcon", {{"(Default)", {"REG_SZ", *executable + ",0"}}}},
      {root + "\\shell", {}},
      {root + "\\shell\\open", {}},
      {root + "\\shell\\open\\command", {{"(Default)", {"REG_SZ", "\"" + *executable + "\" \"%1\""}}}},
  };
  // Comparing whole maps also catches keys or values that should not be there, not just missing
  // ones.
  EXPECT_EQ(parse_reg_query(first), expected) << first;
}

TEST_F(SchemeRegistrationTest, EveryValueIsARegSzWhoseSizeCountsTheTerminatingNul) {
  const auto executable = executable_path_text();
  ASSERT_TRUE(executable.has_value());
  ASSERT_TRUE(register_scheme_for_user(info_).has_value());
  for (const RegistryValue& value : registry_layout(info_.scheme, identifier, *executable)) {
    SCOPED_TRACE(value.key + " / " + value.name);
    DWORD type = 0;
    DWORD size = 0;
    const std::wstring key = widen(value.key);
    const std::wstring name = widen(value.name);
    // The first call passes no buffer and only asks for type and size in bytes; the second fetches
    // the data. Accepting any type lets a wrong one show up in the type check below instead of
    // failing the call.
    ASSERT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    const std::vector<std::uint8_t> expected = reg_sz_bytes(value.data);
    ASSERT_EQ(size, expected.size());
    std::vector<std::uint8_t> stored(size);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                           stored.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, expected);
  }
  // The empty "URL Protocol" is the NUL alone.
  DWORD size = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, widen(base_key()).c_str(), L"URL Protocol", RRF_RT_REG_SZ, nullptr, nullptr,
                         &size),
            ERROR_SUCCESS);
  // One UTF-16 code unit takes two bytes.
  EXPECT_EQ(size, 2u);
}

TEST_F(SchemeRegistrationTest, ExistingValuesAreOverwrittenAndOthersUnderTheKeyKept) {
  const std::wstring base = widen(base_key());
  // The sizes are in bytes and include the terminating NUL: "stale" is 6 characters of 2 bytes, so
  // 12, and "yes" is 4 of them, so 8. The null name selects the key's default value, the one that
  // registration has to overwrite.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, base.c_str(), nullptr, REG_SZ, L"stale", 12), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (base + L"\\shell\\edit").c_str(), L"kept", REG_SZ, L"yes", 8),
            ERROR_SUCCESS);
  ASSERT_TRUE(register_scheme_for_user(info_).has_value());
  const RegistryDump dump = parse_reg_query(reg_query());
  const std::string root = "HKEY_CURRENT_USER\\" + base_key();
  EXPECT_EQ(dump.at(root).at("(Default)").second, "URL:co.example.app protocol");
  EXPECT_EQ(dump.at(root + "\\shell\\edit").at("kept").second, "yes");
}

TEST_F(SchemeRegistrationTest, StopsAtTheFirstFailingStepKeepingWhatWasWrittenBefore) {
  // Under a volatile key no lasting subkey can be made: writing the base key's values
  // works, creating DefaultIcon is the first step to fail.
  HKEY volatile_key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, widen(base_key()).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &volatile_key, nullptr),
            ERROR_SUCCESS);
  // Closing the handle does not delete the key; a volatile key stays until its hive is unloaded,
  // so registration still finds it.
  RegCloseKey(volatile_key);

  const auto registered = register_scheme_for_user(info_);
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error().code, ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_NE(registered.error().message.find("DefaultIcon"), std::string::npos) << registered.error().message;

  const RegistryDump dump = parse_reg_query(reg_query());
  const std::string root = "HKEY_CURRENT_USER\\" + base_key();
  // The base key's two values remain and nothing follows them, which shows that the failure
  // neither undid the earlier step nor let the later ones run.
  const RegistryDump expected{
      {root, {{"(Default)", {"REG_SZ", "URL:co.example.app protocol"}}, {"URL Protocol", {"REG_SZ", ""}}}}};
  EXPECT_EQ(dump, expected);
}

TEST_F(SchemeRegistrationTest, RegistrationIsReportedAndCanBeUndone) {
  // The first answer has to be no, which depends on the scheme's name not being registered
  // already. An unregistered scheme is a result of false, not an error.
  auto registered = is_scheme_registered_for_user(info_);
  ASSERT_TRUE(registered.has_value());
  EXPECT_FALSE(*registered);
  ASSERT_TRUE(register_scheme_for_user(info_).has_value());
  registered = is_scheme_registered_for_user(info_);
  ASSERT_TRUE(registered.has_value());
  EXPECT_TRUE(*registered);

  ASSERT_TRUE(unregister_scheme_for_user(info_).has_value());
  HKEY key = nullptr;
  // The base key itself must be gone, not just its values.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, widen(base_key()).c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // Undoing what is not there is no failure.
  EXPECT_TRUE(unregister_scheme_for_user(info_).has_value());
}

// Uses no fixture, as nothing should be written that needs removing. A backslash in the name would
// lead to a different key, and an empty name joined as in base_key() would leave
// "Software\Classes\" itself, which matters most for the call that deletes. All three functions
// must therefore refuse such names.
TEST(SchemeRegistration, ANameThatIsNoSchemeNeverReachesTheRegistry) {
  for (const char* name : {"..\\Classes2", "a b", "", "x\\shell"}) {
    SCOPED_TRACE(name);
    const SchemeInfo info{name, "co.example.app", "Example", {}};
    EXPECT_FALSE(register_scheme_for_user(info).has_value());
    EXPECT_FALSE(is_scheme_registered_for_user(info).has_value());
    EXPECT_FALSE(unregister_scheme_for_user(info).has_value());
  }
}

}  // namespace
}  // namespace fw::win32
