#pragma once

// One instance per user session: the first launch holds the instance names and serves
// handoffs until the application begins to end; a later launch hands its working
// directory and arguments over and exits with code 0 before anything else starts, or,
// when the first instance ends meanwhile, goes on as the next first instance. The
// first instance announces every handoff on the event bus as
// "single-instance://second-instance"; what it means (a link to open, a window to
// bring forward) is for the program to decide.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/facility.hpp"
#include "framework/handoff_payload.hpp"

namespace fw {

// Payload: {"arguments": [the later launch's arguments, program name first],
//           "working_directory": "<its working directory>"}
inline constexpr std::string_view second_instance_event = "single-instance://second-instance";

class SingleInstance final : public Facility {
 public:
  SingleInstance();
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  std::expected<void, BuildStop> initialize(FacilityContext& context) override;
  void on_exit() override;

  // Calls `listener` on the event loop with each later launch's handoff, as it came: the
  // program's own parts take it typed, the page as the announcement above.
  void on_later_launch(std::function<void(const Handoff&)> listener);

 private:
  void receive(std::uint32_t form, std::optional<std::span<const std::uint8_t>> data);

  FacilityContext* context_ = nullptr;
  std::unique_ptr<InstanceGuard> guard_;
  std::vector<std::function<void(const Handoff&)>> later_launch_listeners_;
};

}  // namespace fw
