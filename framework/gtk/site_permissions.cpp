#include "site_permissions.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "url/url.hpp"
#include "web_extension/frame_guards.hpp"

namespace fw::gtk {
namespace {

// Fixed sizes, so that the bar looks the same on every theme and its buttons are where
// a person (or a test) expects them: at the right end, Allow last.
constexpr int button_width = 96;
constexpr int button_height = 34;
// As long as a browser keeps its prompts deaf after they appear.
constexpr guint answer_hold_ms = 750;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  // Read no more than a memory file may hold; anything longer is refused as a whole.
  text.resize(PermissionMemory::max_file_size + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

std::string site_name(const std::string& origin) {
  const auto parsed = url::parse(origin);
  return parsed ? parsed->host_port() : origin;
}

}  // namespace

PermissionStore::PermissionStore(std::filesystem::path file)
    : file_(std::move(file)), memory_(PermissionMemory::from_json(read_file(file_))) {}

void PermissionStore::remember(const std::string& origin, DevicePermission permission, bool allowed) {
  memory_.remember(origin, permission, allowed);
  const std::string text = memory_.to_json();
  // Written beside and renamed into place: a crash leaves the old answers or the new.
  static_cast<void>(g_file_set_contents(file_.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr));
}

std::vector<DevicePermission> permissions_asked(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {DevicePermission::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {DevicePermission::geolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {DevicePermission::clipboard_read};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Sharing the screen is not among what a site of this window may ask for.
    if (webkit_user_media_permission_is_for_display_device(media)) return {};
    std::vector<DevicePermission> asked;
    if (webkit_user_media_permission_is_for_video_device(media)) asked.push_back(DevicePermission::camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) asked.push_back(DevicePermission::microphone);
    return asked;
  }
  return {};
}

// The kind the main frame's document says before making such a request.
std::string_view kind_said(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return web_extension::asked_notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return web_extension::asked_geolocation;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return web_extension::asked_clipboard;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return web_extension::asked_user_media;
  return {};
}

std::string what_is_asked(const std::vector<DevicePermission>& permissions) {
  const auto has = [&](DevicePermission p) { return std::ranges::find(permissions, p) != permissions.end(); };
  if (has(DevicePermission::camera) && has(DevicePermission::microphone)) {
    return "wants to use your camera and microphone";
  }
  if (has(DevicePermission::camera)) return "wants to use your camera";
  if (has(DevicePermission::microphone)) return "wants to use your microphone";
  if (has(DevicePermission::notifications)) return "wants to show notifications";
  if (has(DevicePermission::geolocation)) return "wants to know your location";
  if (has(DevicePermission::clipboard_read)) return "wants to read your clipboard";
  return "wants a permission";
}

SitePermissions::SitePermissions(GtkBox* content, WebKitWebView* view, WebviewEvents& events,
                                 std::shared_ptr<PermissionStore> store)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), events_(events), store_(std::move(store)) {
  bar_ = gtk_info_bar_new();
  bar_holder_.reset(GTK_WIDGET(g_object_ref_sink(bar_)));
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
  label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  for (const auto& [text, response] : {std::pair("Deny", GTK_RESPONSE_REJECT), std::pair("Allow", GTK_RESPONSE_ACCEPT)}) {
    GtkWidget* button = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), text, response);
    gtk_widget_set_size_request(button, button_width, button_height);
  }
  gtk_widget_show_all(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
  gtk_box_pack_start(content, bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(content, bar_, 0);
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(view_.get(), "permission-request", G_CALLBACK(on_request), this);
  g_signal_connect(view_.get(), "user-message-received", G_CALLBACK(on_page_message), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
}

SitePermissions::~SitePermissions() {
  if (answers_held_ != 0) g_source_remove(answers_held_);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(bar_, this);
  for (Pending& pending : pending_) webkit_permission_request_deny(pending.request.get());
}

gboolean SitePermissions::on_page_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  const char* name = webkit_user_message_get_name(message);
  if (name == nullptr || name != web_extension::permission_asked_message) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
  auto& said = static_cast<SitePermissions*>(self)->said_;
  const std::string_view kind = g_variant_get_string(parameters, nullptr);
  // Only the guards' own kinds; a page that calls again and again adds nothing past a few.
  constexpr unsigned most = 64;
  for (const std::string_view known : {web_extension::asked_geolocation, web_extension::asked_notifications,
                                       web_extension::asked_user_media, web_extension::asked_clipboard}) {
    if (kind == known && said[std::string(known)] < most) ++said[std::string(known)];
  }
  return TRUE;
}

void SitePermissions::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // What the document before said is no part of the next one's requests.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<SitePermissions*>(self)->said_.clear();
}

gboolean SitePermissions::on_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  auto& permissions = *static_cast<SitePermissions*>(self);
  const auto asked = permissions_asked(request);
  // The main frame's document said it was asking, or a frame is: the engine would give it
  // the main frame's origin.
  const auto said = permissions.said_.find(kind_said(request));
  const bool said_by_main_frame = said != permissions.said_.end() && said->second > 0;
  if (said_by_main_frame) --said->second;
  // The engine names no asking document; the frame guards leave only the main frame's.
  const auto origin = permissions.events_.origin_to_ask_for(std::nullopt);
  if (asked.empty() || !origin || !said_by_main_frame) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // Answered before, for every part of the request: no question.
  std::optional<bool> remembered = true;
  for (const DevicePermission permission : asked) {
    const auto answer = permissions.store_->memory().answer(*origin, permission);
    if (!answer) {
      remembered.reset();
      break;
    }
    remembered = *remembered && *answer;
  }
  if (remembered) {
    if (*remembered) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }
  permissions.pending_.push_back(
      {GObjectPtr<WebKitPermissionRequest>(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))), *origin, asked});
  if (permissions.pending_.size() == 1) permissions.show_next();
  return TRUE;
}

void SitePermissions::show_next() {
  if (pending_.empty()) {
    gtk_widget_hide(bar_);
    return;
  }
  const Pending& next = pending_.front();
  const std::string text = site_name(next.origin) + " " + what_is_asked(next.permissions);
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_show(bar_);
  hold_answers();
}

void SitePermissions::hold_answers() {
  gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar_), GTK_RESPONSE_ACCEPT, FALSE);
  gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar_), GTK_RESPONSE_REJECT, FALSE);
  if (answers_held_ != 0) g_source_remove(answers_held_);
  answers_held_ = g_timeout_add(
      answer_hold_ms,
      [](gpointer self) -> gboolean {
        auto* permissions = static_cast<SitePermissions*>(self);
        permissions->answers_held_ = 0;
        gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(permissions->bar_), GTK_RESPONSE_ACCEPT, TRUE);
        gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(permissions->bar_), GTK_RESPONSE_REJECT, TRUE);
        return G_SOURCE_REMOVE;
      },
      this);
}

void SitePermissions::on_response(GtkInfoBar*, gint response, gpointer self) {
  auto& permissions = *static_cast<SitePermissions*>(self);
  if (permissions.pending_.empty()) return;
  Pending answered = std::move(permissions.pending_.front());
  permissions.pending_.pop_front();
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  // A bar closed without an answer (Escape) denies this time and asks again next time.
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    for (const DevicePermission permission : answered.permissions) {
      permissions.store_->remember(answered.origin, permission, allowed);
    }
  }
  if (allowed) {
    webkit_permission_request_allow(answered.request.get());
  } else {
    webkit_permission_request_deny(answered.request.get());
  }
  permissions.show_next();
}

}  // namespace fw::gtk
