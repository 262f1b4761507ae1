/*
 * Implements the objects that pass between a test runtime and the program under test. Values given
 * at construction go out through the COM getters, and what the program answers through the setters
 * comes back through plain accessors such as cancelled(), state() and response(). An args object
 * is therefore made first, passed to the handlers, and asked for its answer only after they have
 * run. Responses travel the other way: the program makes one through EnvironmentResponses and
 * gives it back through ResourceRequestedArgs. Handlers keeps the subscriptions of one event and
 * turns tokens into list positions. These classes take no locks of their own, so they rely on
 * staying on the engine's thread.
 */
#pragma once

// The small objects a test runtime hands the program with its events, and the lists of
// the program's handlers. Each object keeps what the program answered, for the runtime
// to act on and to record.

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "com.hpp"
#include "runtime_thread.hpp"
#include "webview2_abi.hpp"

// Implementations of COM interfaces, which have no virtual destructor.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace fw::win32::test_runtime {

using namespace wv2;

// Each setter only writes a line to the record and keeps nothing, so a later call does not depend
// on an earlier one and two Settings objects behave alike.
class Settings final : public ComObject<ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) override {
    record({{"call", "put_IsWebMessageEnabled"}, {"value", enabled != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) override {
    record({{"call", "put_AreHostObjectsAllowed"}, {"value", allowed != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
    record({{"call", "put_AreDevToolsEnabled"}, {"value", enabled != FALSE}});
    return S_OK;
  }
};

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // BOOL is an int, so the comparison with FALSE makes any nonzero value count as a cancel, 2 as
    // well as TRUE.
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  UINT64 id_;
  bool cancel_ = false;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, WebErrorStatus status) : id_(id), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    // Success is derived from the status instead of being passed in, so the two getters cannot
    // disagree. Only `unknown`, meaning that no error was named, counts as success; any other
    // status gives FALSE.
    if (success == nullptr) return E_POINTER;
    *success = status_ == WebErrorStatus::unknown ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  WebErrorStatus status_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(ProcessFailedKind kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  ProcessFailedKind kind_;
};

class PermissionRequestedArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionRequestedArgs(std::wstring uri, PermissionKind kind) : uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(PermissionState state) override {
    // The last call wins. Before the first one state() gives default_state, so a program that
    // never answered looks the same as one that chose the default.
    state_ = state;
    return S_OK;
  }
  PermissionState state() const { return state_; }

 private:
  std::wstring uri_;
  PermissionKind kind_;
  PermissionState state_ = PermissionState::default_state;
};

class CertificateErrorArgs final : public ComObject<ICoreWebView2ServerCertificateErrorDetectedEventArgs> {
 public:
  explicit CertificateErrorArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Action(ServerCertificateErrorAction action) override {
    action_ = action;
    return S_OK;
  }
  ServerCertificateErrorAction action() const { return action_; }

 private:
  std::wstring uri_;
  // Stays at default_action unless a handler calls put_Action, so that value also stands for a
  // program that gave no answer.
  ServerCertificateErrorAction action_ = ServerCertificateErrorAction::default_action;
};

class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(bool error_page) : error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override {
    if (error_page == nullptr) return E_POINTER;
    *error_page = error_page_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  bool error_page_;
};

class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  std::wstring uri_;
  bool handled_ = false;
};

class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring message) : source_(std::move(source)), message_(std::move(message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return hand_out_string(source_, source); }
  // The message is text from the start, so this class has no case for a message that is not a
  // string.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    return hand_out_string(message_, message);
  }

 private:
  std::wstring source_;
  std::wstring message_;
};

class ResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  ResourceRequest(std::wstring method, std::wstring uri) : method_(std::move(method)), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return hand_out_string(method_, method); }

 private:
  std::wstring method_;
  std::wstring uri_;
};

// Takes a full copy of what the program supplied. The public fields are there for the runtime to
// read directly, without going through COM getters.
class ResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  ResourceResponse(IStream* content, int status_code, std::wstring reason_phrase, std::wstring header_lines)
      : status(status_code), reason(std::move(reason_phrase)), headers(std::move(header_lines)) {
    // A response without a stream is allowed and keeps an empty body.
    if (content == nullptr) return;
    std::uint8_t chunk[4096];
    // Reading starts at the stream's current position and goes on until a call fails or delivers
    // no bytes. The count has to be tested as well, because a stream may report its end with a
    // success code. A body of 5000 bytes can arrive as 4096 and then 904, and only the bytes
    // counted in `read` are appended. A failure midway keeps what was read so far.
    ULONG read = 0;
    while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0) body.insert(body.end(), chunk, chunk + read);
  }
  int status;
  std::wstring reason;
  std::wstring headers;
  std::vector<std::uint8_t> body;
};

// An environment's responses are made by the runtime itself, as the program's own pages
// need no engine to write them.
class EnvironmentResponses : public ComObject<ICoreWebView2Environment> {
 public:
  // The stream is read to its end before this returns, so the response does not use it afterwards.
  // A null reason or header text becomes an empty string, since a std::wstring must not be built
  // from a null pointer.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = new ResourceResponse(content, status, reason == nullptr ? L"" : reason,
                                     headers == nullptr ? L"" : headers);
    return S_OK;
  }
};

class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(ComPtr<ResourceRequest> request) : request_(std::move(request)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (request == nullptr) return E_POINTER;
    // By COM's rule an interface pointer handed out carries a reference that the caller releases.
    // Without this AddRef the caller's Release would use up the reference held by request_.
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Kept in a ComPtr so that the runtime can still read the response once the handler has
    // returned. A second call replaces the first response.
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  // Every response the program can make comes from this module's environment.
  const ResourceResponse* response() const { return static_cast<const ResourceResponse*>(response_.get()); }

 private:
  ComPtr<ResourceRequest> request_;
  // Empty until a handler answers, in which case response() gives null.
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class DownloadOperation final : public ComObject<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler, EventToken* token) override {
    handlers_.push_back(ComPtr<ICoreWebView2StateChangedEventHandler>::share(handler));
    // The token is the number of handlers so far, so the first handler gets 1.
    if (token != nullptr) token->value = static_cast<std::int64_t>(handlers_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_State(DownloadState* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  void change_state(DownloadState state) {
    // The state has to change before the handlers run, because they learn it by calling get_State
    // on the sender. The event arguments they receive are null.
    state_ = state;
    for (const auto& handler : handlers_) handler->Invoke(this, nullptr);
  }

 private:
  std::wstring uri_;
  DownloadState state_ = DownloadState::in_progress;
  std::vector<ComPtr<ICoreWebView2StateChangedEventHandler>> handlers_;
};

class DownloadStartingArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(ComPtr<DownloadOperation> operation, std::wstring path)
      : operation_(std::move(operation)), path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    if (operation == nullptr) return E_POINTER;
    // Adds the reference that the caller will release; operation_ keeps its own.
    operation_->AddRef();
    *operation = operation_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return hand_out_string(path_, path); }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    // Replaces the path proposed at construction, so both get_ResultFilePath and path() give the
    // program's choice from here on. Null is stored as an empty path.
    path_ = path == nullptr ? L"" : path;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }
  bool handled() const { return handled_; }
  const std::wstring& path() const { return path_; }

 private:
  ComPtr<DownloadOperation> operation_;
  std::wstring path_;
  bool cancel_ = false;
  bool handled_ = false;
};



// The subscriptions of one event. A token is a position in list_ counted from 1, and removal
// empties the slot without erasing it, so the other tokens stay valid. After three adds the tokens
// are 1, 2 and 3; removing 2 leaves 3 pointing at its own handler, and the next add gives 4.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventToken* token) {
    // Refusing null here means that an empty slot in list_ can only be a removed subscription.
    if (handler == nullptr) return E_POINTER;
    list_.push_back(ComPtr<Handler>::share(handler));
    ever_.push_back(ComPtr<Handler>::share(handler));
    if (token != nullptr) token->value = static_cast<std::int64_t>(list_.size());
    return S_OK;
  }
  // Records the removal, which the program owes each of its subscriptions.
  HRESULT remove(EventToken token, const char* event) {
    // Written before the token is checked, so a removal that is then refused also appears in the
    // record.
    record({{"call", std::string("remove_") + event}});
    const auto index = static_cast<std::size_t>(token.value);
    // Refuses 0, which add never gives out, a token beyond the list, and a slot already emptied.
    // Removing the same subscription twice thus gives S_OK and then E_INVALIDARG. The test for 0
    // must come first, as index - 1 would wrap around.
    if (index == 0 || index > list_.size() || !list_[index - 1]) return E_INVALIDARG;
    list_[index - 1].reset();
    return S_OK;
  }
  template <class... Args>
  void fire(Args... args) const {
    // Handlers may add or remove subscriptions while they run, which could move the list's storage
    // during the loop. With the copy, a handler added meanwhile waits for the next event, and one
    // removed meanwhile is still called and stays alive for this round.
    const auto copy = list_;
    for (const auto& handler : copy) {
      if (handler) handler->Invoke(args...);
    }
  }
  // Every handler ever added, removed or not: what a runtime that ignores removals fires.
  template <class... Args>
  void fire_all_ever(Args... args) const {
    for (const auto& handler : ever_) handler->Invoke(args...);
  }

 private:
  std::vector<ComPtr<Handler>> list_;
  // Only grows, so a removed handler lives as long as this object does.
  std::vector<ComPtr<Handler>> ever_;
};

}  // namespace fw::win32::test_runtime
