#pragma once

#include <string_view>

namespace fw {

// The page API's global object: window.nativeBridge.
inline constexpr std::string_view page_api_global = "nativeBridge";

// The framework's own page commands.
namespace commands {
inline constexpr std::string_view event_listen = "event.listen";
inline constexpr std::string_view event_unlisten = "event.unlisten";
inline constexpr std::string_view event_emit = "event.emit";
inline constexpr std::string_view window_start_dragging = "window.start_dragging";
inline constexpr std::string_view window_toggle_maximize = "window.toggle_maximize";
}  // namespace commands

}  // namespace fw
