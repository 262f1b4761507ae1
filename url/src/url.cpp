#include <array>
#include <utility>

#include "url/url.hpp"

namespace url {
namespace {

struct SpecialScheme {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& entry : special_schemes) {
    if (entry.scheme == scheme) return &entry;
  }
  return nullptr;
}

void append_path(std::string& out, const Url& url) {
  if (const auto* opaque = std::get_if<std::string>(&url.path)) {
    out += *opaque;
    return;
  }
  for (const auto& segment : std::get<std::vector<std::string>>(url.path)) {
    out += '/';
    out += segment;
  }
}

}  // namespace

std::string_view message(ParseError error) {
  switch (error) {
    case ParseError::empty_host: return "empty host";
    case ParseError::invalid_international_domain_name: return "invalid international domain name";
    case ParseError::invalid_port: return "invalid port number";
    case ParseError::invalid_ipv4_address: return "invalid IPv4 address";
    case ParseError::invalid_ipv6_address: return "invalid IPv6 address";
    case ParseError::invalid_domain_character: return "invalid domain character";
    case ParseError::relative_url_without_base: return "relative URL without a base";
    case ParseError::overflow: return "URLs more than 4 GB are not supported";
  }
  return "unknown URL parse error";
}

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const auto* entry = find_special(scheme);
  return entry != nullptr ? entry->port : std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme;
  out += ':';
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += host->text;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (const auto* segments = std::get_if<std::vector<std::string>>(&path);
             segments != nullptr && segments->size() > 1 && (*segments)[0].empty()) {
    // Without this, "web+demo:/.//not-a-host/" would re-parse with a host.
    out += "/.";
  }
  append_path(out, *this);
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    std::string path_text;
    append_path(path_text, *this);
    const auto inner = parse(path_text);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "file" || !is_special() || !host) return "null";
  std::string out = scheme;
  out += "://";
  out += host->text;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::string Url::protocol() const {
  std::string out = scheme;
  out += ':';
  return out;
}

std::string Url::host_port() const {
  if (!host) return {};
  std::string out = host->text;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::string Url::hostname() const { return host ? host->text : std::string{}; }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string{}; }

std::string Url::pathname() const {
  std::string out;
  append_path(out, *this);
  return out;
}

namespace {

std::string prefixed(char prefix, const std::optional<std::string>& part) {
  if (!part || part->empty()) return {};
  std::string out(1, prefix);
  out += *part;
  return out;
}

}  // namespace

std::string Url::search() const { return prefixed('?', query); }

std::string Url::hash() const { return prefixed('#', fragment); }

}  // namespace url
