#include "commands.hpp"

#include "framework/command_args.hpp"
#include "navigation.hpp"

namespace qm {

void add_commands(fw::Builder& builder) {
  builder.command("take_deep_links", [](fw::Invoke& invoke) { return take_deep_links(invoke.app.state<PendingLinks>()); })
      .command("open_external", [](fw::Invoke& invoke) -> fw::CommandResult {
        const auto address = fw::string_arg(invoke, "url");
        if (!address) return std::unexpected(address.error());
        return open_external(invoke.app, *address);
      });
}

fw::CommandResult take_deep_links(PendingLinks& links) { return fw::Json(links.take()); }

fw::CommandResult open_external(const fw::AppHandle& app, std::string_view address) {
  const auto parsed = url::parse(address);
  if (!parsed) return std::unexpected(std::string(url::message(parsed.error())));
  if (!is_openable_link(*parsed)) return std::unexpected(std::string(only_openable_message));
  // What is handed on is the parser's serialisation, not the text the page sent.
  if (auto opened = open_externally(app, parsed->href()); !opened) {
    return std::unexpected(opened.error().message + " (os error " + std::to_string(opened.error().code) + ")");
  }
  return fw::Json(nullptr);
}

}  // namespace qm
