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

// The steps, in the order start-up reaches them; each backend reaches those it has.
enum class StartupStep {
  process_start,
  instance_elected,
  gui_module_loaded,
  gui_module_entered,
  configuration_made,
  application_built,
  toolkit_ready,
  window_asked_for,
  sandbox_can_start,
  web_context_ready,
  web_view_made,
  first_navigation_asked_for,
  web_process_starting,
  window_made,
  navigation_module_hello,
  navigation_started,
  navigation_redirected,
  navigation_committed,
  page_loaded,
};

// The step's name as the trace writes it (and the benchmarks read it).
std::string_view startup_step_name(StartupStep step);

void trace_startup_step(StartupStep step);

}  // namespace fw
