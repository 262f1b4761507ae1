#pragma once

// The slot for the browser engine inside a window's client area. The window knows the
// engine only through this interface; which engine fills it is the backend's choice.

#include <windows.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "framework/backend/backend.hpp"
#include "framework/error.hpp"

namespace fw::win32 {

// The origin packaged assets are served from, in every window's engine.
inline constexpr std::string_view local_origin = "http://app.localhost";

class Engine {
 public:
  virtual ~Engine() = default;
  // The window's client area changed; the engine covers all of it.
  virtual void set_bounds(const RECT& client) = 0;
  // The window was minimised (false) or is shown again (true).
  virtual void set_visible(bool visible) = 0;
  // The window moved on the screen: popups of the engine (menus, pickers) follow.
  virtual void parent_moved() = 0;
  virtual void evaluate_script(std::string_view script) = 0;
  // The window took the keyboard focus; the page should have it.
  virtual void focus() = 0;
};

// What an engine tells the window that holds it.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // The engine is gone for good (its browser process ended) while the window stays: the
  // window has a new one made on `address`, the page it showed. Never called from inside
  // the engine's own calls: the window may destroy the engine at once.
  virtual void engine_lost(std::string address) = 0;
};

class EngineProvider {
 public:
  virtual ~EngineProvider() = default;
  // Called before a window is created: fails when no engine can be made at all, after
  // telling the user whatever they need to know to fix it when `tell_user`. No window
  // appears then.
  virtual std::expected<void, Error> prepare(bool tell_user) = 0;
  // The engine for a window that exists now, covering its client area, with the
  // window's start address, scripts and events, serving `assets` (may be null) on the
  // local origin; it reports to `host`.
  virtual std::expected<std::unique_ptr<Engine>, Error> create(HWND parent, const WindowSpec& spec,
                                                               WebviewEvents& events, const AssetTable* assets,
                                                               EngineHost& host) = 0;
  // What the engines share is gone with a lost engine: the next create() starts afresh.
  virtual void forget_shared_state() = 0;
  // The engine as its user would name it to a helper, once prepared.
  virtual std::string version() const = 0;
};

}  // namespace fw::win32
