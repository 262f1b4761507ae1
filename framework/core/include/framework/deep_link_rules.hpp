#pragma once

// The platform-independent rules of the deep-link facility: which schemes it may
// register, which command line carries a link, the record of the current
// links.

#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.hpp"
#include "framework/json.hpp"
#include "url/url.hpp"

namespace fw {

// A URL scheme as the URL syntax allows it: an ASCII letter, then letters, digits,
// '+', '-' or '.'. Upper-case letters are allowed (such a scheme simply never matches
// a parsed URL, whose scheme is lower case).
bool is_valid_scheme_name(std::string_view scheme);

// Fails for the first of `schemes` that is not a valid scheme name.
std::expected<void, Error> check_scheme_names(std::span<const std::string> schemes);

// The link a command line carries, if any: exactly one argument after the program
// name, which parses as an absolute URL whose scheme equals one of `schemes` exactly.
// Only the scheme is examined.
std::optional<url::Url> launch_link(std::span<const std::string> arguments, std::span<const std::string> schemes);

// The most recently accepted link. Starts absent, is replaced whole, never cleared.
class CurrentLinks {
 public:
  void set(std::vector<url::Url> links);
  std::optional<std::vector<url::Url>> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<url::Url>> links_;
};

}  // namespace fw
