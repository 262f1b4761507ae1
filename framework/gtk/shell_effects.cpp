#include "shell_effects.hpp"

#include <gio/gio.h>

#include <cassert>

#include <memory>
#include <string>

#include "gtk_handles.hpp"
#include "system_error.hpp"
#include "web_profile.hpp"

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;

// A file manager may first have to start (bus activation) before it answers; past
// this, the folder is opened instead rather than keep the window waiting.
constexpr int show_items_timeout_ms = 5000;

struct GVariantUnref {
  void operator()(GVariant* value) const {
    if (value != nullptr) g_variant_unref(value);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::expected<std::string, Error> file_uri(const fs::path& path) {
  if (has_nul(path.native())) return std::unexpected(Error("the path contains a NUL character"));
  if (!path.is_absolute()) return std::unexpected(Error("not an absolute path: " + path.native()));
  GErrorPtr error;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, out(error)));
  if (!uri) return std::unexpected(from_gerror(error, "cannot make a file URI of " + path.native()));
  return std::string(uri.get());
}

std::expected<void, Error> show_items(const std::string& uri) {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
  if (!bus) return std::unexpected(from_gerror(error, "no session bus"));

  const gchar* const uris[] = {uri.c_str(), nullptr};
  // No start-up notification id: this process has no launch context to hand over.
  GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
                                                "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                "ShowItems", g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE_UNIT,
                                                G_DBUS_CALL_FLAGS_NONE, show_items_timeout_ms, nullptr, out(error)));
  if (!reply) return std::unexpected(from_gerror(error, "ShowItems failed"));
  return {};
}

}  // namespace

std::expected<void, Error> open_uri(std::string_view uri) {
  // GIO takes a C string: a NUL inside would silently cut the URI short.
  if (has_nul(uri)) return std::unexpected(Error("the URI contains a NUL character"));
  const std::string text(uri);
  GErrorPtr error;
  const GObjectPtr<GAppLaunchContext> context = child_launch_context();
  if (!g_app_info_launch_default_for_uri(text.c_str(), context.get(), out(error))) {
    return std::unexpected(from_gerror(error, "no application could open " + text));
  }
  return {};
}

std::expected<void, Error> open_path(const fs::path& path) {
  auto uri = file_uri(path);
  if (!uri) return std::unexpected(std::move(uri.error()));
  return open_uri(*uri);
}

std::expected<void, Error> reveal(const fs::path& path) {
  auto uri = file_uri(path);
  if (!uri) return std::unexpected(std::move(uri.error()));
  auto shown = show_items(*uri);
  if (shown) return {};

  auto opened = open_path(path.parent_path());
  if (opened) return {};
  return std::unexpected(Error("no file manager showed the item (" + shown.error().message +
                                   ") and its folder could not be opened (" + opened.error().message + ")",
                               opened.error().domain, opened.error().code));
}

std::expected<fs::path, Error> downloads_dir() {
  const gchar* directory = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (directory == nullptr || directory[0] == '\0') {
    return std::unexpected(Error("no XDG download directory is set"));
  }
  fs::path result(directory);
  // user-dirs.dirs may hold any text; only an absolute path names a folder for sure.
  if (!result.is_absolute()) {
    return std::unexpected(Error("the XDG download directory is not absolute: " + result.native()));
  }
  return result;
}

std::expected<void, Error> GioDesktop::open_url(std::string_view url) {
  assert(on_main_thread());
  return open_uri(url);
}

std::expected<void, Error> GioDesktop::open_path(const std::filesystem::path& path) {
  assert(on_main_thread());
  return gtk::open_path(path);
}

std::expected<void, Error> GioDesktop::reveal(const std::filesystem::path& path) {
  assert(on_main_thread());
  return gtk::reveal(path);
}

std::expected<std::filesystem::path, Error> GioDesktop::downloads_dir() {
  assert(on_main_thread());
  return gtk::downloads_dir();
}

}  // namespace fw::gtk
