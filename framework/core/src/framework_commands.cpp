#include "framework_commands.hpp"

#include "app_core.hpp"
#include "framework/acl.hpp"
#include "framework/command_args.hpp"
#include "framework/backend/page_api.hpp"

namespace fw {
namespace {

// The page API's document keys are a few dozen characters; anything else is no key.
constexpr std::size_t max_document_key_size = 64;

std::expected<std::string, std::string> document_arg(const Invoke& invoke) {
  auto document = string_arg(invoke, "document");
  if (!document) return std::unexpected(document.error());
  if (document->empty() || document->size() > max_document_key_size) {
    return std::unexpected(invalid_args_message(invoke.command, "document", "not a document key"));
  }
  return document;
}

// The calling window, which the dispatcher has just seen; only a window that is being
// made or closed at that moment is missing.
std::expected<std::shared_ptr<WindowCore>, std::string> calling_window(const Invoke& invoke) {
  const auto& windows = invoke.app.core()->windows;
  const auto found = windows.find(invoke.webview_label);
  if (found == windows.end()) return std::unexpected(std::string("the window is closing"));
  return found->second;
}

// What event.listen and event.unlisten name: one handler of one document for one event.
struct PageListener {
  std::string event;
  std::uint64_t handler = 0;
  std::string document;
};

std::expected<PageListener, std::string> page_listener_arg(const Invoke& invoke) {
  auto event = string_arg(invoke, "event");
  if (!event) return std::unexpected(event.error());
  const auto handler = unsigned_arg(invoke, "handler");
  if (!handler) return std::unexpected(handler.error());
  auto document = document_arg(invoke);
  if (!document) return std::unexpected(document.error());
  return PageListener{std::move(*event), *handler, std::move(*document)};
}

CommandResult listen(Invoke& invoke) {
  const auto listener = page_listener_arg(invoke);
  if (!listener) return std::unexpected(listener.error());
  const auto window = calling_window(invoke);
  if (!window) return std::unexpected(window.error());
  (*window)->page_listeners[listener->document][listener->event].insert(listener->handler);
  return Json(listener->handler);
}

CommandResult unlisten(Invoke& invoke) {
  const auto listener = page_listener_arg(invoke);
  if (!listener) return std::unexpected(listener.error());
  const auto window = calling_window(invoke);
  if (!window) return std::unexpected(window.error());
  (*window)->remove_page_listener(listener->document, listener->event, listener->handler);
  return Json(nullptr);
}

CommandResult emit(Invoke& invoke) {
  const auto event = string_arg(invoke, "event");
  if (!event) return std::unexpected(event.error());
  const Json payload = invoke.args.is_object() ? invoke.args.value("payload", Json()) : Json();
  if (auto sent = invoke.app.emit(*event, payload); !sent) return std::unexpected(sent.error().message);
  return Json(nullptr);
}

template <auto request>
CommandResult window_request(Invoke& invoke) {
  const auto window = calling_window(invoke);
  if (!window) return std::unexpected(window.error());
  return null_or_message(((*(*window)->native).*request)());
}

}  // namespace

void register_framework_commands(CommandRegistry& commands) {
  commands.add(std::string(commands::event_listen), listen);
  commands.add(std::string(commands::event_unlisten), unlisten);
  commands.add(std::string(commands::event_emit), emit);
  commands.add(std::string(commands::window_start_dragging), window_request<&NativeWindow::start_dragging>);
  commands.add(std::string(commands::window_toggle_maximize), window_request<&NativeWindow::toggle_maximize>);
}

}  // namespace fw
