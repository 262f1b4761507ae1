// A stand-in for the WebView2 runtime's embedded-browser module, for tests under Wine:
// it implements the interfaces the framework's binding uses, records every call the
// program makes into it, and plays a scenario of engine events at the program.
//
// Installed like a runtime (a "pv" and an "EBWebView" folder in the registry, the module
// at <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll), it is found and loaded by the
// program's own loader. Two environment variables drive it:
//   FW_RUNTIME_LOG       a file that receives one JSON object per line for each call
//   FW_STANDIN_SCENARIO  a file of actions, one per line, played after the first page:
//     navigate <uri>                 the page navigates the main frame
//     fail_navigation <uri> <status> ... and it fails with that WebErrorStatus number
//     certificate_error <uri>        ... and the server's certificate is not trusted
//     commit <uri>                   a document is committed without a navigation event
//     process_failed <kind>          a process of the engine ends (ProcessFailedKind number)
//     permission <uri> <kind>        the document at <uri> asks for a permission (kind number)
//     connectivity_back              the system's network list says the internet is back
//     download_after_close <uri> <name> <text>
//                                    a download that ends after the window closed
//     new_window <uri>               the page asks for a new window
//     message <source uri> <text>    the document at <source uri> posts <text>
//     request <method> <uri>         a resource request, if a filter takes it
//     download <uri> <name> <text>   a download of <text>, suggested as <name>
//     wait_file <path>               hold the scenario until the file exists (60 s at most)
//     close                          the user closes the program's window
//     late_events                    (right after close) every event again, as a runtime must not
//   and, before any action, "fail_environment <hresult>" makes the environment fail,
//   "late_controller <ms>" makes the controller come that much later.
// The module also serves as the system's network list manager (registered by a test as
// that class for the current user), so that connectivity_back reaches the program.
// Everything runs on the thread that created the environment, through its messages, as
// the engine's events do.

#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <initguid.h>
#include <knownfolders.h>
#include <netlistmgr.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlobj.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "com.hpp"
#include "framework/json.hpp"
#include "runtime_parts/runtime_objects.hpp"
#include "runtime_parts/runtime_thread.hpp"
#include "runtime_parts/webview_events.hpp"
#include "webview2_abi.hpp"
#include "wide_text.hpp"

namespace fw::win32::standin {
namespace {

using namespace wv2;
using namespace test_runtime;

// The number after `setting` on the scenario's line that starts with it, if any.
std::optional<unsigned long> scenario_setting(std::string_view setting) {
  const std::wstring path = environment_text(L"FW_STANDIN_SCENARIO");
  std::ifstream file{std::filesystem::path(path)};
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with(setting) && line.size() > setting.size() && line[setting.size()] == ' ') {
      return std::stoul(line.substr(setting.size() + 1), nullptr, 0);
    }
  }
  return std::nullopt;
}


class WebView;

// The scenario, read once for the whole process, played on the newest webview: one made
// after the browser process "ended" carries it on.
struct Scenario {
  std::deque<std::string> actions;
  bool started = false;
  // Held while no open webview plays it (the browser process "ended" and the program has
  // not made the next one yet).
  bool paused = false;
  WebView* current = nullptr;
  // What waits for the window to close: downloads that end afterwards.
  std::vector<std::function<void()>> after_close;
};

Scenario& scenario() {
  static Scenario playing;
  return playing;
}

// The program's connectivity sinks, advised through this module's network list manager.
std::vector<ComPtr<IUnknown>>& connectivity_sinks() {
  static std::vector<ComPtr<IUnknown>> sinks;
  return sinks;
}

class WebView final : public WebViewEvents {
 public:
  explicit WebView(HWND parent) : parent_(parent) { scenario().current = this; }
  ~WebView() override {
    if (scenario().current == this) scenario().current = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out_string(source_, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    const std::wstring target = uri == nullptr ? L"" : uri;
    record({{"call", "Navigate"}, {"uri", text(uri)}});
    post([this, target] {
      navigate(target);
      if (!scenario().started) {
        scenario().started = true;
        start_scenario();
      } else if (std::exchange(scenario().paused, false)) {
        post([] { next_action(); });
      }
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", text(script)}});
    if (handler != nullptr) {
      auto kept = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
      post([kept] { kept->Invoke(S_OK, L"script"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record({{"call", "ExecuteScript"}, {"script", text(script)}});
    if (handler != nullptr) {
      auto kept = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
      post([kept] { kept->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record({{"call", "Reload"}});
    const std::wstring current = source_;
    post([this, current] { navigate(current); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record({{"call", "PostWebMessageAsJson"}, {"json", text(json)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can_go_back) override {
    if (can_go_back == nullptr) return E_POINTER;
    *can_go_back = history_.size() > 1 ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    record({{"call", "GoBack"}});
    if (history_.size() < 2) return S_OK;
    history_.pop_back();
    const std::wstring back = history_.back();
    history_.pop_back();
    post([this, back] { navigate(back); });
    return S_OK;
  }

  // The stand-in draws nothing: its bounds are only recorded.
  void set_size(const RECT&) {}

  void close() {
    closed_ = true;
    record({{"event", "closed"}, {"parent_is_window", IsWindow(parent_) != FALSE}});
    // A runtime that goes on after Close: the program has let go of everything by now.
    if (!scenario().actions.empty() && scenario().actions.front() == "late_events") {
      scenario().actions.pop_front();
      fire_everything_again();
      for (const auto& task : std::exchange(scenario().after_close, {})) task();
    }
  }

 private:
  // The top-level document goes to `uri`: NavigationStarting, then, unless cancelled,
  // the commit (of the engine's error page when `failure` is given) and NavigationCompleted.
  void navigate(const std::wstring& uri, WebErrorStatus failure = WebErrorStatus::unknown,
                bool untrusted = false) {
    if (closed_) return;
    const UINT64 id = next_navigation_++;
    const auto args = ComPtr<NavigationStartingArgs>::adopt(new NavigationStartingArgs(uri, id));
    navigation_starting_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "NavigationStarting"}, {"uri", narrow(uri)}, {"cancelled", args->cancelled()}});
    if (args->cancelled()) {
      complete(id, WebErrorStatus::operation_canceled);
      return;
    }
    if (untrusted) {
      const auto certificate = ComPtr<CertificateErrorArgs>::adopt(new CertificateErrorArgs(uri));
      certificate_error_.fire(static_cast<ICoreWebView2*>(this), certificate.get());
      const bool cancelled = certificate->action() == ServerCertificateErrorAction::cancel;
      record({{"event", "ServerCertificateErrorDetected"}, {"uri", narrow(uri)},
              {"action", static_cast<int>(certificate->action())}});
      if (cancelled) {
        complete(id, WebErrorStatus::operation_canceled);
        return;
      }
      failure = WebErrorStatus::certificate_is_invalid;
    }
    commit(uri, failure != WebErrorStatus::unknown);
    complete(id, failure);
  }

  void complete(UINT64 id, WebErrorStatus status) {
    const auto args = ComPtr<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(id, status));
    navigation_completed_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "NavigationCompleted"}, {"status", static_cast<int>(status)}});
  }

  void commit(const std::wstring& uri, bool error_page = false) {
    source_ = uri;
    history_.push_back(uri);
    const auto args = ComPtr<ContentLoadingArgs>::adopt(new ContentLoadingArgs(error_page));
    content_loading_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "ContentLoading"}, {"uri", narrow(uri)}, {"error_page", error_page}});
    // A page of the program's own (the local origin) is asked for as the engine would.
    if (filtered(uri)) request(L"GET", uri);
  }

  void start_scenario() {
    const std::wstring path = environment_text(L"FW_STANDIN_SCENARIO");
    std::ifstream file{std::filesystem::path(path)};
    std::string line;
    while (std::getline(file, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && !line.starts_with("fail_environment") && !line.starts_with("late_controller")) {
        scenario().actions.push_back(line);
      }
    }
    post([] { next_action(); });
  }

  static void next_action() {
    WebView* webview = scenario().current;
    if (scenario().actions.empty()) return;
    if (webview == nullptr || webview->closed_) {
      scenario().paused = true;
      return;
    }
    const std::string action = scenario().actions.front();
    scenario().actions.pop_front();
    if (webview->act(action)) post([] { next_action(); });
  }

  // Carries out one action; false when the scenario is to wait rather than go on.
  bool act(const std::string& action) {
    std::istringstream words(action);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words >> std::ws, rest);
    const auto split = [](const std::string& text) -> std::pair<std::string, std::string> {
      const auto space = text.find(' ');
      if (space == std::string::npos) return {text, ""};
      return {text.substr(0, space), text.substr(space + 1)};
    };
    record({{"action", action}});
    if (verb == "navigate") {
      navigate(widen(rest));
    } else if (verb == "fail_navigation") {
      const auto [uri, status] = split(rest);
      navigate(widen(uri), static_cast<WebErrorStatus>(std::stoi(status)));
    } else if (verb == "certificate_error") {
      navigate(widen(rest), WebErrorStatus::unknown, true);
    } else if (verb == "commit") {
      commit(widen(rest));
    } else if (verb == "new_window") {
      const auto args = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(widen(rest)));
      new_window_.fire(static_cast<ICoreWebView2*>(this), args.get());
      record({{"event", "NewWindowRequested"}, {"uri", rest}, {"handled", args->handled()}});
    } else if (verb == "message") {
      const auto [source, message] = split(rest);
      const auto args = ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(widen(source), widen(message)));
      web_message_.fire(static_cast<ICoreWebView2*>(this), args.get());
    } else if (verb == "request") {
      const auto [method, uri] = split(rest);
      request(widen(method), widen(uri));
    } else if (verb == "download" || verb == "download_after_close") {
      const auto [uri, more] = split(rest);
      const auto [name, written] = split(more);
      // A scenario is one action per line: a backslash and an n stand for a line break.
      std::string content;
      for (std::size_t i = 0; i < written.size(); ++i) {
        if (written.compare(i, 2, "\\n") == 0) {
          content += '\n';
          ++i;
        } else {
          content += written[i];
        }
      }
      download(widen(uri), widen(name), content, verb == "download_after_close");
    } else if (verb == "process_failed") {
      const auto kind = static_cast<ProcessFailedKind>(std::stoi(rest));
      if (kind == ProcessFailedKind::browser_process_exited) closed_ = true;
      const auto args = ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
      process_failed_.fire(static_cast<ICoreWebView2*>(this), args.get());
      record({{"event", "ProcessFailed"}, {"kind", static_cast<int>(kind)}});
    } else if (verb == "permission") {
      const auto [uri, kind] = split(rest);
      const auto args = ComPtr<PermissionRequestedArgs>::adopt(
          new PermissionRequestedArgs(widen(uri), static_cast<PermissionKind>(std::stoi(kind))));
      permission_requested_.fire(static_cast<ICoreWebView2*>(this), args.get());
      record({{"event", "PermissionRequested"}, {"uri", uri}, {"state", static_cast<int>(args->state())}});
    } else if (verb == "connectivity_back") {
      for (const auto& sink : connectivity_sinks()) {
        ComPtr<IUnknown> kept = sink;
        INetworkListManagerEvents* events = nullptr;
        if (SUCCEEDED(kept->QueryInterface(IID_INetworkListManagerEvents, reinterpret_cast<void**>(&events)))) {
          events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET);
          events->Release();
        }
      }
      record({{"event", "ConnectivityChanged"}, {"sinks", connectivity_sinks().size()}});
    } else if (verb == "wait_file") {
      wait_for_file(std::filesystem::path(widen(rest)), 600);
      return false;
    } else if (verb == "close") {
      PostMessageW(parent_, WM_CLOSE, 0, 0);
    }
    return true;
  }

  // What a runtime must not do once the program unsubscribed and closed the controller.
  void fire_everything_again() {
    auto* self = static_cast<ICoreWebView2*>(this);
    navigation_starting_.fire_all_ever(self, ComPtr<NavigationStartingArgs>::adopt(
                                                 new NavigationStartingArgs(L"https://late.example/", 999)).get());
    content_loading_.fire_all_ever(self, ComPtr<ContentLoadingArgs>::adopt(new ContentLoadingArgs(false)).get());
    navigation_completed_.fire_all_ever(
        self, ComPtr<NavigationCompletedArgs>::adopt(
                  new NavigationCompletedArgs(999, WebErrorStatus::host_name_not_resolved)).get());
    process_failed_.fire_all_ever(
        self, ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(ProcessFailedKind::render_process_exited)).get());
    web_message_.fire_all_ever(self, ComPtr<WebMessageArgs>::adopt(
                                         new WebMessageArgs(L"https://late.example/", L"1:{}")).get());
    record({{"event", "late_events"}});
  }

  void wait_for_file(const std::filesystem::path& path, int polls_left) {
    std::error_code error;
    if (std::filesystem::exists(path, error) || polls_left == 0) {
      record({{"event", "waited"}, {"found", polls_left > 0}});
      post([] { next_action(); });
      return;
    }
    post([this, path, polls_left] { wait_for_file(path, polls_left - 1); }, 100);
  }

  void request(const std::wstring& method, const std::wstring& uri) {
    Json entry{{"event", "WebResourceRequested"}, {"method", narrow(method)}, {"uri", narrow(uri)}};
    if (!filtered(uri)) {
      entry["filtered"] = false;
      record(entry);
      return;
    }
    const auto args = ComPtr<ResourceRequestedArgs>::adopt(
        new ResourceRequestedArgs(ComPtr<ResourceRequest>::adopt(new ResourceRequest(method, uri))));
    resource_requested_.fire(static_cast<ICoreWebView2*>(this), args.get());
    entry["filtered"] = true;
    if (const ResourceResponse* response = args->response()) {
      entry["status"] = response->status;
      entry["reason"] = narrow(response->reason);
      entry["headers"] = narrow(response->headers);
      entry["body_hex"] = hex(response->body);
    }
    record(entry);
  }

  void download(const std::wstring& uri, const std::wstring& name, const std::string& content, bool after_close) {
    PWSTR downloads = nullptr;
    SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &downloads);
    const std::filesystem::path proposed = std::filesystem::path(downloads != nullptr ? downloads : L"") / name;
    CoTaskMemFree(downloads);
    const auto operation = ComPtr<DownloadOperation>::adopt(new DownloadOperation(uri));
    const auto args = ComPtr<DownloadStartingArgs>::adopt(new DownloadStartingArgs(operation, proposed.native()));
    download_starting_.fire(static_cast<ICoreWebView2*>(this), args.get());
    record({{"event", "DownloadStarting"},
            {"uri", narrow(uri)},
            {"proposed", narrow(proposed.native())},
            {"cancelled", args->cancelled()},
            {"handled", args->handled()},
            {"result", narrow(args->path())}});
    if (args->cancelled()) return;
    const std::filesystem::path destination(args->path());
    const auto finish = [operation, destination, content] {
      bool written = false;
      {
        std::ofstream file(destination, std::ios::binary);
        file << content;
        written = static_cast<bool>(file);
      }
      operation->change_state(written ? DownloadState::completed : DownloadState::interrupted);
      record({{"event", "DownloadFinished"}, {"uri", narrow(destination.native())}});
    };
    if (after_close) {
      scenario().after_close.push_back(finish);
    } else {
      finish();
    }
  }

  HWND parent_;
  std::wstring source_;
  std::vector<std::wstring> history_;
  UINT64 next_navigation_ = 1;
  bool closed_ = false;
};

using Controller = RecordingController<WebView>;

class Environment final : public EnvironmentResponses {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    record({{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", IsWindow(parent) != FALSE}});
    auto kept = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // A runtime that answers only after the program stopped waiting.
    const auto late = scenario_setting("late_controller");
    post(
        [kept, parent] {
          const auto controller = ComPtr<Controller>::adopt(new Controller(ComPtr<WebView>::adopt(new WebView(parent))));
          record({{"event", "controller_answered"}});
          kept->Invoke(S_OK, controller.get());
        },
        late ? static_cast<UINT>(*late) : 0);
    return S_OK;
  }
};

// A scenario may say how the runtime fails to start.
std::optional<HRESULT> environment_failure() {
  const auto failure = scenario_setting("fail_environment");
  if (!failure) return std::nullopt;
  return static_cast<HRESULT>(*failure);
}

// ---- the system's network list manager, as far as the program asks it

struct ConnectionPointInterface : IConnectionPoint {
  static constexpr GUID iid{0xb196b286, 0xbab4, 0x101a, {0xb6, 0x9c, 0x00, 0xaa, 0x00, 0x34, 0x1d, 0x07}};
};
struct ConnectionPointContainerInterface : IConnectionPointContainer {
  static constexpr GUID iid{0xb196b284, 0xbab4, 0x101a, {0xb6, 0x9c, 0x00, 0xaa, 0x00, 0x34, 0x1d, 0x07}};
};
struct ClassFactoryInterface : IClassFactory {
  static constexpr GUID iid{0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};

class ConnectivityPoint final : public ComObject<ConnectionPointInterface> {
 public:
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* events) override {
    if (events == nullptr) return E_POINTER;
    *events = IID_INetworkListManagerEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    connectivity_sinks().push_back(ComPtr<IUnknown>::share(sink));
    *cookie = static_cast<DWORD>(connectivity_sinks().size());
    record({{"call", "Advise"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    record({{"call", "Unadvise"}});
    if (cookie == 0 || cookie > connectivity_sinks().size()) return CONNECT_E_NOCONNECTION;
    connectivity_sinks()[cookie - 1].reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
};

class NetworkListManager final : public ComObject<ConnectionPointContainerInterface> {
 public:
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID events, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (!IsEqualIID(events, IID_INetworkListManagerEvents)) return CONNECT_E_NOCONNECTION;
    *point = new ConnectivityPoint();
    return S_OK;
  }
};

class NetworkListManagerFactory final : public ComObject<ClassFactoryInterface> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID wanted, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    const auto manager = ComPtr<NetworkListManager>::adopt(new NetworkListManager());
    return manager->QueryInterface(wanted, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace
}  // namespace fw::win32::standin

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  using namespace fw::win32;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_NetworkListManager)) return CLASS_E_CLASSNOTAVAILABLE;
  const auto factory = ComPtr<standin::NetworkListManagerFactory>::adopt(new standin::NetworkListManagerFactory());
  return factory->QueryInterface(iid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    fw::win32::wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace fw::win32;
  using namespace fw::win32::standin;
  fw::Json entry{{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
             {"check_running_instance", check_running_instance},
             {"runtime_type", runtime_type},
             {"user_data_folder", text(user_data_folder)}};
  ComPtr<wv2::ICoreWebView2EnvironmentOptions> typed;
  if (options != nullptr) {
    options->QueryInterface(wv2::ICoreWebView2EnvironmentOptions::iid, reinterpret_cast<void**>(typed.out()));
  }
  if (typed) {
    entry["additional_browser_arguments"] =
        narrow(take_string([&typed](LPWSTR* out) { return typed->get_AdditionalBrowserArguments(out); }));
    entry["language"] = narrow(take_string([&typed](LPWSTR* out) { return typed->get_Language(out); }));
    entry["target_compatible_browser_version"] =
        narrow(take_string([&typed](LPWSTR* out) { return typed->get_TargetCompatibleBrowserVersion(out); }));
  }
  record(entry);
  if (handler == nullptr) return E_POINTER;
  auto kept = ComPtr<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  const std::optional<HRESULT> failure = environment_failure();
  post([kept, failure] {
    if (failure) {
      kept->Invoke(*failure, nullptr);
      return;
    }
    const auto environment = ComPtr<wv2::ICoreWebView2Environment>::adopt(new Environment());
    kept->Invoke(S_OK, environment.get());
  });
  return S_OK;
}
