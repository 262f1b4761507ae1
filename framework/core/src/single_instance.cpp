#include "framework/single_instance.hpp"

#include <thread>

#include "framework/deep_link.hpp"
#include "framework/handoff_payload.hpp"

namespace fw {

SingleInstance::SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

SingleInstance::~SingleInstance() = default;

std::expected<void, BuildStop> SingleInstance::initialize(AppHandle& app) {
  app_ = app.core();
  const InstanceNames names = instance_names(app.context().config.identifier);
  guard_ = app.backend().acquire_instance(
      names, [this](std::uint32_t form, std::optional<std::span<const std::uint8_t>> data) { receive(form, data); });
  if (guard_) return {};
  hand_over(app);
  // The later launch ends here, before any other facility, window or hook exists.
  return std::unexpected(BuildStop{0, std::nullopt});
}

void SingleInstance::hand_over(AppHandle& app) {
  const InstanceNames names = instance_names(app.context().config.identifier);
  for (int attempt = 0; attempt < search_attempts; ++attempt) {
    if (auto peer = app.backend().find_handoff_peer(names)) {
      const std::vector<std::string> arguments = app.backend().arguments();
      peer->send(handoff_form_current, encode_handoff(app.backend().current_directory(), arguments), send_timeout);
      return;
    }
    // The first instance may still be starting and not serve handoffs yet.
    std::this_thread::sleep_for(search_pause);
  }
}

void SingleInstance::receive(std::uint32_t form, std::optional<std::span<const std::uint8_t>> data) {
  const auto core = app_.lock();
  if (!core) return;
  const auto handoff = decode_handoff(form, data);
  if (!handoff) return;
  AppHandle app(core);
  if (auto* deep_link = app.facility<DeepLink>()) deep_link->handle_cli_arguments(handoff->arguments);
  if (callback_) callback_(app, handoff->arguments, handoff->working_directory);
}

}  // namespace fw
