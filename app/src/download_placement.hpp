#pragma once

// Where a download from the main window is saved, and under which name.
//
// A file of the user's is never overwritten. The engine writes the download under a
// private name, in a directory of its own inside the destination folder:
//
//   <folder>/.quillmap-downloads/<token>-<n>/<name>
//
// and only when it has finished is the file moved to <name> in <folder> (n = 1) or to
// its numbered form "<stem> (<n>)<ext>", by a rename that never replaces anything. If
// that name was taken meanwhile, the next number is tried. A failed download leaves
// nothing behind. The engines give no such guarantee themselves: on failure they delete
// the destination they were given, and with overwriting allowed they replace it.
//
// Everything the finishing step needs (folder, name, number to start from) is in the
// private path, so nothing is kept between the two engine events.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <framework/error.hpp>
#include <framework/backend/file_ops.hpp>
#include <url/url.hpp>

namespace qm {

// The name used when neither the engine nor the URL offers a usable one.
inline constexpr std::string_view fallback_download_name = "quillmap-download";

// The name, in the destination folder, of the directory that holds unfinished downloads.
inline constexpr std::string_view private_downloads_directory = ".quillmap-downloads";

// The file name for a download: the last component of the engine's proposed path when
// that is an ordinary name; else the last segment of the URL's path as the URL holds it
// (percent-encoded) when it is a plain file name that Windows accepts; else
// `fallback_download_name`; shortened to `max_download_name_size` either way. The result is UTF-8 on Windows, the name's own bytes
// elsewhere; it is never empty, ".", "..", and never holds '/', '\' or NUL.
std::string choose_file_name(const std::filesystem::path& proposed, const url::Url& url);

// The longest name a download is given, in bytes of its text (UTF-8 on Windows): room
// under the 255 bytes a Linux file system and the 255 UTF-16 units Windows allow for a
// name, and for a number added to it.
inline constexpr std::size_t max_download_name_size = 240;

// `name` cut to at most `max_download_name_size` bytes, its extension kept: the stem is
// shortened at a character's boundary, without a space or '.' left at its end. An
// extension that would leave no stem is cut with the rest.
std::string shortened_file_name(std::string_view name);

// "report.pdf", 3 → "report (3).pdf". The extension is the text after the last '.',
// but a name with no '.' after its first character has none (".profile" → ".profile (2)");
// a trailing '.' is kept ("name." → "name (2)."). The result is valid UTF-8.
std::string numbered_name(std::string_view name, unsigned n);

// The first free path among <folder>/<name>, then its numbered forms from 2 upwards,
// with no upper bound.
std::filesystem::path choose_destination(const std::filesystem::path& folder, std::string_view name,
                                         fw::FileOps& files);

// The private path for a download to be named `name` in `folder` (see above). Falls back
// to the free final path itself if the private directory cannot be created.
std::filesystem::path private_destination(const std::filesystem::path& folder, std::string_view name,
                                          fw::FileOps& files);

// Whether `path` has the form that `private_destination` gives.
bool is_private_destination(const std::filesystem::path& path);

// Moves a finished download from its private path to the first free final name, from the
// number it was given upwards, and removes the private directory. On an error other than
// a taken name the file stays where it is.
std::expected<std::filesystem::path, fw::Error> finish_download(const std::filesystem::path& private_path,
                                                                 fw::FileOps& files);

// Removes what a failed or cancelled download left at its private path.
void discard_download(const std::filesystem::path& private_path, fw::FileOps& files);

// How long an unfinished download's private directory and file must have gone unchanged
// before `clear_stale_downloads` takes them for abandoned. A download in progress writes
// to its file as data arrives, so its time of change stays close behind; a day without
// a single byte is far beyond what a live transfer goes through, here or in another
// running copy of the program that shares the folder (another session of the user). A
// day also keeps clear of clocks that disagree by hours: a folder on a file server, a
// file system that stores local time. Waiting longer than needed costs only the disk
// space of an abandoned part for a day.
inline constexpr std::chrono::hours stale_download_age{24};

// Removes what downloads interrupted by the end of an earlier run (a crash, a kill, a
// power cut) left in <folder>/.quillmap-downloads: each directory there of exactly the
// form `private_destination` makes (<token>-<n>, the token's characters those of
// FileOps::unique_token and n a number from 1 without leading zeros) that holds nothing
// but at most one regular file, when the directory and the file have both gone
// unchanged for more than `stale_download_age` before `now`; then that folder itself if
// it is left empty. Anything else in it stays as it is, and no symbolic link is followed or
// removed. Fails only when the folder cannot be listed (it usually does not exist);
// what cannot be listed or removed further in is left.
std::expected<void, fw::Error> clear_stale_downloads(const std::filesystem::path& folder, fw::FileOps& files,
                                                      std::chrono::system_clock::time_point now);

// What the download hook reaches in the application, injected so the rule can be tested.
struct DownloadEnv {
  fw::FileOps& files;
  std::function<std::expected<std::filesystem::path, fw::Error>()> downloads_dir;
  std::function<std::expected<void, fw::Error>(const std::filesystem::path&)> reveal;
};

// A download was requested: returns the destination to give the engine.
std::filesystem::path on_download_requested(DownloadEnv& env, const url::Url& url,
                                            const std::filesystem::path& proposed);

// A download stopped. `destination` is what `on_download_requested` gave the engine (or
// wherever the engine put the file). On success returns where the file now is, after
// asking for it to be shown in its folder.
std::optional<std::filesystem::path> on_download_finished(DownloadEnv& env, const std::filesystem::path& destination,
                                                          bool success);

}  // namespace qm
