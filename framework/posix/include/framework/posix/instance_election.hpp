#pragma once

// The single-instance election and the later launch's side of the handoff on Linux.
// The first launch takes an exclusive flock on a file named after the instance lock
// and listens on a Unix stream socket named after the handoff endpoint, both in the
// user's private runtime directory; a later launch finds the lock held, connects to
// the socket and sends one frame. The kernel drops a flock when its holder dies, so a
// crashed first instance never stops the next launch from becoming the first.
//
// System calls only: a launch that merely hands over loads no toolkit and no library
// beyond the C and C++ runtimes.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "framework/backend/backend.hpp"
#include "framework/error.hpp"
#include "framework/handoff_payload.hpp"
#include "framework/posix/unique_fd.hpp"

namespace fw::posix {

// What the first instance holds. `lock` is empty when the lock could not be tried at
// all (the election then fails open: the program runs, serving nothing), and
// `listening` when the socket could not be made (later launches then find no one to
// hand over to and give up after their searches, as while the first is starting).
struct ElectedInstance {
  UniqueFd lock;
  UniqueFd listening;  // non-blocking, close-on-exec
  std::filesystem::path socket_path;
};

// The directory the instances of one user share: $XDG_RUNTIME_DIR when it is absolute,
// a directory owned by this user and writable by no one else; otherwise
// <state>/<identifier>, <state> being $XDG_STATE_HOME when absolute or else
// ~/.local/state, created with mode 0700 and refused unless it is a real directory of
// this user with exactly that mode. The socket's path may be of any length.
std::expected<std::filesystem::path, Error> instance_directory(const InstanceNames& names);

// The first instance's hold when this process won; nullopt when another process holds
// the lock. A socket a crashed instance left behind is replaced.
std::optional<ElectedInstance> elect_instance(const InstanceNames& names);
// The same in a directory `instance_directory` gave already.
std::optional<ElectedInstance> elect_instance(const std::filesystem::path& directory, const InstanceNames& names);

// One attempt to reach the first instance's socket; nullptr when there is none to
// reach, or when it belongs to another user.
std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names);
std::unique_ptr<HandoffPeer> find_handoff_peer(const std::filesystem::path& directory, const InstanceNames& names);

// Whether the process at the other end of a connected Unix socket runs as this user.
bool same_user(int connected_socket);

}  // namespace fw::posix
