#pragma once

// What a window shows when its page cannot be had: the rules are here, the backend only
// tells what happened and shows what it is given.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace fw {

// Why a main-frame load failed, as far as it matters for what is shown instead.
enum class LoadFailure : std::uint8_t {
  // No route, no name, refused, reset, timed out: the network, not the site.
  unreachable,
  // The site's certificate or connection could not be trusted.
  insecure,
  other,
};

// A page shown in place of the one that failed, under the failed address.
struct ReplacementPage {
  std::string html;
  // Where the page's own relative addresses point.
  std::string base_uri;
  friend bool operator==(const ReplacementPage&, const ReplacementPage&) = default;
};

// What the window does about a main-frame load that failed:
// - the engine's own error page, which says what failed;
// - a page of the application's own in its place;
// - nothing at all for an address the window may not show (a redirect to data: or
//   about:blank, say): no error page, which would be a page of that address, and the
//   window keeps, or goes back to, the page it had.
struct EngineErrorPage {
  friend bool operator==(const EngineErrorPage&, const EngineErrorPage&) = default;
};
struct RefusedAddress {
  friend bool operator==(const RefusedAddress&, const RefusedAddress&) = default;
};
using LoadFailedAction = std::variant<EngineErrorPage, ReplacementPage, RefusedAddress>;

enum class CrashAction : std::uint8_t {
  reload,
  // Shown instead of reloading again: a page that kills its process at once would
  // otherwise reload for ever.
  show_notice,
};

// After the engine's process for a page ended: reload once, and if it ends again within
// a minute of the last time, stop and show the notice.
class CrashRecovery {
 public:
  static constexpr std::chrono::seconds window{60};
  CrashAction after_crash(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The page for a connection that cannot be trusted: it says so and offers no way on.
ReplacementPage insecure_connection_page(std::string_view host);
// The notice after repeated crashes, whose button loads the address again.
ReplacementPage crashed_page();

}  // namespace fw
