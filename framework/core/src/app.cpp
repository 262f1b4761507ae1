#include "framework/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app_core.hpp"
#include "framework_commands.hpp"
#include "framework/exit_codes.hpp"
#include "framework/facility.hpp"
#include "framework/backend/page_api.hpp"

namespace fw {

void Facility::register_commands(CommandRegistry&) {}
std::string Facility::page_script() const { return {}; }
void Facility::on_exit() {}

void AppCore::exit(int code) {
  if (!exiting) {
    exiting = true;
    // A facility may drop what it serves here, but nothing it registered.
    for (auto it = facilities.rbegin(); it != facilities.rend(); ++it) (*it)->on_exit();
  }
  backend.exit(code);
}

void AppCore::shut_down() {
  windows.clear();
  host_listeners.clear();
  // The facilities' commands refer to them.
  commands.clear();
  setup = nullptr;
  // Facilities go in reverse order of their start, then the state.
  while (!facilities.empty()) facilities.pop_back();
  state.clear();
}

namespace {

// Events carry what the page API grants only to listeners (links, among others): the
// document on screen must be one the permission set lets listen, whoever registered.
bool may_receive_events(const AppCore& app, const WindowCore& window) {
  if (!window.current_page) return false;
  return authorize(app.context.acl, commands::event_listen,
                   caller_from_page(app.backend.local_origin(), window.label, *window.current_page))
      .has_value();
}

// Script that hands an event to the listeners `handlers` of the page API's document
// `document`; any other document ignores it. `payload` is JSON text, which is also a
// valid script expression, evaluated only in that document.
std::string page_event_script(std::string_view document, std::string_view event,
                              const std::set<std::uint64_t>& handlers, std::string_view payload) {
  const Json ids(handlers);
  std::string script = "window.";
  script += page_api_global;
  script += "&&window.";
  script += page_api_global;
  script += ".__dispatch(";
  script += Json(document).dump(-1, ' ', false, Json::error_handler_t::replace);
  script += ",";
  script += Json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  script += ",";
  script += ids.dump();
  // The payload is built only when the document calls for it, after it has checked
  // that the event is its own.
  script += ",()=>(";
  script += payload;
  script += "));";
  return script;
}

}  // namespace

std::expected<void, Error> AppCore::emit(std::string_view event, const Json& payload) {
  const Event e{std::string(event), payload.dump(-1, ' ', false, Json::error_handler_t::replace)};
  // Listeners may subscribe or unsubscribe while being called: deliver to a snapshot.
  const auto listeners = host_listeners;
  for (const auto& l : listeners) {
    if (l.event == event) l.listener(e);
  }
  for (const auto& [label, window] : windows) {
    if (!may_receive_events(*this, *window)) continue;
    for (const auto& [document, events] : window->page_listeners) {
      const auto found = events.find(event);
      if (found == events.end() || found->second.empty()) continue;
      window->native->evaluate_script(page_event_script(document, event, found->second, e.payload));
    }
  }
  return {};
}

ListenerId AppCore::listen(std::string event, EventListener listener) {
  const ListenerId id = next_listener_id++;
  host_listeners.push_back({id, std::move(event), std::move(listener)});
  return id;
}

void AppCore::unlisten(ListenerId id) {
  std::erase_if(host_listeners, [id](const HostListener& l) { return l.id == id; });
}

void WindowCore::remove_page_listener(std::string_view document, std::string_view event, std::uint64_t handler) {
  const auto in_document = page_listeners.find(document);
  if (in_document == page_listeners.end()) return;
  const auto for_event = in_document->second.find(event);
  if (for_event == in_document->second.end()) return;
  for_event->second.erase(handler);
  if (for_event->second.empty()) in_document->second.erase(for_event);
  if (in_document->second.empty()) page_listeners.erase(in_document);
}

// ---- AppHandle

Desktop& AppHandle::desktop() const { return core_->backend.desktop(); }

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  return core_->state.emplace(type, std::move(value)).second;
}

void* AppHandle::find_state(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  const auto found = core_->state.find(type);
  return found == core_->state.end() ? nullptr : found->second.get();
}

void AppHandle::assert_state_present(bool present, const char* type_name) {
  if (present) return;
  // Asking for state that was never registered is a programming error.
  std::fprintf(stderr, "state requested but not managed: %s\n", type_name);
  std::abort();
}

std::vector<Facility*> AppHandle::facilities() const {
  std::vector<Facility*> list;
  for (const auto& f : core_->facilities) list.push_back(f.get());
  return list;
}

std::optional<Window> AppHandle::get_webview_window(std::string_view label) const {
  const auto found = core_->windows.find(label);
  if (found == core_->windows.end()) return std::nullopt;
  return Window(found->second);
}

std::expected<void, Error> AppHandle::emit(std::string_view event, const Json& payload) const {
  return core_->emit(event, payload);
}

ListenerId AppHandle::listen(std::string event, EventListener listener) const {
  return core_->listen(std::move(event), std::move(listener));
}

void AppHandle::unlisten(ListenerId id) const { core_->unlisten(id); }

void AppHandle::exit(int code) const { core_->exit(code); }

// ---- Window

const std::string& Window::label() const { return core_->label; }

std::optional<AppHandle> Window::app() const {
  if (auto app = core_->app.lock()) return AppHandle(std::move(app));
  return std::nullopt;
}
std::expected<void, Error> Window::unminimize() const { return core_->native->unminimize(); }
std::expected<void, Error> Window::show() const { return core_->native->show(); }
std::expected<void, Error> Window::set_focus() const { return core_->native->set_focus(); }
std::expected<void, Error> Window::start_dragging() const { return core_->native->start_dragging(); }
std::expected<void, Error> Window::toggle_maximize() const { return core_->native->toggle_maximize(); }
void Window::evaluate_script(std::string_view script) const { core_->native->evaluate_script(script); }
std::expected<void, Error> Window::end_content_process() const { return core_->native->end_content_process(); }

// ---- Builder

Builder::Builder(Backend& backend) : core_(std::make_shared<AppCore>(backend)) {
  register_framework_commands(core_->commands);
}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  facility->register_commands(core_->commands);
  core_->facilities.push_back(std::move(facility));
  return *this;
}

Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  if (!core_->state.emplace(type, std::move(value)).second && !registration_error_) {
    registration_error_ = Error(std::string("state of type ") + type.name() + " is already managed");
  }
  return *this;
}

Builder& Builder::command(std::string name, std::function<CommandResult(Invoke&)> handler) {
  core_->commands.add(std::move(name), std::move(handler));
  return *this;
}

std::vector<std::string> Builder::command_names() const { return core_->commands.names(); }

Builder& Builder::setup(SetupHook hook) {
  core_->setup = std::move(hook);
  return *this;
}

std::expected<App, BuildStop> Builder::build(Context context) {
  if (registration_error_) return std::unexpected(BuildStop{startup_failure_exit_code, registration_error_});
  if (const auto& twice = core_->commands.error()) return std::unexpected(BuildStop{startup_failure_exit_code, twice});
  core_->context = std::move(context);
  core_->backend.set_assets(core_->context.assets);
  AppHandle handle(core_);
  for (std::size_t i = 0; i < core_->facilities.size(); ++i) {
    if (auto started = core_->facilities[i]->initialize(core_->facility_context); !started) {
      core_->shut_down();
      return std::unexpected(started.error());
    }
  }
  return App(std::move(core_));
}

// ---- App

App::~App() {
  if (core_) core_->shut_down();
}

int App::run() {
  AppHandle handle(core_);
  const int code = core_->backend.run([this, handle]() mutable {
    if (!core_->setup) return;
    if (auto done = core_->setup(handle); !done) {
      std::cerr << "Failed to setup app: " << done.error().message << std::endl;
      core_->exit(startup_failure_exit_code);
    }
  });
  core_->shut_down();
  return code;
}

}  // namespace fw
