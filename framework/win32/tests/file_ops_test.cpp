// The file operations of download placement on a real (Wine) file system.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>

#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_file_ops.hpp"
#include "win32_handles.hpp"

namespace fw::win32 {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write(const std::filesystem::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

class FileOpsTest : public ::testing::Test {
 protected:
  test::TempDir directory_;
  Win32FileOps files_;
};

TEST_F(FileOpsTest, ExistsForFilesAndDirectoriesOnly) {
  write(directory_.path() / L"file.txt", "x");
  std::filesystem::create_directory(directory_.path() / L"folder");
  EXPECT_TRUE(files_.exists(directory_.path() / L"file.txt"));
  EXPECT_TRUE(files_.exists(directory_.path() / L"folder"));
  EXPECT_FALSE(files_.exists(directory_.path() / L"missing.txt"));
  EXPECT_FALSE(files_.exists(directory_.path() / L"missing" / L"deeper.txt"));
}

TEST_F(FileOpsTest, CreatesMissingParentsAndAcceptsAnExistingDirectory) {
  const std::filesystem::path deep = directory_.path() / L"a" / L"b" / L"c";
  ASSERT_TRUE(files_.create_directories(deep).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(files_.create_directories(deep).has_value());

  write(directory_.path() / L"taken", "file");
  const auto blocked = files_.create_directories(directory_.path() / L"taken" / L"child");
  EXPECT_FALSE(blocked.has_value());
  const auto is_file = files_.create_directories(directory_.path() / L"taken");
  EXPECT_FALSE(is_file.has_value());
}

TEST_F(FileOpsTest, MoveNeverReplacesAndSaysWhenTheNameIsTaken) {
  const std::filesystem::path from = directory_.path() / L"part";
  const std::filesystem::path to = directory_.path() / L"report.pdf";
  write(from, "new");
  write(to, "old");
  const auto refused = files_.move_no_replace(from, to);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().target_exists);
  EXPECT_EQ(contents(to), "old");
  EXPECT_EQ(contents(from), "new");

  const std::filesystem::path free = directory_.path() / L"report (2).pdf";
  ASSERT_TRUE(files_.move_no_replace(from, free).has_value());
  EXPECT_EQ(contents(free), "new");
  EXPECT_FALSE(files_.exists(from));

  const auto missing = files_.move_no_replace(directory_.path() / L"nothing", directory_.path() / L"x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().target_exists);
  EXPECT_NE(missing.error().error.code, 0);
}

TEST_F(FileOpsTest, RemovesFilesAndEmptyDirectories) {
  write(directory_.path() / L"file", "x");
  std::filesystem::create_directory(directory_.path() / L"empty");
  files_.remove(directory_.path() / L"file");
  files_.remove(directory_.path() / L"empty");
  files_.remove(directory_.path() / L"never-there");
  EXPECT_FALSE(files_.exists(directory_.path() / L"file"));
  EXPECT_FALSE(files_.exists(directory_.path() / L"empty"));
}

TEST_F(FileOpsTest, ListsEntriesWithTheirKindAndTimeOfChange) {
  const std::filesystem::path listed = directory_.path() / L"listed";
  std::filesystem::create_directories(listed / L"folder");
  write(listed / L"folder" / L"inside", "one level only");
  write(listed / L"report.pdf", "x");
  // 2020-09-13 12:26:40 UTC and 100 ns.
  const std::uint64_t ticks = 132'444'736'000'000'001ull;
  const FILETIME time{static_cast<DWORD>(ticks & 0xFFFF'FFFF), static_cast<DWORD>(ticks >> 32)};
  {
    const UniqueHandle file = adopt_file_handle(CreateFileW((listed / L"report.pdf").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
  }

  const auto entries = files_.list_directory(listed);
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  ASSERT_EQ(entries->size(), 2u);
  for (const DirectoryEntry& entry : *entries) {
    SCOPED_TRACE(narrow(entry.name.native()));
    if (entry.name == L"folder") {
      EXPECT_EQ(entry.kind, DirectoryEntry::Kind::directory);
    } else {
      EXPECT_EQ(entry.name, L"report.pdf");
      EXPECT_EQ(entry.kind, DirectoryEntry::Kind::file);
      EXPECT_EQ(entry.modified, std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000) +
                                                                      std::chrono::nanoseconds(100)));
    }
  }

  EXPECT_FALSE(files_.list_directory(listed / L"report.pdf").has_value());
  EXPECT_FALSE(files_.list_directory(listed / L"missing").has_value());
}

TEST_F(FileOpsTest, TokensAreFileNameSafeAndDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = files_.unique_token();
    EXPECT_EQ(token.size(), 22u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace fw::win32
