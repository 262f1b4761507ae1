#include "webkit_engine.hpp"

#include <libsoup/soup.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop_notifications.hpp"
#include "download_referrer.hpp"
#include "framework/backend/page_api.hpp"
#include "framework/posix/descendant_processes.hpp"
#include "framework/posix/process_info.hpp"
#include "framework/posix/sandbox_trial.hpp"
#include "framework/startup_trace.hpp"
#include "framework/backend/web_sandbox.hpp"
#include "gtk_handles.hpp"
#include "gtk_scheme_registration.hpp"
#include "page_printing.hpp"
#include "shell_effects.hpp"
#include "site_permissions.hpp"
#include "startup_failure_dialog.hpp"
#include "web_extension/navigation_rule.hpp"
#include "web_profile.hpp"
#include "window_shortcuts.hpp"

namespace fw::gtk {
namespace {

constexpr std::string_view software_rendering_notice =
    "the web engine cannot use hardware rendering here and draws in software: pages may scroll and animate slowly";

// The engine answers a notification request made without a click "denied" at once,
// without asking anyone, yet remembers nothing: Notification.permission stays "default".
// A page that believed the answer would never ask again, so it is given what is true:
// nothing is decided, and asking from a click brings the question.
constexpr std::string_view undecided_notification_answer_script = R"JS((() => {
  if (typeof Notification === 'undefined' || typeof Notification.requestPermission !== 'function') return;
  const ask = Notification.requestPermission.bind(Notification);
  Notification.requestPermission = async (callback) => {
    const answer = await ask();
    const told = answer === 'denied' && Notification.permission === 'default' ? 'default' : answer;
    if (typeof callback === 'function') callback(told);
    return told;
  };
})();)JS";

// The local origin's scheme: "app" of "app://localhost".
const std::string asset_scheme(local_origin.substr(0, local_origin.find(':')));
constexpr const char* ipc_scheme = "fwipc";
constexpr const char* blocked_scheme = "fw-blocked";
constexpr std::string_view ipc_endpoint = "fwipc://localhost/";
constexpr std::string_view blocked_uri = "fw-blocked://localhost/";

// The engine's switch that runs web content unconfined; the program honours it (with a
// warning) for systems where the sandbox cannot start and nothing else helps.
constexpr const char* sandbox_off_variable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// How long the first window waits for the sandbox's trial start; it usually ends long
// before the window is asked for.
constexpr std::chrono::milliseconds sandbox_trial_patience{5000};

// How long a starting web process may take to say that its navigation module runs before
// the program says on stderr that it does not; its navigations stay held either way.
constexpr guint hello_deadline_seconds = 10;

void respond(WebKitURISchemeRequest* request, int status, std::string_view body, const char* content_type,
             const char* allow_origin) {
  GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  if (allow_origin != nullptr) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void fail(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The body as posted, or its first max_page_call_size + 1 bytes: enough for the core
// to tell that it is too large.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::string{};
  std::string body;
  char chunk[16384];
  while (body.size() <= max_page_call_size) {
    GErrorPtr error;
    const gssize read = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, out(error));
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    body.append(chunk, static_cast<std::size_t>(read));
  }
  return body;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  const auto* assets = static_cast<const AssetTable*>(self);
  if (assets == nullptr) {
    fail(request, "no packaged assets");
    return;
  }
  const auto served = serve_asset(*assets, webkit_uri_scheme_request_get_path(request));
  if (!served) {
    fail(request, served.error().message.c_str());
    return;
  }
  respond(request, 200, std::string_view(reinterpret_cast<const char*>(served->body.data()), served->body.size()),
          served->content_type.c_str(), nullptr);
}

void on_blocked_request(WebKitURISchemeRequest* request, gpointer) {
  // The stand-in for a main-frame request the rule stopped: failing it as cancelled
  // keeps the current page, without an error page.
  GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "blocked by policy"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

std::string_view requested_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? std::string_view(uri) : std::string_view();
}

// What a failed load means for what the window shows instead.
LoadFailure classify(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::unreachable;
  if (error->domain == G_TLS_ERROR) return LoadFailure::insecure;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_PROXY_FAILED:
        return LoadFailure::unreachable;
      default:
        return LoadFailure::other;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) {
    return LoadFailure::unreachable;
  }
  return LoadFailure::other;
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

// Leaves a main-frame document the core refused, once the engine is done committing it.
void leave_page(WebKitWebView* view, const std::string& start_uri) {
  struct Leave {
    GObjectPtr<WebKitWebView> view;
    std::string start_uri;
  };
  auto* pending = new Leave{GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view))), start_uri};
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) {
        const auto* leave = static_cast<const Leave*>(data);
        WebKitWebView* leaving = leave->view.get();
        if (webkit_web_view_can_go_back(leaving)) {
          webkit_web_view_go_back(leaving);
        } else {
          webkit_web_view_load_uri(leaving, leave->start_uri.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Leave*>(data); });
}

class WebKitEngineProvider;

// One WebKitWebView. Its signals become calls of the window's WebviewEvents.
class WebKitEngine final : public Engine {
 public:
  WebKitEngine(WebKitEngineProvider& provider, WebKitWebView* view, GtkBox* content, const WindowSpec& spec,
               WebviewEvents& events, EngineHost& host, std::shared_ptr<PermissionStore> permissions);
  ~WebKitEngine() override;
  WebKitEngine(const WebKitEngine&) = delete;
  WebKitEngine& operator=(const WebKitEngine&) = delete;

  void start() override {
    trace_startup_step(StartupStep::first_navigation_asked_for);
    webkit_web_view_load_uri(view_.get(), start_uri_.c_str());
  }
  void evaluate_script(std::string_view script) override {
    webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  void focus() override { gtk_widget_grab_focus(GTK_WIDGET(view_.get())); }
  std::expected<void, Error> end_content_process() override;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  // Carries out the core's answer to a failed main-frame load; TRUE when the engine is to
  // show no error page of its own.
  gboolean answer_load_failure(const char* uri, LoadFailure failure, bool committed);
  static gboolean on_tls_failure(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                 GTlsCertificateFlags errors, gpointer self);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  // Shows `page` under the address `uri`, which stays the view's address.
  void show_instead(const ReplacementPage& page, const char* uri);

  WebKitEngineProvider& provider_;
  // Held: the window may be destroyed before this object goes.
  GObjectPtr<WebKitWebView> view_;
  WebviewEvents& events_;
  std::string start_uri_;
  std::unique_ptr<SitePermissions> permissions_;
  std::unique_ptr<DesktopNotifications> notifications_;
};

class WebKitEngineProvider final : public EngineProvider {
 public:
  explicit WebKitEngineProvider(WebKitEngineOptions options)
      : cache_home_(options.cache_home.empty() ? std::filesystem::path(g_get_user_cache_dir())
                                               : std::move(options.cache_home)),
        system_executable_(std::move(options.system_executable)),
        apparmor_profile_(std::move(options.apparmor_profile)) {
    // Begun now, so that it runs while the toolkit loads.
    if (g_getenv(sandbox_off_variable) == nullptr) sandbox_trial_.emplace();
  }

  ~WebKitEngineProvider() override {
    // A deadline that has fired is gone already; removing it again only warns.
    for (const guint source : hello_deadlines_) {
      if (g_main_context_find_source_by_id(nullptr, source) != nullptr) g_source_remove(source);
    }
    if (network_watch_ != 0) g_signal_handler_disconnect(g_network_monitor_get_default(), network_watch_);
  }

  std::expected<void, Error> prepare(bool tell_user) override {
    assert(on_main_thread());
    const auto& sandbox = web_sandbox_verdict();
    if (sandbox) return {};
    // In a dialog where there is a display to show it on; the error says it either way.
    if (tell_user && gdk_display_get_default() != nullptr) show_startup_failure_dialog(sandbox.error().message);
    return std::unexpected(sandbox.error());
  }

  std::expected<std::unique_ptr<Engine>, Error> create(GtkWindow* window, GtkBox* content, const WindowSpec& spec,
                                                       WebviewEvents& events, const AssetTable* assets,
                                                       EngineHost& host) override;

  std::string version() const override {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }

  // Whether every web process started so far has said that its module applies the rule
  // to main-frame navigations (or none needs to).
  bool navigation_modules_ready() const { return !navigation_rule_ || navigation_modules_.all_ready(); }
  // Says once on stderr that navigations are held back for want of that module.
  void report_navigation_module_missing() {
    assert(on_main_thread());
    if (navigation_module_missing_reported_) return;
    navigation_module_missing_reported_ = true;
    g_printerr("the navigation rule's web-process module has not started; the window stays on its start page\n");
  }

  // Where a view's engine events go; null once its engine is gone.
  WebviewEvents* events_for(WebKitWebView* view) const {
    assert(on_main_thread());
    const auto found = webviews_.find(view);
    return found == webviews_.end() ? nullptr : found->second;
  }
  void forget(WebKitWebView* view) {
    assert(on_main_thread());
    webviews_.erase(view);
  }

 private:
  struct DownloadState {
    WebKitEngineProvider* provider;
    WebKitWebView* view;
    std::string uri;
    // The Referer the engine sent with the download's request, "" for none.
    std::string referrer;
    std::filesystem::path destination;
    bool failed = false;
  };

  // GTK and WebKit are used from the thread that made the provider, and only from it.
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Whether the engine's sandbox can start, judged once from the trial begun with the
  // provider; the error ends start-up.
  const std::expected<void, Error>& web_sandbox_verdict();
  std::expected<WebKitWebContext*, Error> web_context(const WindowSpec& spec, const AssetTable* assets);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer data);
  static void on_download_finished(WebKitDownload* download, gpointer data);
  static gboolean on_context_message(WebKitWebContext* context, WebKitUserMessage* message, gpointer self);
  static void on_web_process_starting(WebKitWebContext* context, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static void on_notification_permissions(WebKitWebContext* context, gpointer self);

  std::thread::id main_thread_ = std::this_thread::get_id();
  std::filesystem::path cache_home_;
  std::filesystem::path system_executable_;
  std::filesystem::path apparmor_profile_;
  // Absent when the person turned the sandbox off.
  std::optional<posix::SandboxTrial> sandbox_trial_;
  std::optional<std::expected<void, Error>> sandbox_verdict_;
  // Set when the window's navigation rule is applied in its web processes.
  std::optional<web_extension::NavigationRule> navigation_rule_;
  web_extension::NavigationModules navigation_modules_;
  // Timeouts after which a process that has not said hello is reported.
  std::vector<guint> hello_deadlines_;
  bool navigation_module_missing_reported_ = false;
  bool software_rendering_reported_ = false;
  GObjectPtr<WebKitWebContext> context_;
  std::shared_ptr<PermissionStore> permissions_;
  gulong network_watch_ = 0;
  std::map<WebKitWebView*, WebviewEvents*> webviews_;
};

const std::expected<void, Error>& WebKitEngineProvider::web_sandbox_verdict() {
  if (sandbox_verdict_) return *sandbox_verdict_;
  if (!sandbox_trial_) {
    g_printerr("warning: %s is set: web content runs unconfined\n", sandbox_off_variable);
    return sandbox_verdict_.emplace();
  }
  const posix::SandboxTrialEnd trial = sandbox_trial_->end(sandbox_trial_patience);
  SandboxFacts facts{trial.outcome, trial.detail, posix::userns_need_apparmor_profile(), std::nullopt, false};
  // The package's profile names the package's executable: another copy has none.
  if (const auto executable = posix::running_executable();
      !apparmor_profile_.empty() && executable && is_system_copy(*executable, system_executable_)) {
    facts.apparmor_profile = apparmor_profile_.native();
    facts.apparmor_profile_present = ::access(apparmor_profile_.c_str(), F_OK) == 0;
  }
  auto verdict = judge_web_sandbox(facts);
  if (!verdict) return sandbox_verdict_.emplace(std::unexpected(std::move(verdict.error())));
  if (*verdict) g_printerr("%s\n", (*verdict)->c_str());
  trace_startup_step(StartupStep::sandbox_can_start);
  return sandbox_verdict_.emplace();
}

std::expected<WebKitWebContext*, Error> WebKitEngineProvider::web_context(const WindowSpec& spec,
                                                                          const AssetTable* assets) {
  if (context_) return context_.get();
  const auto extensions_dir = posix::executable_directory() / "web-extensions";
  if (spec.navigation_allow_list) {
    const auto module = extensions_dir / web_extension::navigation_module_name;
    if (::access(module.c_str(), R_OK) != 0) {
      return std::unexpected(
          Error("the navigation rule's web-process module is missing: " + module.native(), ErrorDomain::posix, errno));
    }
  }
  const auto profile = spec.profile_directory
                           ? prepare_profile_directories(*spec.profile_directory / "data",
                                                         *spec.profile_directory / "cache", spec.app_identifier)
                           : prepare_profile_directories(g_get_user_data_dir(), cache_home_, spec.app_identifier);
  if (!profile) return std::unexpected(profile.error());
  context_ = make_persistent_web_context(*profile);
  if (GUri* start = g_uri_parse(spec.url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    if (const char* host = g_uri_get_host(start)) webkit_web_context_prefetch_dns(context_.get(), host);
    g_uri_unref(start);
  }
  permissions_ = std::make_shared<PermissionStore>(profile->data / "permissions.json");
  g_signal_connect(context_.get(), "initialize-notification-permissions", G_CALLBACK(on_notification_permissions),
                   this);
  WebKitWebContext* context = context_.get();
  webkit_web_context_register_uri_scheme(context, ipc_scheme, on_ipc_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, asset_scheme.c_str(), on_asset_request,
                                         const_cast<AssetTable*>(assets), nullptr);
  webkit_web_context_register_uri_scheme(context, blocked_scheme, on_blocked_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {ipc_scheme, asset_scheme.c_str()}) {
    // Without "secure", https pages may not call the scheme at all (mixed content).
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }

  // Third-party pages share the window with the product: their process runs confined.
  // This must be said before the first web process starts.
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  webkit_web_context_set_web_extensions_directory(context, extensions_dir.c_str());
  if (spec.navigation_allow_list) {
    navigation_rule_ = web_extension::NavigationRule{spec.navigation_allow_list, std::string(blocked_uri), {}};
  }
  // Each web process gets its data as it starts, with a hello token of its own.
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_web_process_starting), this);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
  g_signal_connect(context, "user-message-received", G_CALLBACK(on_context_message), this);
  // Pages replaced for want of a network come back when the system has one again.
  network_watch_ =
      g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), this);
  return context;
}

std::expected<std::unique_ptr<Engine>, Error> WebKitEngineProvider::create(GtkWindow* window, GtkBox* content,
                                                                           const WindowSpec& spec,
                                                                           WebviewEvents& events,
                                                                           const AssetTable* assets, EngineHost& host) {
  assert(on_main_thread());
  auto context = web_context(spec, assets);
  if (!context) return std::unexpected(context.error());
  trace_startup_step(StartupStep::web_context_ready);

  GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  const auto add_script = [&scripts](const std::string& source, WebKitUserContentInjectedFrames frames) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts.get(), script);
    webkit_user_script_unref(script);
  };
  add_script(page_api_script({PageTransport::Kind::fetch, std::string(ipc_endpoint)}),
             WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  for (const auto& script : spec.all_frame_scripts) add_script(script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  for (const auto& script : spec.main_frame_scripts) add_script(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  add_script(std::string(undecided_notification_answer_script), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);

  // Media may start without a user gesture; the rule can only be given at construction.
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager",
                                            scripts.get(), "website-policies", policies.get(), nullptr));
  if (view == nullptr) return std::unexpected(Error("cannot create the web view"));
  trace_startup_step(StartupStep::web_view_made);
  // A page left for another ends with it: page listeners end with their document, so a
  // page kept in the back-forward cache and shown again would listen to nothing.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // The engine gives up hardware rendering when the display cannot share GPU buffers with
  // its web process, or when the user turned it off; it then starts every view with the
  // rule NEVER. Pages still draw, only slower: worth one line, not a dialog.
  if (!software_rendering_reported_ &&
      webkit_settings_get_hardware_acceleration_policy(settings) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) {
    software_rendering_reported_ = true;
    g_printerr("%s\n", std::string(software_rendering_notice).c_str());
  }

  gtk_box_pack_start(content, GTK_WIDGET(view), TRUE, TRUE, 0);
  // The keys, find bar and print dialog a browser window has, as the Windows engine
  // brings its own.
  install_printing(window, view);
  install_shortcuts(window, content, view);

  webviews_[view] = &events;
  return std::make_unique<WebKitEngine>(*this, view, content, spec, events, host, permissions_);
}

void WebKitEngineProvider::on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* provider = static_cast<WebKitEngineProvider*>(self);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  WebviewEvents* events = provider->events_for(webkit_uri_scheme_request_get_web_view(request));
  if (events == nullptr || g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    fail(request, "not a page call");
    return;
  }
  auto body = read_body(request);
  IpcResponse answer{false, Json("the page call could not be read")};
  if (body) {
    IpcRequest ipc;
    if (origin != nullptr) ipc.origin = origin;
    ipc.body = std::move(*body);
    answer = events->on_ipc(std::move(ipc));
  }
  const Json reply{{"ok", answer.ok}, {"value", std::move(answer.value)}};
  respond(request, 200, reply.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json",
          origin != nullptr ? origin : "null");
}

void WebKitEngineProvider::on_notification_permissions(WebKitWebContext* context, gpointer self) {
  // What the user answered before, so that pages see it as Notification.permission.
  const PermissionMemory& memory = static_cast<WebKitEngineProvider*>(self)->permissions_->memory();
  const auto origins = [&](bool allowed) {
    GList* list = nullptr;
    for (const auto& origin : memory.origins(DevicePermission::notifications, allowed)) {
      list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    }
    return list;
  };
  GList* allowed = origins(true);
  GList* disallowed = origins(false);
  webkit_web_context_initialize_notification_permissions(context, allowed, disallowed);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(disallowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void WebKitEngineProvider::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  if (!available) return;
  // A copy: loading may close nothing, but the map is the provider's to change.
  const auto webviews = static_cast<WebKitEngineProvider*>(self)->webviews_;
  for (const auto& [view, events] : webviews) {
    if (const auto address = events->on_network_available()) webkit_web_view_load_uri(view, address->c_str());
  }
}

void WebKitEngineProvider::on_web_process_starting(WebKitWebContext* context, gpointer self) {
  trace_startup_step(StartupStep::web_process_starting);
  auto* provider = static_cast<WebKitEngineProvider*>(self);
  if (!provider->navigation_rule_) {
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(
                     web_extension::encode_navigation_rule({std::nullopt, std::string(blocked_uri), {}}).c_str()));
    return;
  }
  GCharPtr token(g_uuid_string_random());
  web_extension::NavigationRule rule = *provider->navigation_rule_;
  rule.hello_token = token.get();
  provider->navigation_modules_.process_starting(rule.hello_token);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(web_extension::encode_navigation_rule(rule).c_str()));
  struct Deadline {
    WebKitEngineProvider* provider;
    std::string token;
  };
  provider->hello_deadlines_.push_back(g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, hello_deadline_seconds,
      [](gpointer data) -> gboolean {
        const auto* deadline = static_cast<const Deadline*>(data);
        if (deadline->provider->navigation_modules_.waiting_for(deadline->token)) {
          deadline->provider->report_navigation_module_missing();
        }
        return G_SOURCE_REMOVE;
      },
      new Deadline{provider, rule.hello_token}, [](gpointer data) { delete static_cast<Deadline*>(data); }));
}

gboolean WebKitEngineProvider::on_context_message(WebKitWebContext*, WebKitUserMessage* message, gpointer self) {
  const char* name = webkit_user_message_get_name(message);
  if (name == nullptr || name != web_extension::navigation_ready_message) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    trace_startup_step(StartupStep::navigation_module_hello);
    static_cast<WebKitEngineProvider*>(self)->navigation_modules_.hello(g_variant_get_string(parameters, nullptr));
  }
  return TRUE;
}

void WebKitEngineProvider::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* state =
      new DownloadState{static_cast<WebKitEngineProvider*>(self), webkit_download_get_web_view(download), {}, {}, {}};
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    state->uri = webkit_uri_request_get_uri(request);
    state->referrer = referrer_of(request);
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
  g_signal_connect_data(
      download, "finished", G_CALLBACK(on_download_finished), state,
      [](gpointer data, GClosure*) { delete static_cast<DownloadState*>(data); }, GConnectFlags{});
}

gboolean WebKitEngineProvider::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  WebviewEvents* events = state->provider->events_for(state->view);
  if (events == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::filesystem::path folder;
  if (auto downloads = downloads_dir()) {
    folder = *downloads;
  } else {
    folder = g_get_home_dir();
  }
  const std::filesystem::path proposed = folder / (suggested != nullptr ? suggested : "");
  const auto destination = events->on_download_requested(state->uri, proposed, state->referrer);
  if (!destination) {
    webkit_download_cancel(download);
    return TRUE;
  }
  state->destination = *destination;
  // The destination is fresh; were it not, the engine would delete it on failure.
  webkit_download_set_allow_overwrite(download, FALSE);
  GCharPtr file_uri(g_filename_to_uri(destination->c_str(), nullptr, nullptr));
  if (!file_uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, file_uri.get());
  return TRUE;
}

void WebKitEngineProvider::on_download_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<DownloadState*>(data)->failed = true;
}

void WebKitEngineProvider::on_download_finished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  WebviewEvents* events = state->provider->events_for(state->view);
  if (events == nullptr || state->destination.empty()) return;
  events->on_download_finished(state->uri, state->destination, !state->failed);
}

WebKitEngine::WebKitEngine(WebKitEngineProvider& provider, WebKitWebView* view, GtkBox* content, const WindowSpec& spec,
                           WebviewEvents& events, EngineHost& host, std::shared_ptr<PermissionStore> permissions)
    : provider_(provider),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      events_(events),
      start_uri_(spec.url),
      permissions_(std::make_unique<SitePermissions>(content, view, events, std::move(permissions))),
      notifications_(std::make_unique<DesktopNotifications>(view, spec.title, spec.app_identifier,
                                                            [&host] { host.bring_forward(); })) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failure), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
}

WebKitEngine::~WebKitEngine() {
  // Gone with its window or torn down by the application: nothing must call back into a
  // core that is letting the window go.
  permissions_.reset();
  notifications_.reset();
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  provider_.forget(view_.get());
}

std::expected<void, Error> WebKitEngine::end_content_process() {
  // Killed as a crash would end it: the engine's own way to end it counts as the
  // program closing the view, after which nothing is loaded again.
  const auto processes = posix::descendant_processes(::getpid(), "WebKitWebProces");
  if (processes.empty()) return std::unexpected(Error("no web process of this program was found"));
  for (const pid_t process : processes) ::kill(process, SIGKILL);
  return {};
}

gboolean WebKitEngine::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      engine->events_.on_new_window(requested_uri(
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision))));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Main-frame navigations are decided in the web process, before their request;
      // the engine asks there for mailto: and custom schemes too. This signal cannot
      // tell frames apart, so here everything but the start address is only held back
      // until the web process's navigation module has said that it runs.
      if (engine->provider_.navigation_modules_ready()) return FALSE;
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && engine->start_uri_ == uri) return FALSE;
      engine->provider_.report_navigation_module_missing();
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // By default the engine drops a response it cannot show unless it is marked as
      // an attachment; a download is what the user meant.
      const bool unshowable = !webkit_response_policy_decision_is_mime_type_supported(response);
      if (!unshowable && !is_attachment(webkit_response_policy_decision_get_response(response))) return FALSE;
      // A navigation about to turn into a download that may not be had stops here, with
      // no more of it fetched than its headers. (When that navigation was the window's
      // own, to another site, a request the page starts at that moment never settles:
      // the engine's doing, seen whether it is stopped here or as a download.)
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      if (!engine->events_.may_download(webkit_uri_request_get_uri(request), referrer_of(request))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!unshowable) return FALSE;
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* WebKitEngine::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // A window is one view: every new-window request is refused whatever the program
  // answers, and the page stays.
  static_cast<WebKitEngine*>(self)->events_.on_new_window(requested_uri(action));
  return nullptr;
}

gboolean WebKitEngine::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  const char* name = webkit_user_message_get_name(message);
  if (name == nullptr || name != web_extension::navigation_blocked_message) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
  // The web process has already stopped the request; the hook hands the address on.
  engine->events_.on_navigation(g_variant_get_string(parameters, nullptr));
  return TRUE;
}

void WebKitEngine::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  trace_startup_step(event == WEBKIT_LOAD_STARTED     ? StartupStep::navigation_started
                     : event == WEBKIT_LOAD_COMMITTED ? StartupStep::navigation_committed
                     : event == WEBKIT_LOAD_FINISHED  ? StartupStep::page_loaded
                                                      : StartupStep::navigation_redirected);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* engine = static_cast<WebKitEngine*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  if (!engine->events_.on_page_committed(uri != nullptr ? uri : "")) leave_page(view, engine->start_uri_);
}

gboolean WebKitEngine::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self) {
  if (error == nullptr) return FALSE;
  auto* engine = static_cast<WebKitEngine*>(self);
  if (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) {
    // The main frame was sent to an address the engine cannot load (mailto:, a custom
    // scheme) that no navigation module stopped before: the navigation hook decides what
    // becomes of it, and the page stays. Subframes never get here.
    if (uri != nullptr) engine->events_.on_navigation(uri);
    return TRUE;
  }
  // A navigation the rule stopped, or one that turned into a download, keeps the
  // page as it is instead of showing the engine's error page.
  const bool cancelled = error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  const bool interrupted = error->domain == WEBKIT_POLICY_ERROR &&
                           error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
  if (cancelled || interrupted) return TRUE;
  if (uri == nullptr) return FALSE;
  return engine->answer_load_failure(uri, classify(error), event == WEBKIT_LOAD_COMMITTED);
}

gboolean WebKitEngine::on_tls_failure(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                      gpointer self) {
  // Never an exception for the certificate: the page says what happened, with no way on.
  auto* engine = static_cast<WebKitEngine*>(self);
  if (uri == nullptr) return FALSE;
  g_printerr("the certificate of %s is not trusted; the page was not loaded\n", uri);
  return engine->answer_load_failure(uri, LoadFailure::insecure, false);
}

gboolean WebKitEngine::answer_load_failure(const char* uri, LoadFailure failure, bool committed) {
  const LoadFailedAction action = events_.on_load_failed(uri, failure);
  if (const auto* page = std::get_if<ReplacementPage>(&action)) {
    show_instead(*page, uri);
    return TRUE;
  }
  if (std::holds_alternative<RefusedAddress>(action)) {
    // The engine may report a failure after it committed the load (a redirect to data:
    // does): what it committed is no page of this window.
    if (committed) leave_page(view_.get(), start_uri_);
    return TRUE;
  }
  return FALSE;
}

void WebKitEngine::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* engine = static_cast<WebKitEngine*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "stopped by the program"
                                                                       : "it crashed or could not start";
  // The program closing its own view ends the process too; nothing is reloaded then.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  switch (engine->events_.on_process_crashed()) {
    case CrashAction::reload:
      g_printerr("the web content's process ended (%s); reloading the page\n", why);
      webkit_web_view_reload(view);
      return;
    case CrashAction::show_notice:
      g_printerr("the web content's process ended again (%s); showing a notice instead of reloading\n", why);
      engine->show_instead(crashed_page(), webkit_web_view_get_uri(view));
      return;
  }
}

void WebKitEngine::show_instead(const ReplacementPage& page, const char* uri) {
  webkit_web_view_load_alternate_html(view_.get(), page.html.c_str(), uri, page.base_uri.c_str());
}

}  // namespace

std::unique_ptr<EngineProvider> make_webkit_engine_provider(WebKitEngineOptions options) {
  return std::make_unique<WebKitEngineProvider>(std::move(options));
}

}  // namespace fw::gtk
