#include "win32_file_ops.hpp"

#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <bcrypt.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "framework/backend/base64url.hpp"
#include "system_error.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace fw::win32 {
namespace {

std::string shown(const std::filesystem::path& path) { return narrow(path.native()); }

bool is_existing_directory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DirectoryEntry::Kind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return DirectoryEntry::Kind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return DirectoryEntry::Kind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return DirectoryEntry::Kind::other;
  return DirectoryEntry::Kind::file;
}

// FILETIME counts 100 ns intervals from 1601-01-01; the system clock, seconds from 1970.
std::chrono::system_clock::time_point time_of(const FILETIME& time) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  constexpr Ticks from_1601_to_1970{116'444'736'000'000'000};
  const Ticks since_1601{static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime)};
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1601 - from_1601_to_1970));
}

}  // namespace

bool Win32FileOps::exists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::expected<void, Error> Win32FileOps::create_directories(const std::filesystem::path& path) {
  if (path.empty()) return std::unexpected(Error("cannot create a directory with an empty path"));
  if (is_existing_directory(path)) return {};
  const std::filesystem::path parent = path.parent_path();
  // A root ("C:\", "\\server\share\") has itself as parent: the recursion ends there.
  if (!parent.empty() && parent != path) {
    if (auto made = create_directories(parent); !made) return made;
  }
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  // Someone else may have made it meanwhile; a file of that name is still a failure.
  if (error == ERROR_ALREADY_EXISTS && is_existing_directory(path)) return {};
  return std::unexpected(system_error("cannot create the directory " + shown(path), error));
}

std::expected<void, MoveError> Win32FileOps::move_no_replace(const std::filesystem::path& from,
                                                             const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  const DWORD error = GetLastError();
  return std::unexpected(MoveError{system_error("cannot move " + shown(from) + " to " + shown(to), error),
                                   error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS});
}

void Win32FileOps::remove(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return;
  RemoveDirectoryW(path.c_str());
}

std::expected<std::vector<DirectoryEntry>, Error> Win32FileOps::list_directory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return std::unexpected(system_error("cannot list " + shown(path), GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(system_error("cannot list " + shown(path), ERROR_DIRECTORY));
  }
  WIN32_FIND_DATAW found{};
  const HANDLE first =
      FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  std::vector<DirectoryEntry> entries;
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return entries;
    return std::unexpected(system_error("cannot list " + shown(path), error));
  }
  const UniqueFindHandle search(first);
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({std::filesystem::path(name), kind_of(found.dwFileAttributes), time_of(found.ftLastWriteTime)});
  } while (FindNextFileW(search.get(), &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) return std::unexpected(system_error("cannot list " + shown(path), error));
  return entries;
}

std::string Win32FileOps::unique_token() {
  std::array<std::uint8_t, 16> bytes{};
  const NTSTATUS status =
      BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) {
    // Uniqueness is what matters to the caller, who retries on a taken name; the time
    // and the process keep the token unique when the generator is unavailable.
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::uint64_t mixed[2] = {static_cast<std::uint64_t>(counter.QuadPart),
                                    (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64()};
    std::memcpy(bytes.data(), mixed, bytes.size());
  }
  return base64url(bytes);
}

}  // namespace fw::win32
