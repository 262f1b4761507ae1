#include "gtk_window.hpp"

#include <charconv>
#include <cstdint>
#include <span>
#include <utility>

#include "framework/backend/window_fit.hpp"
#include "gtk_handles.hpp"

namespace fw::gtk {
namespace {

// Room a window manager's frame takes around the content: a title bar and borders. The
// frame is only known once the window is on screen; this is what common desktops draw.
constexpr LogicalSize assumed_frame{16, 48};

// The configured size, or what fits the work area of the monitor the window opens on.
LogicalSize opening_size(const WindowSpec& spec) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return spec.inner_size;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return fitted_inner_size(spec.inner_size, spec.min_inner_size,
                           LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)},
                           assumed_frame);
}

// A window without an icon is only less recognisable: a PNG that does not decode is
// left out.
void set_icon(GtkWindow* window, std::span<const std::uint8_t> png) {
  if (png.empty()) return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  GErrorPtr error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), out(error)) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (written && closed && pixbuf != nullptr) gtk_window_set_icon(window, pixbuf);
}

// The time of the user's action an X11 startup id ends with ("..._TIME<n>"), if any.
guint32 startup_time(std::string_view token) {
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return GDK_CURRENT_TIME;
  guint32 time = 0;
  const char* first = token.data() + at + 5;
  const char* last = token.data() + token.size();
  const auto [end, fault] = std::from_chars(first, last, time);
  return fault == std::errc() && end == last ? time : GDK_CURRENT_TIME;
}

}  // namespace

GtkNativeWindow::GtkNativeWindow(WebviewEvents& events, std::optional<std::string>& activation_token)
    : events_(events), activation_token_(activation_token) {}

std::expected<std::unique_ptr<GtkNativeWindow>, Error> GtkNativeWindow::create(
    const WindowSpec& spec, WebviewEvents& events, EngineProvider& engines,
    std::optional<std::string>& activation_token, const AssetTable* assets) {
  std::unique_ptr<GtkNativeWindow> window(new GtkNativeWindow(events, activation_token));
  window->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* toplevel = GTK_WINDOW(window->window_);
  gtk_window_set_title(toplevel, spec.title.c_str());
  const LogicalSize size = opening_size(spec);
  gtk_window_set_default_size(toplevel, static_cast<gint>(size.width), static_cast<gint>(size.height));
  if (spec.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(spec.min_inner_size->width);
    hints.min_height = static_cast<gint>(spec.min_inner_size->height);
    gtk_window_set_geometry_hints(toplevel, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(toplevel, GTK_WIN_POS_CENTER);
  set_icon(toplevel, spec.icon_png);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(toplevel), content);

  auto engine = engines.create(toplevel, GTK_BOX(content), spec, events, assets, *window);
  if (!engine) return std::unexpected(engine.error());
  window->engine_ = std::move(*engine);
  g_signal_connect(window->window_, "destroy", G_CALLBACK(on_destroy), window.get());
  window->engine_->start();
  gtk_widget_show_all(window->window_);
  return window;
}

GtkNativeWindow::~GtkNativeWindow() {
  if (window_ == nullptr) return;
  // Torn down by the application rather than closed by the user: nothing must call
  // back into a core that is going away.
  engine_.reset();
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
}

std::expected<void, Error> GtkNativeWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

std::expected<void, Error> GtkNativeWindow::show() {
  gtk_widget_show(window_);
  return {};
}

std::expected<void, Error> GtkNativeWindow::set_focus() {
  guint32 time = GDK_CURRENT_TIME;
  if (const auto token = std::exchange(activation_token_, std::nullopt)) {
    // The desktop's own permission to take the focus, from the launch that asked, and
    // the moment of the user's action it carries.
    gtk_window_set_startup_id(GTK_WINDOW(window_), token->c_str());
    time = startup_time(*token);
  }
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  if (engine_) engine_->focus();
  return {};
}

std::expected<void, Error> GtkNativeWindow::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::unexpected(Error("no pointer to drag the window with"));
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

std::expected<void, Error> GtkNativeWindow::toggle_maximize() {
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  return {};
}

void GtkNativeWindow::evaluate_script(std::string_view script) {
  if (engine_) engine_->evaluate_script(script);
}

std::expected<void, Error> GtkNativeWindow::end_content_process() {
  if (!engine_) return std::unexpected(Error("the window is closed"));
  return engine_->end_content_process();
}

void GtkNativeWindow::bring_forward() {
  static_cast<void>(unminimize());
  static_cast<void>(show());
  static_cast<void>(set_focus());
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  window->window_ = nullptr;
  // The engine ends while the widgets it fills the window with still exist.
  window->engine_.reset();
  // The core drops this window in on_closed; nothing of it may be used afterwards.
  WebviewEvents& events = window->events_;
  events.on_closed();
}

}  // namespace fw::gtk
