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


}  // namespace fw
