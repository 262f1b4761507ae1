#pragma once

// The file operations of download placement, with Linux system calls.

#include "framework/backend/file_ops.hpp"

namespace fw::posix {

class PosixFileOps final : public FileOps {
 public:
  // The kernel's rename that never replaces: returns 0, or the errno value it failed with.
  using RenameNoReplace = int (*)(const char* from, const char* to);

  PosixFileOps();
  // Tests pass a stand-in for the kernel call, to reach what happens when a file system
  // does not support it.
  explicit PosixFileOps(RenameNoReplace rename_no_replace);

  bool exists(const std::filesystem::path& path) override;
  // Directories it creates get mode 0700 (less the umask): the one caller makes the
  // private directories of unfinished downloads with it, which no one else should list.
  // A missing Downloads folder made on the way gets the same mode.
  std::expected<void, Error> create_directories(const std::filesystem::path& path) override;
  // renameat2 with RENAME_NOREPLACE; where the file system does not have it (EINVAL,
  // or ENOSYS on an old kernel), link then unlink, which fails as well when the name is
  // taken. That fallback moves files only, not directories.
  std::expected<void, MoveError> move_no_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) override;
  void remove(const std::filesystem::path& path) override;
  // 128 bits from getrandom, as 22 base64url characters.
  std::string unique_token() override;
  // open with O_NOFOLLOW and O_DIRECTORY, then each entry by fstatat without following.
  // An entry that goes away while being listed is left out.
  std::expected<std::vector<DirectoryEntry>, Error> list_directory(const std::filesystem::path& path) override;

 private:
  RenameNoReplace rename_no_replace_;
};

}  // namespace fw::posix
