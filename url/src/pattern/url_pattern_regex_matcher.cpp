// The backtracking matcher: ECMAScript's matching semantics over the node tree the
// parser (url_pattern_regex_parser.cpp) builds, with a work budget and a stack guard
// so that no pattern can hang or crash the caller.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "thread_stack.hpp"
#include "url/ascii.hpp"
#include "url_pattern_regex.hpp"
#include "url_pattern_text.hpp"

namespace url::pattern_detail {
namespace {

// Counts calls of match() plus continuation attempts in repeat_single(), summed over all start
// positions of one exec.
constexpr std::uint64_t kStepBudget = 2'000'000;
// The matcher recurses once per atom it has matched on the current path. It
// stops (reporting no match) before the thread's stack is used up: it leaves this
// much of it (at most a quarter) unused, or, where the stack's bounds are unknown,
// uses at most kFallbackStackBudget.
constexpr std::size_t kStackMargin = 256 * 1024;
// Example margins: a 512 KiB stack keeps 128 KiB free (its quarter), an 8 MiB stack keeps 256 KiB.
constexpr std::size_t kFallbackStackBudget = 1024 * 1024;

// The lowest address the matcher may recurse down to on this thread (stacks grow
// downwards on every platform this builds for), or 0 when unknown.
std::uintptr_t stack_floor() {
  // Computed once per thread and then reused, since a thread's stack bounds stay the same.
  thread_local const std::uintptr_t floor = [] {
    const auto stack = detail::current_thread_stack();
    if (!stack || stack->size == 0) return std::uintptr_t{0};
    return stack->low + std::min(kStackMargin, stack->size / 4);
  }();
  return floor;
}

bool is_line_terminator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}


bool is_basic_word_char(char32_t c) { return is_ascii_alphanumeric(c) || c == '_'; }

}  // namespace

// A non-owning reference to a continuation `bool(std::size_t)`.
class Cont {
 public:
  // Stores only the callable's address and a function that casts it back, so the callable must
  // outlive every call. That is why callers name their lambdas as locals and pass them down, never
  // up. The constraint keeps a Cont from being wrapped in another Cont.
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Cont>)
  explicit Cont(const F& f)
      : obj_(&f), call_([](const void* o, std::size_t i) { return (*static_cast<const F*>(o))(i); }) {}
  bool operator()(std::size_t i) const { return call_(obj_, i); }

 private:
  const void* obj_;
  bool (*call_)(const void*, std::size_t);
};

// Matches in continuation-passing style. Each node, once it has matched up to some position, calls
// k with that position; k returns true only if everything after it matched too. A false return
// sends control back into the node, which tries its next possibility. One instance serves all
// start positions of an exec.
class RegexMatcher {
 public:
  RegexMatcher(const Regex& re, const char32_t* in, const char32_t* cmp, std::size_t len)
      : re_(re),
        in_(in),
        cmp_(cmp),
        len_(len),
        caps_(2 * (re.capture_count_ + 1), kUnset),
        stack_floor_(stack_floor()) {
    const auto base = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // A floor at or above the current frame cannot bound a stack that grows downwards, so it is
    // treated like an unknown one.
    if (stack_floor_ == 0 || stack_floor_ >= base) {
      stack_floor_ = base > kFallbackStackBudget ? base - kFallbackStackBudget : 0;
    }
  }

  // Marks a capture slot with no position; it cannot collide with an index into the input.
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);

  // Clears captures only. steps_ carries over, so the budget covers the whole exec and not each
  // start position.
  void reset() { std::fill(caps_.begin(), caps_.end(), kUnset); }
  bool aborted() const { return aborted_; }
  const std::vector<std::size_t>& captures() const { return caps_; }

  // Entry point for matching any node, and the place where both limits are checked on the way
  // down. Once aborted_ is set, every further call fails at once, which unwinds the recursion. A
  // false result therefore means "no match" only while aborted_ is false.
  bool match(int index, std::size_t i, Cont k) {
    if (aborted_) return false;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (++steps_ > kStepBudget || here < stack_floor_) {
      aborted_ = true;
      return false;
    }
    return dispatch(re_.nodes_[static_cast<std::size_t>(index)], i, k);
  }

 private:
  bool one(const Regex::Node& n, std::size_t i) const {
    if (i >= len_) return false;
    switch (n.op) {
      case Regex::Op::literal:
        // Literals and sets were folded by the parser when ignoring case, so they are compared
        // with the folded text. The '.' test below reads the original text.
        return cmp_[i] == n.text[0];
      case Regex::Op::set:
        return re_.sets_[static_cast<std::size_t>(n.set)].contains(cmp_[i]);
      case Regex::Op::any:
        return !is_line_terminator(in_[i]);
      default:
        return false;
    }
  }

  static bool is_single(const Regex::Node& n) {
    return (n.op == Regex::Op::literal && n.text.size() == 1) || n.op == Regex::Op::set ||
           n.op == Regex::Op::any;
  }

  bool is_word_char(std::size_t e) const {
    if (e >= len_) return false;
    const char32_t c = in_[e];
    // This reads unfolded input, so the two non-ASCII code points that fold to 's' and 'k' have to
    // be named here when ignoring case.
    return is_basic_word_char(c) || (re_.ignore_case_ && (c == 0x017F || c == 0x212A));
  }

  bool dispatch(const Regex::Node& n, std::size_t i, Cont k) {
    switch (n.op) {
      case Regex::Op::empty:
        return k(i);
      case Regex::Op::literal: {
        const std::size_t m = n.text.size();
        // Written as a subtraction because i never exceeds len_, whereas i + m might wrap.
        if (len_ - i < m) return false;
        for (std::size_t j = 0; j < m; ++j) {
          if (cmp_[i + j] != n.text[j]) return false;
        }
        return k(i + m);
      }
      case Regex::Op::set:
      case Regex::Op::any:
        return one(n, i) && k(i + 1);
      case Regex::Op::seq:
        return seq(n, 0, i, k);
      case Regex::Op::alt:
        // Alternatives are tried in source order and the first that lets the rest match wins, even
        // if a later one is longer: a|ab on "ab" matches "a".
        for (int kid : n.kids) {
          if (match(kid, i, k)) return true;
          if (aborted_) return false;
        }
        return false;
      case Regex::Op::group: {
        const std::size_t c = n.capture;
        // Runs when the group's body has matched from i to j. The capture is set before the rest
        // is tried, so that later backreferences see it, and the former values return if the rest
        // fails.
        auto after = [&](std::size_t j) {
          const std::size_t old0 = caps_[2 * c];
          const std::size_t old1 = caps_[2 * c + 1];
          caps_[2 * c] = i;
          caps_[2 * c + 1] = j;
          if (k(j)) return true;
          caps_[2 * c] = old0;
          caps_[2 * c + 1] = old1;
          return false;
        };
        return match(n.kids[0], i, Cont(after));
      }
      case Regex::Op::repeat:
        return repeat(n, n.min, n.max, i, k);
      case Regex::Op::line_start:
        return i == 0 && k(i);
      case Regex::Op::line_end:
        return i == len_ && k(i);
      case Regex::Op::word_boundary:
      case Regex::Op::not_word_boundary: {
        const bool a = i > 0 && is_word_char(i - 1);
        const bool b = is_word_char(i);
        const bool boundary = a != b;
        return (boundary == (n.op == Regex::Op::word_boundary)) && k(i);
      }
      case Regex::Op::lookahead:
      case Regex::Op::negative_lookahead:
        return lookahead(n, i, k);
      case Regex::Op::backreference: {
        const std::size_t s = caps_[2 * n.capture];
        const std::size_t e = caps_[2 * n.capture + 1];
        // A group that has not taken part matches the empty string, so a forward reference such as
        // \1(a) succeeds at once.
        if (s == kUnset || e == kUnset) return k(i);
        const std::size_t m = e - s;
        if (len_ - i < m) return false;
        for (std::size_t j = 0; j < m; ++j) {
          // Comparing folded text makes (a)\1 match "aA" when ignoring case.
          if (cmp_[s + j] != cmp_[i + j]) return false;
        }
        return k(i + m);
      }
    }
    return false;
  }

  // The body runs with a continuation that accepts at once, so it has returned before k is tried;
  // this is what makes the lookahead atomic. Captures set by a positive lookahead stay visible to
  // k and are undone if k fails. A negative one never passes its captures on.
  [[gnu::noinline]] bool lookahead(const Regex::Node& n, std::size_t i, Cont k) {
    const std::vector<std::size_t> saved = caps_;
    auto accept = [](std::size_t) { return true; };
    const bool r = match(n.kids[0], i, Cont(accept));
    if (aborted_) return false;
    if (n.op == Regex::Op::negative_lookahead) {
      if (r) {
        caps_ = saved;
        return false;
      }
      return k(i);
    }
    if (!r) return false;
    if (k(i)) return true;
    caps_ = saved;
    return false;
  }

  // Matches the items from index onwards. The last item gets k directly, which saves a frame. kids
  // must not be empty; the parser builds a seq only from two or more items.
  bool seq(const Regex::Node& n, std::size_t index, std::size_t i, Cont k) {
    if (index + 1 == n.kids.size()) return match(n.kids[index], i, k);
    auto next = [&](std::size_t j) { return seq(n, index + 1, j, k); };
    return match(n.kids[index], i, Cont(next));
  }

  // ECMAScript's RepeatMatcher.
  bool repeat(const Regex::Node& n, std::uint32_t min, std::uint32_t max, std::size_t i, Cont k) {
    // The counts shrink with each iteration: {2,4} goes through (2,4), (1,3), (0,2), (0,1) and
    // (0,0), where only the continuation is left. An unbounded max is passed on unchanged.
    if (max == 0) return k(i);
    const Regex::Node& atom = re_.nodes_[static_cast<std::size_t>(n.kids[0])];
    if (n.paren_count == 0 && is_single(atom)) return repeat_single(n, atom, min, max, i, k);
    auto next = [&](std::size_t y) {
      // Applies only once the required iterations are done; those may be empty, so (?:a*){3}
      // matches "". Without this test an optional empty iteration would repeat at the same
      // position.
      if (min == 0 && y == i) return false;  // an empty iteration ends the loop
      return repeat(n, min == 0 ? 0 : min - 1, max == Regex::kInfinity ? max : max - 1, y, k);
    };
    if (n.paren_count == 0) {
      // Required iterations go first whether greedy or lazy. Laziness only changes the order of
      // stopping and going on once min has reached 0.
      if (min != 0 || n.greedy) {
        if (match(n.kids[0], i, Cont(next))) return true;
        if (min != 0 || aborted_) return false;
        return k(i);
      }
      if (k(i)) return true;
      if (aborted_) return false;
      return match(n.kids[0], i, Cont(next));
    }
    return repeat_with_captures(n, i, k, Cont(next), min);
  }

  // A repeat whose atom is one code point: no empty iterations and no captures,
  // so the iterations can be counted instead of recursed.
  [[gnu::noinline]] bool repeat_single(const Regex::Node& n, const Regex::Node& atom,
                                       std::uint32_t min, std::uint32_t max, std::size_t i,
                                       Cont k) {
    {
      std::size_t count = 0;
      if (n.greedy) {
        while (count < max && one(atom, i + count)) ++count;
        if (count < min) return false;
        // Tries the longest run first and gives back one code point at a time, down to min
        // inclusive. For a{1,3} on "aaaa", count is 3 and c takes 3, 2, 1. Decrementing inside the
        // test lets c reach 0 without wrapping.
        for (std::size_t c = count + 1; c-- > min;) {
          if (++steps_ > kStepBudget) aborted_ = true;
          if (aborted_) return false;
          if (k(i + c)) return true;
        }
        return false;
      }
      while (count < min) {
        if (!one(atom, i + count)) return false;
        ++count;
      }
      // Lazy: tries the rest first and takes one more code point only when that fails.
      for (;;) {
        if (++steps_ > kStepBudget) aborted_ = true;
        if (aborted_) return false;
        if (k(i + count)) return true;
        if (count >= max || !one(atom, i + count)) return false;
        ++count;
      }
    }
  }

  // RepeatMatcher's steps for an atom with captures: they are cleared for each
  // iteration and restored when it fails.
  [[gnu::noinline]] bool repeat_with_captures(const Regex::Node& n, std::size_t i, Cont k,
                                              Cont next, std::uint32_t min) {
    // Slots of the captures inside the atom. With paren_index 1 and paren_count 2 these are
    // captures 2 and 3, slots 4 up to but not including 8.
    const std::size_t first = 2 * (n.paren_index + 1);
    const std::size_t last = 2 * (n.paren_index + n.paren_count + 1);
    std::vector<std::size_t> saved;
    if (n.paren_count > 0) saved.assign(caps_.begin() + first, caps_.begin() + last);
    auto clear = [&] { std::fill(caps_.begin() + first, caps_.begin() + last, kUnset); };
    auto restore = [&] {
      if (n.paren_count > 0) std::copy(saved.begin(), saved.end(), caps_.begin() + first);
    };
    if (min != 0) {
      // Clearing here means an iteration never sees captures from the one before: (?:(a)|b)* on
      // "ab" ends with capture 1 unset, because the second iteration took b.
      clear();
      if (match(n.kids[0], i, Cont(next))) return true;
      restore();
      return false;
    }
    if (!n.greedy) {
      if (k(i)) return true;
      if (aborted_) return false;
      clear();
      if (match(n.kids[0], i, Cont(next))) return true;
      restore();
      return false;
    }
    clear();
    if (match(n.kids[0], i, Cont(next))) return true;
    // Must come before k(i): stopping here has to leave the captures as the previous iteration set
    // them.
    restore();
    if (aborted_) return false;
    return k(i);
  }

  const Regex& re_;
  const char32_t* in_;
  // Same length as in_, folded when ignoring case and otherwise the same pointer. Neither buffer
  // is owned, so both must outlive the matcher.
  const char32_t* cmp_;
  std::size_t len_;
  // Capture c occupies slots 2c (begin) and 2c + 1 (end). Slots 0 and 1 stay unset; exec fills in
  // the whole match itself.
  std::vector<std::size_t> caps_;
  std::uintptr_t stack_floor_;
  std::uint64_t steps_ = 0;
  bool aborted_ = false;
};

// Tries each start position from left to right and returns the first match. A caller that passes
// no aborted pointer cannot tell an exhausted budget from a plain mismatch.
std::optional<RegexMatch> Regex::exec(std::u32string_view input, bool* aborted) const {
  if (aborted != nullptr) *aborted = false;
  std::u32string folded;
  const char32_t* cmp = input.data();
  if (ignore_case_) {
    folded.reserve(input.size());
    // Folding is one code point to one, so an index into folded is also an index into input.
    for (char32_t c : input) folded.push_back(simple_fold(c));
    cmp = folded.data();
  }
  RegexMatcher matcher(*this, input.data(), cmp, input.size());
  // The bound is inclusive so that an empty match at the end of the input, or on empty input, is
  // found.
  for (std::size_t start = 0; start <= input.size(); ++start) {
    matcher.reset();
    std::size_t end = 0;
    auto accept = [&](std::size_t j) {
      end = j;
      return true;
    };
    if (matcher.match(root_, start, Cont(accept))) {
      RegexMatch result;
      result.captures.resize(capture_count_ + 1);
      result.captures[0] = std::make_pair(start, end);
      const auto& caps = matcher.captures();
      for (std::size_t c = 1; c <= capture_count_; ++c) {
        if (caps[2 * c] != RegexMatcher::kUnset && caps[2 * c + 1] != RegexMatcher::kUnset) {
          result.captures[c] = std::make_pair(caps[2 * c], caps[2 * c + 1]);
        }
      }
      return result;
    }
    // Stops the search outright, since the exhausted matcher would fail at every later start too.
    if (matcher.aborted()) {
      if (aborted != nullptr) *aborted = true;
      return std::nullopt;
    }
    if (anchored_start_) break;
  }
  return std::nullopt;
}

}  // namespace url::pattern_detail
