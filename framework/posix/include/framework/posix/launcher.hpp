#pragma once

// A program in two pieces: a small executable that settles the single-instance
// election with system calls alone, and a GUI module beside it that only the first
// instance loads. A later launch hands its command line over and exits before any
// toolkit or engine library is mapped, which is most of a GTK program's start-up.

#include <string_view>

#include "framework/posix/instance_election.hpp"

extern "C" {

// What the launcher hands the module's entry: the won election, whose descriptors the
// module takes over (-1 where there is none).
struct fw_elected_instance {
  int lock_fd;
  int listening_fd;
  const char* socket_path;  // empty when nothing listens
};

// The module's one exported function, named by `fw::posix::gui_main_symbol`.
using fw_gui_main_fn = int (*)(int argc, char** argv, const fw_elected_instance* elected);
}

namespace fw::posix {

inline constexpr const char* gui_main_symbol = "fw_gui_main";

struct LaunchSpec {
  std::string_view identifier;  // names the instance lock and the handoff endpoint
  std::string_view gui_module;  // file name of the module, beside the executable
  // A launch whose one argument is this runs on its own: it neither hands over to a
  // running instance nor becomes one, and the module's entry gets no elected instance.
  std::string_view solitary_argument = {};
  // The environment variable that switches the start-up trace on (framework/startup_trace.hpp).
  std::string_view trace_variable = {};
};

// The process entry's whole work. In a later launch: hands the working directory and
// arguments to the first instance and returns 0. In the first, or in a later launch
// that the first instance left to be the next (it was ending): loads the module and
// returns what its entry returns; startup_failure_exit_code with a message on standard
// error when the module cannot be loaded. A solitary launch loads the module at once.
int launch(int argc, char** argv, const LaunchSpec& spec);

// The module's side: takes ownership of what the launcher handed over.
ElectedInstance adopt_elected_instance(const fw_elected_instance& elected);

}  // namespace fw::posix
