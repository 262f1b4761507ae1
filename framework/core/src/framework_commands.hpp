#pragma once

#include "framework/command_registry.hpp"

namespace fw {

// The framework's own page commands: the event bus and the window requests of a drag
// region.
void register_framework_commands(CommandRegistry& commands);

}  // namespace fw
