#include "webview2_engine.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "com.hpp"
#include "framework/assets.hpp"
#include "framework/backend/page_api.hpp"
#include "framework/backend/page_recovery.hpp"
#include "framework/startup_trace.hpp"
#include "network_watch.hpp"
#include "system_error.hpp"
#include "webview2_abi.hpp"
#include "webview2_loader.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace fw::win32 {
namespace {

using namespace wv2;

// The browser process's switches: no out-of-process dialogs of the engine's own (the
// Windows hello/autofill UI, the PDF viewer's), no SmartScreen lookups of every address,
// and media that may play without a gesture.
constexpr wchar_t browser_arguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
// The oldest runtime whose interfaces this binding uses (ICoreWebView2_4, downloads).
constexpr wchar_t compatible_runtime_version[] = L"92.0.902.49";

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out_string(browser_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return hand_out_string(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out_string(compatible_runtime_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
};

Error engine_error(std::string_view what, HRESULT result) { return system_error(what, win32_code(result)); }

// Handles this thread's messages until `done` holds or the deadline passes: the engine
// answers its asynchronous calls through them.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left.count(), 100)), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message{};
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Not this loop's to take: the application's loop ends on it.
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// <local application data>\<identifier>: the user's own, writable wherever the
// executable is installed.
std::expected<std::filesystem::path, Error> user_data_folder(std::string_view identifier) {
  if (identifier.empty() || identifier.find_first_of("\\/:*?\"<>|") != std::string_view::npos ||
      identifier.find_first_not_of('.') == std::string_view::npos) {
    return std::unexpected(Error("the application identifier cannot name a folder"));
  }
  PWSTR base = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
  const CoTaskMemPtr<wchar_t> owned(base);
  if (FAILED(found) || base == nullptr) return std::unexpected(engine_error("cannot find the local application data", found));
  return std::filesystem::path(base) / widen(identifier);
}

// Scripts for the main frame only: the engine runs document-creation scripts in every
// frame, so each one checks where it runs.
std::string in_top_frame_only(std::string_view script) {
  std::string guarded = "if (window === window.top) {\n";
  guarded += script;
  guarded += "\n}";
  return guarded;
}

std::optional<std::string> origin_of(const std::wstring& address) {
  const auto parsed = url::parse(narrow(address));
  if (!parsed) return std::nullopt;
  return parsed->origin();
}

// Where the engine serves a page of the program's own in place of one it could not load.
constexpr std::string_view replacement_path = "/fw-replacement";

LoadFailure load_failure(WebErrorStatus status) {
  switch (status) {
    case WebErrorStatus::host_name_not_resolved:
    case WebErrorStatus::disconnected:
    case WebErrorStatus::timeout:
    case WebErrorStatus::cannot_connect:
    case WebErrorStatus::connection_reset:
    case WebErrorStatus::connection_aborted:
    case WebErrorStatus::server_unreachable:
      return LoadFailure::unreachable;
    case WebErrorStatus::certificate_common_name_is_incorrect:
    case WebErrorStatus::certificate_expired:
    case WebErrorStatus::client_certificate_contains_errors:
    case WebErrorStatus::certificate_revoked:
    case WebErrorStatus::certificate_is_invalid:
      return LoadFailure::insecure;
    default:
      return LoadFailure::other;
  }
}

bool is_asked_of_the_user(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone:
    case PermissionKind::camera:
    case PermissionKind::geolocation:
    case PermissionKind::notifications:
    case PermissionKind::clipboard_read:
      return true;
    default:
      return false;
  }
}

class WebView2Engine final : public Engine {
 private:
  // A handler body that runs only while this engine is there.
  template <class Body>
  auto guarded(Body body) {
    return [alive = alive_, body = std::move(body)](auto... args) mutable {
      using Result = decltype(body(std::declval<WebView2Engine&>(), args...));
      if (WebView2Engine* engine = *alive) return body(*engine, args...);
      if constexpr (!std::is_void_v<Result>) return Result{S_OK};
    };
  }

  // Subscribes `body` with `add`, and keeps `remove` for the end of this engine.
  template <class Handler, class Add, class Remove, class Body>
  HRESULT subscribe_one(Add add, Remove remove, Body body) {
    EventToken token{};
    const HRESULT added = add(make_callback<Handler>(guarded(std::move(body))).get(), &token);
    if (SUCCEEDED(added)) unsubscribers_.push_back([remove, token] { remove(token); });
    return added;
  }

 public:
  WebView2Engine(WebviewEvents& events, EngineHost& host, const WindowSpec& spec, const AssetTable* assets,
                 ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2Controller> controller,
                 ComPtr<ICoreWebView2_4> webview)
      : events_(events),
        host_(host),
        label_(spec.label),
        start_uri_(widen(spec.url)),
        assets_(assets),
        environment_(std::move(environment)),
        controller_(std::move(controller)),
        webview_(std::move(webview)),
        alive_(std::make_shared<WebView2Engine*>(this)) {}

  ~WebView2Engine() override {
    // Late events, from the engine or its downloads, find nobody; the handlers go before
    // the controller, which is closed while its window still exists.
    *alive_ = nullptr;
    network_.reset();
    for (const auto& unsubscribe : unsubscribers_) unsubscribe();
    controller_->Close();
  }

  std::expected<void, Error> start(const WindowSpec& spec) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.out())) && settings) {
      settings->put_IsWebMessageEnabled(TRUE);
      settings->put_AreHostObjectsAllowed(FALSE);
#ifdef NDEBUG
      // A shipped program offers no inspector of its pages (F12, Inspect).
      settings->put_AreDevToolsEnabled(FALSE);
#endif
    }
    if (auto subscribed = subscribe(); !subscribed) return subscribed;
    network_ = watch_network(guarded([](WebView2Engine& engine) { engine.on_network_back(); }));

    std::vector<std::string> scripts{page_api_script({PageTransport::Kind::web_message, {}})};
    scripts.insert(scripts.end(), spec.all_frame_scripts.begin(), spec.all_frame_scripts.end());
    for (const auto& script : spec.main_frame_scripts) scripts.push_back(in_top_frame_only(script));
    // The engine keeps the order of these calls: every script is in place before the
    // first document is created.
    for (const auto& script : scripts) {
      const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr);
      if (FAILED(added)) return std::unexpected(engine_error("cannot add a document script", added));
    }
    trace_startup_step(StartupStep::first_navigation_asked_for);
    const HRESULT navigated = webview_->Navigate(start_uri_.c_str());
    if (FAILED(navigated)) return std::unexpected(engine_error("cannot open the start address", navigated));
    return {};
  }

  void set_bounds(const RECT& client) override { controller_->put_Bounds(client); }
  void set_visible(bool visible) override { controller_->put_IsVisible(visible ? TRUE : FALSE); }
  void parent_moved() override { controller_->NotifyParentWindowPositionChanged(); }
  void evaluate_script(std::string_view script) override {
    webview_->ExecuteScript(widen(script).c_str(), nullptr);
  }
  void focus() override { controller_->MoveFocus(MoveFocusReason::programmatic); }

 private:
  // A page shown in place of one the engine could not load, and the address it stands for.
  struct Replacement {
    std::string html;
    std::string address;
  };

  std::expected<void, Error> subscribe() {
    ICoreWebView2_4* webview = webview_.get();
    struct Subscription {
      const char* what;
      HRESULT result;
    };
    const Subscription subscriptions[] = {
        {"navigations",
         subscribe_one<ICoreWebView2NavigationStartingEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_NavigationStarting(handler, token); },
             [webview](EventToken token) { webview->remove_NavigationStarting(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
               return engine.on_navigation_starting(args);
             })},
        {"new documents",
         subscribe_one<ICoreWebView2ContentLoadingEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_ContentLoading(handler, token); },
             [webview](EventToken token) { webview->remove_ContentLoading(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
               return engine.on_content_loading();
             })},
        {"finished navigations",
         subscribe_one<ICoreWebView2NavigationCompletedEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_NavigationCompleted(handler, token); },
             [webview](EventToken token) { webview->remove_NavigationCompleted(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
               return engine.on_navigation_completed(args);
             })},
        {"new windows",
         subscribe_one<ICoreWebView2NewWindowRequestedEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_NewWindowRequested(handler, token); },
             [webview](EventToken token) { webview->remove_NewWindowRequested(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
               return engine.on_new_window(args);
             })},
        {"page messages",
         subscribe_one<ICoreWebView2WebMessageReceivedEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_WebMessageReceived(handler, token); },
             [webview](EventToken token) { webview->remove_WebMessageReceived(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
               return engine.on_web_message(args);
             })},
        {"resource requests",
         subscribe_one<ICoreWebView2WebResourceRequestedEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_WebResourceRequested(handler, token); },
             [webview](EventToken token) { webview->remove_WebResourceRequested(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
               return engine.on_resource_request(args);
             })},
        {"the local origin",
         webview->AddWebResourceRequestedFilter(widen(std::string(local_origin) + "/*").c_str(),
                                                WebResourceContext::all)},
        {"downloads",
         subscribe_one<ICoreWebView2DownloadStartingEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_DownloadStarting(handler, token); },
             [webview](EventToken token) { webview->remove_DownloadStarting(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
               return engine.on_download_starting(args);
             })},
        {"failed processes",
         subscribe_one<ICoreWebView2ProcessFailedEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_ProcessFailed(handler, token); },
             [webview](EventToken token) { webview->remove_ProcessFailed(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
               return engine.on_process_failed(args);
             })},
        {"permission requests",
         subscribe_one<ICoreWebView2PermissionRequestedEventHandler>(
             [webview](auto* handler, EventToken* token) { return webview->add_PermissionRequested(handler, token); },
             [webview](EventToken token) { webview->remove_PermissionRequested(token); },
             [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
               return engine.on_permission_requested(args);
             })},
    };
    for (const Subscription& subscription : subscriptions) {
      if (FAILED(subscription.result)) {
        return std::unexpected(engine_error(std::string("cannot subscribe to ") + subscription.what,
                                            subscription.result));
      }
    }
    // Runtimes before 102 do without it: a certificate error then shows the engine's own
    // warning first, which the program's page replaces as soon as the navigation ends.
    if (auto certificates = webview_.as<ICoreWebView2_14>()) {
      ICoreWebView2_14* with_certificates = certificates.get();
      subscribe_one<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
          [with_certificates](auto* handler, EventToken* token) {
            return with_certificates->add_ServerCertificateErrorDetected(handler, token);
          },
          [certificates](EventToken token) { certificates->remove_ServerCertificateErrorDetected(token); },
          [](WebView2Engine& engine, ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
            return engine.on_certificate_error(args);
          });
    }
    return {};
  }

  std::wstring current_source() const {
    return take_string([this](LPWSTR* out) { return webview_->get_Source(out); });
  }

  static std::wstring replacement_uri() { return widen(std::string(local_origin) + std::string(replacement_path)); }

  void navigate(const std::string& address) { webview_->Navigate(widen(address).c_str()); }

  // The engine shows `page` at the local origin, standing for `address`.
  void show_instead(const ReplacementPage& page, std::string address) {
    replacement_ = Replacement{page.html, std::move(address)};
    replacement_requested_ = true;
    webview_->Navigate(replacement_uri().c_str());
  }

  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    trace_startup_step(StartupStep::navigation_started);
    const std::wstring uri = take_string([args](LPWSTR* out) { return args->get_Uri(out); });
    if (uri == replacement_uri()) {
      // Asked for by the program: the core has already decided. Asked for again by the
      // page or a key (Reload, F5): the address it stands for is what is meant.
      if (std::exchange(replacement_requested_, false)) return S_OK;
      args->put_Cancel(TRUE);
      if (replacement_) navigate(replacement_->address);
      return S_OK;
    }
    if (!events_.on_navigation(narrow(uri))) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id))) navigations_[id] = narrow(uri);
    return S_OK;
  }

  HRESULT on_content_loading() {
    trace_startup_step(StartupStep::navigation_committed);
    const std::wstring source = current_source();
    // The program's own page stands for the address that failed; the core is told that one.
    const bool replaced = source == replacement_uri() && replacement_;
    shown_address_ = replaced ? replacement_->address : narrow(source);
    if (events_.on_page_committed(shown_address_)) return S_OK;
    // A document the rule refuses that the engine gave no chance to stop: back to the
    // page before it, or to the start when there is none.
    BOOL can_go_back = FALSE;
    if (SUCCEEDED(webview_->get_CanGoBack(&can_go_back)) && can_go_back) {
      webview_->GoBack();
    } else {
      webview_->Navigate(start_uri_.c_str());
    }
    return S_OK;
  }

  HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    trace_startup_step(StartupStep::page_loaded);
    UINT64 id = 0;
    BOOL success = FALSE;
    WebErrorStatus status = WebErrorStatus::unknown;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return S_OK;
    const auto started = navigations_.find(id);
    if (started == navigations_.end()) return S_OK;  // the program's own page, or nothing it let through
    const std::string address = std::move(started->second);
    navigations_.erase(started);
    const std::string untrusted = std::exchange(untrusted_address_, {});
    if (success || FAILED(args->get_WebErrorStatus(&status))) return S_OK;
    // Stopped on purpose (by the rule, by the user, by a download): nothing failed.
    if (status == WebErrorStatus::operation_canceled && address != untrusted) return S_OK;
    const LoadFailure failure = address == untrusted ? LoadFailure::insecure : load_failure(status);
    const LoadFailedAction action = events_.on_load_failed(address, failure);
    if (const auto* page = std::get_if<ReplacementPage>(&action)) show_instead(*page, address);
    return S_OK;
  }

  HRESULT on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
    // Never passed, whatever the engine would offer; the failed navigation then shows the
    // program's page saying so.
    args->put_Action(ServerCertificateErrorAction::cancel);
    untrusted_address_ = narrow(take_string([args](LPWSTR* out) { return args->get_RequestUri(out); }));
    return S_OK;
  }

  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    ProcessFailedKind kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
      case ProcessFailedKind::browser_process_exited:
        // The controller is closed with it: a new engine, on the page that was shown.
        std::fprintf(stderr, "the engine's browser process ended; starting it again on %s\n", shown_address_.c_str());
        host_.engine_lost(shown_address_);
        return S_OK;
      case ProcessFailedKind::render_process_exited:
        if (events_.on_process_crashed() == CrashAction::reload) {
          webview_->Reload();
        } else {
          show_instead(crashed_page(), shown_address_);
        }
        return S_OK;
      case ProcessFailedKind::render_process_unresponsive:
        show_instead(crashed_page(), shown_address_);
        return S_OK;
      default:
        // A frame's or a helper's process: the engine starts it again when needed.
        return S_OK;
    }
  }

  HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
    PermissionKind kind = PermissionKind::unknown_permission;
    const std::wstring uri = take_string([args](LPWSTR* out) { return args->get_Uri(out); });
    const auto requester = origin_of(uri);
    // The engine names the asking document, a frame's own origin for a frame's request.
    const bool may_ask = SUCCEEDED(args->get_PermissionKind(&kind)) && is_asked_of_the_user(kind) && requester &&
                         events_.origin_to_ask_for(*requester).has_value();
    // The program's own site gets the engine's own prompt, which remembers the answer in
    // the profile.
    args->put_State(may_ask ? PermissionState::default_state : PermissionState::deny);
    return S_OK;
  }

  void on_network_back() {
    if (const auto address = events_.on_network_available()) navigate(*address);
  }

  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    const std::wstring uri = take_string([args](LPWSTR* out) { return args->get_Uri(out); });
    // Handled without a window of its own: the request is refused and nothing opens.
    if (!events_.on_new_window(narrow(uri))) args->put_Handled(TRUE);
    return S_OK;
  }

  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the top-level document's messages arrive here; the engine names its address.
    const std::wstring source = take_string([args](LPWSTR* out) { return args->get_Source(out); });
    LPWSTR raw = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw)) || raw == nullptr) return S_OK;  // not a page call
    const CoTaskMemPtr<wchar_t> text(raw);
    const std::string message_text = narrow(text.get());
    const auto message = split_page_message(message_text);
    if (!message) return S_OK;  // nothing to answer

    IpcRequest request;
    request.webview_label = label_;
    // An address that does not parse has no origin: the call is judged as from nobody.
    request.origin = origin_of(source);
    request.body = std::string(message->body);
    const IpcResponse response = events_.on_ipc(std::move(request));
    // The answer goes to the document on screen, which must be the one that asked.
    if (current_source() != source) return S_OK;
    webview_->PostWebMessageAsJson(widen(page_message_reply(message->id, response)).c_str());
    return S_OK;
  }

  HRESULT on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
    const std::wstring uri = take_string([&request](LPWSTR* out) { return request->get_Uri(out); });
    const std::wstring method = take_string([&request](LPWSTR* out) { return request->get_Method(out); });
    const auto parsed = url::parse(narrow(uri));
    if (!parsed || parsed->origin() != local_origin) return S_OK;  // not ours: the engine loads it

    int status = 200;
    std::wstring reason = L"OK";
    std::wstring headers;
    std::vector<std::uint8_t> body;
    if (method != L"GET" && method != L"HEAD") {
      status = 405;
      reason = L"Method Not Allowed";
      headers = L"Allow: GET, HEAD";
    } else if (parsed->pathname() == replacement_path && replacement_) {
      headers = L"Content-Type: text/html; charset=utf-8";
      if (method == L"GET") body.assign(replacement_->html.begin(), replacement_->html.end());
    } else if (assets_ == nullptr) {
      status = 404;
      reason = L"Not Found";
    } else if (auto served = serve_asset(*assets_, parsed->pathname())) {
      headers = L"Content-Type: " + widen(served->content_type);
      if (method == L"GET") body = std::move(served->body);
    } else {
      status = 404;
      reason = L"Not Found";
    }
    ComPtr<IStream> content = ComPtr<IStream>::adopt(SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(content.get(), status, reason.c_str(), headers.c_str(),
                                                          response.out())) &&
        response) {
      args->put_Response(response.get());
    }
    return S_OK;
  }

  HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.out())) || !operation) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    const std::string uri = narrow(take_string([&operation](LPWSTR* out) { return operation->get_Uri(out); }));
    const std::wstring proposed = take_string([args](LPWSTR* out) { return args->get_ResultFilePath(out); });
    // The engine does not say which document started a download.
    const auto destination = events_.on_download_requested(uri, std::filesystem::path(proposed), std::nullopt);
    if (!destination) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    args->put_ResultFilePath(destination->c_str());
    // The program reveals the finished file itself; the engine's own download UI stays away.
    args->put_Handled(TRUE);
    EventToken token{};
    // The download may outlive this engine: its handler asks whether the engine is still
    // there, and reports the end once however often the engine says it.
    operation->add_StateChanged(
        make_callback<ICoreWebView2StateChangedEventHandler>(
            guarded([uri, destination = *destination, reported = false](
                        WebView2Engine& engine, ICoreWebView2DownloadOperation* sender, IUnknown*) mutable {
              DownloadState state = DownloadState::in_progress;
              if (reported || sender == nullptr || FAILED(sender->get_State(&state)) ||
                  state == DownloadState::in_progress) {
                return HRESULT{S_OK};
              }
              reported = true;
              engine.events_.on_download_finished(uri, destination, state == DownloadState::completed);
              return HRESULT{S_OK};
            }))
            .get(),
        &token);
    return S_OK;
  }

  WebviewEvents& events_;
  EngineHost& host_;
  std::string label_;
  std::wstring start_uri_;
  const AssetTable* assets_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2_4> webview_;
  std::shared_ptr<WebView2Engine*> alive_;
  std::vector<std::function<void()>> unsubscribers_;
  std::unique_ptr<NetworkWatch> network_;
  // The addresses of the main-frame navigations under way that the core let through.
  std::map<UINT64, std::string> navigations_;
  // The address the core was last told the window shows.
  std::string shown_address_;
  std::optional<Replacement> replacement_;
  // The program has just asked for the replacement page.
  bool replacement_requested_ = false;
  // The address whose certificate the engine just reported as untrusted.
  std::string untrusted_address_;
};

// What a creation call hands back, kept where a late answer can still land safely.
template <class Made>
struct Creation {
  std::optional<HRESULT> outcome;
  ComPtr<Made> made;
  bool abandoned = false;
};

class WebView2EngineProvider final : public EngineProvider {
 public:
  WebView2EngineProvider(OpenLink open_link, std::chrono::milliseconds creation_deadline)
      : open_link_(std::move(open_link)), creation_deadline_(creation_deadline) {}

  std::expected<void, Error> prepare(bool tell_user) override {
    if (runtime_) return {};
    if (!find_webview2_runtime()) {
      if (tell_user) show_missing_runtime_dialog(open_link_);
      return std::unexpected(
          Error("no WebView2 Runtime is available to this user", ErrorDomain::win32, ERROR_FILE_NOT_FOUND));
    }
    auto runtime = load_webview2_runtime();
    if (!runtime) return fail(std::move(runtime.error()), tell_user);
    runtime_ = std::move(*runtime);
    return {};
  }

  std::expected<std::unique_ptr<Engine>, Error> create(HWND parent, const WindowSpec& spec, WebviewEvents& events,
                                                       const AssetTable* assets, EngineHost& host) override {
    if (!runtime_) return std::unexpected(Error("the WebView2 Runtime is not loaded"));
    const auto failed = [&](Error error) { return fail(std::move(error), spec.failure_dialogs); };
    auto environment = this->environment(spec);
    if (!environment) return failed(std::move(environment.error()));
    trace_startup_step(StartupStep::web_context_ready);

    const auto creation = std::make_shared<Creation<ICoreWebView2Controller>>();
    const auto created = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [creation](HRESULT result, ICoreWebView2Controller* made) {
          // Past the deadline nobody waits: a controller made anyway is closed at once.
          if (creation->abandoned) {
            if (made != nullptr) made->Close();
            return S_OK;
          }
          creation->outcome = result;
          creation->made = ComPtr<ICoreWebView2Controller>::share(made);
          return S_OK;
        });
    const HRESULT started = (*environment)->CreateCoreWebView2Controller(parent, created.get());
    if (FAILED(started)) return failed(engine_error("cannot create the WebView2 controller", started));
    if (!pump_until([&creation] { return creation->outcome.has_value(); }, creation_deadline_)) {
      creation->abandoned = true;
      return failed(
          Error("the WebView2 Runtime did not create its controller in time", ErrorDomain::win32, ERROR_TIMEOUT));
    }
    if (FAILED(*creation->outcome)) {
      return failed(engine_error("the WebView2 controller failed to start", *creation->outcome));
    }
    if (!creation->made) return failed(Error("the WebView2 Runtime reported a controller but gave none"));
    trace_startup_step(StartupStep::web_view_made);
    ComPtr<ICoreWebView2Controller> controller = std::move(creation->made);

    ComPtr<ICoreWebView2> webview;
    if (FAILED(controller->get_CoreWebView2(webview.out())) || !webview) {
      controller->Close();
      return failed(Error("the WebView2 controller has no webview"));
    }
    auto webview_4 = webview.as<ICoreWebView2_4>();
    if (!webview_4) {
      controller->Close();
      return failed(Error("the WebView2 Runtime " + runtime_->version + " is older than this program needs",
                          ErrorDomain::win32, ERROR_OLD_WIN_VERSION));
    }
    auto engine = std::make_unique<WebView2Engine>(events, host, spec, assets, *environment, std::move(controller),
                                                   std::move(webview_4));
    if (auto started_engine = engine->start(spec); !started_engine) {
      return failed(std::move(started_engine.error()));
    }
    return engine;
  }

  void forget_shared_state() override { environment_.reset(); }

  std::string version() const override {
    if (!runtime_) return "no WebView2 Runtime";
    return "WebView2 Runtime " + runtime_->version + " (" + narrow(runtime_->path.parent_path().native()) + ")";
  }

 private:
  // One environment (one browser process) for every window of the program.
  std::expected<ComPtr<ICoreWebView2Environment>, Error> environment(const WindowSpec& spec) {
    if (environment_) return environment_;
    const auto folder = spec.profile_directory ? std::expected<std::filesystem::path, Error>(*spec.profile_directory)
                                               : user_data_folder(spec.app_identifier);
    if (!folder) return std::unexpected(folder.error());
    const auto creation = std::make_shared<Creation<ICoreWebView2Environment>>();
    const auto created = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [creation](HRESULT result, ICoreWebView2Environment* environment) {
          if (creation->abandoned) return S_OK;
          creation->outcome = result;
          creation->made = ComPtr<ICoreWebView2Environment>::share(environment);
          return S_OK;
        });
    const auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
    // Installed runtime (0), and an environment already running on the same folder may
    // take the request over, as the official loader asks.
    const HRESULT started = runtime_->create_environment(true, 0, folder->c_str(), options.get(), created.get());
    if (FAILED(started)) return std::unexpected(engine_error("the WebView2 Runtime could not start", started));
    if (!pump_until([&creation] { return creation->outcome.has_value(); }, creation_deadline_)) {
      creation->abandoned = true;
      return std::unexpected(Error("the WebView2 Runtime did not start in time", ErrorDomain::win32, ERROR_TIMEOUT));
    }
    if (FAILED(*creation->outcome)) {
      return std::unexpected(engine_error("the WebView2 Runtime could not start", *creation->outcome));
    }
    if (!creation->made) return std::unexpected(Error("the WebView2 Runtime reported an environment but gave none"));
    environment_ = std::move(creation->made);
    return environment_;
  }

  // The user learns that the runtime is there but does not work; start-up then ends.
  std::unexpected<Error> fail(Error error, bool tell_user) {
    if (tell_user) show_runtime_failure_dialog(open_link_, widen(error.message));
    return std::unexpected(std::move(error));
  }

  OpenLink open_link_;
  // Starting the engine takes a browser process; a runtime that has not answered by
  // then is not going to.
  std::chrono::milliseconds creation_deadline_;
  std::optional<RuntimeModule> runtime_;
  ComPtr<ICoreWebView2Environment> environment_;
};

}  // namespace

std::unique_ptr<EngineProvider> make_webview2_engine_provider(OpenLink open_link,
                                                              std::chrono::milliseconds creation_deadline) {
  return std::make_unique<WebView2EngineProvider>(std::move(open_link), creation_deadline);
}

}  // namespace fw::win32
