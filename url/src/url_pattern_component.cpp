#include "url_pattern_component.hpp"

#include <algorithm>

#include "url_pattern_text.hpp"

namespace url::pattern_detail {

namespace {

bool has_line_terminator(std::u32string_view text) {
  for (char32_t c : text) {
    if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) return true;
  }
  return false;
}

std::u32string fold(std::u32string text) {
  for (char32_t& c : text) c = simple_fold(c);
  return text;
}

}  // namespace

std::expected<Component, PatternError> compile_component(std::string_view input,
                                                         EncodingCallback encode,
                                                         const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(std::move(parts.error()));
  RegexAndNames generated = generate_regex_and_names(*parts, options);

  Component component;
  component.pattern_string = generate_pattern_string(*parts, options);
  component.group_names = std::move(generated.names);
  component.ignore_case = options.ignore_case;
  for (const Part& part : *parts) {
    if (part.type == PartType::regexp) component.has_regexp_groups = true;
  }

  // Fast paths that are equivalent to the generated expression.
  bool all_fixed = true;
  for (const Part& part : *parts) {
    if (part.type != PartType::fixed_text || part.modifier != Modifier::none) all_fixed = false;
  }
  if (all_fixed) {
    std::string text;
    for (const Part& part : *parts) text += part.value;
    component.kind = Component::Kind::exact;
    component.exact = to_u32(text);
    if (options.ignore_case) component.exact = fold(std::move(component.exact));
    return component;
  }
  if (parts->size() == 1 && (*parts)[0].type == PartType::full_wildcard &&
      (*parts)[0].modifier == Modifier::none && (*parts)[0].prefix.empty() &&
      (*parts)[0].suffix.empty()) {
    component.kind = Component::Kind::match_all;
    return component;
  }

  auto regex = Regex::compile(generated.regex, options.ignore_case);
  if (!regex) {
    const bool unsupported = regex.error().unsupported;
    std::string message = unsupported ? "unsupported pattern \"" : "invalid pattern \"";
    message += input;
    message += "\": ";
    message += unsupported ? "" : "invalid regular expression: ";
    message += regex.error().message;
    return std::unexpected(PatternError{
        unsupported ? PatternErrorKind::unsupported : PatternErrorKind::invalid,
        std::move(message)});
  }
  component.regex = std::move(*regex);
  return component;
}

std::optional<ComponentMatch> match_component(const Component& component, std::string_view input) {
  ComponentMatch result;
  switch (component.kind) {
    case Component::Kind::exact: {
      std::u32string text = to_u32(input);
      if (component.ignore_case) text = fold(std::move(text));
      if (text != component.exact) return std::nullopt;
      result.input = std::string(input);
      return result;
    }
    case Component::Kind::match_all: {
      if (has_line_terminator(to_u32(input))) return std::nullopt;
      result.input = std::string(input);
      result.groups.emplace_back(component.group_names.at(0), std::string(input));
      return result;
    }
    case Component::Kind::regex:
      break;
  }
  std::vector<std::size_t> offsets;
  const std::u32string text = to_u32(input, offsets);
  auto match = component.regex->exec(text);
  if (!match) return std::nullopt;
  result.input = std::string(input);
  const std::size_t count = std::min(component.group_names.size(), match->captures.size() - 1);
  result.groups.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& capture = match->captures[i + 1];
    std::optional<std::string> value;
    if (capture) {
      const std::size_t begin = offsets[capture->first];
      const std::size_t end = offsets[capture->second];
      value = std::string(input.substr(begin, end - begin));
    }
    result.groups.emplace_back(component.group_names[i], std::move(value));
  }
  return result;
}

bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (match_component(protocol, scheme)) return true;
  }
  return false;
}

}  // namespace url::pattern_detail
