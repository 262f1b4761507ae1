#include "single_instance_linux.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A source attached to the default main context, destroyed with its owner.
class AttachedSource {
 public:
  AttachedSource() = default;
  AttachedSource(const AttachedSource&) = delete;
  AttachedSource& operator=(const AttachedSource&) = delete;
  ~AttachedSource() { reset(); }

  void attach(GSource* source, GSourceFunc callback, gpointer data) { attach_any(source, callback, data); }
  // The callback of g_unix_fd_source_new has a signature of its own, which GLib calls
  // through the generic one.
  void attach(GSource* source, GUnixFDSourceFunc callback, gpointer data) {
    attach_any(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(callback)), data);
  }
  // Safe from the source's own callback: GLib keeps a dispatching source alive.
  void reset() {
    if (source_ == nullptr) return;
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
  }
  bool attached() const { return source_ != nullptr; }

 private:
  void attach_any(GSource* source, GSourceFunc callback, gpointer data) {
    reset();
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, nullptr);
    source_ = source;
  }

  GSource* source_ = nullptr;
};

bool same_user(int connected_socket) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(connected_socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return size == sizeof credentials && credentials.uid == ::geteuid();
}

// Empty when the path does not fit a socket address.
std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

fs::path endpoint_path(const fs::path& directory, const InstanceNames& names) { return directory / names.window_class; }

std::expected<fs::path, Error> private_fallback_directory(const InstanceNames& names) {
  // The identifier from the lock's name; a slash in it must not reach another directory.
  std::string identifier = names.mutex;
  if (identifier.ends_with("-sim")) identifier.resize(identifier.size() - 4);
  for (char& c : identifier) {
    if (c == '/') c = '_';
  }
  const uid_t uid = ::geteuid();
  fs::path directory = fs::path("/tmp") / (identifier + "-" + std::to_string(uid));
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(Error("cannot create " + directory.native() + ": " + std::strerror(errno), errno));
  }
  // Anyone may create this name in /tmp first: use it only when it is ours and private.
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) {
    return std::unexpected(Error("cannot inspect " + directory.native() + ": " + std::strerror(errno), errno));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 07777) != 0700) {
    return std::unexpected(Error(directory.native() + " is not a private directory of this user"));
  }
  return directory;
}

// ---- The first instance's side --------------------------------------------------

class HandoffServer;

struct Connection {
  HandoffServer* server = nullptr;
  UniqueFd socket;
  FrameReader reader;
  AttachedSource readable;
  AttachedSource deadline;

  explicit Connection(std::size_t max_payload_size) : reader(max_payload_size) {}
};

class HandoffServer {
 public:
  HandoffServer(UniqueFd listening, HandoffReceiver receiver, HandoffLimits limits)
      : listening_(std::move(listening)), receiver_(std::move(receiver)), limits_(limits) {
    resume_accepting();
  }
  HandoffServer(const HandoffServer&) = delete;
  HandoffServer& operator=(const HandoffServer&) = delete;

 private:
  void resume_accepting() {
    if (accepting_.attached()) return;
    accepting_.attach(g_unix_fd_source_new(listening_.get(), G_IO_IN), &HandoffServer::on_acceptable, this);
  }

  static gboolean on_acceptable(int, GIOCondition, gpointer data) {
    auto* self = static_cast<HandoffServer*>(data);
    while (self->connections_.size() < self->limits_.max_connections) {
      UniqueFd socket(::accept4(self->listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!socket) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // EAGAIN, or out of descriptors: either way the rest waits in the backlog.
        return G_SOURCE_CONTINUE;
      }
      // Another user's connection is closed unread.
      if (!same_user(socket.get())) continue;
      self->open_connection(std::move(socket));
    }
    // Full: stop watching the backlog until a connection ends, so that the loop does
    // not spin on a socket that stays readable.
    self->accepting_.reset();
    return G_SOURCE_REMOVE;
  }

  void open_connection(UniqueFd socket) {
    auto connection = std::make_unique<Connection>(limits_.max_payload_size);
    Connection* raw = connection.get();
    raw->server = this;
    raw->socket = std::move(socket);
    raw->readable.attach(
        g_unix_fd_source_new(raw->socket.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)),
        &HandoffServer::on_readable, raw);
    const auto deadline_ms = static_cast<guint>(limits_.read_deadline.count());
    raw->deadline.attach(g_timeout_source_new(deadline_ms), &HandoffServer::on_deadline, raw);
    connections_.emplace(raw, std::move(connection));
  }

  // Takes the connection out of the server; its sources go with it.
  std::unique_ptr<Connection> close_connection(Connection* connection) {
    auto found = connections_.find(connection);
    assert(found != connections_.end());
    std::unique_ptr<Connection> owned = std::move(found->second);
    connections_.erase(found);
    owned->readable.reset();
    owned->deadline.reset();
    resume_accepting();
    return owned;
  }

  static gboolean on_deadline(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->server->close_connection(connection);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(int, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    HandoffServer* self = connection->server;
    std::array<std::uint8_t, 16 * 1024> buffer;
    // Read what is there now, never wait for more: a slow peer costs the loop nothing.
    while (connection->reader.status() == FrameReader::Status::need_more) {
      const ssize_t got = ::recv(connection->socket.get(), buffer.data(), buffer.size(), 0);
      if (got > 0) {
        connection->reader.feed(std::span(buffer.data(), static_cast<std::size_t>(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      // A hang-up before the frame was complete, or a socket error: drop it.
      self->close_connection(connection);
      return G_SOURCE_REMOVE;
    }

    std::unique_ptr<Connection> finished = self->close_connection(connection);
    if (finished->reader.status() != FrameReader::Status::complete) return G_SOURCE_REMOVE;

    // The receiver may run a nested loop or end the server; nothing of the server is
    // used once it has been called.
    HandoffReceiver receiver = self->receiver_;
    const Frame& frame = finished->reader.frame();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.payload.data());
    receiver(frame.form, std::span(bytes, frame.payload.size()));

    // The acknowledgement tells the sender its message was handled; a sender that
    // already gave up does not matter.
    const std::uint8_t ack = 1;
    (void)::send(finished->socket.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return G_SOURCE_REMOVE;
  }

  UniqueFd listening_;
  HandoffReceiver receiver_;
  HandoffLimits limits_;
  AttachedSource accepting_;
  std::map<Connection*, std::unique_ptr<Connection>> connections_;
};

class LinuxInstanceGuard final : public InstanceGuard {
 public:
  explicit LinuxInstanceGuard(UniqueFd lock) : lock_(std::move(lock)) {}
  ~LinuxInstanceGuard() override {
    // The socket goes before the lock: once the lock is free, the socket at this path
    // may already be the next first instance's.
    server_.reset();
    if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  }

  void serve(std::unique_ptr<HandoffServer> server, fs::path socket_path) {
    server_ = std::move(server);
    socket_path_ = std::move(socket_path);
  }

 private:
  UniqueFd lock_;  // declared first, so it is released last
  std::unique_ptr<HandoffServer> server_;
  fs::path socket_path_;
};

// Binds and listens at `path`, replacing whatever a crashed instance left there (only
// the lock holder calls this, so nothing live can be at that path).
std::expected<UniqueFd, Error> listen_at(const fs::path& path) {
  const std::optional<sockaddr_un> address = socket_address(path);
  if (!address) return std::unexpected(Error("socket path too long: " + path.native()));
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(Error(std::string("socket: ") + std::strerror(errno), errno));
  ::unlink(path.c_str());
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(Error("cannot bind " + path.native() + ": " + std::strerror(errno), errno));
  }
  // The directory is private already; the socket's own mode says the same.
  ::chmod(path.c_str(), 0600);
  if (::listen(socket.get(), SOMAXCONN) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    return std::unexpected(Error("cannot listen on " + path.native() + ": " + std::strerror(code), code));
  }
  return socket;
}

// ---- The later instance's side ----------------------------------------------------

class SocketPeer final : public HandoffPeer {
 public:
  explicit SocketPeer(UniqueFd socket) : socket_(std::move(socket)) {}

  // Best effort throughout, as the caller ignores the outcome: the launch ends either way.
  void send(std::uint32_t form, std::string_view payload, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::expected<std::string, Error> frame = encode_frame(form, payload);
    if (!frame) return;

    std::size_t sent = 0;
    while (sent < frame->size()) {
      if (!wait_for(POLLOUT, deadline)) return;
      const ssize_t wrote = ::send(socket_.get(), frame->data() + sent, frame->size() - sent, MSG_NOSIGNAL);
      if (wrote > 0) {
        sent += static_cast<std::size_t>(wrote);
      } else if (wrote < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return;
      }
    }
    // The one-byte acknowledgement, or the hang-up of an instance that dropped the frame.
    while (wait_for(POLLIN, deadline)) {
      std::uint8_t ack = 0;
      const ssize_t got = ::recv(socket_.get(), &ack, 1, 0);
      if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
    }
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

}  // namespace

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

std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver,
                                                HandoffLimits limits) {
  // Every failure other than a lock held elsewhere makes this the first instance, which
  // then serves nothing: a program that cannot take part in the election still runs.
  const std::expected<fs::path, Error> directory = instance_directory(names);
  if (!directory) return std::make_unique<LinuxInstanceGuard>(UniqueFd());
  const fs::path lock_path = *directory / names.mutex;
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::make_unique<LinuxInstanceGuard>(UniqueFd());
  int locked;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return nullptr;
    return std::make_unique<LinuxInstanceGuard>(UniqueFd());
  }

  auto guard = std::make_unique<LinuxInstanceGuard>(std::move(lock));
  const fs::path socket_path = endpoint_path(*directory, names);
  std::expected<UniqueFd, Error> listening = listen_at(socket_path);
  // Without a socket later launches find the lock held and no one to hand over to:
  // they give up after their searches, as when the first instance is still starting.
  if (!listening) return guard;
  guard->serve(std::make_unique<HandoffServer>(std::move(*listening), std::move(receiver), limits), socket_path);
  return guard;
}

std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names) {
  const std::expected<fs::path, Error> directory = instance_directory(names);
  if (!directory) return nullptr;
  const std::optional<sockaddr_un> address = socket_address(endpoint_path(*directory, names));
  if (!address) return nullptr;
  // Non-blocking, so that a listener with a full backlog counts as one failed search
  // instead of holding this launch.
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return nullptr;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return nullptr;
  // The arguments may hold a link meant for this user only.
  if (!same_user(socket.get())) return nullptr;
  return std::make_unique<SocketPeer>(std::move(socket));
}

}  // namespace fw::gtk
