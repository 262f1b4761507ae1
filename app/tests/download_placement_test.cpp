#include "download_placement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A file system held in a map: path → content, with directories marked. Moves refuse to
// replace, as the real ones must, and removing a directory that still holds something
// does nothing, so a test sees exactly what would be left on disk.
class FakeFiles final : public fw::FileOps {
 public:
  static constexpr std::string_view directory_mark = "<dir>";
  static constexpr std::string_view link_mark = "<link>";

  std::map<fs::path, std::string> entries;
  // When each entry was last changed, for list_directory; 1970 when not given.
  std::map<fs::path, std::chrono::system_clock::time_point> modified;
  std::vector<fs::path> removed;
  bool fail_create_directories = false;
  std::optional<fw::Error> fail_moves;  // every move fails with this (not "target exists")

  void add_directory(const fs::path& path) { entries[path] = directory_mark; }
  void add_file(const fs::path& path, std::string content) { entries[path] = std::move(content); }
  void add_link(const fs::path& path) { entries[path] = link_mark; }

  bool exists(const fs::path& path) override { return entries.contains(path); }

  std::expected<void, fw::Error> create_directories(const fs::path& path) override {
    if (fail_create_directories) {
      return std::unexpected(fw::Error("read-only file system", fw::ErrorDomain::posix, EROFS));
    }
    fs::path partial;
    for (const fs::path& part : path) {
      partial /= part;
      const auto [it, inserted] = entries.try_emplace(partial, directory_mark);
      if (!inserted && it->second != directory_mark) {
        return std::unexpected(fw::Error("not a directory", fw::ErrorDomain::posix, ENOTDIR));
      }
    }
    return {};
  }

  std::expected<void, fw::MoveError> move_no_replace(const fs::path& from, const fs::path& to) override {
    if (fail_moves) return std::unexpected(fw::MoveError{*fail_moves, false});
    if (entries.contains(to)) {
      return std::unexpected(fw::MoveError{fw::Error("file exists", fw::ErrorDomain::posix, EEXIST), true});
    }
    const auto source = entries.find(from);
    if (source == entries.end() || !entries.contains(to.parent_path())) {
      return std::unexpected(
          fw::MoveError{fw::Error("no such file or directory", fw::ErrorDomain::posix, ENOENT), false});
    }
    entries[to] = std::move(source->second);
    entries.erase(source);
    return {};
  }

  void remove(const fs::path& path) override {
    for (const auto& [other, content] : entries) {
      if (other.parent_path() == path && other != path) return;  // not empty
    }
    if (entries.erase(path) != 0) removed.push_back(path);
  }

  std::string unique_token() override { return "token" + std::to_string(++tokens_); }

  // A link is listed as a link and cannot be listed through, as with O_NOFOLLOW.
  std::expected<std::vector<fw::DirectoryEntry>, fw::Error> list_directory(const fs::path& path) override {
    const auto found = entries.find(path);
    if (found == entries.end() || found->second != directory_mark) {
      return std::unexpected(fw::Error("not a directory", fw::ErrorDomain::posix, ENOTDIR));
    }
    std::vector<fw::DirectoryEntry> listed;
    for (const auto& [entry, content] : entries) {
      if (entry.parent_path() != path || entry == path) continue;
      const auto kind = content == directory_mark ? fw::DirectoryEntry::Kind::directory
                        : content == link_mark    ? fw::DirectoryEntry::Kind::link
                                                  : fw::DirectoryEntry::Kind::file;
      const auto time = modified.find(entry);
      listed.push_back({entry.filename(), kind, time == modified.end() ? std::chrono::system_clock::time_point()
                                                                       : time->second});
    }
    return listed;
  }

 private:
  int tokens_ = 0;
};

url::Url parse_url(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : url::Url{};
}

TEST(ChooseFileName, TakesProposedNameThenUrlSegmentThenFallback) {
  struct Case {
    fs::path proposed;
    std::string_view url;
    std::string_view expected;
  };
  const std::array cases = {
      Case{"/home/u/Downloads/report.pdf", "https://example.com/x/other.bin", "report.pdf"},
      Case{"/home/u/Downloads/.profile", "https://example.com/x/other.bin", ".profile"},
      // The engine's name is taken as it is, without the checks a URL's segment gets.
      Case{"/home/u/Downloads/CON", "https://example.com/x/other.bin", "CON"},
      Case{"/home/u/Downloads/", "https://example.com/files/", "quillmap-download"},
      Case{"/home/u/Downloads/", "https://example.com/files/My%20File.pdf", "My%20File.pdf"},
      Case{"/home/u/Downloads/", "https://example.com/a/b.pdf?name=c.pdf#d.pdf", "b.pdf"},
      Case{"/home/u/Downloads/", "https://example.com/", "quillmap-download"},
      Case{"/home/u/Downloads/", "https://example.com/%3Cx%3E.txt", "%3Cx%3E.txt"},
      Case{"/", "https://example.com/report.pdf", "report.pdf"},
      Case{"", "https://example.com/report.pdf", "report.pdf"},
      Case{"/home/u/..", "https://example.com/report.pdf", "report.pdf"},
      Case{"/home/u/.", "https://example.com/report.pdf", "report.pdf"},
      Case{"C:\\Users\\u\\Downloads\\", "https://example.com/report.pdf", "report.pdf"},
      Case{fs::path("/home/u/re\0port.pdf"s), "https://example.com/report.pdf", "report.pdf"},
      // Opaque paths have no segments.
      Case{"", "data:application/pdf;base64,JVBERi0=", "quillmap-download"},
      Case{"", "blob:https://example.com/1d4f6c1e-2b0a-4c4e-9a57-0f7d2d1f3b21", "quillmap-download"},
      Case{"", "sc://host", "quillmap-download"},
      // A segment must be a plain Windows name (windows_file_names_test has the rule's cases).
      Case{"", "https://example.com/CON", "quillmap-download"},
      Case{"", "https://example.com/a:b.txt", "quillmap-download"},
      Case{"", "sc://host/a\\b.txt", "quillmap-download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed.string() + " | " + std::string(c.url));
    EXPECT_EQ(choose_file_name(c.proposed, parse_url(c.url)), c.expected);
  }
}

// A name too long for a file system is shortened, not lost: its extension stays, and the
// cut neither splits a character nor leaves what Windows would drop.
TEST(ChooseFileName, ALongNameIsShortenedKeepingItsExtension) {
  const std::string e_acute = "\xC3\xA9";
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += e_acute;
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::string(300, 'a') + ".pdf", std::string(236, 'a') + ".pdf"},
      {std::string(240, 'b'), std::string(240, 'b')},
      {std::string(241, 'b'), std::string(240, 'b')},
      {"x" + accented + ".txt", "x" + accented.substr(0, 234) + ".txt"},
      {std::string(235, 'c') + "  ...." + std::string(20, 'd') + ".zip", std::string(235, 'c') + ".zip"},
      {"a." + std::string(298, 'e'), "a." + std::string(238, 'e')},
      {std::string(300, '.') + ".txt", "quillmap-download.txt"},
      {"report.pdf", "report.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + "... (" + std::to_string(c.name.size()) + " bytes)");
    const std::string shortened = shortened_file_name(c.name);
    EXPECT_EQ(shortened, c.expected);
    EXPECT_LE(shortened.size(), max_download_name_size);
    EXPECT_LE(numbered_name(shortened, 4'000'000'000u).size(), 255u) << "room for a number";
    // The engine's name and the URL's segment alike.
    // The name as UTF-8 on every platform: a narrow string would take the system's code page on Windows.
    const fs::path proposed = fs::path("/home/u/Downloads") / std::u8string(c.name.begin(), c.name.end());
    EXPECT_EQ(choose_file_name(proposed, parse_url("https://example.com/")),
              c.expected);
  }
  EXPECT_EQ(choose_file_name("", parse_url("https://example.com/" + std::string(300, 'f') + ".csv")),
            std::string(236, 'f') + ".csv");
}

TEST(NumberedName, SplitsAtTheLastDotAfterTheFirstCharacter) {
  struct Case {
    std::string_view name;
    unsigned n;
    std::string_view expected;
  };
  const std::array cases = {
      Case{"report.pdf", 2, "report (2).pdf"},
      Case{"notes", 2, "notes (2)"},
      Case{".profile", 2, ".profile (2)"},
      Case{"archive.tar.gz", 2, "archive.tar (2).gz"},
      Case{"name.", 2, "name (2)."},
      Case{".config.json", 7, ".config (7).json"},
      Case{"quillmap-download", 1000, "quillmap-download (1000)"},
      Case{"r\xFFport.p\xC3", 3, "r\xEF\xBF\xBDport (3).p\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbered_name(c.name, c.n), c.expected);
  }
}

TEST(ChooseDestination, TakesTheFirstFreeName) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> taken;
    std::string_view expected;
  };
  const std::array cases = {
      Case{"report.pdf", {}, "report.pdf"},
      Case{"report.pdf", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
      Case{"report.pdf", {"report.pdf", "report (3).pdf"}, "report (2).pdf"},
      Case{"report.pdf", {"report (2).pdf"}, "report.pdf"},
      Case{"notes", {"notes"}, "notes (2)"},
      Case{".profile", {".profile"}, ".profile (2)"},
      Case{"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
      Case{"name.", {"name."}, "name (2)."},
  };
  const fs::path folder = "/home/u/Downloads";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    for (const std::string_view taken : c.taken) files.add_file(folder / taken, "user's");
    EXPECT_EQ(choose_destination(folder, c.name, files), folder / c.expected);
  }
}

TEST(ChooseDestination, NumberingGoesPast999) {
  const fs::path folder = "/home/u/Downloads";
  FakeFiles files;
  files.add_file(folder / "report.pdf", "user's");
  for (unsigned n = 2; n <= 999; ++n) files.add_file(folder / numbered_name("report.pdf", n), "user's");
  EXPECT_EQ(choose_destination(folder, "report.pdf", files), folder / "report (1000).pdf");
}

// The two engine events against the fake file system, with a Downloads folder that can
// be taken away and a reveal that records what it was asked to show.
class DownloadFlow : public ::testing::Test {
 protected:
  const fs::path downloads = "/home/u/Downloads";
  FakeFiles files;
  std::vector<fs::path> revealed;
  bool has_downloads_folder = true;
  bool reveal_fails = false;
  DownloadEnv env{
      files,
      [this]() -> std::expected<fs::path, fw::Error> {
        if (!has_downloads_folder) return std::unexpected(fw::Error("no such known folder"));
        return downloads;
      },
      [this](const fs::path& path) -> std::expected<void, fw::Error> {
        revealed.push_back(path);
        if (reveal_fails) return std::unexpected(fw::Error("no file manager"));
        return {};
      },
  };

  void SetUp() override {
    for (const fs::path dir : {"/", "/home", "/home/u", "/home/u/Downloads"}) files.add_directory(dir);
  }

  fs::path request(std::string_view name) {
    return on_download_requested(env, parse_url("https://example.com/files/x"), downloads / name);
  }

  // The engine creates the file at the destination it was given, which needs the folder.
  void engine_writes(const fs::path& destination, std::string content = "downloaded") {
    ASSERT_TRUE(files.entries.contains(destination.parent_path())) << destination;
    files.add_file(destination, std::move(content));
  }

  // Every user file must still hold what it held: nothing was replaced.
  void add_user_files(const std::vector<std::string_view>& names) {
    for (const std::string_view name : names) files.add_file(downloads / name, "user's " + std::string(name));
  }
};

TEST_F(DownloadFlow, FinishedDownloadIsMovedToItsNameAndRevealed) {
  auto expected = files.entries;
  const fs::path destination = request("report.pdf");
  // The engine never writes at a name the user could own.
  EXPECT_EQ(destination.parent_path().parent_path(), downloads / ".quillmap-downloads");
  EXPECT_EQ(destination.filename(), "report.pdf");

  engine_writes(destination);
  const auto final_path = on_download_finished(env, destination, true);

  EXPECT_EQ(final_path, downloads / "report.pdf");
  EXPECT_EQ(revealed, std::vector<fs::path>{downloads / "report.pdf"});
  expected[downloads / "report.pdf"] = "downloaded";
  EXPECT_EQ(files.entries, expected);  // no private directory left
}

TEST_F(DownloadFlow, NameTakenMeanwhileTakesTheNextNumber) {
  struct Case {
    std::string_view label;
    std::vector<std::string_view> taken_at_request;
    std::vector<std::string_view> taken_meanwhile;
    std::string_view expected;
  };
  const std::array cases = {
      Case{"plain name taken", {}, {"report.pdf"}, "report (2).pdf"},
      Case{"numbered name taken", {"report.pdf", "report (2).pdf"}, {"report (3).pdf"}, "report (4).pdf"},
      Case{"several taken", {}, {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files.entries.clear();
    SetUp();
    add_user_files(c.taken_at_request);
    auto expected = files.entries;
    const fs::path destination = request("report.pdf");
    add_user_files(c.taken_meanwhile);
    for (const std::string_view name : c.taken_meanwhile) expected[downloads / name] = files.entries[downloads / name];

    engine_writes(destination);
    EXPECT_EQ(on_download_finished(env, destination, true), downloads / c.expected);

    expected[downloads / c.expected] = "downloaded";
    EXPECT_EQ(files.entries, expected);
  }
}

TEST_F(DownloadFlow, NeverFallsBackToATakenNamePast999) {
  add_user_files({"report.pdf"});
  for (unsigned n = 2; n <= 999; ++n) {
    const std::string name = numbered_name("report.pdf", n);
    add_user_files({name});
  }
  auto expected = files.entries;
  const fs::path destination = request("report.pdf");
  add_user_files({"report (1000).pdf"});
  expected[downloads / "report (1000).pdf"] = files.entries[downloads / "report (1000).pdf"];

  engine_writes(destination);
  EXPECT_EQ(on_download_finished(env, destination, true), downloads / "report (1001).pdf");

  expected[downloads / "report (1001).pdf"] = "downloaded";
  EXPECT_EQ(files.entries, expected);
}

TEST_F(DownloadFlow, FailedDownloadLeavesNothingBehindAndRevealsNothing) {
  for (const bool engine_wrote_part : {true, false}) {
    SCOPED_TRACE(engine_wrote_part ? "partly written" : "nothing written");
    add_user_files({"report.pdf"});
    const auto before = files.entries;
    const fs::path destination = request("report.pdf");
    if (engine_wrote_part) engine_writes(destination, "part");

    EXPECT_EQ(on_download_finished(env, destination, false), std::nullopt);
    EXPECT_EQ(files.entries, before);
    EXPECT_TRUE(revealed.empty());
  }
}

TEST_F(DownloadFlow, RevealFailureDoesNotChangeTheOutcome) {
  reveal_fails = true;
  const fs::path destination = request("report.pdf");
  engine_writes(destination);
  EXPECT_EQ(on_download_finished(env, destination, true), downloads / "report.pdf");
  EXPECT_EQ(files.entries[downloads / "report.pdf"], "downloaded");
}

TEST_F(DownloadFlow, WithoutDownloadsFolderUsesTheProposedFolderWithoutOverwriting) {
  has_downloads_folder = false;
  const fs::path folder = "/home/u/elsewhere";
  files.add_directory(folder);
  files.add_file(folder / "report.pdf", "user's");
  auto expected = files.entries;

  const fs::path destination =
      on_download_requested(env, parse_url("https://example.com/files/x"), folder / "report.pdf");
  EXPECT_EQ(destination.parent_path().parent_path(), folder / ".quillmap-downloads");
  engine_writes(destination);
  EXPECT_EQ(on_download_finished(env, destination, true), folder / "report (2).pdf");

  expected[folder / "report (2).pdf"] = "downloaded";
  EXPECT_EQ(files.entries, expected);
}

TEST_F(DownloadFlow, ConcurrentDownloadsOfOneNameGetTwoNames) {
  auto expected = files.entries;
  const fs::path first = request("report.pdf");
  const fs::path second = request("report.pdf");
  ASSERT_NE(first, second);
  engine_writes(first, "first");
  engine_writes(second, "second");

  EXPECT_EQ(on_download_finished(env, first, true), downloads / "report.pdf");
  // The shared private directory still holds the second download.
  EXPECT_TRUE(files.exists(second));
  EXPECT_EQ(on_download_finished(env, second, true), downloads / "report (2).pdf");

  expected[downloads / "report.pdf"] = "first";
  expected[downloads / "report (2).pdf"] = "second";
  EXPECT_EQ(files.entries, expected);
}

TEST_F(DownloadFlow, PathOfTheEnginesOwnChoiceIsRevealedButNeverTouched) {
  const std::array paths = {
      fs::path("/home/u/Downloads/report.pdf"),
      fs::path("/home/u/Downloads/.quillmap-downloads/report.pdf"),
      fs::path("/home/u/Downloads/.quillmap-downloads/token1/report.pdf"),
      fs::path("/home/u/Downloads/.quillmap-downloads/token1-0/report.pdf"),
      fs::path("/home/u/Downloads/.quillmap-downloads/token1-x/report.pdf"),
      fs::path("/home/u/Downloads/.quillmap-downloads/-3/report.pdf"),
      fs::path("/home/u/Downloads/.quillmap-downloads/token1-99999999999999999999/report.pdf"),
      fs::path("/home/u/Downloads/.other/token1-1/report.pdf"),
      fs::path(".quillmap-downloads/token1-1/report.pdf"),
  };
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    files.add_directory(path.parent_path());
    files.add_file(path, "engine's");
    const auto before = files.entries;
    revealed.clear();

    EXPECT_EQ(on_download_finished(env, path, false), std::nullopt);
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(on_download_finished(env, path, true), path);
    EXPECT_EQ(revealed, std::vector<fs::path>{path});
    EXPECT_EQ(files.entries, before);
  }
  EXPECT_TRUE(files.removed.empty());
}

TEST_F(DownloadFlow, UnmakeablePrivateDirectoryStillKeepsTheEngineOffTheFinalName) {
  files.fail_create_directories = true;
  const auto before = files.entries;
  const fs::path destination = request("report.pdf");
  EXPECT_TRUE(is_private_destination(destination));
  EXPECT_EQ(on_download_finished(env, destination, false), std::nullopt);
  EXPECT_EQ(files.entries, before);
}

TEST_F(DownloadFlow, FileThatCannotBeMovedIsKeptAndShownWhereItIs) {
  const fs::path destination = request("report.pdf");
  engine_writes(destination);
  files.fail_moves = fw::Error("permission denied", fw::ErrorDomain::posix, EACCES);

  EXPECT_EQ(on_download_finished(env, destination, true), destination);
  EXPECT_EQ(revealed, std::vector<fs::path>{destination});
  EXPECT_EQ(files.entries[destination], "downloaded");
}

// ---- Clearing what interrupted downloads left --------------------------------------------

using namespace std::chrono_literals;

// A fixed moment, so that ages are exact.
const std::chrono::system_clock::time_point clearing_time = std::chrono::system_clock::time_point() + 20'000h;

struct LeftEntry {
  fs::path path;  // under <Downloads>/.quillmap-downloads
  std::string_view content;  // directory_mark, link_mark, or a file's bytes
  std::chrono::hours age;
};

TEST(ClearStaleDownloads, RemovesOnlyOurOwnOldUnfinishedDownloads) {
  struct Case {
    std::string_view name;
    std::vector<LeftEntry> left;
    std::vector<fs::path> kept;  // what remains of `left`
    bool root_removed = false;
  };
  const std::string_view dir = FakeFiles::directory_mark;
  const std::string_view link = FakeFiles::link_mark;
  const std::vector<Case> cases = {
      {"an abandoned download, with the folder that held it",
       {{"AbC_9-x-1", dir, 25h}, {"AbC_9-x-1/report.pdf", "part", 25h}},
       {},
       true},
      {"one that ended before the engine wrote anything", {{"token7-12", dir, 48h}}, {}, true},
      {"one written to an hour ago",
       {{"token1-1", dir, 48h}, {"token1-1/report.pdf", "part", 1h}},
       {"token1-1", "token1-1/report.pdf"}},
      {"one whose directory was made an hour ago", {{"token1-1", dir, 1h}}, {"token1-1"}},
      {"a day is not more than a day", {{"token1-1", dir, 24h}}, {"token1-1"}},
      {"a time in the future", {{"token1-1", dir, -48h}}, {"token1-1"}},
      {"names private_destination does not make",
       {{"notes", dir, 48h},
        {"token1", dir, 48h},
        {"token1-0", dir, 48h},
        {"token1-01", dir, 48h},
        {"token1-", dir, 48h},
        {"-1", dir, 48h},
        {"tok en-1", dir, 48h},
        {"token1-1x", dir, 48h},
        {"token1-99999999999999999999", dir, 48h}},
       {"notes", "token1", "token1-0", "token1-01", "token1-", "-1", "tok en-1", "token1-1x",
        "token1-99999999999999999999"}},
      {"a file among the private directories", {{"token1-1", "not a directory", 48h}}, {"token1-1"}},
      {"a link named like a private directory", {{"token1-1", link, 48h}}, {"token1-1"}},
      {"a private directory holding a link",
       {{"token1-1", dir, 48h}, {"token1-1/report.pdf", link, 48h}},
       {"token1-1", "token1-1/report.pdf"}},
      {"a private directory holding a directory",
       {{"token1-1", dir, 48h}, {"token1-1/inner", dir, 48h}},
       {"token1-1", "token1-1/inner"}},
      {"a private directory holding two files",
       {{"token1-1", dir, 48h}, {"token1-1/a.pdf", "part", 48h}, {"token1-1/b.pdf", "part", 48h}},
       {"token1-1", "token1-1/a.pdf", "token1-1/b.pdf"}},
      {"old ones go while a recent one stays",
       {{"token1-1", dir, 30h},
        {"token1-1/old.pdf", "part", 30h},
        {"token2-3", dir, 30h},
        {"token2-3/current.pdf", "part", 0h}},
       {"token2-3", "token2-3/current.pdf"}},
  };
  const fs::path downloads = "/home/u/Downloads";
  const fs::path root = downloads / ".quillmap-downloads";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.add_directory(downloads);
    files.add_file(downloads / "report.pdf", "the user's");
    files.add_directory(root);
    for (const LeftEntry& entry : c.left) {
      files.entries[root / entry.path] = std::string(entry.content);
      files.modified[root / entry.path] = clearing_time - entry.age;
    }

    ASSERT_TRUE(clear_stale_downloads(downloads, files, clearing_time).has_value());

    std::set<fs::path> expected{downloads, downloads / "report.pdf"};
    if (!c.root_removed) expected.insert(root);
    for (const fs::path& kept : c.kept) expected.insert(root / kept);
    std::set<fs::path> remaining;
    for (const auto& [path, content] : files.entries) remaining.insert(path);
    EXPECT_EQ(remaining, expected);
    EXPECT_EQ(files.entries[downloads / "report.pdf"], "the user's");
  }
}

TEST(ClearStaleDownloads, NeverGoesThroughALinkOrOutsideItsFolder) {
  const fs::path downloads = "/home/u/Downloads";
  const fs::path root = downloads / ".quillmap-downloads";
  FakeFiles files;
  files.add_directory(downloads);
  files.add_link(root);  // to somewhere of the user's
  files.add_directory("/home/u/elsewhere");
  files.add_directory("/home/u/elsewhere/token1-1");
  const auto before = files.entries;

  EXPECT_FALSE(clear_stale_downloads(downloads, files, clearing_time).has_value());
  EXPECT_EQ(files.entries, before);

  FakeFiles empty;
  empty.add_directory(downloads);
  EXPECT_FALSE(clear_stale_downloads(downloads, empty, clearing_time).has_value()) << "no folder, nothing to clear";
  EXPECT_TRUE(empty.removed.empty());
}

TEST_F(DownloadFlow, ADownloadInterruptedByACrashIsClearedADayLater) {
  const auto before = files.entries;
  const fs::path destination = request("report.pdf");
  engine_writes(destination, "the first half");
  const auto start = std::chrono::system_clock::time_point() + 10'000h;
  files.modified[destination.parent_path()] = start;
  files.modified[destination] = start + 10min;
  // The program ends here, without the engine's last word.

  ASSERT_TRUE(clear_stale_downloads(downloads, files, start + 2h).has_value());
  EXPECT_EQ(files.entries[destination], "the first half") << "too recent to be taken for abandoned";

  ASSERT_TRUE(clear_stale_downloads(downloads, files, start + 25h).has_value());
  EXPECT_EQ(files.entries, before);
}

}  // namespace
}  // namespace qm
