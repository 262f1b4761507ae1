#include "navigation.hpp"

#include <string>

#include "framework/command_args.hpp"
#include "ignore_failure.hpp"
#include "product_site.hpp"

namespace qm {

const fw::NavigationAllowList& window_allow_list() {
  static const fw::NavigationAllowList list{
      // blob: addresses are judged by the site that made them.
      .schemes = {},
      .https_hosts =
          {
              "google.com",               // Google, at its bare domain
              std::string(product_host),  // the product site, and none of its subdomains
          },
      .https_host_suffixes =
          {
              ".google.com",       // Google's own services, accounts included
              ".gstatic.com",      // Google's static content
              ".googleapis.com",   // Google's APIs
              ".firebaseapp.com",  // Firebase application hosting
              ".paypal.com",       // PayPal
          },
      // Documents without a site of their own: an outside frame could otherwise blank
      // the product or put a page of its own in its place.
      .first_page_schemes = {"about", "data"},
  };
  return list;
}

bool is_allowed_host(std::string_view host) { return window_allow_list().allows_https_host(host); }

bool is_allowed_in_window(const url::Url& url, const std::optional<url::Url>& current_page) {
  return window_allow_list().allows(url, current_page ? fw::PageOrder::later : fw::PageOrder::first);
}

bool is_openable_link(const url::Url& url) { return url.scheme == "https" || url.scheme == "mailto"; }

std::expected<void, fw::Error> open_externally(fw::Desktop& desktop, std::string_view address) {
  return desktop.open_url(address);
}

fw::CommandResult open_external(fw::Invoke& invoke) {
  const auto address = fw::string_arg(invoke, "url");
  if (!address) return std::unexpected(address.error());
  const auto parsed = url::parse(*address);
  if (!parsed) return std::unexpected(std::string(url::message(parsed.error())));
  if (!is_openable_link(*parsed)) return std::unexpected(std::string(only_openable_message));
  // What is handed on is the parser's serialisation, not the text the page sent.
  if (auto opened = open_externally(invoke.desktop, parsed->href()); !opened) {
    return std::unexpected(opened.error().message + " (os error " + std::to_string(opened.error().code) + ")");
  }
  return fw::Json(nullptr);
}

bool handle_navigation(const fw::AppHandle& app, const url::Url& url, const std::optional<url::Url>& current_page) {
  if (is_allowed_in_window(url, current_page)) return true;
  if (is_openable_link(url) || url.scheme == "http") {
    // Nothing is shown when the hand-off fails: the window just stays on its page.
    ignore_failure(open_externally(app.desktop(), url.href()));
  }
  return false;
}

}  // namespace qm
