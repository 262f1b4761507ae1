#include "deep_links.hpp"

#include "app_config.hpp"
#include "framework/deep_link.hpp"
#include "ignore_failure.hpp"

namespace qm {

void PendingLinks::append(std::span<const url::Url> links) {
  std::lock_guard lock(mutex_);
  links_.insert(links_.end(), links.begin(), links.end());
}

std::vector<std::string> PendingLinks::take() {
  std::vector<url::Url> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(links_);
  }
  std::vector<std::string> hrefs;
  hrefs.reserve(taken.size());
  for (const url::Url& link : taken) hrefs.push_back(link.href());
  return hrefs;
}

void handle_deep_links(const fw::AppHandle& app, std::span<const url::Url> links) {
  // The deep-link facility accepts the product scheme only (run.cpp).
  if (links.empty()) return;
  app.state<PendingLinks>().append(links);
  // The links stay queued if the page cannot be told; it finds them at its next take.
  ignore_failure(app.emit(deep_link_notice, nullptr));
}

void focus_main_window(const fw::AppHandle& app) {
  const auto window = app.get_webview_window(main_window_label);
  if (!window) return;
  // The platform may refuse to move the focus; the window is still restored and shown.
  ignore_failure(window->unminimize());
  ignore_failure(window->show());
  ignore_failure(window->set_focus());
}

void on_second_instance(const fw::AppHandle& app, const fw::Handoff& later_launch) {
  // The facility announces a link it accepts, which reaches handle_deep_links.
  if (auto* deep_link = app.facility<fw::DeepLink>()) deep_link->accept_later_launch(later_launch.arguments);
  focus_main_window(app);
}

}  // namespace qm
