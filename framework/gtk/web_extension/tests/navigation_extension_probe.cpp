// Drives a real WebKitWebView with the navigation extension loaded, through the ways a
// main frame leaves its page (typed address, link, form, script, redirect) and the
// ways a subframe moves on its own, and checks what the engine and the extension did.
// run_navigation_probe.py serves the pages and checks which requests reached them.
//
// Usage: navigation_extension_probe EXTENSIONS_DIR PORT
// Prints one "ok"/"not ok" line per check; exits 1 if any failed, 2 on bad usage.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navigation_rule.hpp"

namespace {

using namespace std::chrono_literals;
using fw::web_extension::navigation_blocked_message;

constexpr char blocked_uri[] = "fw-blocked://localhost/";

struct LoadFailure {
  std::string uri;
  GQuark domain;
  int code;
};

// Everything the view reports, in arrival order.
struct Observed {
  std::vector<std::string> blocked;         // addresses named by the extension's messages
  std::vector<std::string> other_messages;  // any other user message
  std::vector<std::string> committed;       // LOAD_COMMITTED, by the view's address
  std::vector<std::string> finished;        // LOAD_FINISHED, by the view's address
  std::vector<LoadFailure> failures;
  int blocked_scheme_requests = 0;
  std::string title;
};

class Checks {
 public:
  void expect(bool passed, const std::string& what) {
    ++count_;
    std::printf("%s %d - %s\n", passed ? "ok" : "not ok", count_, what.c_str());
    std::fflush(stdout);
    if (!passed) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  int count_ = 0;
  bool failed_ = false;
};

// Runs the main loop until `done` holds or the limit passes; every wait is bounded.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  bool expired = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

std::optional<std::string> evaluate(WebKitWebView* view, const char* script) {
  struct Pending {
    bool done = false;
    std::optional<std::string> result;
  } pending;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr && jsc_value_is_string(value)) {
          g_autofree char* text = jsc_value_to_string(value);
          p->result = text;
        }
        p->done = true;
      },
      &pending);
  // The callback refers to `pending`, so this wait must not give up before it runs;
  // the engine answers or fails every evaluation, and the run's own deadline bounds it.
  while (!pending.done) g_main_context_iteration(nullptr, TRUE);
  return pending.result;
}

void on_blocked_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  ++static_cast<Observed*>(data)->blocked_scheme_requests;
  g_autoptr(GError) error =
      g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "navigation refused by the window's rule");
  webkit_uri_scheme_request_finish_error(request, error);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* observed = static_cast<Observed*>(data);
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name != nullptr && name == navigation_blocked_message && parameters != nullptr &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    observed->blocked.emplace_back(g_variant_get_string(parameters, nullptr));
  } else {
    observed->other_messages.emplace_back(name != nullptr ? name : "(no name)");
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* observed = static_cast<Observed*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED) observed->committed.emplace_back(uri != nullptr ? uri : "");
  if (event == WEBKIT_LOAD_FINISHED) observed->finished.emplace_back(uri != nullptr ? uri : "");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  static_cast<Observed*>(data)->failures.push_back({uri != nullptr ? uri : "", error->domain, error->code});
  std::printf("# load-failed %s: %s\n", uri != nullptr ? uri : "(none)", error->message);
  // Left to the engine's default handling: the page must stay without help.
  return FALSE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  static_cast<Observed*>(data)->title = title != nullptr ? title : "";
}

std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return "[" + text + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s EXTENSIONS_DIR PORT\n", argv[0]);
    return 2;
  }
  const std::string extensions_dir = argv[1];
  const std::string port = argv[2];
  const std::string allowed_origin = "https://127.0.0.1:" + port;
  const std::string other_origin = "https://127.0.0.2:" + port;
  gtk_init(&argc, &argv);

  // The run as a whole cannot hang, whatever the engine does.
  g_timeout_add_seconds(
      45,
      [](gpointer) -> gboolean {
        std::printf("not ok - the probe ran out of time\n");
        std::fflush(stdout);
        std::_Exit(1);
      },
      nullptr);

  Observed observed;
  Checks checks;

  const fw::web_extension::NavigationRule rule{
      .allow_list =
          fw::NavigationAllowList{
              .schemes = {"about", "blob", "data"},
              .https_hosts = {"127.0.0.1"},
              .https_host_suffixes = {},
              .first_page_schemes = {}},
      .blocked_uri = blocked_uri,
      .hello_token = "probe",
  };
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  // The stand-in's certificate is made for the run; nothing else is ever contacted.
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  webkit_web_context_set_web_extensions_directory(context, extensions_dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(fw::web_extension::encode_navigation_rule(rule).c_str()));
  webkit_web_context_register_uri_scheme(context, "fw-blocked", on_blocked_scheme_request, &observed, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &observed);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &observed);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &observed);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), &observed);
  gtk_widget_show_all(window);

  const auto location = [&] { return evaluate(view, "location.href").value_or("(no answer)"); };
  // A blocked navigation ends in a quiet, cancelled load: wait for that end, then the
  // page must be the one it was before.
  const auto expect_blocked = [&](const char* how, const std::function<void()>& navigate, const std::string& target,
                                  const std::string& stays_on) {
    observed.blocked.clear();
    const std::size_t failures_before = observed.failures.size();
    navigate();
    const bool told = wait_until([&] { return !observed.blocked.empty(); }, 5s);
    checks.expect(told && observed.blocked.front() == target,
                  std::string(how) + ": the extension reports " + target + ", got " + join(observed.blocked));
    // Nothing was stopped, so there is no end to wait for.
    if (!told) return;
    const bool ended = wait_until([&] { return observed.failures.size() > failures_before; }, 5s);
    checks.expect(ended && observed.failures.back().domain == WEBKIT_NETWORK_ERROR &&
                      observed.failures.back().code == WEBKIT_NETWORK_ERROR_CANCELLED,
                  std::string(how) + ": the load ends cancelled");
    if (!stays_on.empty()) {
      const std::string now = location();
      checks.expect(now == stays_on, std::string(how) + ": the page stays on " + stays_on + ", is on " + now);
    }
    observed.blocked.clear();
  };

  // 1. The very first load of a new view, to a host the list does not name.
  const std::string first = other_origin + "/first-load-blocked";
  expect_blocked(
      "first load", [&] { webkit_web_view_load_uri(view, first.c_str()); }, first, "");
  checks.expect(observed.committed.empty(), "first load: nothing was committed, got " + join(observed.committed));

  // 2. The start page, whose cross-origin iframe navigates itself and is redirected,
  //    all on the host the list does not name.
  const std::string start = allowed_origin + "/start";
  webkit_web_view_load_uri(view, start.c_str());
  checks.expect(wait_until([&] { return !observed.finished.empty() && observed.finished.back() == start; }, 10s),
                "the start page loads");
  const bool frame_done = wait_until([&] { return observed.title == "frame-final"; }, 10s);
  checks.expect(frame_done, "the iframe reaches its last page on the other host, title " + observed.title);
  checks.expect(observed.blocked.empty(), "the iframe's navigations are not reported, got " + join(observed.blocked));

  // 3. A link, a form and a redirect out of the start page.
  expect_blocked(
      "link", [&] { evaluate(view, "document.getElementById('blocked-link').click(); 'clicked'"); },
      other_origin + "/blocked-link", start);
  expect_blocked(
      "form", [&] { evaluate(view, "document.getElementById('form').submit(); 'submitted'"); },
      other_origin + "/form-blocked", start);
  expect_blocked(
      "redirect", [&] { evaluate(view, "document.getElementById('redirect-link').click(); 'clicked'"); },
      other_origin + "/redirect-target", start);

  // 4. A page's own timer, with no user gesture.
  const std::string script_start = allowed_origin + "/script-start";
  expect_blocked(
      "script", [&] { webkit_web_view_load_uri(view, script_start.c_str()); }, other_origin + "/script-blocked",
      script_start);

  // 5. An allowed navigation goes through.
  evaluate(view, ("location.href = '" + allowed_origin + "/allowed'; 'moved'").c_str());
  checks.expect(wait_until([&] { return observed.title == "allowed"; }, 10s), "an allowed address loads");
  checks.expect(location() == allowed_origin + "/allowed", "the view shows the allowed address");

  checks.expect(observed.blocked.empty(), "nothing else was reported, got " + join(observed.blocked));
  checks.expect(observed.other_messages.empty(), "no other messages, got " + join(observed.other_messages));
  // Only first requests are rewritten; the redirect is cancelled where it stands.
  checks.expect(observed.blocked_scheme_requests == 4,
                "the blocked scheme was asked 4 times, was asked " + std::to_string(observed.blocked_scheme_requests));
  const std::vector<std::string> commits{start, script_start, allowed_origin + "/allowed"};
  checks.expect(observed.committed == commits, "only allowed pages were committed: " + join(observed.committed));

  gtk_widget_destroy(window);
  return checks.failed() ? 1 : 0;
}
