#pragma once

// The slot for the browser engine inside a window. The window knows the engine only
// through this interface; which engine fills it is the backend's choice.
//
// The Win32 slot's other calls have no use here: the engine's widgets sit in the
// window's box, which lays them out, shows and moves them; and the engine's views
// outlive the processes behind them, so an engine is never lost while its window stays.

#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "framework/backend/backend.hpp"
#include "framework/error.hpp"

namespace fw::gtk {

// The origin packaged assets are served from, in every window's engine.
inline constexpr std::string_view local_origin = "app://localhost";

class Engine {
 public:
  virtual ~Engine() = default;
  // The window is on screen: the engine opens the start address, so that the first page
  // loads in a view that is already shown.
  virtual void start() = 0;
  virtual void evaluate_script(std::string_view script) = 0;
  // The window took the keyboard focus; the page should have it.
  virtual void focus() = 0;
  // Ends the process that runs the page, as a crash would.
  virtual std::expected<void, Error> end_content_process() = 0;
};

// What an engine tells the window that holds it.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // The person acted on something the page showed outside the window (a notification):
  // the window comes forward.
  virtual void bring_forward() = 0;
};

class EngineProvider {
 public:
  virtual ~EngineProvider() = default;
  // Called before a window is created: fails when no engine can be made at all, after
  // telling the user when `tell_user`, where there is a display to tell them on. No
  // window appears then.
  virtual std::expected<void, Error> prepare(bool tell_user) = 0;
  // The engine for `window`, which it fills through `content` (a vertical box, empty
  // until then) with the view and the bars it shows above it, and whose keys and dialogs
  // it shares; with the window's start address, scripts and events, serving `assets`
  // (may be null) on the local origin; it reports to `host`.
  virtual std::expected<std::unique_ptr<Engine>, Error> create(GtkWindow* window, GtkBox* content,
                                                               const WindowSpec& spec, WebviewEvents& events,
                                                               const AssetTable* assets, EngineHost& host) = 0;
  // The engine as its user would name it to a helper.
  virtual std::string version() const = 0;
};

}  // namespace fw::gtk
