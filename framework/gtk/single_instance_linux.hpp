#pragma once

// The single-instance election and handoff on Linux. The first launch takes an
// exclusive flock on a file named after the instance lock and serves a Unix stream
// socket named after the handoff endpoint, both in the user's private runtime
// directory; a later launch finds the lock held, connects to the socket and sends one
// frame. The kernel drops a flock when its holder dies, so a crashed first instance
// never stops the next launch from becoming the first.
//
// Only GLib and system calls: the later launch's side touches no toolkit at all, so a
// launch that only hands over can end before any GUI library is loaded.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>

#include "framework/backend.hpp"
#include "framework/error.hpp"
#include "framework/handoff_payload.hpp"

namespace fw::gtk {

struct HandoffLimits {
  // Far above any real command line, low enough that a peer cannot make the instance
  // hold much memory.
  std::size_t max_payload_size = std::size_t{1} << 20;
  // A connection that has not delivered its whole frame by then is dropped.
  std::chrono::milliseconds read_deadline{10'000};
  // Connections read at once; further ones wait in the socket's backlog.
  std::size_t max_connections = 64;
};

// The directory the instances of one user share: $XDG_RUNTIME_DIR when it is absolute,
// a directory owned by this user and writable by no one else; otherwise
// /tmp/<identifier>-<uid>, created with mode 0700 and refused unless it is a real
// directory of this user with exactly that mode.
std::expected<std::filesystem::path, Error> instance_directory(const InstanceNames& names);

// The guard when this process holds the instance lock, or when the lock could not be
// tried at all (the election then fails open, and such a guard serves nothing);
// nullptr when another process holds it. The guard serves handoffs from the default
// GLib main context, calling `receiver` on that context's thread for each complete
// frame from a peer of the same user, and acknowledges each one with a single byte
// after the receiver returned. Destroying it stops serving, removes the socket and
// releases the lock, in that order.
std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver,
                                                HandoffLimits limits = {});

// One attempt to reach the first instance's socket; nullptr when there is none to
// reach, or when it belongs to another user.
std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names);

}  // namespace fw::gtk
