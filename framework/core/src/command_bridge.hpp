#pragma once

#include "framework/backend.hpp"

namespace fw {

struct AppCore;
struct WindowCore;

// A page's call: the permission engine decides on it first, then the framework's
// own commands, the facilities' and the application's handler are asked in turn.
IpcResponse dispatch_call(AppCore& app, WindowCore& window, const IpcRequest& request);

}  // namespace fw
