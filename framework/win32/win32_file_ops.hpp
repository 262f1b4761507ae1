#pragma once

// The file operations of download placement, with Win32 calls.

#include "framework/backend/file_ops.hpp"

namespace fw::win32 {

class Win32FileOps final : public FileOps {
 public:
  // GetFileAttributesW, which looks at a link itself, not at its target.
  bool exists(const std::filesystem::path& path) override;
  std::expected<void, Error> create_directories(const std::filesystem::path& path) override;
  // MoveFileExW without MOVEFILE_REPLACE_EXISTING or MOVEFILE_COPY_ALLOWED: a rename
  // within the volume that fails when the name is taken.
  std::expected<void, MoveError> move_no_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) override;
  void remove(const std::filesystem::path& path) override;
  // 128 bits from the system's preferred random generator, as 22 base64url characters.
  std::string unique_token() override;
  // FindFirstFileExW over the directory, refused when `path` is a reparse point; every
  // entry that is one (a symbolic link, a junction) is reported as a link.
  std::expected<std::vector<DirectoryEntry>, Error> list_directory(const std::filesystem::path& path) override;
};

}  // namespace fw::win32
