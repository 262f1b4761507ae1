#include "framework/posix/launcher.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>

#include "framework/exit_codes.hpp"
#include "framework/backend/hand_over.hpp"
#include "framework/posix/process_info.hpp"
#include "framework/startup_trace.hpp"

namespace fw::posix {
namespace {

// stdio rather than iostreams: their static set-up would cost every launch.
int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return startup_failure_exit_code;
}

// What the desktop gave this launch to hand focus on with: Wayland's token, else the
// X11 startup notification id.
std::optional<std::string> activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* token = std::getenv(name); token != nullptr && *token != '\0') return std::string(token);
  }
  return std::nullopt;
}

// The module's entry, or what keeps it from running.
std::expected<fw_gui_main_fn, std::string> load_module(const LaunchSpec& spec) {
  const std::filesystem::path module = executable_directory() / spec.gui_module;
  // Never closed: GLib-based libraries cannot be unloaded, and the module runs until
  // the process ends.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected("cannot load " + module.native() + ": " + ::dlerror());
  auto* entry = reinterpret_cast<fw_gui_main_fn>(::dlsym(handle, gui_main_symbol));
  if (entry == nullptr) return std::unexpected(module.native() + " has no entry " + gui_main_symbol);
  return entry;
}

}  // namespace

int launch(int argc, char** argv, const LaunchSpec& spec) {
  if (!spec.trace_variable.empty()) enable_startup_trace_from(spec.trace_variable);
  trace_startup_step(StartupStep::process_start);
  if (!spec.solitary_argument.empty() && argc == 2 && argv[1] == spec.solitary_argument) {
    const auto entry = load_module(spec);
    return entry ? (*entry)(argc, argv, nullptr) : fail(entry.error());
  }
  const InstanceNames names = instance_names(spec.identifier);
  // Looked up once: a later launch searches for the first instance up to 40 times.
  const std::expected<std::filesystem::path, Error> directory = instance_directory(names);
  // Without a directory to meet in, this is the first instance.
  std::optional<ElectedInstance> elected = directory ? elect_instance(*directory, names) : ElectedInstance{};
  if (!elected) {
    const HandOver outcome = hand_over(
        [&] {
          elected = elect_instance(*directory, names);
          return elected.has_value();
        },
        [&] { return find_handoff_peer(*directory, names); }, working_directory(), process_arguments(argc, argv),
        activation_token());
    if (outcome != HandOver::elected) return 0;
  }
  trace_startup_step(StartupStep::instance_elected);

  // The election is handed to the module only once there is one to run: a launch that
  // fails lets go of it on the way out.
  const auto entry = load_module(spec);
  if (!entry) return fail(entry.error());
  trace_startup_step(StartupStep::gui_module_loaded);
  const std::string socket_path = elected->socket_path.native();
  const fw_elected_instance handed{elected->lock.release(), elected->listening.release(), socket_path.c_str()};
  return (*entry)(argc, argv, &handed);
}

ElectedInstance adopt_elected_instance(const fw_elected_instance& elected) {
  return ElectedInstance{UniqueFd(elected.lock_fd), UniqueFd(elected.listening_fd),
                         elected.socket_path != nullptr ? std::filesystem::path(elected.socket_path)
                                                        : std::filesystem::path()};
}

}  // namespace fw::posix
