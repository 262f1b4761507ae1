#include "framework/single_instance.hpp"

#include "framework/backend/hand_over.hpp"

namespace fw {

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() = default;

std::expected<void, BuildStop> SingleInstance::initialize(FacilityContext& context) {
  context_ = &context;
  const InstanceNames names = instance_names(context.identifier());
  InstanceChannel& channel = context.instances();
  const auto elect = [&] {
    guard_ = channel.acquire_instance(
        names, [this](std::uint32_t form, std::optional<std::span<const std::uint8_t>> data) { receive(form, data); });
    return guard_ != nullptr;
  };
  if (elect()) return {};
  const HandOver outcome = hand_over(elect, [&] { return channel.find_handoff_peer(names); },
                                     context.working_directory(), context.launch_arguments());
  if (outcome == HandOver::elected) return {};
  // The later launch ends here, before any other facility, window or hook exists.
  return std::unexpected(BuildStop{0, std::nullopt});
}

void SingleInstance::on_exit() {
  // The names go now, not when the loop has ended: a launch from now on becomes the next
  // first instance instead of handing its link to one whose window is gone.
  guard_.reset();
}

void SingleInstance::on_later_launch(std::function<void(const Handoff&)> listener) {
  later_launch_listeners_.push_back(std::move(listener));
}

void SingleInstance::receive(std::uint32_t form, std::optional<std::span<const std::uint8_t>> data) {
  const auto handoff = decode_handoff(form, data);
  if (!handoff) return;
  for (const auto& listener : later_launch_listeners_) listener(*handoff);
  // The handoff's texts are valid UTF-8 once decoded, so the announcement carries them
  // unchanged. Whoever listens decides; nobody listening is no failure.
  (void)context_->emit(second_instance_event,
                       Json{{"arguments", handoff->arguments}, {"working_directory", handoff->working_directory}});
}

}  // namespace fw
