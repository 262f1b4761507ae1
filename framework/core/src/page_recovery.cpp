#include "framework/backend/page_recovery.hpp"

namespace fw {
namespace {

// Text in a page: host names are letters, digits, '-', '.', ':' and brackets, but the
// page must not become markup whatever reaches it.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string notice(std::string_view title, std::string_view body) {
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  html += title;
  html +=
      "</title><style>body{font-family:sans-serif;margin:15vh auto;max-width:36em;padding:0 1em;color:#222}"
      "h1{font-size:1.4em}</style></head><body><h1>";
  html += title;
  html += "</h1>";
  html += body;
  html += "</body></html>";
  return html;
}

}  // namespace

CrashAction CrashRecovery::after_crash(std::chrono::steady_clock::time_point now) {
  const bool again_soon = last_ && now - *last_ < window;
  last_ = now;
  return again_soon ? CrashAction::show_notice : CrashAction::reload;
}

ReplacementPage insecure_connection_page(std::string_view host) {
  return {notice("This connection is not secure",
                 "<p>The identity of <strong>" + escaped(host) +
                     "</strong> could not be verified, so the page was not loaded. Someone may be trying to "
                     "impersonate the site.</p>"),
          "about:blank"};
}

ReplacementPage crashed_page() {
  return {notice("This page stopped working",
                 "<p>The page ended unexpectedly twice in a short time.</p>"
                 "<p><button onclick=\"location.reload()\">Reload</button></p>"),
          "about:blank"};
}

}  // namespace fw
