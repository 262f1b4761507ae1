#pragma once

// The page commands an application answers, by name: the framework's own, each
// facility's and the program's, registered while the application is built.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"

namespace fw {

// Answers one page call that the permission engine let through.
using Command = std::function<CommandResult(Invoke&)>;

// The answer of a command that only has an effect: null, or the failure's message.
CommandResult null_or_message(std::expected<void, Error> done);

class CommandRegistry {
 public:
  // A name registered twice is a wiring mistake: the first registration stays, and
  // error() says which name it was, so that the build fails.
  void add(std::string name, Command command);
  const Command* find(std::string_view name) const {
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
  }
  std::vector<std::string> names() const;
  const std::optional<Error>& error() const { return error_; }
  void clear() { commands_.clear(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
  std::optional<Error> error_;
};

}  // namespace fw
