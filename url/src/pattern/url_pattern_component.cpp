/*
 * Compiles the pattern of one URL component and matches input against the result.
 * compile_component parses the pattern into parts, derives the group names and the normalized
 * pattern string, and then picks a matching strategy: comparison with fixed text, comparison with
 * a prefix, or a regular expression. match_component switches on that choice, so the data stored
 * for each kind must agree with what its branch reads. In particular, `exact` is stored
 * case-folded when case is ignored, and input is folded the same way before comparison.
 */
#include "url_pattern_component.hpp"

#include <algorithm>

#include "url_pattern_text.hpp"

namespace url::pattern_detail {

namespace {

// Whether `utf8` (valid UTF-8) has a code point that "." does not match.
bool has_line_terminator(std::string_view utf8) {
  // A byte scan is enough because in valid UTF-8 the byte E2 occurs as a lead byte and not inside
  // another sequence.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\n' || c == '\r') return true;
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (c == '\xE2' && i + 2 < utf8.size() && utf8[i + 1] == '\x80' &&
        (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
      return true;
    }
  }
  return false;
}

// Folding maps code points one to one but can change the byte length, so byte offsets in the
// folded text do not apply to the original.
std::string fold(std::string_view utf8) {
  std::u32string text = to_u32(utf8);
  for (char32_t& c : text) c = simple_fold(c);
  return to_utf8(text);
}

}  // namespace

std::expected<Component, PatternError> compile_component(std::string_view input,
                                                         EncodingCallback encode,
                                                         const Options& options) {
  // The callback is handed to the parser so that fixed text is already canonical in the parts; its
  // errors end the compilation.
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(std::move(parts.error()));
  RegexAndNames generated = generate_regex_and_names(*parts, options);

  Component component;
  // Names, flags and the pattern string are filled in before the fast paths, which return early.
  component.pattern_string = generate_pattern_string(*parts, options);
  component.group_names = std::move(generated.names);
  component.ignore_case = options.ignore_case;
  for (const Part& part : *parts) {
    if (part.type == PartType::regexp) component.has_regexp_groups = true;
  }

  // Fast paths that are equivalent to the generated expression.
  bool all_fixed = true;
  // An empty part list leaves this true, so an empty pattern matches just the empty input. It also
  // means that parts->back() below is not called on an empty list.
  for (const Part& part : *parts) {
    // A modifier makes text optional or repeated, as in "{a}?", which a plain comparison cannot
    // express.
    if (part.type != PartType::fixed_text || part.modifier != Modifier::none) all_fixed = false;
  }
  if (all_fixed) {
    std::string text;
    for (const Part& part : *parts) text += part.value;
    component.kind = Component::Kind::exact;
    component.exact = options.ignore_case ? fold(text) : text;
    return component;
  }
  if (parts->size() <= 2 && parts->back().type == PartType::full_wildcard &&
      parts->back().modifier == Modifier::none && parts->back().suffix.empty() &&
      (parts->size() == 1 || (parts->front().type == PartType::fixed_text &&
                              parts->front().modifier == Modifier::none))) {
    // "^(.*)$", "^prefix(.*)$", "^(?:prefix(.*))$" or "^fixed(?:prefix(.*))$".
    std::string prefix;
    // Fixed text "/a" followed by a wildcard whose own prefix is "/" gives the combined prefix
    // "/a/".
    if (parts->size() == 2) prefix = parts->front().value;
    prefix += parts->back().prefix;
    component.kind =
        prefix.empty() ? Component::Kind::match_all : Component::Kind::prefix_wildcard;
    component.exact = options.ignore_case ? fold(prefix) : prefix;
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
  // `kind` keeps its default here, so `regex` is set exactly when match_component will dereference
  // it.
  component.regex = std::move(*regex);
  return component;
}

std::optional<ComponentMatch> match_component(const Component& component, std::string_view input) {
  ComponentMatch result;
  switch (component.kind) {
    case Component::Kind::exact: {
      // The conditional yields a string_view, and the string returned by fold lasts until the end
      // of this expression. Keeping the view in a variable would leave it dangling.
      if ((component.ignore_case ? fold(input) : input) != component.exact) return std::nullopt;
      result.input = std::string(input);
      return result;
    }
    case Component::Kind::match_all: {
      // The generated "(.*)" would not match across a line terminator, so the fast path has to
      // refuse such input too.
      if (has_line_terminator(input)) return std::nullopt;
      result.input = std::string(input);
      result.groups.emplace_back(component.group_names.at(0), std::string(input));
      return result;
    }
    case Component::Kind::prefix_wildcard: {
      // The prefix is fixed text; with ignoreCase it is compared code point by
      // code point after simple case folding, which keeps the code point count.
      std::size_t rest = 0;
      if (component.ignore_case) {
        std::vector<std::size_t> offsets;
        const std::u32string text = to_u32(input, offsets);
        const std::u32string prefix = to_u32(component.exact);
        if (text.size() < prefix.size()) return std::nullopt;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
          if (simple_fold(text[i]) != prefix[i]) return std::nullopt;
        }
        // Turns a count of code points into a byte position in the original input, so the group
        // keeps its original case. If the input is no longer than the prefix, this reads the entry
        // one past the last code point.
        rest = offsets[prefix.size()];
      } else {
        if (!input.starts_with(component.exact)) return std::nullopt;
        rest = component.exact.size();
      }
      if (has_line_terminator(input.substr(rest))) return std::nullopt;
      result.input = std::string(input);
      result.groups.emplace_back(component.group_names.at(0), std::string(input.substr(rest)));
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
  // captures[0] is the whole match, so name i belongs to capture i + 1. At least one capture must
  // be present, or the subtraction would wrap.
  const std::size_t count = std::min(component.group_names.size(), match->captures.size() - 1);
  result.groups.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& capture = match->captures[i + 1];
    std::optional<std::string> value;
    if (capture) {
      // Captures are code point positions, while `input` is indexed by bytes. In "é/x" the capture
      // 2 to 3 maps to bytes 3 to 4, which is "x".
      const std::size_t begin = offsets[capture->first];
      const std::size_t end = offsets[capture->second];
      value = std::string(input.substr(begin, end - begin));
    }
    // A group that took no part in the match is reported as nullopt, which differs from one that
    // matched the empty string.
    result.groups.emplace_back(component.group_names[i], std::move(value));
  }
  return result;
}

// Runs the compiled pattern on each special scheme, so "http{s}?" and "*" both qualify.
bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (match_component(protocol, scheme)) return true;
  }
  return false;
}

}  // namespace url::pattern_detail
