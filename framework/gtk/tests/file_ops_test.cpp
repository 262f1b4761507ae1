#include "framework/posix/posix_file_ops.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;
using test::write_file;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()) << "no temporary directory"; }
  fs::path at(std::string_view name) const { return temp_.path() / name; }

  TempDir temp_;
  posix::PosixFileOps files_;
};

TEST_F(FileOpsTest, ExistsSeesEveryKindOfEntryAndNothingElse) {
  write_file(at("file"), "x");
  fs::create_directory(at("directory"));
  fs::create_symlink(at("nowhere"), at("dangling"));
  fs::create_symlink(at("file"), at("link-to-file"));

  struct Case {
    const char* name;
    fs::path path;
    bool expected;
  };
  const std::array cases{
      Case{"regular file", at("file"), true},
      Case{"directory", at("directory"), true},
      Case{"dangling symbolic link", at("dangling"), true},
      Case{"link to a file", at("link-to-file"), true},
      Case{"missing", at("missing"), false},
      Case{"below a file", at("file") / "child", false},
      Case{"empty path", fs::path(), false},
      Case{"name too long", at(std::string(300, 'n')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files_.exists(c.path), c.expected);
  }
}

TEST_F(FileOpsTest, CreateDirectoriesMakesMissingParentsPrivate) {
  const fs::path deep = at("Downloads") / ".private" / "token-1";
  ASSERT_TRUE(files_.create_directories(deep));

  const mode_t expected = 0700 & ~current_umask();
  for (const fs::path& made : {at("Downloads"), at("Downloads") / ".private", deep}) {
    SCOPED_TRACE(made.native());
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(mode_of(made), expected);
  }
}

TEST_F(FileOpsTest, CreateDirectoriesAcceptsWhatIsAlreadyADirectory) {
  fs::create_directory(at("shared"));
  ::chmod(at("shared").c_str(), 0755);
  fs::create_symlink(at("shared"), at("link-to-directory"));

  for (const fs::path& path : {at("shared"), at("shared/"), at("link-to-directory")}) {
    SCOPED_TRACE(path.native());
    EXPECT_TRUE(files_.create_directories(path));
  }
  // An existing directory is left as it is, mode included.
  EXPECT_EQ(mode_of(at("shared")), 0755);
}

TEST_F(FileOpsTest, CreateDirectoriesFailsWhereSomethingElseIsInTheWay) {
  write_file(at("file"), "keep");
  fs::create_symlink(at("nowhere"), at("dangling"));

  struct Case {
    const char* name;
    fs::path path;
    int os_code;
  };
  const std::array cases{
      Case{"a file at the path", at("file"), ENOTDIR},
      Case{"a file as a parent", at("file") / "sub" / "dir", ENOTDIR},
      Case{"a dangling link at the path", at("dangling"), ENOTDIR},
      Case{"empty path", fs::path(), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = files_.create_directories(c.path);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().domain, ErrorDomain::posix);
    EXPECT_EQ(made.error().code, c.os_code);
    EXPECT_NE(made.error().message.find(c.path.native()), std::string::npos) << made.error().message;
  }
  EXPECT_EQ(read_file(at("file")), "keep");
}

TEST_F(FileOpsTest, RemoveTakesFilesLinksAndEmptyDirectoriesOnly) {
  write_file(at("file"), "x");
  fs::create_directory(at("empty"));
  fs::create_directories(at("full/inner"));
  write_file(at("target"), "stays");
  fs::create_symlink(at("target"), at("link"));
  fs::create_symlink(at("empty-target"), at("link-to-directory"));
  fs::create_directory(at("empty-target"));

  files_.remove(at("file"));
  files_.remove(at("empty"));
  files_.remove(at("full"));
  files_.remove(at("link"));
  files_.remove(at("link-to-directory"));
  files_.remove(at("missing"));
  files_.remove(fs::path());

  EXPECT_FALSE(files_.exists(at("file")));
  EXPECT_FALSE(files_.exists(at("empty")));
  EXPECT_TRUE(fs::is_directory(at("full/inner"))) << "a directory with entries is not removed";
  EXPECT_FALSE(files_.exists(at("link")));
  EXPECT_EQ(read_file(at("target")), "stays") << "a link goes, not what it points to";
  EXPECT_FALSE(files_.exists(at("link-to-directory")));
  EXPECT_TRUE(fs::is_directory(at("empty-target")));
}

TEST_F(FileOpsTest, UniqueTokensAreDistinctAndFileNameSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string token = files_.unique_token();
    ASSERT_EQ(token.size(), 22u) << token;
    ASSERT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    ASSERT_TRUE(seen.insert(token).second) << "repeated token " << token;
  }
  // All 64 characters turn up, so no bits are lost in the encoding.
  std::set<char> characters;
  for (const auto& token : seen) characters.insert(token.begin(), token.end());
  EXPECT_EQ(characters.size(), 64u);
}

TEST_F(FileOpsTest, ListDirectoryDescribesEachEntryAsItselfNeverAsItsTarget) {
  fs::create_directories(at("listed/directory"));
  write_file(at("listed/file"), "");
  write_file(at("listed/directory/inside"), "not listed: one level only");
  fs::create_symlink(at("listed/directory"), at("listed/link-to-directory"));
  fs::create_symlink(at("nowhere"), at("listed/dangling"));
  ASSERT_EQ(::mkfifo(at("listed/fifo").c_str(), 0600), 0);
  // A time with nanoseconds, set on the entry itself, not on what it leads to.
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("listed/link-to-directory").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  const auto listed = files_.list_directory(at("listed"));
  ASSERT_TRUE(listed) << listed.error().message;
  std::map<fs::path, DirectoryEntry::Kind> kinds;
  for (const DirectoryEntry& entry : *listed) kinds[entry.name] = entry.kind;
  const std::map<fs::path, DirectoryEntry::Kind> expected{
      {"file", DirectoryEntry::Kind::file},
      {"directory", DirectoryEntry::Kind::directory},
      {"link-to-directory", DirectoryEntry::Kind::link},
      {"dangling", DirectoryEntry::Kind::link},
      {"fifo", DirectoryEntry::Kind::other},
  };
  EXPECT_EQ(kinds, expected);
  for (const DirectoryEntry& entry : *listed) {
    if (entry.name != "link-to-directory") continue;
    EXPECT_EQ(entry.modified, std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000) +
                                                                     std::chrono::nanoseconds(123'456'789)));
  }
  fs::create_directory(at("empty"));
  EXPECT_EQ(files_.list_directory(at("empty")).value_or(std::vector<DirectoryEntry>{{}}).size(), 0u);
}

TEST_F(FileOpsTest, ListDirectoryRefusesWhatIsNotItselfADirectory) {
  fs::create_directory(at("directory"));
  fs::create_symlink(at("directory"), at("link-to-directory"));
  write_file(at("file"), "x");
  struct Case {
    const char* name;
    fs::path path;
    int os_code;
  };
  const std::array cases{
      Case{"a link to a directory", at("link-to-directory"), ENOTDIR},
      Case{"a file", at("file"), ENOTDIR},
      Case{"nothing", at("missing"), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listed = files_.list_directory(c.path);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().code, c.os_code);
    EXPECT_NE(listed.error().message.find(c.path.native()), std::string::npos) << listed.error().message;
  }
}

// move_no_replace, run with the kernel's call and with the link-and-unlink fallback as
// each "not supported here" answer reaches it.

int answer_unsupported_flag(const char*, const char*) { return EINVAL; }
int answer_missing_call(const char*, const char*) { return ENOSYS; }

struct MoveWay {
  const char* name;
  posix::PosixFileOps::RenameNoReplace rename;  // nullptr: the kernel's
};

void PrintTo(const MoveWay& way, std::ostream* out) { *out << way.name; }

class MoveNoReplaceTest : public ::testing::TestWithParam<MoveWay> {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()) << "no temporary directory"; }
  posix::PosixFileOps files() const { return GetParam().rename ? posix::PosixFileOps(GetParam().rename) : posix::PosixFileOps(); }
  fs::path at(std::string_view name) const { return temp_.path() / name; }

  TempDir temp_;
};

TEST_P(MoveNoReplaceTest, MovesAFile) {
  write_file(at("download.part"), "payload");
  fs::create_directory(at("Downloads"));

  auto files = this->files();
  ASSERT_TRUE(files.move_no_replace(at("download.part"), at("Downloads/report.pdf")));
  EXPECT_FALSE(files.exists(at("download.part")));
  EXPECT_EQ(read_file(at("Downloads/report.pdf")), "payload");
}

TEST_P(MoveNoReplaceTest, NeverReplacesAnEntryAtTheTarget) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_target;
  };
  const std::array cases{
      Case{"file", [](const fs::path& p) { write_file(p, "the user's file"); }},
      Case{"empty file", [](const fs::path& p) { write_file(p, ""); }},
      Case{"empty directory", [](const fs::path& p) { fs::create_directory(p); }},
      Case{"dangling symbolic link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }},
  };
  auto files = this->files();
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = at("source-" + std::to_string(index));
    const fs::path to = at("target-" + std::to_string(index++));
    write_file(from, "new download");
    c.make_target(to);
    const auto before = fs::symlink_status(to).type();

    const auto moved = files.move_no_replace(from, to);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().target_exists);
    EXPECT_EQ(moved.error().error.code, EEXIST);
    EXPECT_EQ(read_file(from), "new download") << "the source stays where it was";
    EXPECT_EQ(fs::symlink_status(to).type(), before);
    if (before == fs::file_type::regular) {
      EXPECT_NE(read_file(to), "new download");
    }
  }
}

TEST_P(MoveNoReplaceTest, OtherFailuresDoNotLookLikeATakenName) {
  write_file(at("source"), "x");
  struct Case {
    const char* name;
    fs::path from;
    fs::path to;
    int os_code;
  };
  const std::array cases{
      Case{"missing source", at("missing"), at("target"), ENOENT},
      Case{"target in a missing directory", at("source"), at("no-such-dir/target"), ENOENT},
      Case{"target below a file", at("source"), at("source/target"), ENOTDIR},
  };
  auto files = this->files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto moved = files.move_no_replace(c.from, c.to);
    ASSERT_FALSE(moved);
    EXPECT_FALSE(moved.error().target_exists);
    EXPECT_EQ(moved.error().error.code, c.os_code);
    EXPECT_NE(moved.error().error.message.find(c.to.native()), std::string::npos) << moved.error().error.message;
  }
  EXPECT_EQ(read_file(at("source")), "x");
}

TEST_P(MoveNoReplaceTest, RacingMovesToOneNameHaveExactlyOneWinner) {
  constexpr int racers = 8;
  for (int i = 0; i < racers; ++i) write_file(at("racer-" + std::to_string(i)), std::to_string(i));

  auto files = this->files();
  std::array<std::expected<void, MoveError>, racers> results;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < racers; ++i) {
      threads.emplace_back(
          [&, i] { results[i] = files.move_no_replace(at("racer-" + std::to_string(i)), at("the-name")); });
    }
  }

  int winner = -1;
  for (int i = 0; i < racers; ++i) {
    SCOPED_TRACE(i);
    if (results[i]) {
      EXPECT_EQ(winner, -1) << "two moves succeeded";
      winner = i;
    } else {
      EXPECT_TRUE(results[i].error().target_exists);
      EXPECT_EQ(read_file(at("racer-" + std::to_string(i))), std::to_string(i));
    }
  }
  ASSERT_NE(winner, -1);
  EXPECT_EQ(read_file(at("the-name")), std::to_string(winner));
}

INSTANTIATE_TEST_SUITE_P(Ways, MoveNoReplaceTest,
                         ::testing::Values(MoveWay{"renameat2", nullptr},
                                           MoveWay{"fallback_when_flag_unsupported", &answer_unsupported_flag},
                                           MoveWay{"fallback_when_call_missing", &answer_missing_call}),
                         [](const auto& way) { return std::string(way.param.name); });

int answer_cross_device(const char*, const char*) { return EXDEV; }

TEST_F(FileOpsTest, OnlyUnsupportedRenameFallsBackToLinking) {
  // A cross-device answer must not turn into a link, which would fail the same way at
  // best, and must not lose the file.
  write_file(at("source"), "x");
  posix::PosixFileOps files(&answer_cross_device);
  const auto moved = files.move_no_replace(at("source"), at("target"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().error.code, EXDEV);
  EXPECT_FALSE(moved.error().target_exists);
  EXPECT_FALSE(files.exists(at("target")));
  EXPECT_EQ(read_file(at("source")), "x");
}

TEST_F(FileOpsTest, FallbackLeavesADirectoryWhereItIs) {
  // Directories cannot be hard-linked; the fallback says so instead of half-moving.
  fs::create_directory(at("folder"));
  write_file(at("folder/inside"), "x");
  posix::PosixFileOps files(&answer_unsupported_flag);
  const auto moved = files.move_no_replace(at("folder"), at("moved"));
  ASSERT_FALSE(moved);
  EXPECT_FALSE(moved.error().target_exists);
  EXPECT_FALSE(files.exists(at("moved")));
  EXPECT_EQ(read_file(at("folder/inside")), "x");
}

}  // namespace
}  // namespace fw::gtk
