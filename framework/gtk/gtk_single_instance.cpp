#include "gtk_single_instance.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;

// A source attached to the default main context, destroyed with its owner. Its priority
// is below what the window and the engine run on: a main loop dispatches only the most
// urgent of its ready sources, and the engine does some of its work below GLib's
// default, so a socket that another process keeps busy at the default priority held a
// page's answers back for 30 s.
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

 private:
  void attach_any(GSource* source, GSourceFunc callback, gpointer data) {
    reset();
    g_source_set_callback(source, callback, data, nullptr);
    g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
    g_source_attach(source, nullptr);
    source_ = source;
  }

  GSource* source_ = nullptr;
};

// ---- The first instance's side --------------------------------------------------

class HandoffServer;

struct Connection {
  HandoffServer* server = nullptr;
  std::uint64_t number = 0;  // in the order of acceptance
  bool heard = false;        // whether the peer has sent anything yet
  UniqueFd socket;
  FrameReader reader;
  AttachedSource readable;
  AttachedSource deadline;

  explicit Connection(std::size_t max_payload_size) : reader(max_payload_size) {}
};

// Peers are served side by side, each within its own deadline, and none can keep
// another out: the listening socket is always watched, and at the cap the oldest peer
// that has sent nothing, else the oldest, is let go for the newest. A later launch
// writes its whole frame as it connects, so it is read in the next turn of the loop,
// long before it could become the oldest; whoever holds connections open without a
// frame only ever holds the oldest places. A peer let go sees the hang-up without an
// acknowledgement and may come back.
//
// A frame is read from its connection's own source, never while accepting: sources
// made while the loop runs come after the window's events in a turn of the loop, so a
// close that arrived with a handoff is seen first, and ends the serving before the
// handoff is taken by a window that is going.
class HandoffServer {
 public:
  HandoffServer(UniqueFd listening, HandoffReceiver receiver, HandoffLimits limits)
      : listening_(std::move(listening)), receiver_(std::move(receiver)), limits_(limits) {
    assert(limits_.max_connections > 0);
    accepting_.attach(g_unix_fd_source_new(listening_.get(), G_IO_IN), &HandoffServer::on_acceptable, this);
  }
  HandoffServer(const HandoffServer&) = delete;
  HandoffServer& operator=(const HandoffServer&) = delete;

 private:
  enum class Reading { waiting, done };

  static gboolean on_acceptable(int, GIOCondition, gpointer data) {
    auto* self = static_cast<HandoffServer*>(data);
    // A batch per turn of the loop, so that a backlog that a flood keeps full cannot
    // hold the loop; half the cap, so that a peer accepted in one turn still has its
    // place when its frame is read in the next.
    const std::size_t batch = std::max<std::size_t>(1, self->limits_.max_connections / 2);
    for (std::size_t accepted = 0; accepted < batch;) {
      UniqueFd socket(::accept4(self->listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!socket) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // EAGAIN, or out of descriptors: either way the rest waits in the backlog.
        return G_SOURCE_CONTINUE;
      }
      ++accepted;
      // Another user's connection is closed unread.
      if (!posix::same_user(socket.get())) continue;
      if (self->connections_.size() >= self->limits_.max_connections) self->close_connection(self->least_promising());
      self->open_connection(std::move(socket));
    }
    return G_SOURCE_CONTINUE;
  }

  void open_connection(UniqueFd socket) {
    auto connection = std::make_unique<Connection>(limits_.max_payload_size);
    Connection* raw = connection.get();
    raw->server = this;
    raw->number = next_number_++;
    raw->socket = std::move(socket);
    // Looked at, not read: a launch has usually written its frame by now, and that
    // marks it as one not to let go, although the frame is only read in the next turn.
    std::uint8_t first_byte = 0;
    raw->heard = ::recv(raw->socket.get(), &first_byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    connections_.emplace(raw->number, std::move(connection));
    raw->readable.attach(
        g_unix_fd_source_new(raw->socket.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)),
        &HandoffServer::on_readable, raw);
    const auto deadline_ms = static_cast<guint>(limits_.read_deadline.count());
    raw->deadline.attach(g_timeout_source_new(deadline_ms), &HandoffServer::on_deadline, raw);
  }

  // The peer to let go at the cap: one still silent has shown least that it is a launch
  // with something to say; among equals, the oldest has had the longest time.
  Connection* least_promising() const {
    assert(!connections_.empty());
    for (const auto& [number, connection] : connections_) {
      if (!connection->heard) return connection.get();
    }
    return connections_.begin()->second.get();
  }

  // Takes the connection out of the server; its sources go with it.
  std::unique_ptr<Connection> close_connection(Connection* connection) {
    auto found = connections_.find(connection->number);
    assert(found != connections_.end());
    std::unique_ptr<Connection> owned = std::move(found->second);
    connections_.erase(found);
    owned->readable.reset();
    owned->deadline.reset();
    return owned;
  }

  static gboolean on_deadline(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->server->close_connection(connection);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(int, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    if (read_available(*connection) == Reading::waiting) return G_SOURCE_CONTINUE;
    connection->server->finish(connection);
    return G_SOURCE_REMOVE;
  }

  // Reads what is there now, never waits for more: a slow peer costs the loop nothing.
  static Reading read_available(Connection& connection) {
    std::array<std::uint8_t, 16 * 1024> buffer;
    while (connection.reader.status() == FrameReader::Status::need_more) {
      const ssize_t got = ::recv(connection.socket.get(), buffer.data(), buffer.size(), 0);
      if (got > 0) {
        connection.heard = true;
        connection.reader.feed(std::span(buffer.data(), static_cast<std::size_t>(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Reading::waiting;
      // A hang-up before the frame was complete, or a socket error.
      return Reading::done;
    }
    return Reading::done;
  }

  // Ends a connection whose reading is done: a complete frame goes to the receiver and
  // is acknowledged, anything else is dropped. May end the server, through the receiver.
  void finish(Connection* connection) {
    std::unique_ptr<Connection> finished = close_connection(connection);
    if (finished->reader.status() != FrameReader::Status::complete) return;

    // The acknowledgement tells the sender that its message is taken: the receiver runs
    // next, on this thread, whatever it makes of the message, so the sender need not
    // wait for it. A sender that already gave up does not matter.
    const std::uint8_t ack = 1;
    (void)::send(finished->socket.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);

    // The receiver may run a nested loop or end the server; nothing of the server is
    // used once it has been called.
    HandoffReceiver receiver = receiver_;
    const Frame& frame = finished->reader.frame();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.payload.data());
    receiver(frame.form, std::span(bytes, frame.payload.size()));
  }

  UniqueFd listening_;
  HandoffReceiver receiver_;
  HandoffLimits limits_;
  AttachedSource accepting_;
  std::uint64_t next_number_ = 0;
  // By number: the first is the oldest.
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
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

}  // namespace

std::unique_ptr<InstanceGuard> serve_instance(posix::ElectedInstance elected, HandoffReceiver receiver,
                                              HandoffLimits limits) {
  auto guard = std::make_unique<LinuxInstanceGuard>(std::move(elected.lock));
  if (elected.listening) {
    guard->serve(std::make_unique<HandoffServer>(std::move(elected.listening), std::move(receiver), limits),
                 std::move(elected.socket_path));
  }
  return guard;
}

std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver,
                                                HandoffLimits limits) {
  std::optional<posix::ElectedInstance> elected = posix::elect_instance(names);
  if (!elected) return nullptr;
  return serve_instance(std::move(*elected), std::move(receiver), limits);
}

}  // namespace fw::gtk
