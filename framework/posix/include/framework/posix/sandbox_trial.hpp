#pragma once

// A trial start of the sandbox the engine runs web content in (bubblewrap). The engine
// ends the whole process (SIGTRAP) when its sandbox cannot start, so the program finds
// out first: the trial is begun as the program starts, runs while the toolkit loads, and
// is read before the engine starts its first web process. It asks the kernel for what
// the engine's launches ask for: new IPC, network, PID and UTS namespaces (and, as
// bubblewrap does for any user but root, a user namespace), a /proc and a /dev of their
// own, and runs /bin/true in them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/posix/unique_fd.hpp"
#include "framework/backend/web_sandbox.hpp"

namespace fw::posix {

struct SandboxTools {
  // Where the engine was built to run them from.
  std::filesystem::path bwrap = "/usr/bin/bwrap";
  std::filesystem::path dbus_proxy = "/usr/bin/xdg-dbus-proxy";
};

struct SandboxTrialEnd {
  SandboxOutcome outcome = SandboxOutcome::started;
  // The missing tool, or what bubblewrap said (its first line).
  std::string detail;
};

class SandboxTrial {
 public:
  // Begins the trial; it runs on its own until read.
  explicit SandboxTrial(const SandboxTools& tools = {});
  ~SandboxTrial();
  SandboxTrial(const SandboxTrial&) = delete;
  SandboxTrial& operator=(const SandboxTrial&) = delete;

  // How the trial ended, waiting for it until `patience` after it began; a trial still
  // running then is stopped and counts as unanswered. Later calls give the same answer.
  SandboxTrialEnd end(std::chrono::milliseconds patience);

 private:
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  pid_t pid_ = -1;
  UniqueFd said_;  // bubblewrap's stderr
  std::optional<SandboxTrialEnd> end_;
};

// Whether the system lets a program create user namespaces only where an AppArmor
// profile allows it (kernel.apparmor_restrict_unprivileged_userns, Ubuntu since 23.10).
bool userns_need_apparmor_profile();

}  // namespace fw::posix
