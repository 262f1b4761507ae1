/*
 * Collects the program's subscriptions in one Handlers list per event and sits between the program
 * and a concrete runtime's webview. The add_ and remove_ methods only forward to those lists; a
 * derived webview fires them and uses filtered() to decide whether a request concerns the program.
 * RecordingController lies on top: it writes the program's calls to the record and passes on to
 * the webview the two that affect it, the bounds and the closing. Removals and filters are
 * recorded, while adding a handler leaves no entry.
 */
#pragma once

// The part of a test runtime's webview that every runtime shares: the program's
// subscriptions to its events, its settings object and its resource filters.

#include <windows.h>

#include <string>
#include <vector>

#include "runtime_objects.hpp"

namespace fw::win32::test_runtime {

// Every version of the interface is this one object.
class WebViewEvents
    : public ComObject<ICoreWebView2_14, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4,
                       ICoreWebView2_5, ICoreWebView2_6, ICoreWebView2_7, ICoreWebView2_8, ICoreWebView2_9,
                       ICoreWebView2_10, ICoreWebView2_11, ICoreWebView2_12, ICoreWebView2_13> {
 public:
  // Makes a new object for each call. That is enough because Settings holds no state and its
  // setters only write to the record.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (settings == nullptr) return E_POINTER;
    *settings = new Settings();
    return S_OK;
  }
  // The rules for all the add_ methods come from Handlers::add: a null handler gives E_POINTER,
  // and a null token pointer is accepted, though the caller then has nothing to unsubscribe with.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventToken* token) override {
    return navigation_starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) override {
    // The name is appended to "remove_" to form the recorded call, here
    // "remove_NavigationStarting". It is plain text that the compiler does not check against the
    // list, so the two must be kept in step by hand.
    return navigation_starting_.remove(token, "NavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventToken* token) override {
    return content_loading_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken token) override {
    return content_loading_.remove(token, "ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventToken* token) override {
    return navigation_completed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) override {
    return navigation_completed_.remove(token, "NavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventToken* token) override {
    return permission_requested_.add(handler, token);
  }
  // Gives E_INVALIDARG for a token that is unknown or already removed, as the other remove_
  // methods do.
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken token) override {
    return permission_requested_.remove(token, "PermissionRequested");
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventToken* token) override {
    return process_failed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) override {
    return process_failed_.remove(token, "ProcessFailed");
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventToken* token) override {
    return web_message_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) override {
    return web_message_.remove(token, "WebMessageReceived");
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventToken* token) override {
    return new_window_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) override {
    return new_window_.remove(token, "NewWindowRequested");
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventToken* token) override {
    return resource_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) override {
    return resource_requested_.remove(token, "WebResourceRequested");
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventToken* token) override {
    return download_starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventToken token) override {
    return download_starting_.remove(token, "DownloadStarting");
  }
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventToken* token) override {
    return certificate_error_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventToken token) override {
    return certificate_error_.remove(token, "ServerCertificateErrorDetected");
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) override {
    // Recorded even when the address is null, which then shows as an empty string. The context
    // goes into the record only; it is not stored, so matching does not depend on it.
    record({{"call", "AddWebResourceRequestedFilter"}, {"uri", text(uri)}, {"context", static_cast<int>(context)}});
    if (uri != nullptr) filters_.emplace_back(uri);
    return S_OK;
  }

 protected:
  // Tells whether at least one filter covers the address; without filters the answer is no.
  bool filtered(const std::wstring& uri) const {
    for (const auto& filter : filters_) {
      if (!filter.empty() && filter.back() == L'*' ? uri.starts_with(filter.substr(0, filter.size() - 1))
                                                    : uri == filter) {
        return true;
      }
    }
    return false;
  }

  // Kept in the order added, and nothing in this class takes a filter out. A duplicate does not
  // change the result.
  std::vector<std::wstring> filters_;
  // Every list numbers its tokens from 1 by itself, so the same token value can be valid in
  // several lists at once. A token must go back to the remove_ method of its own event, or it may
  // empty another event's slot.
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  Handlers<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_error_;
};

// The controller over a runtime's webview: it records the program's calls, gives the
// webview its bounds and closes it. `WebView` has set_size(const RECT&) and close().
template <class WebView>
class RecordingController final : public ComObject<ICoreWebView2Controller> {
 public:
  explicit RecordingController(ComPtr<WebView> webview) : webview_(std::move(webview)) {}
  // Visibility is only recorded; the webview is not told of it.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record({{"call", "put_IsVisible"}, {"value", visible != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // Recorded before the webview is resized, so this entry precedes whatever the resize itself
    // records. The value is an array in the order left, top, right, bottom, which means edges and
    // not a width and height.
    record({{"call", "put_Bounds"}, {"value", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
    webview_->set_size(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
    record({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record({{"call", "NotifyParentWindowPositionChanged"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record({{"call", "Close"}});
    // The reference in webview_ is kept after closing, so get_CoreWebView2 still hands out the
    // same object.
    webview_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    if (webview == nullptr) return E_POINTER;
    // The caller receives a reference of its own to release, separate from the one this controller
    // holds.
    webview_->AddRef();
    *webview = webview_.get();
    return S_OK;
  }

 private:
  // Keeps the webview alive for at least as long as the controller.
  ComPtr<WebView> webview_;
};

}  // namespace fw::win32::test_runtime
