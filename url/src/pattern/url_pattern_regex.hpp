#pragma once

// A small backtracking matcher for the ECMAScript regular expressions that the
// URL Pattern Standard generates (always with the "v" flag, optionally with "i").
// It implements the ECMAScript matching semantics (ordered alternation, greedy
// and lazy quantifiers with the empty-iteration check, capture reset on each
// iteration, atomic lookahead) for a subset of the syntax; see url_pattern.hpp.
// Syntax outside the subset that ECMAScript accepts is reported as unsupported;
// syntax ECMAScript rejects is reported as invalid.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url_pattern_regex_char_set.hpp"

namespace url::pattern_detail {

struct RegexError {
  bool unsupported = false;
  std::string message;
};

// The result of one exec: captures[0] is the whole match, then one entry per
// capturing group; each is a [begin, end) range of code point indices, or
// nullopt when the group did not participate.
struct RegexMatch {
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> captures;
};

class Regex {
 public:
  static std::expected<Regex, RegexError> compile(std::string_view source, bool ignore_case);

  // RegExpBuiltinExec with lastIndex 0 on `input` (code points). nullopt when
  // there is no match, or when the work budget ran out (then *aborted is set).
  std::optional<RegexMatch> exec(std::u32string_view input, bool* aborted = nullptr) const;

  std::size_t capture_count() const { return capture_count_; }
  bool ignore_case() const { return ignore_case_; }

  enum class Op : std::uint8_t {
    empty,
    literal,
    set,
    any,
    seq,
    alt,
    group,
    repeat,
    line_start,
    line_end,
    word_boundary,
    not_word_boundary,
    lookahead,
    negative_lookahead,
    backreference,
  };
  static constexpr std::uint32_t kInfinity = 0xFFFFFFFFu;
  struct Node {
    Op op = Op::empty;
    std::u32string text;     // literal (folded when ignoring case)
    int set = -1;            // set: index into sets_
    std::vector<int> kids;   // seq/alt: the items; group/repeat/lookahead: kids[0]
    std::size_t capture = 0; // group/backreference: capture index (>= 1)
    std::uint32_t min = 0;   // repeat
    std::uint32_t max = 0;   // repeat (kInfinity: unbounded)
    bool greedy = true;      // repeat
    std::size_t paren_index = 0;  // repeat: captures inside are paren_index+1 ...
    std::size_t paren_count = 0;  // ... paren_index+paren_count
  };

 private:
  friend class RegexParser;
  friend class RegexMatcher;
  std::vector<Node> nodes_;
  std::vector<CharSet> sets_;
  int root_ = -1;
  std::size_t capture_count_ = 0;
  bool ignore_case_ = false;
  bool anchored_start_ = false;
};

}  // namespace url::pattern_detail
