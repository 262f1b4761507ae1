#pragma once

// Sites asking for devices and services (notifications, location, camera, microphone,
// the clipboard): a bar in the window names the site and offers Allow and Deny; the
// answer is kept per origin in the profile. Who may be asked at all is the core's rule
// (the application's own pages); everyone else is denied without a word.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/backend/backend.hpp"
#include "framework/backend/permission_memory.hpp"
#include "gtk_handles.hpp"

namespace fw::gtk {

// The profile's answers, shared by every window and by the engine's notification state.
class PermissionStore {
 public:
  explicit PermissionStore(std::filesystem::path file);
  const PermissionMemory& memory() const { return memory_; }
  // Remembers and writes the file at once (best effort: a lost answer is only asked again).
  void remember(const std::string& origin, DevicePermission permission, bool allowed);

 private:
  std::filesystem::path file_;
  PermissionMemory memory_;
};

// The permissions a request stands for; empty when it is none a user is asked about.
std::vector<DevicePermission> permissions_asked(WebKitPermissionRequest* request);

// "wants to use your camera and microphone", ...
std::string what_is_asked(const std::vector<DevicePermission>& permissions);

class SitePermissions {
 public:
  // Puts the bar at the top of `content`, above everything else in it.
  SitePermissions(GtkBox* content, WebKitWebView* view, WebviewEvents& events, std::shared_ptr<PermissionStore> store);
  ~SitePermissions();
  SitePermissions(const SitePermissions&) = delete;
  SitePermissions& operator=(const SitePermissions&) = delete;

 private:
  struct Pending {
    GObjectPtr<WebKitPermissionRequest> request;
    std::string origin;
    std::vector<DevicePermission> permissions;
  };

  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_response(GtkInfoBar* bar, gint response, gpointer self);
  void show_next();
  // The bar's buttons take no answer for a moment after it appears: a click meant for the
  // page, under which a frame had the bar appear, is not taken for one.
  void hold_answers();

  // Held: the window may be destroyed before this object goes.
  GObjectPtr<WebKitWebView> view_;
  WebviewEvents& events_;
  std::shared_ptr<PermissionStore> store_;
  GObjectPtr<GtkWidget> bar_holder_;
  GtkWidget* bar_;
  GtkWidget* label_;
  std::deque<Pending> pending_;
  // Requests the main frame's document said it was making, by kind, not yet met by the
  // engine's request; a request nobody said is a frame's, and is denied.
  std::map<std::string, unsigned, std::less<>> said_;
  guint answers_held_ = 0;
};

}  // namespace fw::gtk
