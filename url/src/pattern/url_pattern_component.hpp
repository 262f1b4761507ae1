#pragma once

// A compiled URL pattern component ("compile a component") and its matching
// (RegExpBuiltinExec + "create a component match result").

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url_pattern.hpp"
#include "url_pattern_parser.hpp"
#include "url_pattern_regex.hpp"

namespace url::pattern_detail {

struct Component {
  enum class Kind : std::uint8_t {
    regex,            // run `regex`
    match_all,        // the pattern is one "*" (or ":name(.*)"): any input matches
    exact,            // the pattern is fixed text only: the input must equal `exact`
    prefix_wildcard,  // the pattern is `exact` then "*", e.g. the pathname "/*"
  };
  Kind kind = Kind::regex;
  std::string pattern_string;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
  bool ignore_case = false;
  std::string exact;  // Kind::exact and prefix_wildcard (UTF-8, case-folded when ignoring case)
  std::optional<Regex> regex;
};

std::expected<Component, PatternError> compile_component(std::string_view input,
                                                         EncodingCallback encode,
                                                         const Options& options);

// nullopt when the component does not match `input`.
std::optional<ComponentMatch> match_component(const Component& component, std::string_view input);

// "protocol component matches a special scheme"
bool protocol_component_matches_special_scheme(const Component& protocol);

// "parse a constructor string"
std::expected<UrlPatternInit, PatternError> parse_constructor_string(std::string_view input);

}  // namespace url::pattern_detail
