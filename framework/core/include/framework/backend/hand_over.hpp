#pragma once

// The later launch's side of the single-instance rule, shared by the facility and by
// launchers that decide before any toolkit is loaded.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/instance_channel.hpp"

namespace fw {

inline constexpr int handoff_search_attempts = 40;
inline constexpr std::chrono::milliseconds handoff_search_pause{25};
inline constexpr std::chrono::milliseconds handoff_send_timeout{10'000};

enum class HandOver {
  delivered,  // the first instance took the launch
  elected,    // the first instance went away meanwhile and this launch holds the names now
  gave_up,    // no one took it; the launch ends all the same
};

// Searches for the first instance's endpoint up to `handoff_search_attempts` times,
// `handoff_search_pause` apart (the first instance may still be starting), and sends
// it the working directory and arguments in the current form, preceded by the
// desktop's activation token when there is one. Whenever no endpoint answers for the
// names' holder (none is found, or the one found ends the meeting without taking the
// message), `elect` tries once more to take the names, as the caller did before, so
// that a launch made while the first instance ends becomes the next first instance at
// once instead of being lost; true when it took them.
HandOver hand_over(const std::function<bool()>& elect, const std::function<std::unique_ptr<HandoffPeer>()>& find_peer,
                   const std::string& working_directory, const std::vector<std::string>& arguments,
                   const std::optional<std::string>& activation_token = std::nullopt);

}  // namespace fw
