// The web-process side of the main-frame navigation rule. The UI process hands the
// rule over as initialisation data; every request of every page is then looked at in
// `send-request`, synchronously, because by the time the UI could answer the request
// would be on the network.

#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <string>
#include <string_view>
#include <utility>

#include "frame_guards.hpp"
#include "navigation_rule.hpp"
#include "url/utf8.hpp"

namespace fw::web_extension {
namespace {

constexpr char rule_data_key[] = "fw-navigation-rule";

std::optional<std::string_view> optional_view(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string_view(text);
}

// Unusable initialisation data is a fault of the program that loaded this module.
// The window then loads nothing in its main frame rather than everything.
NavigationRule rule_from_user_data(const GVariant* user_data) {
  const NavigationRule block_everything{NavigationAllowList{}, {}, {}};
  auto* data = const_cast<GVariant*>(user_data);  // GLib's getters take a non-const pointer
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
    g_warning("navigation extension: no navigation rule was passed; every main-frame navigation is blocked");
    return block_everything;
  }
  auto rule = decode_navigation_rule(g_variant_get_string(data, nullptr));
  if (!rule) {
    g_warning("navigation extension: %s; every main-frame navigation is blocked", rule.error().message.c_str());
    return block_everything;
  }
  return *std::move(rule);
}

void tell_view_blocked(WebKitWebPage* page, std::string_view uri) {
  // A GVariant string must be UTF-8; the engine's URIs are ASCII, but the view gets a
  // readable address even if that ever changes.
  const std::string text = url::to_valid_utf8(uri);
  // Floating message and parameters: the call takes them. No reply is expected.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(navigation_blocked_message.data(), g_variant_new_string(text.c_str())), nullptr,
      nullptr, nullptr);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response,
                         gpointer extension) {
  const auto* rule = static_cast<const NavigationRule*>(g_object_get_data(G_OBJECT(extension), rule_data_key));
  g_assert(rule != nullptr && rule->allow_list);

  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  const char* page_uri = webkit_web_page_get_uri(page);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);

  const OutgoingRequest outgoing{
      .uri = uri,
      .page_uri = page_uri != nullptr ? page_uri : "",
      .redirected_from =
          redirected_response != nullptr
              ? std::optional(optional_view(webkit_uri_response_get_uri(redirected_response)).value_or(""))
              : std::nullopt,
      .sec_fetch_dest =
          headers != nullptr ? optional_view(soup_message_headers_get_one(headers, "Sec-Fetch-Dest")) : std::nullopt,
  };
  switch (decide_request(*rule->allow_list, outgoing)) {
    case RequestAction::proceed:
      return FALSE;
    case RequestAction::redirect_to_blocked_uri:
      tell_view_blocked(page, outgoing.uri);
      // Without a usable navigation rule there is nowhere to send it, and losing the page is
      // the price of not loading what nobody allowed.
      if (rule->blocked_uri.empty()) return TRUE;
      webkit_uri_request_set_uri(request, rule->blocked_uri.c_str());
      return FALSE;
    case RequestAction::cancel:
      tell_view_blocked(page, outgoing.uri);
      return TRUE;
  }
  return TRUE;
}

// The frame's page, held weakly by the say() function its guards call.
struct Sayer {
  GWeakRef page;
};

void say_asked(const char* kind, gpointer data) {
  auto* sayer = static_cast<Sayer*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&sayer->page));
  if (page == nullptr || kind == nullptr) return;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(permission_asked_message.data(), g_variant_new_string(kind)), nullptr, nullptr,
      nullptr);
  g_object_unref(page);
}

std::string js_string(JSCContext* context, const char* expression) {
  JSCValue* value = jsc_context_evaluate(context, expression, -1);
  char* text = value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string result = text != nullptr ? text : "";
  g_free(text);
  if (value != nullptr) g_object_unref(value);
  return result;
}

// A frame's script world is made (a new document, or the first script touching a frame):
// its guards go in before anything of the page runs there.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  const char* page_uri = webkit_web_page_get_uri(page);
  const FrameGuards guards = guards_for_frame(webkit_frame_is_main_frame(frame) != FALSE,
                                              js_string(context, "self.origin"), page_uri != nullptr ? page_uri : "");
  auto* sayer = new Sayer{};
  g_weak_ref_init(&sayer->page, page);
  JSCValue* say = jsc_value_new_function(
      context, nullptr, G_CALLBACK(say_asked), sayer,
      [](gpointer data) {
        auto* owned = static_cast<Sayer*>(data);
        g_weak_ref_clear(&owned->page);
        delete owned;
      },
      G_TYPE_NONE, 1, G_TYPE_STRING);
  JSCValue* install = jsc_context_evaluate(context, frame_guards_script.data(),
                                           static_cast<gssize>(frame_guards_script.size()));
  JSCValue* ask = jsc_value_new_boolean(context, guards.may_ask);
  JSCValue* print = jsc_value_new_boolean(context, guards.may_print);
  JSCValue* result = install != nullptr ? jsc_value_function_call(install, JSC_TYPE_VALUE, say, JSC_TYPE_VALUE, ask,
                                                                  JSC_TYPE_VALUE, print, G_TYPE_NONE)
                                        : nullptr;
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("frame guards: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  for (JSCValue* value : {result, print, ask, install, say}) {
    if (value != nullptr) g_object_unref(value);
  }
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer) {
  // The connection ends with the extension, which owns the rule the handler reads.
  g_signal_connect_object(page, "send-request", G_CALLBACK(on_send_request), extension, G_CONNECT_DEFAULT);
}

}  // namespace
}  // namespace fw::web_extension

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  using namespace fw::web_extension;
  NavigationRule rule = rule_from_user_data(user_data);
  const std::string token = rule.hello_token;
  // Every frame of every page, whatever the navigation rule.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  // No list: the program's UI-side hook is all the rule there is.
  if (rule.allow_list) {
    g_object_set_data_full(G_OBJECT(extension), rule_data_key, new NavigationRule(std::move(rule)),
                           [](gpointer data) { delete static_cast<NavigationRule*>(data); });
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  }
  // Said only with a usable rule: a process that applies none must not count as applying it.
  if (!token.empty()) {
    webkit_web_extension_send_message_to_context(
        extension, webkit_user_message_new(navigation_ready_message.data(), g_variant_new_string(token.c_str())),
        nullptr, nullptr, nullptr);
  }
}
