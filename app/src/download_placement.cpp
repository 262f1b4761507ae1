#include "download_placement.hpp"

#include <charconv>
#include <type_traits>
#include <variant>
#include <vector>

#include <framework/backend/utf16.hpp>
#include <framework/windows_file_names.hpp>
#include <url/utf8.hpp>

#include "ignore_failure.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// A path's text as the rest of this file handles names: the bytes themselves where the
// system's paths are bytes, UTF-8 where they are UTF-16. Exactly one overload is used
// on each platform.
[[maybe_unused]] std::string to_text(const std::string& native) { return native; }
[[maybe_unused]] std::string to_text(const std::wstring& native) {
  const std::u16string units(native.begin(), native.end());
  return fw::utf16_to_utf8(units);
}

fs::path from_text(std::string_view text) {
  // A path built from std::string would be read in the ANSI code page on Windows, and
  // one built from ill-formed UTF-8 would throw there.
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    return fs::path(std::string(text));
  } else {
    const std::string valid = url::to_valid_utf8(text);
    return fs::path(std::u8string(valid.begin(), valid.end()));
  }
}

// The last component of `path` when it is an ordinary file name: not a root, a drive,
// "." or "..", and not ending in a separator.
std::optional<std::string> ordinary_file_name(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string text = to_text(name.native());
  // Where '\' is no separator it could still reach a name, and so could an embedded NUL
  // (which the system call would cut off); neither makes a name that can be created as
  // asked on every platform.
  if (text.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return std::nullopt;
  return text;
}

// The text after the last '/' of a hierarchical path, still percent-encoded.
std::optional<std::string_view> last_path_segment(const url::Url& url) {
  const auto* segments = std::get_if<std::vector<std::string>>(&url.path);
  if (segments == nullptr || segments->empty()) return std::nullopt;
  return segments->back();
}

std::string name_with_number(std::string_view name, unsigned n) {
  return n == 1 ? std::string(name) : numbered_name(name, n);
}

// 1 for the plain name, otherwise the first free number from 2.
unsigned first_free_number(const fs::path& folder, std::string_view name, fw::FileOps& files) {
  for (unsigned n = 1; n != 0; ++n) {
    if (!files.exists(folder / from_text(name_with_number(name, n)))) return n;
  }
  // Only a file system claiming four billion names could get here. The final move never
  // replaces anything, so even then nothing is lost.
  return 1;
}

// What a private path holds: <folder>/.quillmap-downloads/<token>-<start>/<name>.
struct PrivatePlacement {
  fs::path folder;
  std::string name;
  unsigned start = 1;
};

std::optional<PrivatePlacement> parse_private_destination(const fs::path& path) {
  auto name = ordinary_file_name(path);
  const fs::path directory = path.parent_path();
  const fs::path root = directory.parent_path();
  if (!name || root.filename() != from_text(private_downloads_directory)) return std::nullopt;

  const std::string directory_name = to_text(directory.filename().native());
  const std::size_t dash = directory_name.rfind('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  const std::string_view digits = std::string_view(directory_name).substr(dash + 1);
  unsigned start = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
  if (error != std::errc() || end != digits.data() + digits.size() || start == 0) return std::nullopt;

  fs::path folder = root.parent_path();
  if (folder.empty()) return std::nullopt;
  return PrivatePlacement{std::move(folder), *std::move(name), start};
}

// The per-download directory, then the shared one, which stays while another download
// still has its directory in it.
void remove_private_directories(const fs::path& private_path, fw::FileOps& files) {
  files.remove(private_path.parent_path());
  files.remove(private_path.parent_path().parent_path());
}

bool is_token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// <token>-<n> exactly as `private_destination` writes it. The token may hold '-' itself,
// so the number is what follows the last one.
bool is_private_directory_name(std::string_view name) {
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  const std::string_view token = name.substr(0, dash);
  const std::string_view digits = name.substr(dash + 1);
  for (const char c : token) {
    if (!is_token_character(c)) return false;
  }
  if (digits.empty() || digits.front() == '0') return false;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size();
}

using Clock = std::chrono::system_clock;

bool unchanged_for_a_while(Clock::time_point modified, Clock::time_point now) {
  return modified < now - stale_download_age;
}

// Removes one private directory of an abandoned download and the file in it, or fails
// and removes nothing when it holds anything a download would not have left.
std::expected<void, fw::Error> remove_abandoned_download(const fs::path& directory, fw::FileOps& files,
                                                         Clock::time_point now) {
  auto contents = files.list_directory(directory);
  if (!contents) return std::unexpected(std::move(contents.error()));
  if (contents->size() > 1) {
    return std::unexpected(fw::Error(to_text(directory.native()) + " holds more than one file"));
  }
  for (const fw::DirectoryEntry& entry : *contents) {
    if (entry.kind != fw::DirectoryEntry::Kind::file) {
      return std::unexpected(fw::Error(to_text(directory.native()) + " holds something other than a file"));
    }
    if (!unchanged_for_a_while(entry.modified, now)) {
      return std::unexpected(fw::Error(to_text(directory.native()) + " holds a file that changed recently"));
    }
  }
  for (const fw::DirectoryEntry& entry : *contents) files.remove(directory / entry.name);
  files.remove(directory);
  return {};
}

// Showing the file is a courtesy: the download has succeeded whether or not a file
// manager opens.
void reveal_ignoring_failure(DownloadEnv& env, const fs::path& path) {
  if (env.reveal) ignore_failure(env.reveal(path));
}

}  // namespace

std::string choose_file_name(const fs::path& proposed, const url::Url& url) {
  if (auto name = ordinary_file_name(proposed)) return shortened_file_name(*name);
  if (const auto segment = last_path_segment(url)) {
    if (std::string name = shortened_file_name(*segment); fw::is_plain_windows_name(name)) return name;
  }
  return std::string(fallback_download_name);
}

std::string shortened_file_name(std::string_view name) {
  if (name.size() <= max_download_name_size) return std::string(name);
  const std::size_t dot = name.rfind('.');
  std::string_view extension = dot != std::string_view::npos && dot > 0 ? name.substr(dot) : std::string_view();
  // An extension that long is no type a program would know the file by.
  if (extension.size() > max_download_name_size / 2) extension = {};
  std::size_t cut = max_download_name_size - extension.size();
  // Not inside a UTF-8 sequence: back to its first byte.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  std::string_view stem = name.substr(0, cut);
  // Windows drops a name's trailing spaces and dots, and the stem's end is now the name's.
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  if (stem.empty()) return std::string(fallback_download_name) + std::string(extension);
  return std::string(stem) + std::string(extension);
}

std::string numbered_name(std::string_view name, unsigned n) {
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  std::string result = url::to_valid_utf8(has_extension ? name.substr(0, dot) : name);
  result += " (";
  result += std::to_string(n);
  result += ')';
  if (has_extension) {
    result += '.';
    result += url::to_valid_utf8(name.substr(dot + 1));
  }
  return result;
}

fs::path choose_destination(const fs::path& folder, std::string_view name, fw::FileOps& files) {
  return folder / from_text(name_with_number(name, first_free_number(folder, name, files)));
}

fs::path private_destination(const fs::path& folder, std::string_view name, fw::FileOps& files) {
  const unsigned start = first_free_number(folder, name, files);
  const fs::path directory = folder / from_text(private_downloads_directory) /
                             from_text(files.unique_token() + "-" + std::to_string(start));
  // If the directory cannot be made, the private path is still the one to give: the
  // engine then fails to write and the download fails. Handing it the final name instead
  // would let a file that appears there before the engine starts be deleted or replaced.
  ignore_failure(files.create_directories(directory));
  return directory / from_text(name);
}

bool is_private_destination(const fs::path& path) { return parse_private_destination(path).has_value(); }

std::expected<fs::path, fw::Error> finish_download(const fs::path& private_path, fw::FileOps& files) {
  const auto placement = parse_private_destination(private_path);
  if (!placement) return std::unexpected(fw::Error("not an unfinished download: " + to_text(private_path.native())));

  for (unsigned n = placement->start; n != 0; ++n) {
    fs::path target = placement->folder / from_text(name_with_number(placement->name, n));
    auto moved = files.move_no_replace(private_path, target);
    if (moved) {
      remove_private_directories(private_path, files);
      return target;
    }
    if (!moved.error().target_exists) return std::unexpected(std::move(moved.error().error));
  }
  return std::unexpected(fw::Error("no free name left for " + placement->name));
}

void discard_download(const fs::path& private_path, fw::FileOps& files) {
  if (!is_private_destination(private_path)) return;
  files.remove(private_path);
  // The folder is this download's alone: whatever else is in it goes, the engine's own working
  // copy too ("name.zip.wkdownload"), which an engine ended with its window never removed.
  if (auto contents = files.list_directory(private_path.parent_path())) {
    for (const fw::DirectoryEntry& entry : *contents) {
      if (entry.kind == fw::DirectoryEntry::Kind::file) files.remove(private_path.parent_path() / entry.name);
    }
  }
  remove_private_directories(private_path, files);
}

std::expected<void, fw::Error> clear_stale_downloads(const fs::path& folder, fw::FileOps& files, Clock::time_point now) {
  const fs::path root = folder / from_text(private_downloads_directory);
  auto directories = files.list_directory(root);
  if (!directories) return std::unexpected(std::move(directories.error()));
  for (const fw::DirectoryEntry& entry : *directories) {
    if (entry.kind != fw::DirectoryEntry::Kind::directory || !is_private_directory_name(to_text(entry.name.native())) ||
        !unchanged_for_a_while(entry.modified, now)) {
      continue;
    }
    // One download that cannot be cleared, or that is not what it seemed, is no reason
    // to keep the others.
    ignore_failure(remove_abandoned_download(root / entry.name, files, now));
  }
  // Removing a directory that still holds something fails, which leaves it as it is.
  files.remove(root);
  return {};
}

fs::path on_download_requested(DownloadEnv& env, const url::Url& url, const fs::path& proposed) {
  const std::string name = choose_file_name(proposed, url);
  // Without a Downloads folder the file goes to the folder the engine proposed, but
  // still by way of a private name: the engine's own choice may be a file the user has.
  fs::path folder = proposed.parent_path();
  if (env.downloads_dir) {
    if (auto downloads = env.downloads_dir()) folder = *std::move(downloads);
  }
  if (folder.empty()) return proposed;
  return private_destination(folder, name, env.files);
}

std::optional<fs::path> on_download_finished(DownloadEnv& env, const fs::path& destination, bool success) {
  if (!is_private_destination(destination)) {
    // The engine put the file somewhere of its own choosing: not ours to move or remove.
    if (!success || destination.empty()) return std::nullopt;
    reveal_ignoring_failure(env, destination);
    return destination;
  }
  if (!success) {
    discard_download(destination, env.files);
    return std::nullopt;
  }
  auto finished = finish_download(destination, env.files);
  // A file that could not be moved stays where it was written, and is shown there rather
  // than lost.
  fs::path shown = finished ? *std::move(finished) : destination;
  reveal_ignoring_failure(env, shown);
  return shown;
}

}  // namespace qm
