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

void enable_startup_trace_from(std::string_view variable) {
  const char* value = std::getenv(std::string(variable).c_str());
  tracing = value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

bool startup_trace_enabled() { return tracing.load(std::memory_order_relaxed); }

void trace_startup_step(std::string_view step) {
  if (!tracing.load(std::memory_order_relaxed)) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  {
    const std::lock_guard lock(written_lock);
    if (!written().emplace(step).second) return;
  }
  const double seconds = std::chrono::duration<double>(now).count();
  std::fprintf(stderr, "trace %.6f %.*s\n", seconds, static_cast<int>(step.size()), step.data());
}

}  // namespace fw
