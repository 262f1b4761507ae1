#include "framework/command_registry.hpp"

namespace fw {

CommandResult null_or_message(std::expected<void, Error> done) {
  if (!done) return std::unexpected(std::move(done.error().message));
  return Json(nullptr);
}

void CommandRegistry::add(std::string name, Command command) {
  const auto [at, added] = commands_.try_emplace(std::move(name), std::move(command));
  if (!added && !error_) error_ = Error("command `" + at->first + "` is registered twice");
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> list;
  for (const auto& [name, command] : commands_) list.push_back(name);
  return list;
}

}  // namespace fw
