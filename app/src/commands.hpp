#pragma once

#include "framework/app.hpp"
#include "deep_links.hpp"

namespace qm {

// Registers the program's page commands, take_deep_links and open_external.
void add_commands(fw::Builder& builder);

fw::CommandResult take_deep_links(PendingLinks& links);

}  // namespace qm
