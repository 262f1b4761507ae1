#include "setup_app.hpp"

#include <iostream>
#include <memory>

#include "app_config.hpp"
#include "deep_links.hpp"
#include "download.hpp"
#include "framework/exit_codes.hpp"
#include "framework/deep_link.hpp"
#include "framework/single_instance.hpp"
#include "ignore_failure.hpp"
#include "main_window.hpp"
#include "navigation.hpp"
#include "product_site.hpp"

namespace qm {

std::expected<void, fw::Error> setup_app(fw::AppHandle& app) { return setup_app_on(app, product_site_url); }

std::expected<void, fw::Error> setup_app_on(fw::AppHandle& app, std::string_view site_url) {
  if (auto* deep_link = app.facility<fw::DeepLink>()) {
    // Registration is redone at every start; without it only this launch misses
    // nothing, so a failure is no reason to stop.
    ignore_failure(deep_link->register_all());
    if (const auto launch = deep_link->current_links(); launch && *launch) handle_deep_links(app, **launch);
    deep_link->on_open_url([app](std::span<const url::Url> links) { handle_deep_links(app, links); });
  }
  // Handoffs are served by the event loop, which starts after this hook.
  if (auto* single_instance = app.facility<fw::SingleInstance>()) {
    single_instance->on_later_launch([app](const fw::Handoff& later_launch) { on_second_instance(app, later_launch); });
  }

  const fw::AppHandle navigation_app = app;
  const auto site = url::parse(site_url);
  if (!site) {
    std::cerr << "valid site URL: " << url::message(site.error()) << std::endl;
    app.exit(fw::startup_failure_exit_code);
    return {};
  }

  auto window = fw::WebviewWindowBuilder(app, std::string(main_window_label), *site)
                    .title(std::string(main_window_title))
                    .inner_size(main_window_width, main_window_height)
                    .min_inner_size(main_window_min_width, main_window_min_height)
                    .center()
                    .on_navigation([navigation_app](const url::Url& u, const std::optional<url::Url>& from) {
                      return handle_navigation(navigation_app, u, from);
                    })
                    .navigation_allow_list(window_allow_list())
                    .on_download([reveals = std::make_shared<RevealPace>()](const fw::Window& downloading,
                                                                            fw::DownloadEvent& event) {
                      return handle_download(downloading, event, *reveals);
                    })
                    .offline_page("/")
                    .initialization_script(std::string(seo_static_script))
                    .build();
  if (!window) return std::unexpected(window.error());
  return {};
}

}  // namespace qm
