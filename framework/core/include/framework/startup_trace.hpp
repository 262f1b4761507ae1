#pragma once

// Where start-up spends its time. With the trace switched on, the first time the
// process reaches each named step it writes "trace <seconds> <step>" to standard error,
// the seconds read from the monotonic clock, so that a benchmark on the same machine can
// set them against its own moment of exec. Switched off, a step costs a test of a flag.
//
// The launcher and the GUI module are separate images with a state each: both switch
// the trace on from the same environment variable.

#include <string_view>

namespace fw {

// Switches the trace on when `variable` is set in the environment to anything but "" or "0".
void enable_startup_trace_from(std::string_view variable);

bool startup_trace_enabled();

void trace_startup_step(std::string_view step);

}  // namespace fw
