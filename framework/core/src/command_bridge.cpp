#include "command_bridge.hpp"

#include "app_core.hpp"
#include "framework/acl.hpp"
#include "framework/command_args.hpp"
#include "framework/page_api.hpp"

namespace fw {
namespace {

IpcResponse resolve(Json value) { return {true, std::move(value)}; }
IpcResponse reject(std::string message) { return {false, Json(std::move(message))}; }

IpcResponse answer(const CommandResult& result) { return result ? resolve(*result) : reject(result.error()); }

Caller classify(const AppCore& app, const WindowCore& window, const IpcRequest& request) {
  Caller caller;
  caller.window_label = window.label;
  caller.webview_label = window.label;
  if (!request.origin) return caller;  // an unknown caller matches no entry
  if (*request.origin == app.backend.local_origin()) {
    caller.local = true;
    return caller;
  }
  if (auto parsed = url::parse(*request.origin)) caller.url = std::move(*parsed);
  return caller;
}

std::optional<CommandResult> framework_command(WindowCore& window, Invoke& invoke) {
  const auto window_result = [](std::expected<void, Error> done) -> CommandResult {
    if (!done) return std::unexpected(done.error().message);
    return Json(nullptr);
  };
  if (invoke.command == commands::event_listen) {
    const auto event = string_arg(invoke, "event");
    if (!event) return std::unexpected(event.error());
    const auto handler = unsigned_arg(invoke, "handler");
    if (!handler) return std::unexpected(handler.error());
    window.page_listeners[*event].insert(*handler);
    return Json(*handler);
  }
  if (invoke.command == commands::event_unlisten) {
    const auto event = string_arg(invoke, "event");
    if (!event) return std::unexpected(event.error());
    const auto handler = unsigned_arg(invoke, "handler");
    if (!handler) return std::unexpected(handler.error());
    if (const auto found = window.page_listeners.find(*event); found != window.page_listeners.end()) {
      found->second.erase(*handler);
    }
    return Json(nullptr);
  }
  if (invoke.command == commands::event_emit) {
    const auto event = string_arg(invoke, "event");
    if (!event) return std::unexpected(event.error());
    const Json payload = invoke.args.is_object() ? invoke.args.value("payload", Json()) : Json();
    if (auto sent = invoke.app.emit(*event, payload); !sent) return std::unexpected(sent.error().message);
    return Json(nullptr);
  }
  if (invoke.command == commands::window_start_dragging) return window_result(window.native->start_dragging());
  if (invoke.command == commands::window_toggle_maximize) return window_result(window.native->toggle_maximize());
  return std::nullopt;
}

}  // namespace

IpcResponse dispatch_call(AppCore& app, WindowCore& window, const IpcRequest& request) {
  const Caller caller = classify(app, window, request);
  if (auto allowed = authorize(app.context.acl, request.command, caller); !allowed) {
    return reject(allowed.error());
  }

  Invoke invoke{request.command, request.args, AppHandle(app.shared_from_this()), window.label};
  if (auto result = framework_command(window, invoke)) return answer(*result);
  for (const auto& facility : app.facilities) {
    if (auto result = facility->handle_command(invoke)) return answer(*result);
  }
  if (app.command_handler) {
    if (auto result = app.command_handler(invoke)) return answer(*result);
  }
  return reject("Command " + request.command + " not found");
}

}  // namespace fw
