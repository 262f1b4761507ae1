#include "app_config.hpp"
#include "framework/platform.hpp"
#include "framework/startup_trace.hpp"
#include "run.hpp"
#include "self_check.hpp"

int main(int argc, char** argv) {
  fw::enable_startup_trace_from(qm::startup_trace_variable);
  fw::trace_startup_step(fw::StartupStep::process_start);
  auto backend = fw::make_platform_backend(argc, argv);
  // The self-check's verdict, and the start-up trace, are read where they were asked for.
  if (qm::is_self_check(backend->arguments()) || fw::startup_trace_enabled()) {
    fw::write_output_to_starting_console();
  }
  return qm::run(*backend);
}
