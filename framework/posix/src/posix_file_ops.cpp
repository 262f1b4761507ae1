#include "framework/posix/posix_file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>

#include "framework/backend/base64url.hpp"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace fw::posix {
namespace {

namespace fs = std::filesystem;

Error os_error(std::string what, const fs::path& path, int code) {
  return Error(what + " `" + path.native() + "`: " + std::generic_category().message(code), ErrorDomain::posix, code);
}

int kernel_rename_no_replace(const char* from, const char* to) {
  // glibc has a wrapper from 2.28 on; the system call itself is older (Linux 3.15).
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  const int result = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  const int result = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#endif
  return result == 0 ? 0 : errno;
}

MoveError move_error(const fs::path& from, const fs::path& to, int code) {
  return MoveError{
      Error("cannot move `" + from.native() + "` to `" + to.native() + "`: " + std::generic_category().message(code),
            ErrorDomain::posix, code),
      code == EEXIST};
}

std::expected<void, MoveError> link_then_unlink(const fs::path& from, const fs::path& to) {
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, as rename would move it.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    return std::unexpected(move_error(from, to, errno));
  }
  // Should the old name fail to go, the file is still where it was asked to be; the
  // old name is a second link to the same file, which the caller's clean-up of the
  // directory that held it will leave behind, not lose.
  ::unlink(from.c_str());
  return {};
}

// getrandom may be missing (before Linux 3.17) or filtered out; /dev/urandom is the
// same source.
bool fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled == bytes.size()) return true;

  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return filled == bytes.size();
}

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using UniqueDirectory = std::unique_ptr<DIR, DirectoryClose>;

DirectoryEntry::Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return DirectoryEntry::Kind::file;
  if (S_ISDIR(mode)) return DirectoryEntry::Kind::directory;
  if (S_ISLNK(mode)) return DirectoryEntry::Kind::link;
  return DirectoryEntry::Kind::other;
}

std::chrono::system_clock::time_point time_of(const timespec& time) {
  const auto since_epoch = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace

PosixFileOps::PosixFileOps() : PosixFileOps(&kernel_rename_no_replace) {}

PosixFileOps::PosixFileOps(RenameNoReplace rename_no_replace) : rename_no_replace_(rename_no_replace) {}

bool PosixFileOps::exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::expected<void, Error> PosixFileOps::create_directories(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  int code = errno;
  if (code == ENOENT) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path) return std::unexpected(os_error("cannot create directory", path, code));
    if (auto made = create_directories(parent); !made) return made;
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    code = errno;
  }
  if (code == EEXIST) {
    // Something is there, perhaps made by another process meanwhile: fine if it is (or
    // links to) a directory.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return std::unexpected(os_error("cannot create directory", path, ENOTDIR));
  }
  return std::unexpected(os_error("cannot create directory", path, code));
}

std::expected<void, MoveError> PosixFileOps::move_no_replace(const fs::path& from, const fs::path& to) {
  const int code = rename_no_replace_(from.c_str(), to.c_str());
  if (code == 0) return {};
  if (code == EINVAL || code == ENOSYS) return link_then_unlink(from, to);
  return std::unexpected(move_error(from, to, code));
}

void PosixFileOps::remove(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return;
  // Linux answers EISDIR for a directory, POSIX allows EPERM.
  if (errno == EISDIR || errno == EPERM) ::rmdir(path.c_str());
}

std::expected<std::vector<DirectoryEntry>, Error> PosixFileOps::list_directory(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    // A symbolic link at `path` answers ELOOP, which says less than what it means here.
    return std::unexpected(os_error("cannot list", path, code == ELOOP ? ENOTDIR : code));
  }
  const UniqueDirectory directory(::fdopendir(fd));
  if (!directory) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(os_error("cannot list", path, code));
  }
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(os_error("cannot list", path, errno));
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(directory.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({fs::path(name), kind_of(info.st_mode), time_of(info.st_mtim)});
  }
}

std::string PosixFileOps::unique_token() {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes)) {
    // No randomness at all is a broken system; the token then is only unique, which
    // still keeps downloads apart, and the final move never replaces a file anyway.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t parts[] = {now ^ (static_cast<std::uint64_t>(::getpid()) << 32), ++counter};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(parts[i / 8] >> (8 * (i % 8)));
  }
  return base64url(bytes);
}

}  // namespace fw::posix
