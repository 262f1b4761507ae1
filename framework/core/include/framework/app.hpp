#pragma once

// The application: a builder that registers facilities, state, page commands and the
// setup hook; the built application that runs the event loop; and the cheap handle
// that hooks and listeners hold.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "framework/backend/backend.hpp"
#include "framework/context.hpp"
#include "framework/error.hpp"
#include "framework/json.hpp"
#include "url/url.hpp"

namespace fw {

struct AppCore;
struct WindowCore;
class AppHandle;
class CommandRegistry;
class Facility;
class Window;

// An event on the bus. `payload` is JSON text.
struct Event {
  std::string name;
  std::string payload;
};
using EventListener = std::function<void(const Event&)>;
using ListenerId = std::uint64_t;

// A page-to-host call that passed the permission engine.
struct Invoke;
using CommandResult = std::expected<Json, std::string>;
using SetupHook = std::function<std::expected<void, Error>(AppHandle&)>;

// The reason a build stopped: a failure, or a facility that ended the process on
// purpose (a later instance handing over to the first).
struct BuildStop {
  int exit_code = 0;
  std::optional<Error> error;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // The user's desktop: default programs, the Downloads folder, files.
  Desktop& desktop() const;

  // Application state, one value per type.
  // Constructs the value in place; false when the type is already managed.
  template <class T, class... Args>
  bool manage(Args&&... args) const {
    return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
  }
  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_state(typeid(T)));
  }
  template <class T>
  T& state() const {
    T* value = try_state<T>();
    assert_state_present(value != nullptr, typeid(T).name());
    return *value;
  }

  template <class F>
  F* facility() const {
    for (Facility* f : facilities()) {
      if (auto* match = dynamic_cast<F*>(f)) return match;
    }
    return nullptr;
  }

  std::optional<Window> get_webview_window(std::string_view label) const;

  // Delivers to every host listener of the event, then to every page listening for it.
  std::expected<void, Error> emit(std::string_view event, const Json& payload) const;
  ListenerId listen(std::string event, EventListener listener) const;
  void unlisten(ListenerId id) const;

  void exit(int code) const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
  void* find_state(std::type_index type) const;
  static void assert_state_present(bool present, const char* type_name);
  std::vector<Facility*> facilities() const;

  std::shared_ptr<AppCore> core_;
};

class Window {
 public:
  Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}
  const std::string& label() const;
  // The application the window belongs to, while it runs.
  std::optional<AppHandle> app() const;
  std::expected<void, Error> unminimize() const;
  std::expected<void, Error> show() const;
  std::expected<void, Error> set_focus() const;
  std::expected<void, Error> start_dragging() const;
  std::expected<void, Error> toggle_maximize() const;
  void evaluate_script(std::string_view script) const;
  std::expected<void, Error> end_content_process() const;

 private:
  std::shared_ptr<WindowCore> core_;
};

struct Invoke {
  std::string command;
  Json args;
  AppHandle app;
  std::string webview_label;
  // The user's desktop, as app.desktop() gives it: a command's effect without a detour.
  Desktop& desktop;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  App(App&&) = default;
  App& operator=(App&&) = default;
  ~App();

  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop, calling the setup hook once when it is ready. A setup error
  // ends start-up with "Failed to setup app: …" and fw::startup_failure_exit_code.
  // Returns the exit code.
  int run();

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  explicit Builder(Backend& backend);
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& facility(std::unique_ptr<Facility> facility);
  // Constructs the value in place. Managing a type twice makes the build fail.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
  }
  // A page command of the program's. A name registered twice makes the build fail.
  Builder& command(std::string name, std::function<CommandResult(Invoke&)> handler);
  // Every command registered so far: the framework's, the facilities' and the program's.
  std::vector<std::string> command_names() const;
  Builder& setup(SetupHook hook);

  // Starts the facilities in registration order.
  std::expected<App, BuildStop> build(Context context);

 private:
  Builder& manage_erased(std::type_index type, std::shared_ptr<void> value);

  std::shared_ptr<AppCore> core_;
  std::optional<Error> registration_error_;
};

// A main-frame navigation to `url` while the window shows `current_page` (nullopt
// before its first page); false cancels it.
using NavigationHook = std::function<bool(const url::Url& url, const std::optional<url::Url>& current_page)>;

struct DownloadRequested {
  url::Url url;
  std::filesystem::path destination;  // the hook may replace it
};
struct DownloadFinished {
  url::Url url;
  std::filesystem::path destination;          // what the request settled on
  std::optional<std::filesystem::path> path;  // set only for a completed download
  bool success = false;
};
using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;
// Returns whether the download may go on (ignored for DownloadFinished).
using DownloadHook = std::function<bool(const Window&, DownloadEvent&)>;

class WebviewWindowBuilder {
 public:
  // `url` is loaded as an external address.
  WebviewWindowBuilder(AppHandle app, std::string label, url::Url url);

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& min_inner_size(double width, double height);
  WebviewWindowBuilder& center();
  WebviewWindowBuilder& on_navigation(NavigationHook hook);
  // The part of the navigation hook's rule that lets a navigation load: it must agree
  // with the hook, which is asked about everything else.
  WebviewWindowBuilder& navigation_allow_list(NavigationAllowList list);
  WebviewWindowBuilder& on_download(DownloadHook hook);
  // The packaged page shown in place of one the network could not reach.
  WebviewWindowBuilder& offline_page(std::string asset_path);
  WebviewWindowBuilder& initialization_script(std::string script);
  // The engine keeps the window's web data here, not in the user's profile.
  WebviewWindowBuilder& profile_directory(std::filesystem::path directory);
  // An engine that cannot start only returns the error: the caller reports it.
  WebviewWindowBuilder& without_failure_dialogs();

  std::expected<Window, Error> build();

 private:
  AppHandle app_;
  WindowSpec spec_;
  NavigationHook navigation_;
  DownloadHook download_;
};

}  // namespace fw
