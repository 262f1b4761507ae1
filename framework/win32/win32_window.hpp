#pragma once

// A top-level window whose whole client area is the engine. Its size is given in
// logical pixels and made physical with the DPI of the monitor it opens on.

#include <windows.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "engine.hpp"
#include "framework/backend/backend.hpp"
#include "win32_handles.hpp"

namespace fw::win32 {

// Physical pixels for `logical` pixels at `dpi` (96 is a scale of 1).
int to_physical(double logical, UINT dpi);

// The window size whose client area is `client` physical pixels at `dpi`, for the
// main window's styles.
SIZE frame_size_for_client(SIZE client, UINT dpi);

// The top-left corner that centres `size` on `area`.
POINT centred_origin(const RECT& area, SIZE size);

class Win32Window final : public NativeWindow, private EngineHost {
 public:
  // Creates the window on the primary monitor, fills it with an engine from
  // `engines`, gives it `icon` (may be null) and shows it.
  static std::expected<std::unique_ptr<Win32Window>, Error> create(const WindowSpec& spec, WebviewEvents& events,
                                                                   EngineProvider& engines, UniqueHicon icon,
                                                                   const AssetTable* assets);
  ~Win32Window() override;

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  std::expected<void, Error> unminimize() override;
  std::expected<void, Error> show() override;
  std::expected<void, Error> set_focus() override;
  std::expected<void, Error> start_dragging() override;
  std::expected<void, Error> toggle_maximize() override;
  void evaluate_script(std::string_view script) override;

  // Null once the window is gone.
  HWND handle() const { return window_; }
  UINT dpi() const { return dpi_; }

 private:
  Win32Window(const WindowSpec& spec, WebviewEvents& events, EngineProvider& engines, UniqueHicon icon,
              const AssetTable* assets);
  std::expected<void, Error> make_engine();
  void engine_lost(std::string address) override;

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  std::expected<HWND, Error> live_window() const;

  WindowSpec spec_;
  WebviewEvents& events_;
  EngineProvider& engines_;
  const AssetTable* assets_;
  std::optional<LogicalSize> min_inner_size_;
  UniqueHicon icon_;
  HWND window_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::unique_ptr<Engine> engine_;
  // Where a lost engine is made again, once the loop gets to it.
  std::optional<std::string> remake_at_;
};

}  // namespace fw::win32
