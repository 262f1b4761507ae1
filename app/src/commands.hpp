#pragma once

#include "framework/app.hpp"
#include "deep_links.hpp"

namespace qm {

inline constexpr std::string_view only_openable_message = "Only https and mailto links can be opened.";

// Registers the program's page commands, take_deep_links and open_external.
void add_commands(fw::Builder& builder);

fw::CommandResult take_deep_links(PendingLinks& links);
fw::CommandResult open_external(const fw::AppHandle& app, std::string_view address);

}  // namespace qm
