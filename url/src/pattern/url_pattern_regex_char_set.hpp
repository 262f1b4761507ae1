#pragma once

// Sets of code points: the regular-expression matcher's character classes
// (url_pattern_regex.hpp), with ECMAScript's case-folding rules for them under the
// "v" flag.

#include <utility>
#include <vector>

namespace url::pattern_detail {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// A set of code points as sorted, disjoint, non-adjacent closed ranges.
class CharSet {
 public:
  static CharSet from_ranges(std::vector<std::pair<char32_t, char32_t>> ranges);
  void add(char32_t lo, char32_t hi);
  bool contains(char32_t c) const;
  bool empty() const { return ranges_.empty(); }
  static CharSet unite(const CharSet& a, const CharSet& b);
  static CharSet intersect(const CharSet& a, const CharSet& b);
  static CharSet subtract(const CharSet& a, const CharSet& b);
  const std::vector<std::pair<char32_t, char32_t>>& ranges() const { return ranges_; }

 private:
  void normalize();
  std::vector<std::pair<char32_t, char32_t>> ranges_;
};

// AllCharacters for the "v" flag: every code point, or with ignoreCase only those c
// with scf(c) == c.
CharSet all_characters(bool ignore_case);
// MaybeSimpleCaseFolding: {scf(c) | c in set} when ignoring case.
CharSet maybe_fold(const CharSet& set, bool ignore_case);

}  // namespace url::pattern_detail
