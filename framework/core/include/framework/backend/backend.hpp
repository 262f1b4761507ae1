#pragma once

// The seam between the portable core and a platform. A backend translates engine and
// OS events into calls of `WebviewEvents` and carries out what the core asks of it;
// every decision stays in the core.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.hpp"
#include "framework/desktop.hpp"
#include "framework/error.hpp"
#include "framework/instance_channel.hpp"
#include "framework/json.hpp"
#include "framework/navigation_allow_list.hpp"
#include "framework/backend/page_call.hpp"
#include "framework/backend/page_recovery.hpp"
#include "framework/scheme_registrar.hpp"

namespace fw {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowSpec {
  // The application's identifier: it names the folders the engine keeps its data in.
  std::string app_identifier;
  std::string label;
  std::string url;  // serialised start address
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool center = false;
  // Run at document start in the main frame only, in this order.
  std::vector<std::string> main_frame_scripts;
  // Run at document start in every frame (the page API), before the main-frame scripts.
  std::vector<std::string> all_frame_scripts;
  const Icon* icon = nullptr;
  std::span<const std::uint8_t> icon_png;
  // What main-frame navigations may load without asking the navigation hook; engines
  // that must decide inside the page's process (before any request) use it there.
  std::optional<NavigationAllowList> navigation_allow_list;
  // The packaged page (a path on the local origin) shown when an address the window
  // may show cannot be reached for want of a network.
  std::optional<std::string> offline_page;
  // A folder of its own for the engine's web data (cookies, storage, caches) in place of
  // the user's profile: a self-check's, made for the run and removed after it.
  std::optional<std::filesystem::path> profile_directory;
  // Whether an engine that cannot start says so in a dialog as well as in the error; a
  // caller that prints its own verdict, unattended, must not wait on one.
  bool failure_dialogs = true;
};

// A page-to-host call as it reached the host. `origin` is the calling frame's origin
// as the engine reports it ("https://example.com", "null"), never what the page says;
// nullopt when the engine gave none. `body` is what the page posted, undecoded (the
// core decodes it); a backend reads no more than max_page_call_size + 1 bytes of it.
struct IpcRequest {
  std::string webview_label;
  std::optional<std::string> origin;
  std::string body;
};

struct IpcResponse {
  bool ok = false;
  Json value;  // the result, or the error message as a JSON string
};

// What a webview reports, called by the backend on the main thread.
class WebviewEvents {
 public:
  virtual ~WebviewEvents() = default;
  // A main-frame navigation is about to be made; false cancels it before any request.
  virtual bool on_navigation(std::string_view uri) = 0;
  // The main frame committed a new document at `uri`. False: the window may not show
  // it (the engine gave no earlier chance to refuse it, as for about:blank); the
  // backend leaves it, back to the page before or else to the start address.
  virtual bool on_page_committed(std::string_view uri) = 0;
  // The page asked for a new window; false refuses it.
  virtual bool on_new_window(std::string_view uri) = 0;
  // Whether a download of `uri` may start at all. `referrer` is the Referer the engine
  // sent with its request ("" when it sent none), which names the document that started
  // it; nullopt when the engine does not tell. (A blob: address names its maker itself.)
  // An engine that can stop a navigation before it turns into a download asks here first.
  virtual bool may_download(std::string_view uri, std::optional<std::string_view> referrer) = 0;
  // A download starts; the destination the engine must write to, or nullopt to cancel.
  // It is refused as may_download would refuse it.
  virtual std::optional<std::filesystem::path> on_download_requested(std::string_view uri,
                                                                     const std::filesystem::path& proposed,
                                                                     std::optional<std::string_view> referrer) = 0;
  // A download stopped: `destination` is what on_download_requested returned.
  virtual void on_download_finished(std::string_view uri, const std::filesystem::path& destination, bool success) = 0;
  virtual IpcResponse on_ipc(IpcRequest request) = 0;
  // A main-frame load of `uri` failed (`uri` is where it ended, after any redirects).
  // For RefusedAddress the backend shows no error page and, if the engine had already
  // committed the failed load, leaves it as for a refused commit.
  virtual LoadFailedAction on_load_failed(std::string_view uri, LoadFailure failure) = 0;
  // The system reports a network again: the address to load anew when a page was
  // replaced for want of one.
  virtual std::optional<std::string> on_network_available() = 0;
  // The engine's process for the page ended.
  virtual CrashAction on_process_crashed() = 0;
  // A page asks for a device or a service: the origin to name when the user may be asked
  // at all (the page on screen is the application's own, and so is the document asking),
  // nullopt when the request is to be denied without asking. `requester` is the asking
  // document's origin where the engine names it; nullopt where it cannot tell, and then
  // only the main frame's document may have asked (the backend sees to that).
  virtual std::optional<std::string> origin_to_ask_for(std::optional<std::string_view> requester) = 0;
  // The user closed the window; the native window is gone.
  virtual void on_closed() = 0;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual std::expected<void, Error> unminimize() = 0;
  virtual std::expected<void, Error> show() = 0;
  virtual std::expected<void, Error> set_focus() = 0;
  virtual std::expected<void, Error> start_dragging() = 0;
  virtual std::expected<void, Error> toggle_maximize() = 0;
  // Runs script in the main frame of the window's webview.
  virtual void evaluate_script(std::string_view script) = 0;
  // Ends the process that runs the window's page, as a crash would; an engine that
  // lets nobody end it says so.
  virtual std::expected<void, Error> end_content_process() {
    return std::unexpected(Error("the engine offers no way to end the process of a page"));
  }
};

// The desktop services, scheme registration and instance channel are separate parts
// so that facilities and programs are handed only the part they use.
class Backend : public SchemeRegistrar, public InstanceChannel {
 public:
  ~Backend() override = default;

  // The user's desktop (default programs, the Downloads folder, files): an object of the
  // backend's own, which takes a command's effect itself.
  virtual Desktop& desktop() = 0;

  // The process: its arguments (UTF-8, program name first) and working directory
  // ("" when it cannot be determined).
  virtual std::vector<std::string> arguments() = 0;
  virtual std::string current_directory() = 0;

  // Runs the event loop: `on_ready` once when it is ready, then until exit() or the
  // last window closes. Returns the process exit code.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void exit(int code) = 0;
  // Runs `task` on the event loop once `delay` has passed, unless the loop ended first.
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // The engine as its user would name it to a helper ("WebKitGTK 2.50.6"), once a window
  // has started it.
  virtual std::string engine_version() = 0;

  virtual std::expected<std::unique_ptr<NativeWindow>, Error> create_window(const WindowSpec& spec,
                                                                            WebviewEvents& events) = 0;
  // The origin of packaged pages, e.g. "app://localhost" or "http://app.localhost".
  virtual std::string local_origin() const = 0;
  virtual void set_assets(const AssetTable* assets) = 0;
};

}  // namespace fw
