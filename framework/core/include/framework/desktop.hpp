#pragma once

// What the application asks of the user's desktop: URLs and files handed to their
// default programs, a file shown in its folder, and the Downloads folder.

#include <expected>
#include <filesystem>
#include <string_view>

#include "framework/error.hpp"
#include "framework/backend/file_ops.hpp"

namespace fw {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Opens `url` with the default handler of its scheme, no particular program.
  virtual std::expected<void, Error> open_url(std::string_view url) = 0;
  virtual std::expected<void, Error> open_path(const std::filesystem::path& path) = 0;
  // Shows an existing item, named by its absolute path, selected in its folder.
  virtual std::expected<void, Error> reveal(const std::filesystem::path& path) = 0;
  virtual std::expected<std::filesystem::path, Error> downloads_dir() = 0;
  virtual FileOps& files() = 0;

  // reveal() for a path from anywhere: fails for an empty path or a missing item
  // rather than leaving the desktop to show a folder that does not hold it.
  std::expected<void, Error> reveal_item_in_dir(const std::filesystem::path& path);
};

}  // namespace fw
