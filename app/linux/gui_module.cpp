// The program proper, loaded by the launcher once this process is the first instance.

#include "app_config.hpp"
#include "gui_module.hpp"
#include "run.hpp"

FW_GUI_MODULE_EXPORT int fw_gui_main(int argc, char** argv, const fw_elected_instance* elected) {
  const fw::gtk::ModuleOptions options{.identifier = std::string(qm::app_identifier),
                                       .system_executable = QM_SYSTEM_EXECUTABLE,
                                       .apparmor_profile = QM_APPARMOR_PROFILE,
                                       .trace_variable = std::string(qm::startup_trace_variable)};
  return fw::gtk::run_gui_module(argc, argv, elected, options, [](fw::Backend& backend) { return qm::run(backend); });
}
