#include "framework/page_api.hpp"

#include "framework/json.hpp"

namespace fw {

std::string page_api_script(std::string_view ipc_endpoint) {
  // The page API: invoke() posts {command, args} to the host, which judges the call by
  // the Origin the engine attaches; listen() registers a handler id with the host,
  // which calls __dispatch for each event. The object is frozen so that a page's
  // scripts cannot swap the transport under the facilities' APIs.
  std::string script = R"JS((() => {
  if (window.nativeBridge) return;
  const endpoint = )JS";
  script += Json(ipc_endpoint).dump();
  script += R"JS(;
  const handlers = new Map();
  let nextHandler = 1;
  const invoke = async (command, args = {}) => {
    const response = await fetch(endpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ command, args }),
    });
    const answer = await response.json();
    if (answer.ok) return answer.value;
    throw answer.value;
  };
  const listen = async (event, handler) => {
    const id = nextHandler++;
    handlers.set(id, { event, handler });
    try {
      await invoke('event.listen', { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return async () => {
      handlers.delete(id);
      await invoke('event.unlisten', { event, handler: id });
    };
  };
  const dispatch = (event, ids, payload) => {
    for (const id of ids) {
      const entry = handlers.get(id);
      if (entry && entry.event === event) {
        try { entry.handler({ event, payload }); } catch (error) { console.error(error); }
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
  });
})();)JS";
  return script;
}

}  // namespace fw
