#pragma once

// The first instance's side of the single-instance handoff on Linux: the won election's
// socket served from the default GLib main context. The election itself and the later
// launch's side need no GLib and live in framework/posix.

#include <chrono>
#include <cstddef>
#include <memory>

#include "framework/backend/backend.hpp"
#include "framework/handoff_payload.hpp"
#include "framework/posix/instance_election.hpp"

namespace fw::gtk {

struct HandoffLimits {
  std::size_t max_payload_size = max_handoff_payload_size;
  // A connection that has not delivered its whole frame by then is dropped.
  std::chrono::milliseconds read_deadline{10'000};
  // Connections read at once; a further one takes the place of the oldest.
  std::size_t max_connections = 64;
};

// The guard of a won election. It serves handoffs from the default GLib main context,
// calling `receiver` on that context's thread for each complete frame from a peer of
// the same user, and acknowledges each one with a single byte after the receiver
// returned. Destroying it stops serving (every peer not yet answered sees the hang-up
// without an acknowledgement), removes the socket and releases the lock, in that order.
std::unique_ptr<InstanceGuard> serve_instance(posix::ElectedInstance elected, HandoffReceiver receiver,
                                              HandoffLimits limits = {});

// The election and `serve_instance` in one: nullptr when another process holds the lock.
std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver,
                                                HandoffLimits limits = {});

}  // namespace fw::gtk
