#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "framework/backend/backend.hpp"

namespace fw {

// The page API's global object: window.nativeBridge.
inline constexpr std::string_view page_api_global = "nativeBridge";

// How a page's calls reach the host.
struct PageTransport {
  enum class Kind : std::uint8_t {
    // fetch() POSTs the call to `endpoint`; the host answers the request.
    fetch,
    // The engine's web-message channel (window.chrome.webview): the call is posted as
    // page_message text and the host posts the answer back as page_message_reply.
    web_message,
  };
  Kind kind = Kind::fetch;
  std::string endpoint;
};

// A call over the web-message channel, as the page API's script posts it:
// "<call number>:<call>" as text. The host answers with page_message_reply, JSON
// {"id", "ok", "value"}, which the page matches to the call by its number.
struct PageMessage {
  std::uint64_t id = 0;
  std::string_view body;  // what decode_page_call reads
};

// Nothing is answered to a message without a call number: there is no call to answer.
std::expected<PageMessage, Error> split_page_message(std::string_view text);

// The answer to call `id`, as JSON text.
std::string page_message_reply(std::uint64_t id, const IpcResponse& response);

// The page API's bootstrap, injected into every frame before the facilities' scripts:
// window.nativeBridge with invoke, listen, startDragging and toggleMaximize.
std::string page_api_script(const PageTransport& transport);
// Freezes window.nativeBridge and its parts; injected into every frame after the
// bootstrap and the facilities' scripts.
std::string page_api_seal_script();

// The framework's own page commands.
namespace commands {
inline constexpr std::string_view event_listen = "event.listen";
inline constexpr std::string_view event_unlisten = "event.unlisten";
inline constexpr std::string_view event_emit = "event.emit";
inline constexpr std::string_view window_start_dragging = "window.start_dragging";
inline constexpr std::string_view window_toggle_maximize = "window.toggle_maximize";
}  // namespace commands

}  // namespace fw
