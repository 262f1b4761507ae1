/*
 * Builds and combines sets of code points held as sorted ranges, and applies case folding to them.
 * Adding, importing or uniting ranges ends in normalize(), which restores the order that
 * contains(), intersect() and subtract() depend on. Those last two walk both inputs in order, so
 * their output comes out sorted with gaps and needs no second pass. The folding helpers rest on
 * one lazily built set of code points that folding changes.
 */
#include "url_pattern_regex_char_set.hpp"

#include <algorithm>

#include "url_pattern_text.hpp"

namespace url::pattern_detail {

void CharSet::add(char32_t lo, char32_t hi) {
  ranges_.emplace_back(lo, hi);
  normalize();
}

void CharSet::normalize() {
  std::sort(ranges_.begin(), ranges_.end());
  std::vector<std::pair<char32_t, char32_t>> merged;
  for (const auto& r : ranges_) {
    // The + 1 also joins ranges that merely touch: 0-4 and 5-9 become 0-9.
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  ranges_ = std::move(merged);
}

CharSet CharSet::from_ranges(std::vector<std::pair<char32_t, char32_t>> ranges) {
  CharSet out;
  out.ranges_ = std::move(ranges);
  out.normalize();
  return out;
}

bool CharSet::contains(char32_t c) const {
  // Finds the first range starting after c; only the range just before it can hold c.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                             [](char32_t v, const auto& r) { return v < r.first; });
  if (it == ranges_.begin()) return false;
  --it;
  return c <= it->second;
}

CharSet CharSet::unite(const CharSet& a, const CharSet& b) {
  CharSet out;
  out.ranges_ = a.ranges_;
  out.ranges_.insert(out.ranges_.end(), b.ranges_.begin(), b.ranges_.end());
  out.normalize();
  return out;
}

CharSet CharSet::intersect(const CharSet& a, const CharSet& b) {
  CharSet out;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.ranges_.size() && j < b.ranges_.size()) {
    const char32_t lo = std::max(a.ranges_[i].first, b.ranges_[j].first);
    const char32_t hi = std::min(a.ranges_[i].second, b.ranges_[j].second);
    if (lo <= hi) out.ranges_.emplace_back(lo, hi);
    // The range that ends first cannot meet anything further on the other side, so it is the one
    // to drop.
    if (a.ranges_[i].second < b.ranges_[j].second) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

CharSet CharSet::subtract(const CharSet& a, const CharSet& b) {
  CharSet out;
  std::size_t j = 0;
  for (auto [lo, hi] : a.ranges_) {
    while (j < b.ranges_.size() && b.ranges_[j].second < lo) ++j;
    // k scans ahead while j stays put, because one range of b may also cut into the next range of
    // a. Taking f-h from a-z emits a-e, moves cur to i, and then emits i-z.
    std::size_t k = j;
    char32_t cur = lo;
    bool done = false;
    while (k < b.ranges_.size() && b.ranges_[k].first <= hi) {
      if (b.ranges_[k].first > cur) out.ranges_.emplace_back(cur, b.ranges_[k].first - 1);
      if (b.ranges_[k].second >= hi) {
        done = true;
        break;
      }
      cur = std::max<char32_t>(cur, b.ranges_[k].second + 1);
      ++k;
    }
    if (!done && cur <= hi) out.ranges_.emplace_back(cur, hi);
  }
  return out;
}

namespace {

// The code points whose simple case folding differs from themselves.
const CharSet& changing_set() {
  static const CharSet set = [] {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    for (const auto& p : folding_pairs()) ranges.emplace_back(p.first, p.first);
    return CharSet::from_ranges(std::move(ranges));
  }();
  return set;
}

}  // namespace

CharSet all_characters(bool ignore_case) {
  CharSet all;
  all.add(0, kMaxCodePoint);
  if (ignore_case) return CharSet::subtract(all, changing_set());
  return all;
}

CharSet maybe_fold(const CharSet& set, bool ignore_case) {
  if (!ignore_case) return set;
  // Code points that fold elsewhere are removed and their targets added, so A-Z becomes a-z.
  CharSet out = CharSet::subtract(set, changing_set());
  std::vector<std::pair<char32_t, char32_t>> extra;
  for (const auto& [c, f] : folding_pairs()) {
    if (set.contains(c)) extra.emplace_back(f, f);
  }
  return CharSet::unite(out, CharSet::from_ranges(std::move(extra)));
}

}  // namespace url::pattern_detail
