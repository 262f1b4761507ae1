#include "gui_module.hpp"

#include <cstdio>

#include "framework/exit_codes.hpp"
#include "framework/startup_trace.hpp"
#include "gtk_backend.hpp"
#include "web_profile.hpp"
#include "webkit_engine.hpp"

namespace fw::gtk {

int run_gui_module(int argc, char** argv, const fw_elected_instance* elected, const ModuleOptions& options,
                   const std::function<int(Backend&)>& run_program) {
  if (!options.trace_variable.empty()) enable_startup_trace_from(options.trace_variable);
  trace_startup_step(StartupStep::gui_module_entered);
  std::optional<posix::ElectedInstance> adopted;
  if (elected != nullptr) adopted = posix::adopt_elected_instance(*elected);
  // Before anything of GLib's runs: it would fix the cache folder the engine's sandbox
  // then gives every web process.
  auto cache_home = confine_engine_cache(options.identifier);
  if (!cache_home) {
    std::fprintf(stderr, "%s\n", cache_home.error().message.c_str());
    return startup_failure_exit_code;
  }
  GtkBackend backend(argc, argv,
                     make_webkit_engine_provider({*cache_home, options.system_executable, options.apparmor_profile}),
                     std::move(adopted), options.system_executable);
  return run_program(backend);
}

}  // namespace fw::gtk
