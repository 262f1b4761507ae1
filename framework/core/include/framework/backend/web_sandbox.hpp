#pragma once

// Whether the sandbox the engine runs web content in can start on this system, and what
// the person who started the program is told when it cannot. A platform's probe finds the
// facts; the decision and every word of it are here.

#include <expected>
#include <optional>
#include <string>

#include "framework/error.hpp"

namespace fw {

// How a trial start of the sandbox ended.
enum class SandboxOutcome {
  started,       // it set itself up and ran a program
  tool_missing,  // one of the programs it is made of is not installed
  refused,       // the system did not let it set itself up
  unanswered,    // it had not ended when the program could wait no longer
};

struct SandboxFacts {
  SandboxOutcome outcome = SandboxOutcome::started;
  // The missing program's path, or what the sandbox said when it could not start.
  std::string detail;
  // The system lets a program create user namespaces only where an AppArmor profile
  // allows it (Ubuntu since 23.10).
  bool userns_need_apparmor_profile = false;
  // The AppArmor profile the installed program comes with, when this is that program;
  // nullopt for a copy without one.
  std::optional<std::string> apparmor_profile;
  // Whether that profile's file is there.
  bool apparmor_profile_present = false;
};

// The program may start (with a warning to print, if any), or the error that ends its
// start-up: what is wrong and the one thing to do about it.
std::expected<std::optional<std::string>, Error> judge_web_sandbox(const SandboxFacts& facts);

}  // namespace fw
