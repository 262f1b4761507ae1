#pragma once

// The GUI module's side of a launcher-started program: a module exports
// `fw_gui_main` (see framework/posix/launcher.hpp) and runs the program in it with
// this, on a backend that serves the election the launcher won.

#include <filesystem>
#include <functional>
#include <string>

#include "framework/backend/backend.hpp"
#include "framework/posix/launcher.hpp"

#define FW_GUI_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fw::gtk {

struct ModuleOptions {
  // The application's identifier, which names its folders.
  std::string identifier;
  // Where the system's package installs the program's executable; empty when it has no
  // package. A launch of that copy leaves the URL scheme to the package's desktop entry
  // (see update_scheme_registration).
  std::filesystem::path system_executable;
  // The AppArmor profile the package installs for that executable (on systems that
  // allow user namespaces only by profile, the sandbox needs it); empty without one.
  std::filesystem::path apparmor_profile;
  // The environment variable that switches the start-up trace on; empty: no trace.
  std::string trace_variable;
};

int run_gui_module(int argc, char** argv, const fw_elected_instance* elected, const ModuleOptions& options,
                   const std::function<int(Backend&)>& run_program);

}  // namespace fw::gtk
