#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "app_config.hpp"
#include "framework/app.hpp"
#include "framework/backend/backend.hpp"

namespace qm {

// The exit code of a launch whose build stopped: a facility failed to start (said on
// stderr, fw::startup_failure_exit_code) or ended the launch on purpose (a later
// instance handing over, 0).
int stopped_build_exit_code(const fw::BuildStop& stop);

// The program wired into the framework: its facilities, state, commands and setup.
fw::Builder program_builder(fw::Backend& backend);

// Wires the program into the framework and runs it on `backend`; returns the process
// exit code: 0 after the window closes or when handing over to a running instance,
// fw::startup_failure_exit_code when start-up fails.
// Started with only `--self-check`, it runs the self-check instead (see self_check.hpp).
using ContextFactory = std::function<std::expected<fw::Context, fw::Error>()>;
// Runs `make_context` on a thread with a stack of known size; what went wrong is said
// on `errors`.
std::optional<fw::Context> make_context_on_known_stack(const ContextFactory& make_context, std::ostream& errors);
int run(fw::Backend& backend, const ContextFactory& make_context = build_context);

}  // namespace qm
