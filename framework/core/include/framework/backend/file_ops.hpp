#pragma once

// The few file-system operations that placement decisions need, behind an interface so
// that the decisions are portable and can be tested against a fake file system. Each
// backend implements it with its platform's calls.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/error.hpp"

namespace fw {

struct MoveError {
  Error error;
  // The destination was already taken (EEXIST, ERROR_ALREADY_EXISTS, ...): the caller
  // may try another name. Any other failure will not go away by choosing another name.
  bool target_exists = false;
};

// One entry of a directory, as the entry itself is: a symbolic link (or any other
// redirection the file system has, such as a Windows junction) is reported as a link,
// never as what it leads to.
struct DirectoryEntry {
  enum class Kind { file, directory, link, other };

  std::filesystem::path name;  // the entry's own name, without the directory
  Kind kind = Kind::other;
  std::chrono::system_clock::time_point modified;
};

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Whether an entry of any kind is there, a dangling symbolic link included. A failure
  // to ask counts as "no entry".
  virtual bool exists(const std::filesystem::path& path) = 0;

  // Creates the directory and any missing parents; an existing directory is success.
  virtual std::expected<void, Error> create_directories(const std::filesystem::path& path) = 0;

  // Renames `from` to `to` atomically, and never replaces an entry at `to`: when one is
  // there, fails with `target_exists` set (renameat2 with RENAME_NOREPLACE, link and
  // unlink, or MoveFileExW without MOVEFILE_REPLACE_EXISTING).
  virtual std::expected<void, MoveError> move_no_replace(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) = 0;

  // Removes a file or an empty directory; failures are ignored, as for a clean-up step
  // nothing better can be done.
  virtual void remove(const std::filesystem::path& path) = 0;

  // A fresh, unguessable token of characters from [A-Za-z0-9_-], usable in a file name.
  virtual std::string unique_token() = 0;

  // The entries of the directory `path`, "." and ".." left out, in no particular order.
  // Fails when `path` is not a directory, a symbolic link to one included: what is
  // listed is what `path` itself is, so a caller that goes on to remove entries never
  // reaches outside it.
  virtual std::expected<std::vector<DirectoryEntry>, Error> list_directory(const std::filesystem::path& path) = 0;
};

}  // namespace fw
