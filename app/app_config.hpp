#pragma once

// The application's built-in configuration: everything is compiled in. Its name,
// identifier, version and scheme come from app/identity.json (app_identity.hpp).

#include <expected>
#include <string_view>

#include "app_identity.hpp"
#include "framework/context.hpp"

namespace qm {

inline constexpr std::string_view main_window_label = "main";
// The one argument that runs the engine's self-check instead of the program.
inline constexpr std::string_view self_check_argument = "--self-check";
// Set (to 1), it has start-up write a timestamp of each of its steps to standard error.
inline constexpr std::string_view startup_trace_variable = "QUILLMAP_TRACE_STARTUP";

// The complete application context. Fails only if the permission set's URL pattern
// does not compile.
std::expected<fw::Context, fw::Error> build_context();

}  // namespace qm
