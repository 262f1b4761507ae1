#include "commands.hpp"

#include "navigation.hpp"

namespace qm {

// Each command's handler lives with the rule it applies; here they only get their names.
void add_commands(fw::Builder& builder) {
  builder.command("take_deep_links", [](fw::Invoke& invoke) { return take_deep_links(invoke.app.state<PendingLinks>()); })
      .command("open_external", open_external);
}

fw::CommandResult take_deep_links(PendingLinks& links) { return fw::Json(links.take()); }

}  // namespace qm
