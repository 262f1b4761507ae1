#pragma once

#include <expected>
#include <string_view>

#include "framework/app.hpp"

namespace qm {

// The setup hook: registers the URL scheme, takes the launch's link, subscribes to
// later links, then creates the main window on `site_url`.
std::expected<void, fw::Error> setup_app(fw::AppHandle& app);
std::expected<void, fw::Error> setup_app_on(fw::AppHandle& app, std::string_view site_url);

}  // namespace qm
