// UrlPattern: "create" and "match" of the URL Pattern Standard.

#include "url/url_pattern.hpp"

#include <array>

#include "url_pattern_canon.hpp"
#include "url_pattern_component.hpp"
#include "url_pattern_text.hpp"

namespace url {

using namespace pattern_detail;

using pattern_detail::Component;

struct UrlPattern::Impl {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {



UrlPatternInit sanitized(const UrlPatternInit& init) {
  auto clean = [](const std::optional<std::string>& s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return sanitize_utf8(*s);
  };
  return UrlPatternInit{clean(init.protocol), clean(init.username), clean(init.password),
                        clean(init.hostname), clean(init.port),     clean(init.pathname),
                        clean(init.search),   clean(init.hash),     clean(init.base_url)};
}

std::expected<UrlPattern::Impl, PatternError> create(const UrlPatternInit& init,
                                                     UrlPatternOptions options) {
  auto processed = process_init(init, InitType::pattern, /*empty_defaults=*/false);
  if (!processed) return std::unexpected(std::move(processed.error()));
  UrlPatternInit& p = *processed;
  for (auto* component : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port,
                          &p.pathname, &p.search, &p.hash}) {
    if (!*component) *component = "*";
  }
  if (is_special_scheme(*p.protocol)) {
    const auto port = default_port(*p.protocol);
    if (port && *p.port == std::to_string(*port)) p.port = std::string();
  }

  UrlPattern::Impl impl;
  auto compile = [](Component& out, const std::string& input, EncodingCallback encode,
                    const Options& component_options) -> std::optional<PatternError> {
    auto compiled = compile_component(input, encode, component_options);
    if (!compiled) return std::move(compiled.error());
    out = std::move(*compiled);
    return std::nullopt;
  };
  const Options defaults = default_options();
  if (auto e = compile(impl.protocol, *p.protocol, canonicalize_protocol, defaults))
    return std::unexpected(std::move(*e));
  if (auto e = compile(impl.username, *p.username, canonicalize_username, defaults))
    return std::unexpected(std::move(*e));
  if (auto e = compile(impl.password, *p.password, canonicalize_password, defaults))
    return std::unexpected(std::move(*e));
  const EncodingCallback hostname_encoding = hostname_pattern_is_ipv6(*p.hostname)
                                                 ? canonicalize_ipv6_hostname
                                                 : canonicalize_hostname;
  if (auto e = compile(impl.hostname, *p.hostname, hostname_encoding, hostname_options()))
    return std::unexpected(std::move(*e));
  if (auto e = compile(impl.port, *p.port, canonicalize_port_pattern, defaults))
    return std::unexpected(std::move(*e));
  Options compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  if (protocol_component_matches_special_scheme(impl.protocol)) {
    Options path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;
    if (auto e = compile(impl.pathname, *p.pathname, canonicalize_pathname, path_options))
      return std::unexpected(std::move(*e));
  } else {
    if (auto e =
            compile(impl.pathname, *p.pathname, canonicalize_opaque_pathname, compile_options))
      return std::unexpected(std::move(*e));
  }
  if (auto e = compile(impl.search, *p.search, canonicalize_search, compile_options))
    return std::unexpected(std::move(*e));
  if (auto e = compile(impl.hash, *p.hash, canonicalize_hash, compile_options))
    return std::unexpected(std::move(*e));
  return impl;
}

struct Inputs {
  std::string protocol;
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
};

Inputs inputs_of(const Url& url) {
  Inputs in;
  in.protocol = url.scheme;
  in.username = url.username;
  in.password = url.password;
  in.hostname = url.host ? url.host->text : std::string();
  in.port = url.port ? std::to_string(*url.port) : std::string();
  in.pathname = url.pathname();
  in.search = url.query.value_or(std::string());
  in.hash = url.fragment.value_or(std::string());
  return in;
}

std::optional<MatchResult> match(const UrlPattern::Impl& impl, const Inputs& in) {
  MatchResult result;
  const std::array<std::tuple<const Component*, const std::string*, ComponentMatch*>, 8> all{{
      {&impl.protocol, &in.protocol, &result.protocol},
      {&impl.username, &in.username, &result.username},
      {&impl.password, &in.password, &result.password},
      {&impl.hostname, &in.hostname, &result.hostname},
      {&impl.port, &in.port, &result.port},
      {&impl.pathname, &in.pathname, &result.pathname},
      {&impl.search, &in.search, &result.search},
      {&impl.hash, &in.hash, &result.hash},
  }};
  for (const auto& [component, input, out] : all) {
    auto m = match_component(*component, *input);
    if (!m) return std::nullopt;
    *out = std::move(*m);
  }
  return result;
}

}  // namespace

const std::optional<std::string>* ComponentMatch::group(std::string_view name) const {
  for (const auto& [key, value] : groups) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::expected<UrlPattern, PatternError> UrlPattern::compile(std::string_view pattern,
                                                            std::optional<std::string_view> base,
                                                            UrlPatternOptions options) {
  auto init = parse_constructor_string(sanitize_utf8(pattern));
  if (!init) return std::unexpected(std::move(init.error()));
  if (!base && !init->protocol) {
    return std::unexpected(
        invalid("invalid pattern \"" + sanitize_utf8(pattern) +
                "\": a relative pattern (without a protocol) needs a base URL"));
  }
  if (base) init->base_url = sanitize_utf8(*base);
  auto impl = create(*init, options);
  if (!impl) return std::unexpected(std::move(impl.error()));
  return UrlPattern(std::make_shared<const Impl>(std::move(*impl)));
}

std::expected<UrlPattern, PatternError> UrlPattern::compile(const UrlPatternInit& init,
                                                            UrlPatternOptions options) {
  auto impl = create(sanitized(init), options);
  if (!impl) return std::unexpected(std::move(impl.error()));
  return UrlPattern(std::make_shared<const Impl>(std::move(*impl)));
}

std::optional<MatchResult> UrlPattern::exec(const Url& input) const {
  return match(*impl_, inputs_of(input));
}

std::optional<MatchResult> UrlPattern::exec(std::string_view input,
                                            std::optional<std::string_view> base) const {
  std::expected<Url, ParseError> url = std::unexpected(ParseError::relative_url_without_base);
  if (base) {
    auto base_url = url::parse(*base);
    if (!base_url) return std::nullopt;
    url = url::parse(input, *base_url);
  } else {
    url = url::parse(input);
  }
  if (!url) return std::nullopt;
  return match(*impl_, inputs_of(*url));
}

std::optional<MatchResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto processed = process_init(sanitized(input), InitType::url, /*empty_defaults=*/true);
  if (!processed) return std::nullopt;
  Inputs in;
  in.protocol = std::move(*processed->protocol);
  in.username = std::move(*processed->username);
  in.password = std::move(*processed->password);
  in.hostname = std::move(*processed->hostname);
  in.port = std::move(*processed->port);
  in.pathname = std::move(*processed->pathname);
  in.search = std::move(*processed->search);
  in.hash = std::move(*processed->hash);
  return match(*impl_, in);
}

bool UrlPattern::matches(const Url& input) const { return exec(input).has_value(); }
bool UrlPattern::matches(std::string_view input, std::optional<std::string_view> base) const {
  return exec(input, base).has_value();
}
bool UrlPattern::matches(const UrlPatternInit& input) const { return exec(input).has_value(); }

const std::string& UrlPattern::protocol() const { return impl_->protocol.pattern_string; }
const std::string& UrlPattern::username() const { return impl_->username.pattern_string; }
const std::string& UrlPattern::password() const { return impl_->password.pattern_string; }
const std::string& UrlPattern::hostname() const { return impl_->hostname.pattern_string; }
const std::string& UrlPattern::port() const { return impl_->port.pattern_string; }
const std::string& UrlPattern::pathname() const { return impl_->pathname.pattern_string; }
const std::string& UrlPattern::search() const { return impl_->search.pattern_string; }
const std::string& UrlPattern::hash() const { return impl_->hash.pattern_string; }

bool UrlPattern::has_regexp_groups() const {
  for (const Component* c : {&impl_->protocol, &impl_->username, &impl_->password,
                             &impl_->hostname, &impl_->port, &impl_->pathname, &impl_->search,
                             &impl_->hash}) {
    if (c->has_regexp_groups) return true;
  }
  return false;
}

}  // namespace url
