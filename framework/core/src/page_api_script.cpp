#include "framework/backend/page_api.hpp"

#include <charconv>

#include "framework/json.hpp"

namespace fw {

namespace {

// `post(call)` sends the JSON text of {command, args} and resolves with the host's
// answer, {ok, value}.
std::string transport_script(const PageTransport& transport) {
  if (transport.kind == PageTransport::Kind::fetch) {
    std::string script = "  const endpoint = ";
    script += Json(transport.endpoint).dump();
    script += R"JS(;
  const post = async (call) => {
    const response = await fetch(endpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: call,
    });
    return response.json();
  };
)JS";
    return script;
  }
  // Answers come back as messages to the whole document; each carries the number of
  // the call it answers. The channel is taken before any script of the page runs. A
  // child frame's messages go to a channel of that frame's own, which the host does not
  // listen on: its calls are refused at once instead of waiting for ever.
  return R"JS(  const channel = window === window.top && window.chrome && window.chrome.webview;
  const pending = new Map();
  let nextCall = 1;
  if (channel) {
    channel.addEventListener('message', (event) => {
      const answer = event.data;
      const waiting = answer && typeof answer === 'object' ? pending.get(answer.id) : undefined;
      if (!waiting) return;
      pending.delete(answer.id);
      waiting({ ok: answer.ok, value: answer.value });
    });
  }
  const post = (call) => new Promise((resolve) => {
    if (!channel) {
      resolve({ ok: false, value: 'the page API is not available in this frame' });
      return;
    }
    const id = nextCall++;
    pending.set(id, resolve);
    channel.postMessage(id + ':' + call);
  });
)JS";
}

}  // namespace

std::string page_api_script(const PageTransport& transport) {
  // The page API: invoke() posts {command, args} to the host, which judges the call by
  // the origin the engine reports for its sender; listen() registers a handler id under this
  // document's key, and the host hands events to __dispatch with the key of the
  // document that registered. Whatever document is on screen when an event arrives,
  // only the one that listened takes it: the key is made here, before any script of
  // the page runs, and never leaves this closure except towards the host.
  std::string script = R"JS((() => {
  if (window.nativeBridge) return;
)JS";
  script += transport_script(transport);
  script += R"JS(  const documentKey = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, '0')).join('');
  const handlers = new Map();
  let nextHandler = 1;
  const invoke = async (command, args = {}) => {
    const answer = await post(JSON.stringify({ command, args }));
    if (answer.ok) return answer.value;
    throw answer.value;
  };
  const listen = async (event, handler) => {
    const id = nextHandler++;
    handlers.set(id, { event, handler });
    try {
      await invoke('event.listen', { event, handler: id, document: documentKey });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return async () => {
      handlers.delete(id);
      await invoke('event.unlisten', { event, handler: id, document: documentKey });
    };
  };
  const dispatch = (key, event, ids, payload) => {
    if (key !== documentKey) return;
    const value = payload();
    for (const id of ids) {
      const entry = handlers.get(id);
      if (entry && entry.event === event) {
        try { entry.handler({ event, payload: value }); } catch (error) { console.error(error); }
      }
    }
  };
  Object.defineProperty(window, 'nativeBridge', {
    value: {
      invoke,
      listen,
      startDragging: () => invoke('window.start_dragging'),
      toggleMaximize: () => invoke('window.toggle_maximize'),
      __dispatch: dispatch,
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();)JS";
  return script;
}

std::string page_api_seal_script() {
  // Runs after the facilities have added their parts and before any script of the
  // page: from then on nothing of the bridge can be replaced or added to.
  return R"JS((() => {
  const bridge = window.nativeBridge;
  if (!bridge || Object.isFrozen(bridge)) return;
  for (const part of Object.values(bridge)) {
    if (part !== null && typeof part === 'object') Object.freeze(part);
  }
  Object.freeze(bridge);
})();)JS";
}

// The host's side of the web-message channel: the calls the script above posts there,
// and the answers it matches to them.
namespace {

// Call numbers count up from 1 in a document; 16 digits outlast any document.
constexpr std::size_t max_id_digits = 16;

}  // namespace

std::expected<PageMessage, Error> split_page_message(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > max_id_digits) {
    return std::unexpected(Error("a page message without a call number"));
  }
  PageMessage message;
  const char* first = text.data();
  const auto [end, fault] = std::from_chars(first, first + colon, message.id);
  if (fault != std::errc() || end != first + colon || message.id == 0) {
    return std::unexpected(Error("a page message without a call number"));
  }
  message.body = text.substr(colon + 1);
  return message;
}

std::string page_message_reply(std::uint64_t id, const IpcResponse& response) {
  const Json reply{{"id", id}, {"ok", response.ok}, {"value", response.value}};
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace fw
