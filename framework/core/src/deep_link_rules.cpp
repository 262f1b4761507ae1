#include "framework/deep_link_rules.hpp"

#include <utility>

#include "url/ascii.hpp"

namespace fw {

bool is_valid_scheme_name(std::string_view scheme) {
  if (scheme.empty() || !url::is_ascii_alpha(scheme.front())) return false;
  for (const char c : scheme) {
    if (!url::is_ascii_alphanumeric(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::expected<void, Error> check_scheme_names(std::span<const std::string> schemes) {
  for (const std::string& scheme : schemes) {
    // The scheme becomes part of a registry key path and a desktop-entry value, so a
    // separator or line break in it must never get that far.
    if (is_valid_scheme_name(scheme)) continue;
    return std::unexpected(Error("deep-link scheme " + Json(scheme).dump(-1, ' ', false, Json::error_handler_t::replace) +
                                 " is not a URL scheme (a letter, then letters, digits, '+', '-' or '.')"));
  }
  return {};
}

std::optional<url::Url> launch_link(std::span<const std::string> arguments, std::span<const std::string> schemes) {
  // Only "program link" can carry a link: that is the command line the registered
  // handler produces, and anything longer is someone else's command line.
  if (arguments.size() != 2) return std::nullopt;
  auto parsed = url::parse(arguments[1]);
  if (!parsed) return std::nullopt;
  for (const std::string& scheme : schemes) {
    if (parsed->scheme == scheme) return *std::move(parsed);
  }
  return std::nullopt;
}

void CurrentLinks::set(std::vector<url::Url> links) {
  const std::lock_guard lock(mutex_);
  links_ = std::move(links);
}

std::optional<std::vector<url::Url>> CurrentLinks::get() const {
  const std::lock_guard lock(mutex_);
  return links_;
}

}  // namespace fw
