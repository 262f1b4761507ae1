#pragma once

// The application's shared state behind AppHandle, App and Window.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app.hpp"
#include "webview_controller.hpp"

namespace fw {

struct WindowCore {
  std::weak_ptr<AppCore> app;
  std::string label;
  std::unique_ptr<NativeWindow> native;
  std::unique_ptr<WebviewController> controller;
  // Page listeners of this window's webview: event name → handler ids.
  std::map<std::string, std::set<std::uint64_t>, std::less<>> page_listeners;
};

struct HostListener {
  ListenerId id;
  std::string event;
  EventListener listener;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  explicit AppCore(Backend& b) : backend(b) {}

  Backend& backend;
  Context context;
  std::vector<std::unique_ptr<Facility>> facilities;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;
  std::mutex state_mutex;
  CommandHandler command_handler;
  SetupHook setup;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;
  std::vector<HostListener> host_listeners;
  ListenerId next_listener_id = 1;

  // Breaks the cycles between the core and the hooks that hold handles to it.
  void shut_down();
};

}  // namespace fw
