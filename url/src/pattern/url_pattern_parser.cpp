/*
 * Turns a pattern string into a list of parts, and turns such a list into either an anchored
 * regular expression with its group names or a normalised pattern string. parse_pattern_string
 * converts the UTF-8 input to code points, tokenizes it strictly and hands the tokens to
 * PatternParser, which passes literal text through the caller's encoding callback. Segment and
 * full wildcards are stored in a part by type with an empty value, so the generators rebuild the
 * expression and need the same Options that were used for parsing. Inside both classes a failing
 * helper stores the error in error_ and returns false, and run() then returns it as the unexpected
 * value.
 */
#include "url_pattern_parser.hpp"

#include <algorithm>
#include <optional>

#include "url/ascii.hpp"
#include "url_pattern_text.hpp"

namespace url::pattern_detail {

namespace {

// The position is counted in code points, not UTF-8 bytes, because the input is UTF-32.
std::string describe(std::u32string_view input, std::size_t position, std::string_view reason) {
  std::string out = "invalid pattern \"";
  out += to_utf8(input);
  out += "\": ";
  out += reason;
  out += " at position ";
  out += std::to_string(position);
  return out;
}

// URL Pattern Standard: tokenize, with its helpers as members (get the next code
// point, seek and get the next code point, add a token, process a tokenizing error).
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each pass of the loop scans one token that starts at index_. Every branch has to end in
  // add_token, directly or through error(), since that is what moves index_ forward; a branch that
  // skipped it would loop forever.
  std::expected<std::vector<Token>, PatternError> run() {
    const std::size_t length = input_.size();
    while (index_ < length) {
      seek_and_get_next(index_);
      if (code_point_ == '*') {
        add_token_default(TokenType::asterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_token_default(TokenType::other_modifier);
        continue;
      }
      if (code_point_ == '\\') {
        // A backslash in last place has nothing to escape, and get_next() would read past the end.
        // The lenient policy keeps it as an invalid_char token.
        if (index_ == length - 1) {
          if (!error(next_index_, index_, "trailing '\\'")) return std::unexpected(*error_);
          continue;
        }
        // The value leaves out the backslash: "\*" gives an escaped_char token with value "*",
        // while its index still points at the backslash.
        const std::size_t escaped_index = next_index_;
        get_next();
        add_token_default_length(TokenType::escaped_char, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_token_default(TokenType::open);
        continue;
      }
      if (code_point_ == '}') {
        add_token_default(TokenType::close);
        continue;
      }
      if (code_point_ == ':') {
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        // Extends the name while code points qualify. For ":id/", name_start is 1, the loop stops
        // at '/' with name_position 3, and the value is the 2 code points "id".
        while (name_position < length) {
          seek_and_get_next(name_position);
          const bool first = name_position == name_start;
          const bool valid =
              first ? is_identifier_start(code_point_) : is_identifier_part(code_point_);
          if (!valid) break;
          name_position = next_index_;
        }
        // The position has not moved when ':' ends the input or is followed by a code point that
        // cannot start an identifier. Under the lenient policy just the ':' becomes invalid_char
        // and scanning resumes right after it.
        if (name_position <= name_start) {
          if (!error(name_start, index_, "missing group name after ':'"))
            return std::unexpected(*error_);
          continue;
        }
        add_token_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      if (code_point_ == '(') {
        // The depth starts at 1 for the '(' already read. Each error in this branch passes
        // regexp_start as the next position, so the lenient policy turns just that '(' into
        // invalid_char and scans the group's content again as ordinary input.
        std::size_t depth = 1;
        std::size_t regexp_position = next_index_;
        const std::size_t regexp_start = regexp_position;
        // Set once a lenient error has already added a token and moved index_. A continue at the
        // point of error would restart the inner loop, so the flag carries the decision out to the
        // outer one.
        bool failed = false;
        while (regexp_position < length) {
          seek_and_get_next(regexp_position);
          if (code_point_ > 0x7F) {
            if (!error(regexp_start, index_, "non-ASCII code point in a regexp group"))
              return std::unexpected(*error_);
            failed = true;
            break;
          }
          if (regexp_position == regexp_start && code_point_ == '?') {
            if (!error(regexp_start, index_, "regexp group starting with '?'"))
              return std::unexpected(*error_);
            failed = true;
            break;
          }
          // Takes the backslash and the following code point as a pair, so that an escaped
          // parenthesis such as "\)" does not change the depth.
          if (code_point_ == '\\') {
            if (regexp_position == length - 1) {
              if (!error(regexp_start, index_, "unterminated regexp group"))
                return std::unexpected(*error_);
              failed = true;
              break;
            }
            get_next();
            if (code_point_ > 0x7F) {
              if (!error(regexp_start, index_, "non-ASCII code point in a regexp group"))
                return std::unexpected(*error_);
              failed = true;
              break;
            }
            regexp_position = next_index_;
            continue;
          }
          if (code_point_ == ')') {
            --depth;
            if (depth == 0) {
              regexp_position = next_index_;
              break;
            }
          } else if (code_point_ == '(') {
            // A nested '(' has to be followed by '?'. A bare one would open an extra capture with
            // no entry in the names list that generate_regex_and_names builds.
            ++depth;
            // With '(' as the last code point there is no following one to look at, so this check
            // must come before get_next().
            if (regexp_position == length - 1) {
              if (!error(regexp_start, index_, "unterminated regexp group"))
                return std::unexpected(*error_);
              failed = true;
              break;
            }
            const std::size_t temporary_position = next_index_;
            get_next();
            if (code_point_ != '?') {
              if (!error(regexp_start, index_,
                         "capturing group inside a regexp group (use '(?:...)')"))
                return std::unexpected(*error_);
              failed = true;
              break;
            }
            // Undoes the one code point lookahead, so the loop reads the '?' again as normal
            // content.
            next_index_ = temporary_position;
          }
          regexp_position = next_index_;
        }
        if (failed) continue;
        // The input ran out before the matching ')', as in "(ab".
        if (depth != 0) {
          if (!error(regexp_start, index_, "unterminated regexp group"))
            return std::unexpected(*error_);
          continue;
        }
        // regexp_position is just past the closing ')', and the 1 removes that parenthesis. For
        // "(ab)" this is 4 - 1 - 1 = 2, giving "ab"; for "()" it is 2 - 1 - 1 = 0, which is
        // rejected below.
        const std::size_t regexp_length = regexp_position - regexp_start - 1;
        if (regexp_length == 0) {
          if (!error(regexp_start, index_, "empty regexp group"))
            return std::unexpected(*error_);
          continue;
        }
        add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
        continue;
      }
      // Anything else is a literal, including a ')' that closes no group.
      add_token_default(TokenType::character);
    }
    // The closing end token has an empty value and an index equal to the input length.
    // PatternParser relies on it to have a token to look at when the input stops too early.
    add_token_default_length(TokenType::end, index_, index_);
    // Moves the result out, so a Tokenizer is good for a single run.
    return std::move(tokens_);
  }

 private:
  // Does no bounds check: callers must make sure that next_index_ is below the input length.
  void get_next() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }
  void seek_and_get_next(std::size_t index) {
    next_index_ = index;
    get_next();
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    Token token;
    token.type = type;
    // Records the start of the token before index_ is moved at the end of this method, so the
    // order matters.
    token.index = index_;
    token.value = std::u32string(input_.substr(value_position, value_length));
    tokens_.push_back(std::move(token));
    index_ = next_position;
  }
  void add_token_default_length(TokenType type, std::size_t next_position,
                                std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_default(TokenType type) {
    add_token_default_length(type, next_index_, index_);
  }
  // Returns false (and records the error) with the strict policy.
  bool error(std::size_t next_position, std::size_t value_position, std::string_view reason) {
    if (policy_ == TokenizePolicy::strict) {
      // The position reported is the start of the token being scanned, not the code point where
      // the problem was noticed.
      error_ = invalid(describe(input_, index_, reason));
      return false;
    }
    add_token_default_length(TokenType::invalid_char, next_position, value_position);
    return true;
  }

  // A view, so the caller's text must outlive the tokenizer. The tokens themselves hold copies.
  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // Start of the token being scanned.
  std::size_t index_ = 0;
  // Position of the next code point to read; after get_next() it is one past code_point_.
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::optional<PatternError> error_;
};

// Also compared with regexps written in the pattern, so "(.*)" becomes the same kind of part as
// "*".
const std::string kFullWildcardRegexp = ".*";

// URL Pattern Standard: generate a segment wildcard regexp.
std::string segment_wildcard_regexp(const Options& options) {
  // The delimiter "/" gives "[^\/]+?". An empty delimiter gives "[^]+?", which in ECMAScript
  // syntax matches one or more of any character.
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// The modifiers are spelled alike in patterns and regular expressions, so both generators use
// this.
std::string_view modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::zero_or_more:
      return "*";
    case Modifier::optional:
      return "?";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      break;
  }
  return "";
}

// URL Pattern Standard: parse a pattern string, with its helpers as members (try to
// consume a token, consume a required token, consume text, maybe add a part from the
// pending fixed value, add a part).
class PatternParser {
 public:
  // Keeps references to the input text and the options, which must both outlive the parser; the
  // tokens are taken over.
  PatternParser(std::u32string_view input, std::vector<Token> tokens, const Options& options,
                EncodingCallback encoding)
      : input_(input),
        tokens_(std::move(tokens)),
        options_(options),
        encode_(encoding),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, PatternError> run() {
    while (index_ < tokens_.size()) {
      // A character is consumed before looking for a group because it may be that group's prefix.
      // If no group follows, it is treated as fixed text further down.
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::u32string prefix;
        if (char_token != nullptr) prefix = char_token->value;
        // Just the character named in the options can be an implicit prefix. With pathname options
        // "/:id" gets the prefix "/", while in "a:id" the "a" goes to the pending text.
        if (!prefix.empty() && to_utf8(prefix) != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (!maybe_add_part_from_pending()) return std::unexpected(*error_);
        const Token* modifier_token = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, U"", modifier_token))
          return std::unexpected(*error_);
        continue;
      }
      const Token* fixed_token = char_token;
      // An escaped character is literal text and is not considered as a prefix, so "\/:id" yields
      // the fixed text "/" and then a group without prefix.
      if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_char);
      if (fixed_token != nullptr) {
        // Neighbouring literals are collected so that the encoding callback sees the whole run at
        // once instead of single characters.
        pending_ += fixed_token->value;
        continue;
      }
      const Token* open_token = try_consume(TokenType::open);
      if (open_token != nullptr) {
        // Inside braces the text before and after the group becomes its prefix and suffix,
        // whatever options_.prefix is. Without a group, this first call takes all the text and the
        // suffix stays empty.
        const std::u32string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        const std::u32string suffix = consume_text();
        if (!consume_required(TokenType::close)) return std::unexpected(*error_);
        const Token* modifier_token = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token))
          return std::unexpected(*error_);
        continue;
      }
      // What is left here is the end token or one that cannot start anything, such as a stray '}'
      // or '+', which consume_required reports.
      if (!maybe_add_part_from_pending()) return std::unexpected(*error_);
      if (!consume_required(TokenType::end)) return std::unexpected(*error_);
    }
    return std::move(parts_);
  }

 private:
  // The returned pointer refers into tokens_, which is not changed after construction, so it stays
  // valid while the parser runs. A null result leaves index_ where it was.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // '*' has a token type of its own because it can be a modifier or a wildcard; the place where it
  // is consumed decides.
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    if (token != nullptr) return token;
    return try_consume(TokenType::asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    // After a name the '*' is left for try_consume_modifier, so ":id*" is a repeated group.
    // Without a name it is a wildcard, and in "**" the second one is its modifier.
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
    return token;
  }
  bool consume_required(TokenType type) {
    if (try_consume(type) != nullptr) return true;
    // In range because the end token is consumed last, by the final call in run(), so a failing
    // call still has a token under index_.
    const Token& got = tokens_[index_];
    std::string reason;
    switch (got.type) {
      case TokenType::other_modifier:
      case TokenType::asterisk:
        reason = "modifier '" + to_utf8(got.value) + "' does not follow a group";
        break;
      case TokenType::close:
        reason = "'}' without a matching '{'";
        break;
      case TokenType::open:
        reason = "nested '{' groups are not allowed";
        break;
      case TokenType::end:
        reason = type == TokenType::close ? "unterminated '{' group" : "unexpected end";
        break;
      default:
        reason = "unexpected '" + to_utf8(got.value) + "'";
        break;
    }
    error_ = invalid(describe(input_, got.index, reason));
    return false;
  }
  std::u32string consume_text() {
    std::u32string result;
    for (;;) {
      const Token* token = try_consume(TokenType::character);
      if (token == nullptr) token = try_consume(TokenType::escaped_char);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }
  bool encode(std::u32string_view text, std::string& out) {
    auto encoded = encode_(to_utf8(text));
    if (!encoded) {
      // Keeps the callback's own error, without adding the pattern text or a position.
      error_ = std::move(encoded.error());
      return false;
    }
    out = std::move(*encoded);
    return true;
  }
  // Having nothing pending counts as success; false means that the callback rejected the text.
  bool maybe_add_part_from_pending() {
    if (pending_.empty()) return true;
    Part part;
    if (!encode(pending_, part.value)) return false;
    pending_.clear();
    part.type = PartType::fixed_text;
    parts_.push_back(std::move(part));
    return true;
  }
  bool add_part(const std::u32string& prefix, const Token* name_token,
                const Token* regexp_or_wildcard, const std::u32string& suffix,
                const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token != nullptr) {
      if (modifier_token->value == U"?") {
        modifier = Modifier::optional;
      } else if (modifier_token->value == U"*") {
        modifier = Modifier::zero_or_more;
      } else if (modifier_token->value == U"+") {
        modifier = Modifier::one_or_more;
      }
    }
    // Braces without group or modifier carry no meaning of their own, so their text joins the
    // pending run: "x{abc}y" becomes one fixed part "xabcy".
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::none) {
      pending_ += prefix;
      return true;
    }
    // Earlier literal text has to be stored before the new part, or the parts would be out of
    // order.
    if (!maybe_add_part_from_pending()) return false;
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      // An empty group with a modifier, such as "{}?", adds no part.
      if (prefix.empty()) return true;
      Part part;
      if (!encode(prefix, part.value)) return false;
      part.type = PartType::fixed_text;
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return true;
    }
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = to_utf8(regexp_or_wildcard->value);
    }
    PartType type = PartType::regexp;
    // A hand-written regexp equal to a built-in one is stored as that wildcard type, so equivalent
    // patterns give equal parts. The value is cleared because the generators recreate it.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = to_utf8(name_token->value);
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& p : parts_) {
      if (p.name == name) {
        const std::size_t at = name_token != nullptr ? name_token->index : 0;
        error_ = invalid(describe(input_, at, "duplicate group name \"" + name + "\""));
        return false;
      }
    }
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    // Prefix and suffix go through the callback even when empty, so it has to accept an empty
    // string. The regexp value is not passed to it.
    if (!encode(prefix, part.prefix)) return false;
    if (!encode(suffix, part.suffix)) return false;
    parts_.push_back(std::move(part));
    return true;
  }

  std::u32string_view input_;
  std::vector<Token> tokens_;
  const Options& options_;
  EncodingCallback encode_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  // Literal text not yet turned into a part.
  std::u32string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
  std::optional<PatternError> error_;
};

char32_t first_code_point(std::string_view text) {
  // Lies above 0x10FFFF, the highest code point, so it cannot be mistaken for a real character.
  if (text.empty()) return 0xFFFFFFFF;
  // A UTF-8 sequence is at most 4 bytes long, so the first 4 are enough to decode one code point.
  return to_u32(text.substr(0, std::min<std::size_t>(4, text.size())))[0];
}

}  // namespace

std::expected<std::vector<Token>, PatternError> tokenize(std::u32string_view input,
                                                         TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

Options default_options() { return Options{}; }
// Wildcards stop at ".", but with an empty prefix a "." before a group remains fixed text. In
// pathname_options "/" plays both roles.
Options hostname_options() { return Options{".", "", false}; }
Options pathname_options() { return Options{"/", "/", false}; }

std::expected<std::vector<Part>, PatternError> parse_pattern_string(std::string_view input,
                                                                    const Options& options,
                                                                    EncodingCallback encode) {
  // Must live until the parser has finished, since tokenizer and parser hold views of it.
  const std::u32string text = to_u32(input);
  auto tokens = tokenize(text, TokenizePolicy::strict);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return PatternParser(text, std::move(*tokens), options, encode).run();
}

namespace {

std::string escape_with_backslash(std::string_view input, std::string_view specials) {
  std::string result;
  result.reserve(input.size());
  // Going byte by byte is correct for UTF-8 because the specials are ASCII and the bytes of
  // multi-byte sequences are all 0x80 or above.
  for (char c : input) {
    if (specials.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

}  // namespace

// URL Pattern Standard: escape a regexp string.
std::string escape_regexp_string(std::string_view input) { return escape_with_backslash(input, ".+*?^${}()[]|/\\"); }

// URL Pattern Standard: escape a pattern string.
std::string escape_pattern_string(std::string_view input) { return escape_with_backslash(input, "+*?:{}()\\"); }

// URL Pattern Standard: generate a regular expression and name list.
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options) {
  RegexAndNames out;
  std::string result(1, '^');
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        // The group makes the modifier cover the whole text: "ab" with '?' gives "(?:ab)?", where
        // "ab?" would make just the "b" optional.
        result += "(?:";
        result += escape_regexp_string(part.value);
        result += ")";
        result += modifier_string(part.modifier);
      }
      continue;
    }
    // Each part that is not fixed text adds one name and opens one capture of its own below, in
    // the same order; the helper groups are written as "(?:" so that they do not shift the
    // numbering.
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
        result += "(";
        result += regexp_value;
        result += ")";
        result += modifier_string(part.modifier);
      } else {
        // A repeated capture keeps just its last repetition, so the repetition goes inside:
        // "((?:x)+)" captures the whole run.
        result += "((?:";
        result += regexp_value;
        result += ")";
        result += modifier_string(part.modifier);
        result += ")";
      }
      continue;
    }
    if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
      // Prefix and suffix stay outside the capture but under the modifier. With pathname options
      // "/:id?" gives "(?:\/([^\/]+?))?".
      result += "(?:";
      result += escape_regexp_string(part.prefix);
      result += "(";
      result += regexp_value;
      result += ")";
      result += escape_regexp_string(part.suffix);
      result += ")";
      result += modifier_string(part.modifier);
      continue;
    }
    // Between repetitions the suffix and then the prefix must appear, while the outermost ones
    // stay outside the capture. For "/:id+" the result is "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))",
    // so "/a/b" captures "a/b".
    result += "(?:";
    result += escape_regexp_string(part.prefix);
    result += "((?:";
    result += regexp_value;
    result += ")(?:";
    result += escape_regexp_string(part.suffix);
    result += escape_regexp_string(part.prefix);
    result += "(?:";
    result += regexp_value;
    result += "))*)";
    result += escape_regexp_string(part.suffix);
    result += ")";
    // The expression above needs at least one repetition; making it optional as a whole adds the
    // zero case.
    if (part.modifier == Modifier::zero_or_more) result += "?";
  }
  result += "$";
  out.regex = std::move(result);
  return out;
}

// URL Pattern Standard: generate a pattern string.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{";
      result += escape_pattern_string(part.value);
      result += "}";
      result += modifier_string(part.modifier);
      continue;
    }
    // Names made by the parser for unnamed groups start with a digit and must not be written out.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // A suffix can be expressed just inside braces, and a prefix other than the one in the options
    // would be read back as separate fixed text.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        // Without braces the name would swallow the following text: ":id" before "x" would read as
        // ":idx", so "{:id}x" is written.
        needs_grouping = is_identifier_part(first_code_point(next->value));
      } else {
        // An unnamed group straight after a name would be read as that name's own regexp, so the
        // result is "{:id}(x)" rather than ":id(x)".
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // Stops the end of the preceding text from being read back as this part's prefix. With
    // pathname options, fixed text "/" followed by ":id" without prefix becomes "/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ":";
      result += part.name;
    }
    if (part.type == PartType::regexp) {
      result += "(";
      result += part.value;
      result += ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      // An unnamed segment wildcard has no short form, so its regexp is written out; add_part
      // recognises it again when the pattern is parsed.
      result += "(";
      result += segment_wildcard_regexp(options);
      result += ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" is used where it cannot be read as a modifier of what precedes it. After an
      // unmodified "(x)" the wildcard is written "(.*)", since "(x)*" would mean repetition; the
      // same goes for a named one, ":id(.*)".
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::fixed_text ||
           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    // The backslash ends the name before a suffix that could continue it: ":id" with suffix "x" is
    // written "{:id\x}".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_identifier_part(first_code_point(part.suffix))) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace url::pattern_detail
