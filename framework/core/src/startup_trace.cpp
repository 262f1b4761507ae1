#include "framework/startup_trace.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace fw {
namespace {

std::atomic<bool> tracing{false};

// Steps already written: a step reached again (a second page, a later web process) is
// no longer start-up.
std::mutex written_lock;
std::set<std::string, std::less<>>& written() {
  static std::set<std::string, std::less<>> steps;
  return steps;
}

}  // namespace

std::string_view startup_step_name(StartupStep step) {
  switch (step) {
    case StartupStep::process_start:
      return "process start";
    case StartupStep::instance_elected:
      return "instance elected";
    case StartupStep::gui_module_loaded:
      return "GUI module loaded";
    case StartupStep::gui_module_entered:
      return "GUI module entered";
    case StartupStep::configuration_made:
      return "configuration made";
    case StartupStep::application_built:
      return "application built";
    case StartupStep::toolkit_ready:
      return "GTK ready";
    case StartupStep::window_asked_for:
      return "window asked for";
    case StartupStep::sandbox_can_start:
      return "sandbox can start";
    case StartupStep::web_context_ready:
      return "web context and profile ready";
    case StartupStep::web_view_made:
      return "web view made";
    case StartupStep::first_navigation_asked_for:
      return "first navigation asked for";
    case StartupStep::web_process_starting:
      return "web process starting";
    case StartupStep::window_made:
      return "window made";
    case StartupStep::navigation_module_hello:
      return "navigation module said hello";
    case StartupStep::navigation_started:
      return "navigation started";
    case StartupStep::navigation_redirected:
      return "navigation redirected";
    case StartupStep::navigation_committed:
      return "navigation committed";
    case StartupStep::page_loaded:
      return "page loaded";
  }
  return "unknown step";
}

void enable_startup_trace_from(std::string_view variable) {
  const char* value = std::getenv(std::string(variable).c_str());
  tracing = value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

bool startup_trace_enabled() { return tracing.load(std::memory_order_relaxed); }

void trace_startup_step(StartupStep reached) {
  if (!tracing.load(std::memory_order_relaxed)) return;
  const std::string_view step = startup_step_name(reached);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  {
    const std::lock_guard lock(written_lock);
    if (!written().emplace(step).second) return;
  }
  const double seconds = std::chrono::duration<double>(now).count();
  std::fprintf(stderr, "trace %.6f %.*s\n", seconds, static_cast<int>(step.size()), step.data());
}

}  // namespace fw
