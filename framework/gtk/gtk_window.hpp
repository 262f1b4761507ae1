#pragma once

// A top-level window whose content is the engine. Its size is given in logical pixels,
// fitted to the work area of the monitor it opens on.

#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "engine.hpp"
#include "framework/backend/backend.hpp"

namespace fw::gtk {

class GtkNativeWindow final : public NativeWindow, private EngineHost {
 public:
  // Creates the window, fills it with an engine from `engines` and shows it.
  // `activation_token` is where the backend keeps the token a later launch handed over:
  // the next request to bring a window forward spends it.
  static std::expected<std::unique_ptr<GtkNativeWindow>, Error> create(const WindowSpec& spec, WebviewEvents& events,
                                                                       EngineProvider& engines,
                                                                       std::optional<std::string>& activation_token,
                                                                       const AssetTable* assets);
  ~GtkNativeWindow() override;

  GtkNativeWindow(const GtkNativeWindow&) = delete;
  GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;

  std::expected<void, Error> unminimize() override;
  std::expected<void, Error> show() override;
  std::expected<void, Error> set_focus() override;
  std::expected<void, Error> start_dragging() override;
  std::expected<void, Error> toggle_maximize() override;
  void evaluate_script(std::string_view script) override;
  std::expected<void, Error> end_content_process() override;

 private:
  GtkNativeWindow(WebviewEvents& events, std::optional<std::string>& activation_token);
  void bring_forward() override;

  static void on_destroy(GtkWidget* widget, gpointer self);

  WebviewEvents& events_;
  std::optional<std::string>& activation_token_;
  // Null once the window is gone.
  GtkWidget* window_ = nullptr;
  std::unique_ptr<Engine> engine_;
};

}  // namespace fw::gtk
