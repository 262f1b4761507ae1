#pragma once

// Pattern strings (URL Pattern Standard section 2): the tokenizer, the pattern
// parser that turns a pattern string into a part list, and the generation of the
// regular expression and of the normalised pattern string from a part list.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "url/url_pattern.hpp"

namespace url::pattern_detail {

inline PatternError invalid(std::string message) {
  return PatternError{PatternErrorKind::invalid, std::move(message)};
}

enum class TokenType : std::uint8_t {
  open,
  close,
  regexp,
  name,
  character,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char,
};

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // code point index in the input
  std::u32string value;
};

enum class TokenizePolicy : std::uint8_t { strict, lenient };

std::expected<std::vector<Token>, PatternError> tokenize(std::u32string_view input,
                                                         TokenizePolicy policy);

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;  // fixed text (canonical) or the regexp of a regexp part
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // "" or one ASCII code point
  std::string prefix;     // "" or one ASCII code point
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// An encoding callback: canonicalises a fixed-text piece (UTF-8) of a pattern.
using EncodingCallback = std::expected<std::string, PatternError> (*)(std::string_view);

std::expected<std::vector<Part>, PatternError> parse_pattern_string(std::string_view input,
                                                                    const Options& options,
                                                                    EncodingCallback encode);

struct RegexAndNames {
  std::string regex;
  std::vector<std::string> names;
};
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

}  // namespace url::pattern_detail
