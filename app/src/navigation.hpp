#pragma once

#include <array>
#include <expected>
#include <string_view>

#include "framework/app.hpp"

namespace qm {

// The outside parties whose pages may load in the window besides the product site.
inline constexpr std::string_view google_domain = "google.com";
inline constexpr std::array<std::string_view, 5> allowed_host_suffixes = {
    ".google.com",       // Google's own services, accounts included
    ".gstatic.com",      // Google's static content
    ".googleapis.com",   // Google's APIs
    ".firebaseapp.com",  // Firebase application hosting
    ".paypal.com",       // PayPal
};

bool is_allowed_host(std::string_view host);
bool is_allowed_in_window(const url::Url& url);
// Only https and mailto addresses are handed to the system on the page's request.
bool is_openable_link(const url::Url& url);

// Hands an address to the desktop's default handler for its scheme.
std::expected<void, fw::Error> open_externally(const fw::AppHandle& app, std::string_view address);

// The navigation hook: true lets the main frame load the address; false cancels it,
// after handing web and mail addresses to the system.
bool handle_navigation(const fw::AppHandle& app, const url::Url& url);

}  // namespace qm
