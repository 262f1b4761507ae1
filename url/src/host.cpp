#include <algorithm>

#include "idna.hpp"
#include "ipv4.hpp"
#include "ipv6.hpp"
#include "percent_encode.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace url {
namespace {

bool is_forbidden_host_code_point(char c) {
  constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return forbidden.find(c) != std::string_view::npos;
}

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  if (std::ranges::any_of(input, is_forbidden_host_code_point)) {
    return std::unexpected(ParseError::invalid_domain_character);
  }
  Host host{HostKind::opaque, {}};
  detail::append_encoded(host.text, input, detail::EncodeSet::c0_control);
  return host;
}

}  // namespace

std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) {
      return std::unexpected(ParseError::invalid_ipv6_address);
    }
    const auto address = detail::parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return Host{HostKind::ipv6, "[" + detail::serialize_ipv6(*address) + "]"};
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::unexpected(ParseError::empty_host);

  const std::string domain = to_valid_utf8(detail::percent_decode(input));
  auto ascii_domain = detail::domain_to_ascii(domain);
  if (!ascii_domain) return std::unexpected(ascii_domain.error());

  if (detail::ends_in_a_number(*ascii_domain)) {
    const auto address = detail::parse_ipv4(*ascii_domain);
    if (!address) return std::unexpected(address.error());
    return Host{HostKind::ipv4, detail::serialize_ipv4(*address)};
  }
  return Host{HostKind::domain, std::move(*ascii_domain)};
}

}  // namespace url
