// The process entry on Linux: a launcher that links nothing but the C and C++ runtimes,
// so that a launch which only hands a link to the running instance stays cheap.

#include "app_config.hpp"
#include "framework/posix/launcher.hpp"

int main(int argc, char** argv) {
  return fw::posix::launch(argc, argv, {.identifier = qm::app_identifier,
                                           .gui_module = "libquillmap-gui.so",
                                           .solitary_argument = qm::self_check_argument,
                                           .trace_variable = qm::startup_trace_variable});
}
