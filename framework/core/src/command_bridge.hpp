#pragma once

#include <optional>
#include <string>

#include "framework/acl.hpp"
#include "framework/backend/backend.hpp"
#include "framework/command_registry.hpp"

namespace fw {

struct AppCore;
struct WindowCore;

// The framework's own page commands: the event bus and the window requests of a drag
// region.
void register_framework_commands(CommandRegistry& commands);

// A page's call: decoded within its bounds, judged by the permission engine, then
// answered by the command registered under its name.
IpcResponse dispatch_call(AppCore& app, WindowCore& window, IpcRequest request);

// Who a frame of `window` is, by its origin as the engine reported it.
Caller caller_from_origin(const AppCore& app, const WindowCore& window, const std::optional<std::string>& origin);
// Who the document at `page` is, by the origin its address gives it.
Caller caller_from_page(const AppCore& app, const WindowCore& window, const url::Url& page);

}  // namespace fw
