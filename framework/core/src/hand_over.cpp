#include "framework/backend/hand_over.hpp"

#include <thread>

#include "framework/handoff_payload.hpp"

namespace fw {
namespace {

// One meeting per message: on some transports a meeting carries one message only.
Delivery send_in_meeting(const std::function<std::unique_ptr<HandoffPeer>()>& find_peer, std::uint32_t form,
                         std::string_view payload) {
  std::unique_ptr<HandoffPeer> peer = find_peer();
  if (!peer) return Delivery::refused;
  return peer->send(form, payload, handoff_send_timeout);
}

}  // namespace

HandOver hand_over(const std::function<bool()>& elect, const std::function<std::unique_ptr<HandoffPeer>()>& find_peer,
                   const std::string& working_directory, const std::vector<std::string>& arguments,
                   const std::optional<std::string>& activation_token) {
  const std::string payload = encode_handoff(working_directory, arguments);
  for (int attempt = 0; attempt < handoff_search_attempts; ++attempt) {
    if (std::unique_ptr<HandoffPeer> peer = find_peer()) {
      Delivery delivery = Delivery::handled;
      if (activation_token && is_activation_token(*activation_token)) {
        delivery = peer->send(activation_token_form, *activation_token, handoff_send_timeout);
        if (delivery == Delivery::handled) delivery = send_in_meeting(find_peer, handoff_form_current, payload);
      } else {
        delivery = peer->send(handoff_form_current, payload, handoff_send_timeout);
      }
      if (delivery == Delivery::handled) return HandOver::delivered;
      if (delivery == Delivery::failed) return HandOver::gave_up;
      // Refused: the instance may be ending, or it let this meeting go under a flood of
      // others. Either the names are free now, or the endpoint is met again at once.
      if (elect()) return HandOver::elected;
      continue;
    }
    // No endpoint: the instance that holds the names is starting, or ending and about to
    // let them go.
    if (elect()) return HandOver::elected;
    std::this_thread::sleep_for(handoff_search_pause);
  }
  return HandOver::gave_up;
}

}  // namespace fw
