#include "framework/posix/instance_election.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/backend/hand_over.hpp"
#include "framework/posix/errno_error.hpp"

namespace fw::posix {
namespace {

namespace fs = std::filesystem;

// A Unix socket address for a path of any length. sun_path holds 108 bytes, which a
// directory under a long home path can exceed; such a path is reached instead through
// this process's descriptor of its directory, as /proc/self/fd/<n>/<name>, which the
// kernel resolves like the path itself. /proc is there wherever the launcher runs: it
// finds its own module through /proc/self/exe.
class SocketAddress {
 public:
  static std::expected<SocketAddress, Error> of(const fs::path& path) {
    SocketAddress result;
    result.address_.sun_family = AF_UNIX;
    std::string text = path.native();
    if (text.size() >= sizeof result.address_.sun_path) {
      result.directory_ = UniqueFd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!result.directory_) {
        const int code = errno;
        return std::unexpected(errno_error("cannot open " + path.parent_path().native(), code));
      }
      text = "/proc/self/fd/" + std::to_string(result.directory_.get()) + "/" + path.filename().native();
      if (text.size() >= sizeof result.address_.sun_path) {
        return std::unexpected(
            Error("socket name too long: " + path.filename().native(), ErrorDomain::posix, ENAMETOOLONG));
      }
    }
    std::memcpy(result.address_.sun_path, text.c_str(), text.size() + 1);
    return result;
  }

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  SocketAddress() = default;

  sockaddr_un address_{};
  UniqueFd directory_;  // held while the address is in use
};

fs::path endpoint_path(const fs::path& directory, const InstanceNames& names) { return directory / names.window_class; }

// The base of the fallback: $XDG_STATE_HOME when absolute, else ~/.local/state, the
// home from $HOME or else from the password database.
std::expected<fs::path, Error> user_state_directory() {
  const char* state = ::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return fs::path(state);
  const char* home = ::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".local" / "state";
  passwd entry {};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir) / ".local" / "state";
  }
  return std::unexpected(Error("no home directory for the instance directory"));
}

// Makes each missing directory of `path` with mode 0700, as the user's XDG directories
// are made. Existing ones are left as they are.
std::expected<void, Error> make_private_directories(const fs::path& path) {
  fs::path partial;
  for (const fs::path& part : path) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    const int code = errno;
    // Some systems answer for a directory that is there with another error (a read-only
    // or unwritable parent).
    struct stat info {};
    if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return std::unexpected(errno_error("cannot create " + partial.native(), code));
  }
  return {};
}

// Not /tmp, where another user could take the name first (a directory of theirs, or a
// link to one) and so receive, or silently drop, every later launch's arguments: a
// directory under the user's own state directory, which no one else can create.
std::expected<fs::path, Error> private_fallback_directory(const InstanceNames& names) {
  // The identifier from the lock's name; a slash in it must not reach another directory.
  std::string identifier = names.mutex;
  if (identifier.ends_with("-sim")) identifier.resize(identifier.size() - 4);
  for (char& c : identifier) {
    if (c == '/') c = '_';
  }
  if (identifier.empty() || identifier == "." || identifier == "..") {
    return std::unexpected(Error("\"" + identifier + "\" cannot name a directory"));
  }
  const std::expected<fs::path, Error> state = user_state_directory();
  if (!state) return std::unexpected(state.error());
  if (auto made = make_private_directories(*state); !made) return std::unexpected(made.error());

  const fs::path directory = *state / identifier;
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    const int code = errno;
    return std::unexpected(errno_error("cannot create " + directory.native(), code));
  }
  // Used only when it is a real directory of this user that no one else may enter: a
  // link or a directory made otherwise may be shared with someone.
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) {
    const int code = errno;
    return std::unexpected(errno_error("cannot inspect " + directory.native(), code));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) {
    return std::unexpected(Error(directory.native() + " is not a private directory of this user"));
  }
  return directory;
}

// Binds and listens at `path`, replacing whatever a crashed instance left there (only
// the lock holder calls this, so nothing live can be at that path).
std::expected<UniqueFd, Error> listen_at(const fs::path& path) {
  const std::expected<SocketAddress, Error> address = SocketAddress::of(path);
  if (!address) return std::unexpected(address.error());
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(errno_error("socket", errno));
  ::unlink(path.c_str());
  if (::bind(socket.get(), address->get(), address->size()) != 0) {
    return std::unexpected(errno_error("cannot bind " + path.native(), errno));
  }
  // The directory is private already; the socket's own mode says the same.
  ::chmod(path.c_str(), 0600);
  if (::listen(socket.get(), SOMAXCONN) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    return std::unexpected(errno_error("cannot listen on " + path.native(), code));
  }
  return socket;
}

class SocketPeer final : public HandoffPeer {
 public:
  explicit SocketPeer(UniqueFd socket) : socket_(std::move(socket)) {}

  Delivery send(std::uint32_t form, std::string_view payload, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::expected<std::string, Error> frame = encode_frame(form, payload);
    if (!frame) return Delivery::failed;

    std::size_t sent = 0;
    while (sent < frame->size()) {
      if (!wait_for(POLLOUT, deadline)) return Delivery::failed;
      const ssize_t wrote = ::send(socket_.get(), frame->data() + sent, frame->size() - sent, MSG_NOSIGNAL);
      if (wrote > 0) {
        sent += static_cast<std::size_t>(wrote);
      } else if (wrote < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Delivery::refused;  // the instance closed this meeting
      }
    }
    // The one-byte acknowledgement, or the hang-up of an instance that did not take the
    // frame: it is ending, or it shed this meeting for others.
    while (wait_for(POLLIN, deadline)) {
      std::uint8_t ack = 0;
      const ssize_t got = ::recv(socket_.get(), &ack, 1, 0);
      if (got == 1) return Delivery::handled;
      if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return Delivery::refused;
    }
    return Delivery::failed;
  }

 private:
  bool wait_for(short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd watched{socket_.get(), events, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
      if (ready > 0) return true;  // an error or hang-up shows in the next call
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  UniqueFd socket_;
};

// An endpoint whose backlog stayed full for the whole send timeout: an instance that is
// there but does not answer, which is not asked again.
class UnansweredPeer final : public HandoffPeer {
 public:
  Delivery send(std::uint32_t, std::string_view, std::chrono::milliseconds) override { return Delivery::failed; }
};

}  // namespace

bool same_user(int connected_socket) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(connected_socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return size == sizeof credentials && credentials.uid == ::geteuid();
}

std::expected<fs::path, Error> instance_directory(const InstanceNames& names) {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
      return fs::path(runtime);
    }
  }
  return private_fallback_directory(names);
}

std::optional<ElectedInstance> elect_instance(const InstanceNames& names) {
  // Without a directory to meet in, this is the first instance.
  const std::expected<fs::path, Error> directory = instance_directory(names);
  if (!directory) return ElectedInstance{};
  return elect_instance(*directory, names);
}

std::optional<ElectedInstance> elect_instance(const fs::path& directory, const InstanceNames& names) {
  // Every failure other than a lock held elsewhere makes this the first instance.
  const fs::path lock_path = directory / names.mutex;
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return ElectedInstance{};
  int locked;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    return ElectedInstance{};
  }

  ElectedInstance elected{std::move(lock), UniqueFd(), endpoint_path(directory, names)};
  if (std::expected<UniqueFd, Error> listening = listen_at(elected.socket_path)) {
    elected.listening = std::move(*listening);
  } else {
    elected.socket_path.clear();
  }
  return elected;
}

std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names) {
  const std::expected<fs::path, Error> directory = instance_directory(names);
  if (!directory) return nullptr;
  return find_handoff_peer(*directory, names);
}

std::unique_ptr<HandoffPeer> find_handoff_peer(const fs::path& directory, const InstanceNames& names) {
  const std::expected<SocketAddress, Error> address = SocketAddress::of(endpoint_path(directory, names));
  if (!address) return nullptr;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return nullptr;
  // A full backlog is a live instance that is busy (a flood of connections, say): the
  // connection waits in the kernel for room, up to the send timeout, instead of
  // counting as a failed search. A listener that closes meanwhile wakes it with a
  // refusal; one that takes no connection all that time is not answering.
  const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(handoff_send_timeout);
  const timeval connect_timeout{static_cast<time_t>(wait.count() / 1'000'000),
                                static_cast<suseconds_t>(wait.count() % 1'000'000)};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &connect_timeout, sizeof connect_timeout) != 0) {
    return nullptr;
  }
  int connected;
  do {
    connected = ::connect(socket.get(), address->get(), address->size());
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return errno == EAGAIN ? std::make_unique<UnansweredPeer>() : nullptr;
  // The arguments may hold a link meant for this user only.
  if (!same_user(socket.get())) return nullptr;
  // The exchange keeps its own deadline.
  if (::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK) != 0) return nullptr;
  return std::make_unique<SocketPeer>(std::move(socket));
}

}  // namespace fw::posix
