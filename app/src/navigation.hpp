#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "framework/app.hpp"
#include "framework/navigation_allow_list.hpp"

namespace qm {

// What the window's main frame may load: the product site and the outside parties it
// signs in and pays through. Everything else leaves the window. The same list is what
// the engine enforces, so this is the one place the rule is written.
const fw::NavigationAllowList& window_allow_list();

bool is_allowed_host(std::string_view host);
// `current_page`: what the window shows now, nullopt before its first page.
bool is_allowed_in_window(const url::Url& url, const std::optional<url::Url>& current_page);
// Only https and mailto addresses are handed to the system on the page's request.
bool is_openable_link(const url::Url& url);
inline constexpr std::string_view only_openable_message = "Only https and mailto links can be opened.";

// Hands an address to the desktop's default handler for its scheme.
std::expected<void, fw::Error> open_externally(fw::Desktop& desktop, std::string_view address);

// The page command open_external: {url} is parsed, must be openable, and its
// serialisation goes to the desktop; the system's failure is the page's error.
fw::CommandResult open_external(fw::Invoke& invoke);

// The navigation hook: true lets the main frame load the address; false cancels it,
// after handing web and mail addresses to the system.
bool handle_navigation(const fw::AppHandle& app, const url::Url& url, const std::optional<url::Url>& current_page);

}  // namespace qm
