// A WebView2 runtime for tests under Wine whose engine is a real Chromium, driven over the
// DevTools protocol through the test's bridge (e2e/chromium_bridge.py), so that the
// program's binding and page scripts meet Chromium's own navigations, origins, failures,
// downloads and crashes.
//
// Each event is raised only when Chromium reports the thing it stands for, with
// Chromium's values; each call is carried out in Chromium:
//   NavigationStarting     a main-frame document request paused before it leaves
//                          (Fetch.requestPaused); a cancel fails it as aborted
//   ContentLoading         the main frame committed a document (Page.frameNavigated)
//   NavigationCompleted    its load event, or the request's failure with Chromium's net error
//   WebMessageReceived     the main frame's chrome.webview.postMessage, a shim over a
//                          binding (Runtime.bindingCalled) judged by the calling context's frame
//   WebResourceRequested   a request to a filtered address, answered with Fetch.fulfillRequest
//   NewWindowRequested     Page.windowOpen; a handled request closes the new target before
//                          it loads anything
//   DownloadStarting       Browser.downloadWillBegin; Chromium writes the file, which is
//                          moved to the path the program chose once Chromium completes it
//   ProcessFailed          the renderer crashed (Inspector.targetCrashed), or the browser is
//                          gone (the bridge closed the connection)
// Not raised: PermissionRequested (the protocol lets a client grant or deny permissions,
// but never asks it) and ServerCertificateErrorDetected (an untrusted certificate fails the
// navigation with Chromium's net error instead, as on runtimes before that event).
//
// The environment: FW_CHROMIUM_BRIDGE (the bridge's port), FW_CHROMIUM_DOWNLOADS (the
// folder, as a Linux path, where Chromium writes downloads) and FW_RUNTIME_LOG (a file
// receiving one JSON object per line for each call and event).

#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <knownfolders.h>
#include <shlobj.h>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "com.hpp"
#include "devtools_link.hpp"
#include "framework/backend/base64url.hpp"
#include "framework/json.hpp"
#include "runtime_parts/runtime_objects.hpp"
#include "runtime_parts/runtime_thread.hpp"
#include "runtime_parts/webview_events.hpp"
#include "webview2_abi.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace fw::win32::chromium {
namespace {

using namespace wv2;
using namespace test_runtime;

// Chromium's net errors as WebView2 names them.
WebErrorStatus status_of(std::string_view net_error) {
  struct Known {
    std::string_view error;
    WebErrorStatus status;
  };
  static constexpr Known known[] = {
      {"net::ERR_NAME_NOT_RESOLVED", WebErrorStatus::host_name_not_resolved},
      {"net::ERR_NAME_RESOLUTION_FAILED", WebErrorStatus::host_name_not_resolved},
      {"net::ERR_INTERNET_DISCONNECTED", WebErrorStatus::disconnected},
      {"net::ERR_NETWORK_CHANGED", WebErrorStatus::disconnected},
      {"net::ERR_TIMED_OUT", WebErrorStatus::timeout},
      {"net::ERR_CONNECTION_TIMED_OUT", WebErrorStatus::timeout},
      {"net::ERR_CONNECTION_REFUSED", WebErrorStatus::cannot_connect},
      {"net::ERR_CONNECTION_FAILED", WebErrorStatus::cannot_connect},
      {"net::ERR_ADDRESS_UNREACHABLE", WebErrorStatus::server_unreachable},
      {"net::ERR_CONNECTION_RESET", WebErrorStatus::connection_reset},
      {"net::ERR_CONNECTION_CLOSED", WebErrorStatus::connection_aborted},
      {"net::ERR_CONNECTION_ABORTED", WebErrorStatus::connection_aborted},
      {"net::ERR_ABORTED", WebErrorStatus::operation_canceled},
      {"net::ERR_BLOCKED_BY_CLIENT", WebErrorStatus::operation_canceled},
      {"net::ERR_CERT_COMMON_NAME_INVALID", WebErrorStatus::certificate_common_name_is_incorrect},
      {"net::ERR_CERT_DATE_INVALID", WebErrorStatus::certificate_expired},
      {"net::ERR_CERT_REVOKED", WebErrorStatus::certificate_revoked},
      {"net::ERR_TOO_MANY_REDIRECTS", WebErrorStatus::redirect_failed},
      {"net::ERR_INVALID_RESPONSE", WebErrorStatus::error_http_invalid_server_response},
      {"net::ERR_EMPTY_RESPONSE", WebErrorStatus::error_http_invalid_server_response},
  };
  for (const Known& entry : known) {
    if (entry.error == net_error) return entry.status;
  }
  if (net_error.starts_with("net::ERR_CERT_") || net_error.starts_with("net::ERR_SSL_")) {
    return WebErrorStatus::certificate_is_invalid;
  }
  return WebErrorStatus::unexpected_error;
}

// Standard base64, which the protocol uses for bodies.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string text = base64url(bytes);
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text.push_back('=');
  return text;
}

// A Linux path as this process sees it, through Wine's drive of the whole file system.
std::filesystem::path from_linux(const std::wstring& path) {
  std::wstring windows = L"Z:" + path;
  for (wchar_t& c : windows) {
    if (c == L'/') c = L'\\';
  }
  return std::filesystem::path(windows);
}

std::string random_name() {
  std::random_device source;
  std::string name = "__fwWebview";
  for (int i = 0; i < 4; ++i) name += std::to_string(source());
  return name;
}

// chrome.webview as WebView2 gives it to every frame: postMessage carries a string or the
// JSON of a value, and the host's messages arrive as `message` events. The binding that
// carries the page's messages and the function the runtime delivers through are taken
// out of the page's reach before any other script runs.
std::string webview_shim(const std::string& binding, const std::string& deliver) {
  return R"JS((() => {
  const send = window[)JS" + Json(binding).dump() + R"JS(];
  if (typeof send !== 'function') return;
  delete window[)JS" + Json(binding).dump() + R"JS(];
  const target = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) {
      send(JSON.stringify(typeof message === 'string' ? { string: message } : { json: JSON.stringify(message) }));
    },
    addEventListener: (...args) => target.addEventListener(...args),
    removeEventListener: (...args) => target.removeEventListener(...args),
  });
  Object.defineProperty(window, )JS" + Json(deliver).dump() + R"JS(, {
    value: (data) => { target.dispatchEvent(new MessageEvent('message', { data })); },
  });
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();)JS";
}

class ChromiumWebView;

// The one Chromium of this environment, and the downloads it writes.
struct Browser {
  std::shared_ptr<chromium::DevToolsLink> link;
  std::wstring downloads;  // Linux path
};

class ChromiumWebView final : public WebViewEvents {
 public:
  ChromiumWebView(std::shared_ptr<Browser> browser, std::string target, std::string session, std::string binding,
                  std::string deliver)
      : browser_(std::move(browser)),
        target_(std::move(target)),
        session_(std::move(session)),
        binding_(std::move(binding)),
        deliver_(std::move(deliver)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out_string(widen(source_), uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record({{"call", "Navigate"}, {"uri", text(uri)}});
    if (uri == nullptr) return E_INVALIDARG;
    command("Page.navigate", {{"url", narrow(uri)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", text(script)}});
    if (script == nullptr) return E_INVALIDARG;
    auto kept = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    scripts_.push_back(narrow(script));
    command("Page.addScriptToEvaluateOnNewDocument", {{"source", narrow(script)}},
            [kept](const Json& result, const Json& error) {
              if (!kept) return;
              kept->Invoke(error.is_null() ? S_OK : E_FAIL, widen(result.value("identifier", "")).c_str());
            });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record({{"call", "ExecuteScript"}, {"script", text(script)}});
    if (script == nullptr) return E_INVALIDARG;
    auto kept = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    in_main_document(narrow(script), [kept](const Json& result, const Json& error) {
      if (!kept) return;
      const Json value = result.contains("exceptionDetails") ? Json() : result.value("result", Json::object());
      kept->Invoke(error.is_null() ? S_OK : E_FAIL, widen(value.value("value", Json()).dump()).c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record({{"call", "Reload"}});
    command("Page.reload", Json::object());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record({{"call", "PostWebMessageAsJson"}, {"json", text(json)}});
    if (json == nullptr || !Json::accept(narrow(json))) return E_INVALIDARG;
    in_main_document(deliver_ + "(" + narrow(json) + ")", {});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can_go_back) override {
    if (can_go_back == nullptr) return E_POINTER;
    *can_go_back = can_go_back_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    record({{"call", "GoBack"}});
    command("Page.getNavigationHistory", Json::object(), [this, self = keep()](const Json& history, const Json&) {
      const int current = history.value("currentIndex", 0);
      const Json entries = history.value("entries", Json::array());
      if (current < 1 || current > static_cast<int>(entries.size())) return;
      command("Page.navigateToHistoryEntry", {{"entryId", entries[current - 1].value("id", 0)}});
    });
    return S_OK;
  }

  // The controller closed: nothing more reaches the program, and the page goes.
  void close() {
    if (std::exchange(closed_, true)) return;
    record({{"event", "closed"}});
    if (browser_->link->open()) browser_->link->send("Target.closeTarget", {{"targetId", target_}});
  }

  void set_size(const RECT& bounds) {
    const long width = bounds.right - bounds.left;
    const long height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return;
    command("Emulation.setDeviceMetricsOverride",
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 0}, {"mobile", false}});
  }

  // The runtime's own script, before any of the program's.
  void add_own_script(const std::string& script) {
    scripts_.push_back(script);
    command("Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
  }

  // A frame Chromium runs in a process of its own is a target of its own, attached and
  // held before its document exists: it gets every document script, as WebView2 runs them
  // in every frame, and its requests pass the program's filters too.
  void frame_attached(const std::string& session) {
    frames_.insert(session);
    auto& link = *browser_->link;
    for (const char* domain : {"Page.enable", "Runtime.enable"}) link.send(domain, Json::object(), session);
    link.send("Runtime.addBinding", {{"name", binding_}}, session);
    // A frame whose document Chromium made with the frame (about:srcdoc) already has it
    // when it is attached: the scripts run in that one at once, before any of its own.
    for (const std::string& script : scripts_) {
      link.send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}, {"runImmediately", true}}, session);
    }
    link.send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
              session);
    link.send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
              session);
    link.send("Runtime.runIfWaitingForDebugger", Json::object(), session);
  }
  bool is_frame(const std::string& session) const { return frames_.contains(session); }
  bool is_refused_popup(const std::string& session) const { return refused_popups_.contains(session); }

  // A refused window's first request: failed, and the window closed, before anything loads.
  void take_from_refused_popup(const std::string& session, const Json& event) {
    if (event.value("method", "") != "Fetch.requestPaused") return;
    const Json params = event.value("params", Json::object());
    browser_->link->send("Fetch.failRequest",
                         {{"requestId", params.value("requestId", "")}, {"errorReason", "Aborted"}}, session);
    browser_->link->send("Target.closeTarget", {{"targetId", refused_popups_[session]}});
    refused_popups_.erase(session);
  }

  // An event of such a frame: only its requests and its page messages matter here.
  void take_from_frame(const std::string& session, const Json& event) {
    const std::string method = event.value("method", "");
    const Json params = event.value("params", Json::object());
    if (method == "Target.attachedToTarget") return frame_attached(params.value("sessionId", ""));
    if (method == "Runtime.bindingCalled" && params.value("name", "") == binding_) {
      record({{"event", "WebMessageDropped"}, {"frame", session}});
      return;
    }
    if (method != "Fetch.requestPaused") return;
    const Json details = params.value("request", Json::object());
    const std::string url = details.value("url", "") + details.value("urlFragment", "");
    if (!closed_ && filtered(widen(url))) {
      return answer(params.value("requestId", ""), details.value("method", "GET"), url, session);
    }
    browser_->link->send("Fetch.continueRequest", {{"requestId", params.value("requestId", "")}}, session);
  }

  // Chromium's events, in the order it sent them.
  void take(const Json& event) {
    events_.push_back(event);
    pump();
  }

  // The browser is gone with everything in it.
  void browser_gone() {
    if (closed_) return;
    fire_process_failed(ProcessFailedKind::browser_process_exited);
  }

 private:
  ComPtr<ChromiumWebView> keep() {
    AddRef();
    return ComPtr<ChromiumWebView>::adopt(this);
  }

  void command(const std::string& method, Json params, DevToolsLink::Reply reply = {}) {
    browser_->link->send(method, std::move(params), session_, std::move(reply));
  }

  void in_main_document(const std::string& expression, DevToolsLink::Reply reply) {
    Json params{{"expression", expression}, {"returnByValue", true}};
    if (main_context_) params["contextId"] = *main_context_;
    command("Runtime.evaluate", std::move(params), std::move(reply));
  }

  // An event that needs an answer from Chromium first holds the ones after it.
  void pump() {
    while (!holding_ && !events_.empty()) {
      const Json event = std::move(events_.front());
      events_.pop_front();
      if (!closed_) dispatch(event.value("method", ""), event.value("params", Json::object()));
    }
  }

  void dispatch(const std::string& method, const Json& params) {
    if (method == "Fetch.requestPaused") return on_request_paused(params);
    if (method == "Page.frameNavigated") return on_frame_navigated(params.value("frame", Json::object()));
    if (method == "Page.navigatedWithinDocument") {
      if (params.value("frameId", "") == target_) source_ = params.value("url", source_);
      return;
    }
    if (method == "Page.lifecycleEvent") {
      if (params.value("frameId", "") == target_ && params.value("name", "") == "load") {
        complete(params.value("loaderId", ""), WebErrorStatus::unknown);
      }
      return;
    }
    if (method == "Network.loadingFailed") {
      if (params.value("type", "") == "Document") {
        complete(params.value("requestId", ""), status_of(params.value("errorText", "")));
      }
      return;
    }
    if (method == "Runtime.executionContextCreated") {
      const Json context = params.value("context", Json::object());
      const Json aux = context.value("auxData", Json::object());
      contexts_[context.value("id", 0)] = aux.value("frameId", "");
      if (aux.value("frameId", "") == target_ && aux.value("isDefault", false)) main_context_ = context.value("id", 0);
      return;
    }
    if (method == "Runtime.executionContextDestroyed") {
      const int id = params.value("executionContextId", 0);
      contexts_.erase(id);
      if (main_context_ == id) main_context_.reset();
      return;
    }
    if (method == "Runtime.executionContextsCleared") {
      contexts_.clear();
      main_context_.reset();
      return;
    }
    if (method == "Runtime.bindingCalled") return on_binding_called(params);
    if (method == "Page.windowOpen") return on_window_open(params);
    if (method == "Target.attachedToTarget") return frame_attached(params.value("sessionId", ""));
    if (method == "Inspector.targetCrashed") return fire_process_failed(ProcessFailedKind::render_process_exited);
  }

  void on_request_paused(const Json& params) {
    const std::string request = params.value("requestId", "");
    const Json details = params.value("request", Json::object());
    const std::string url = details.value("url", "") + details.value("urlFragment", "");
    const std::string method = details.value("method", "GET");
    if (params.value("resourceType", "") == "Document" && params.value("frameId", "") == target_) {
      const std::string network = params.value("networkId", request);
      // A redirect goes on as the same navigation.
      const auto [known, fresh] = navigations_.try_emplace(network, next_navigation_);
      if (fresh) ++next_navigation_;
      const auto args = ComPtr<NavigationStartingArgs>::adopt(new NavigationStartingArgs(widen(url), known->second));
      navigation_starting_.fire(static_cast<ICoreWebView2*>(this), args.get());
      record({{"event", "NavigationStarting"}, {"uri", url}, {"cancelled", args->cancelled()}});
      if (args->cancelled()) {
        command("Fetch.failRequest", {{"requestId", request}, {"errorReason", "Aborted"}});
        return;
      }
    }
    if (filtered(widen(url))) return answer(request, method, url, session_);
    command("Fetch.continueRequest", {{"requestId", request}});
  }

  // A request the program asked to answer itself.
  void answer(const std::string& request, const std::string& method, const std::string& url,
              const std::string& session) {
    const auto args = ComPtr<ResourceRequestedArgs>::adopt(
        new ResourceRequestedArgs(ComPtr<ResourceRequest>::adopt(new ResourceRequest(widen(method), widen(url)))));
    resource_requested_.fire(static_cast<ICoreWebView2*>(this), args.get());
    const ResourceResponse* response = args->response();
    Json entry{{"event", "WebResourceRequested"}, {"method", method}, {"uri", url}};
    if (response == nullptr) {
      record(entry);
      browser_->link->send("Fetch.continueRequest", {{"requestId", request}}, session);
      return;
    }
    Json headers = Json::array();
    std::string lines = narrow(response->headers);
    for (std::size_t start = 0; start < lines.size();) {
      std::size_t end = lines.find_first_of("\r\n", start);
      if (end == std::string::npos) end = lines.size();
      const std::string line = lines.substr(start, end - start);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        const auto value = line.find_first_not_of(' ', colon + 1);
        headers.push_back({{"name", line.substr(0, colon)},
                           {"value", value == std::string::npos ? std::string() : line.substr(value)}});
      }
      start = end + 1;
    }
    entry["status"] = response->status;
    entry["body_hex"] = hex(response->body);
    record(entry);
    browser_->link->send("Fetch.fulfillRequest",
                         {{"requestId", request},
                          {"responseCode", response->status},
                          {"responsePhrase", narrow(response->reason)},
                          {"responseHeaders", headers},
                          {"body", base64(response->body)}},
                         session);
  }

  void on_frame_navigated(const Json& frame) {
    if (frame.value("id", "") != target_ || frame.contains("parentId")) return;
    const std::string unreachable = frame.value("unreachableUrl", "");
    const std::string committed =
        unreachable.empty() ? frame.value("url", "") + frame.value("urlFragment", "") : unreachable;
    // Whether there is a page to go back to is the program's question while the event
    // runs: it is asked of Chromium first.
    holding_ = true;
    command("Page.getNavigationHistory", Json::object(),
            [this, self = keep(), committed, error_page = !unreachable.empty()](const Json& history, const Json&) {
              holding_ = false;
              can_go_back_ = history.value("currentIndex", 0) > 0;
              if (!closed_) {
                source_ = committed;
                const auto args = ComPtr<ContentLoadingArgs>::adopt(new ContentLoadingArgs(error_page));
                content_loading_.fire(static_cast<ICoreWebView2*>(this), args.get());
                record({{"event", "ContentLoading"}, {"uri", committed}, {"error_page", error_page}});
              }
              pump();
            });
  }

  void complete(const std::string& loader, WebErrorStatus status) {
    const auto started = navigations_.find(loader);
    if (started == navigations_.end()) return;
    const UINT64 id = started->second;
    navigations_.erase(started);
    const auto args = ComPtr<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(id, status));
    navigation_completed_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "NavigationCompleted"}, {"status", static_cast<int>(status)}});
  }

  void on_binding_called(const Json& params) {
    if (params.value("name", "") != binding_) return;
    const int context = params.value("executionContextId", 0);
    // Only the top-level document's messages are the webview's; a frame's go to that
    // frame's own object, which this program does not listen on.
    if (!main_context_ || context != *main_context_) {
      const auto frame = contexts_.find(context);
      record({{"event", "WebMessageDropped"}, {"frame", frame == contexts_.end() ? "" : frame->second}});
      return;
    }
    const Json payload = Json::parse(params.value("payload", ""), nullptr, false);
    if (!payload.is_object() || !payload.contains("string") || !payload["string"].is_string()) {
      record({{"event", "WebMessageReceived"}, {"string", false}});
      return;
    }
    const std::string message = payload["string"];
    const auto args = ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(widen(source_), widen(message)));
    web_message_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "WebMessageReceived"}, {"source", source_}});
  }

  void on_window_open(const Json& params) {
    const std::string url = params.value("url", "");
    const auto args = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(widen(url)));
    new_window_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "NewWindowRequested"}, {"uri", url}, {"handled", args->handled()}});
    window_decisions_.push_back(args->handled());
    settle_popups();
  }

 public:
  // A target this page opened, held before it loads anything until the program decides.
  void popup_attached(const std::string& target, const std::string& session) {
    popups_.push_back({target, session});
    settle_popups();
  }

 private:
  void settle_popups() {
    while (!popups_.empty() && !window_decisions_.empty()) {
      const auto [target, session] = popups_.front();
      popups_.pop_front();
      const bool handled = window_decisions_.front();
      window_decisions_.pop_front();
      if (handled) {
        // Closed while it waits, the new window would leave its opener's thread waiting
        // too: it is let go with its requests held, and closed at its first.
        refused_popups_[session] = target;
        browser_->link->send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, session);
        browser_->link->send("Runtime.runIfWaitingForDebugger", Json::object(), session);
      } else {
        browser_->link->send("Runtime.runIfWaitingForDebugger", Json::object(), session);
      }
    }
  }

  void fire_process_failed(ProcessFailedKind kind) {
    const auto args = ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
    process_failed_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "ProcessFailed"}, {"kind", static_cast<int>(kind)}});
  }

 public:
  void download_will_begin(const Json& params) {
    const std::string guid = params.value("guid", "");
    const std::string url = params.value("url", "");
    PWSTR folder = nullptr;
    SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &folder);
    const CoTaskMemPtr<wchar_t> owned(folder);
    const std::filesystem::path proposed =
        std::filesystem::path(folder != nullptr ? folder : L"") / widen(params.value("suggestedFilename", "download"));
    const auto operation = ComPtr<DownloadOperation>::adopt(new DownloadOperation(widen(url)));
    const auto args = ComPtr<DownloadStartingArgs>::adopt(new DownloadStartingArgs(operation, proposed.native()));
    if (!closed_) download_starting_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "DownloadStarting"},
            {"uri", url},
            {"proposed", narrow(proposed.native())},
            {"cancelled", args->cancelled()},
            {"result", narrow(args->path())}});
    if (args->cancelled()) {
      browser_->link->send("Browser.cancelDownload", {{"guid", guid}});
      return;
    }
    downloads_[guid] = {operation, std::filesystem::path(args->path())};
  }

  void download_progress(const Json& params) {
    const auto found = downloads_.find(params.value("guid", ""));
    const std::string state = params.value("state", "");
    if (found == downloads_.end() || state == "inProgress") return;
    const auto [operation, destination] = found->second;
    const std::filesystem::path written = from_linux(browser_->downloads + L"/" + widen(found->first));
    downloads_.erase(found);
    bool moved = false;
    if (state == "completed") {
      moved = MoveFileExW(written.c_str(), destination.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
    }
    operation->change_state(moved ? DownloadState::completed : DownloadState::interrupted);
    record({{"event", "DownloadFinished"}, {"uri", narrow(destination.native())}, {"completed", moved}});
  }

 private:
  std::shared_ptr<Browser> browser_;
  std::string target_;  // also the main frame's id
  std::string session_;
  std::string binding_;
  std::string deliver_;
  std::string source_ = "about:blank";
  bool can_go_back_ = false;
  bool closed_ = false;
  bool holding_ = false;
  std::deque<Json> events_;
  std::vector<std::string> scripts_;  // every document script, in the order given
  std::set<std::string> frames_;      // the sessions of frames in processes of their own
  std::map<std::string, UINT64> navigations_;  // Chromium's loader id → the navigation's id
  UINT64 next_navigation_ = 1;
  std::map<int, std::string> contexts_;  // execution context → its frame
  std::optional<int> main_context_;
  std::deque<bool> window_decisions_;
  std::deque<std::pair<std::string, std::string>> popups_;
  std::map<std::string, std::string> refused_popups_;  // session → target
  std::map<std::string, std::pair<ComPtr<DownloadOperation>, std::filesystem::path>> downloads_;
};

using Controller = RecordingController<ChromiumWebView>;

class Environment final : public EnvironmentResponses {
 public:
  explicit Environment(std::shared_ptr<Browser> browser) : browser_(std::move(browser)) {
    browser_->link->on_event([this](const Json& event) { on_event(event); });
    browser_->link->on_closed([this] {
      record({{"event", "browser_gone"}});
      if (webview_) webview_->browser_gone();
    });
    browser_->link->start();
    // New targets (the page's popups) wait before they load anything; downloads are
    // written where this runtime can move them from.
    browser_->link->send("Target.setAutoAttach",
                         {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    browser_->link->send("Browser.setDownloadBehavior", {{"behavior", "allowAndName"},
                                                         {"downloadPath", narrow(browser_->downloads)},
                                                         {"eventsEnabled", true}});
  }
  ~Environment() override {
    browser_->link->on_event({});
    browser_->link->on_closed({});
  }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    record({{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", IsWindow(parent) != FALSE}});
    auto kept = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    AddRef();
    const auto self = ComPtr<Environment>::adopt(this);
    // The new page is attached to this client as it is made, and waits for it before it
    // loads anything: that attachment is the page's session.
    browser_->link->send("Target.createTarget", {{"url", "about:blank"}}, {},
                         [self, kept](const Json& created, const Json& error) {
                           if (!error.is_null()) {
                             kept->Invoke(E_FAIL, nullptr);
                             return;
                           }
                           self->page_target_ = created.value("targetId", "");
                           self->waiting_ = kept;
                           self->attach_when_known();
                         });
    return S_OK;
  }

 private:
  void attach_when_known() {
    const auto session = attached_.find(page_target_);
    if (!waiting_ || session == attached_.end()) return;
    set_up(page_target_, session->second, std::exchange(waiting_, {}));
  }

  // The page's domains, the shim before any script of the program's, then the controller.
  void set_up(const std::string& target, const std::string& session,
              const ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>& handler) {
    const std::string binding = random_name();
    const std::string deliver = random_name();
    webview_ = ComPtr<ChromiumWebView>::adopt(new ChromiumWebView(browser_, target, session, binding, deliver));
    auto& link = *browser_->link;
    for (const char* domain : {"Page.enable", "Runtime.enable", "Network.enable", "Inspector.enable"}) {
      link.send(domain, Json::object(), session);
    }
    link.send("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session);
    link.send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
              session);
    link.send("Runtime.addBinding", {{"name", binding}}, session);
    webview_->add_own_script(webview_shim(binding, deliver));
    link.send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
              session);
    AddRef();
    const auto self = ComPtr<Environment>::adopt(this);
    link.send("Runtime.runIfWaitingForDebugger", Json::object(), session, [self, handler](const Json&, const Json& error) {
      if (!error.is_null() && !self->browser_->link->open()) {
        handler->Invoke(E_FAIL, nullptr);
        return;
      }
      const auto controller = ComPtr<Controller>::adopt(new Controller(self->webview_));
      record({{"event", "controller_answered"}});
      handler->Invoke(S_OK, controller.get());
    });
    page_session_ = session;
    page_target_ = target;
  }

  void on_event(const Json& event) {
    const std::string method = event.value("method", "");
    const Json params = event.value("params", Json::object());
    const std::string from = event.value("sessionId", "");
    if (webview_ && from == page_session_) return webview_->take(event);
    if (webview_ && webview_->is_frame(from)) return webview_->take_from_frame(from, event);
    if (webview_ && webview_->is_refused_popup(from)) return webview_->take_from_refused_popup(from, event);
    if (method == "Target.attachedToTarget") {
      const Json info = params.value("targetInfo", Json::object());
      const std::string target = info.value("targetId", "");
      const std::string session = params.value("sessionId", "");
      if (webview_ && info.value("openerId", "") == page_target_ && target != page_target_) {
        return webview_->popup_attached(target, session);
      }
      attached_[target] = session;
      return attach_when_known();
    }
    if (!webview_) return;
    if (method == "Browser.downloadWillBegin") return webview_->download_will_begin(params);
    if (method == "Browser.downloadProgress") return webview_->download_progress(params);
  }

  std::shared_ptr<Browser> browser_;
  ComPtr<ChromiumWebView> webview_;
  std::string page_session_;
  std::string page_target_;
  std::map<std::string, std::string> attached_;  // target → the session it was attached as
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> waiting_;
};

}  // namespace
}  // namespace fw::win32::chromium

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, PCWSTR user_data_folder, IUnknown*,
    fw::win32::wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace fw::win32;
  using namespace fw::win32::test_runtime;
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"}, {"user_data_folder", text(user_data_folder)}});
  if (handler == nullptr) return E_POINTER;
  auto kept = ComPtr<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  const std::wstring port = environment_text(L"FW_CHROMIUM_BRIDGE");
  auto browser = std::make_shared<chromium::Browser>();
  browser->downloads = environment_text(L"FW_CHROMIUM_DOWNLOADS");
  const unsigned long number = port.empty() ? 0 : std::wcstoul(port.c_str(), nullptr, 10);
  browser->link = number > 0 && number < 65536 ? chromium::DevToolsLink::connect(static_cast<std::uint16_t>(number))
                                               : nullptr;
  if (!browser->link) {
    record({{"event", "no_bridge"}, {"port", narrow(port)}});
    post([kept] { kept->Invoke(HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED), nullptr); });
    return S_OK;
  }
  post([kept, browser] {
    const auto environment = ComPtr<wv2::ICoreWebView2Environment>::adopt(new chromium::Environment(browser));
    kept->Invoke(S_OK, environment.get());
  });
  return S_OK;
}
