#include "facility_context.hpp"

#include "app_core.hpp"

namespace fw {

const std::string& CoreFacilityContext::identifier() const { return core_.context.config.identifier; }
const std::string& CoreFacilityContext::product_name() const { return core_.context.config.product_name; }
std::span<const std::uint8_t> CoreFacilityContext::icon_png() const { return core_.context.default_window_icon_png; }
std::vector<std::string> CoreFacilityContext::launch_arguments() { return core_.backend.arguments(); }
std::string CoreFacilityContext::working_directory() { return core_.backend.current_directory(); }
Desktop& CoreFacilityContext::desktop() { return core_.backend.desktop(); }
SchemeRegistrar& CoreFacilityContext::schemes() { return core_.backend; }
InstanceChannel& CoreFacilityContext::instances() { return core_.backend; }

std::expected<void, Error> CoreFacilityContext::emit(std::string_view event, const Json& payload) {
  return core_.emit(event, payload);
}
ListenerId CoreFacilityContext::listen(std::string event, EventListener listener) {
  return core_.listen(std::move(event), std::move(listener));
}
void CoreFacilityContext::unlisten(ListenerId id) { core_.unlisten(id); }

}  // namespace fw
