#pragma once

// The single-instance election and handoff on Windows. The first launch creates a named
// mutex as its initial owner and a hidden top-level window that later launches find by
// class and title; a later launch finds the mutex taken, looks for that window and sends
// it one WM_COPYDATA message. The names, the window's class and styles and the message
// layout are fixed, so that two different builds of a program still understand each
// other.

#include <memory>

#include "framework/backend/backend.hpp"
#include "framework/handoff_payload.hpp"

namespace fw::win32 {

// The guard in the first instance, nullptr when the mutex already existed. A mutex that
// cannot be created for any other reason makes this process the first instance all the
// same. The handoff window belongs to the calling thread, which must be the one that
// runs the message loop: `receiver` is called there, once per WM_COPYDATA, with the
// message's form and its data (nullopt when it carried no data pointer). Destroying
// the guard releases and closes the mutex, then destroys the window.
std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver);

// One FindWindowW for the running instance's handoff window; nullptr when there is none
// yet. When it is found, its process is allowed to take the foreground, so that it can
// bring its window forward although the user is working with the new launch.
std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names);

}  // namespace fw::win32
