#include "navigation.hpp"

#include "framework/opener.hpp"
#include "ignore_failure.hpp"
#include "product_site.hpp"

namespace qm {

bool is_allowed_host(std::string_view host) {
  if (host == google_domain || host == product_host) return true;
  for (const std::string_view suffix : allowed_host_suffixes) {
    if (host.ends_with(suffix)) return true;
  }
  return false;
}

bool is_allowed_in_window(const url::Url& url) {
  if (url.scheme == "blob" || url.scheme == "data" || url.scheme == "about") return true;
  if (url.scheme == "https" && url.host) return is_allowed_host(url.host->text);
  return false;
}

bool is_openable_link(const url::Url& url) { return url.scheme == "https" || url.scheme == "mailto"; }

std::expected<void, fw::Error> open_externally(const fw::AppHandle& app, std::string_view address) {
  const auto* opener = app.facility<fw::Opener>();
  if (opener == nullptr) return std::unexpected(fw::Error("no opener is available"));
  return opener->open_url(address);
}

bool handle_navigation(const fw::AppHandle& app, const url::Url& url) {
  if (is_allowed_in_window(url)) return true;
  if (is_openable_link(url) || url.scheme == "http") {
    // Nothing is shown when the hand-off fails: the window just stays on its page.
    ignore_failure(open_externally(app, url.href()));
  }
  return false;
}

}  // namespace qm
