// The regular-expression parser: ECMAScript's Pattern grammar with the "v" flag, into
// the node tree that the matcher (url_pattern_regex_matcher.cpp) walks.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "url/ascii.hpp"
#include "url_pattern_regex.hpp"
#include "url_pattern_text.hpp"

namespace url::pattern_detail {
namespace {

// Groups, lookarounds and character classes share this one limit through depth_, which bounds the
// parser's recursion.
constexpr std::size_t kMaxNesting = 200;

bool is_one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

bool is_syntax_character(char32_t c) { return is_one_of(c, U"^$\\.*+?()[]{}|"); }
bool is_class_set_syntax_character(char32_t c) { return is_one_of(c, U"()[]{}/-\\|"); }
bool is_class_set_reserved_punctuator(char32_t c) { return is_one_of(c, U"&-!#%,:;<=>@`~"); }
// The code points that may be doubled in ClassSetReservedDoublePunctuator.
bool is_double_punctuator_char(char32_t c) { return is_one_of(c, U"&!#$%*+,.:;<=>?@^`~"); }

}  // namespace

// A recursive-descent parser for a single use: it appends nodes and sets to the Regex it is given
// and refers to them by index. After fail() has recorded an error, methods return -1 or false, and
// callers must check before using a node index. Syntax that is valid but not implemented is noted,
// and a placeholder keeps parsing going.
class RegexParser {
 public:
  RegexParser(std::u32string_view source, bool ignore_case, Regex& out)
      : s_(source), icase_(ignore_case), re_(out) {}

  // Returns nullopt on success. The fields the matcher starts from are filled in only then; on
  // error the Regex is left half built and must be dropped.
  std::optional<RegexError> parse() {
    prescan();
    const int root = parse_disjunction();
    if (error_) return error_;
    // parse_alternative() stops at ')' without consuming it, so one left over at the top level has
    // no opening partner.
    if (pos_ < s_.size()) {
      fail(s_[pos_] == ')' ? "unmatched ')'" : "unexpected character");
      return error_;
    }
    // A syntax error anywhere wins over unsupported syntax, as ECMAScript reports
    // early errors for the whole pattern.
    if (unsupported_) return RegexError{true, *unsupported_ + " is not supported"};
    re_.root_ = root;
    re_.capture_count_ = total_captures_;
    re_.ignore_case_ = icase_;
    const Regex::Node& r = re_.nodes_[static_cast<std::size_t>(root)];
    // Lets exec give up after start 0. Only a root that is '^' or a sequence beginning with it
    // qualifies: ^a|b has an alternation as its root, and its second branch may match further on.
    re_.anchored_start_ =
        r.op == Regex::Op::line_start ||
        (r.op == Regex::Op::seq && !r.kids.empty() &&
         re_.nodes_[static_cast<std::size_t>(r.kids[0])].op == Regex::Op::line_start);
    return std::nullopt;
  }

 private:
  void fail(std::string message, bool unsupported = false) {
    // The first error is kept; whatever is reported while the parser unwinds is ignored.
    if (!error_) error_ = RegexError{unsupported, std::move(message)};
  }
  void unsupported(std::string what) { fail(what + " is not supported", true); }
  // Records syntax that ECMAScript accepts but this matcher does not implement;
  // parsing goes on so that a later syntax error is still reported as such.
  void note_unsupported(std::string what) {
    if (!unsupported_) unsupported_ = std::move(what);
  }
  // Skips "{...}" after \p, \P or \q (pos_ at the letter).
  bool skip_braced(bool property) {
    ++pos_;
    if (peek() != '{') {
      fail(property ? "invalid property name" : "invalid escape");
      return false;
    }
    ++pos_;
    const std::size_t start = pos_;
    while (!at_end() && peek() != '}') {
      const char32_t c = peek();
      if (property && !(is_ascii_alphanumeric(c) || c == '_' || c == '=')) {
        fail("invalid property name");
        return false;
      }
      // Steps over an escaped character so that \} does not end the braces. This may move pos_ one
      // past the end, which at_end() allows for.
      pos_ += c == '\\' ? 2 : 1;
    }
    // \p{} is an error, while \q{} with nothing inside is accepted.
    if (at_end() || (property && pos_ == start)) {
      fail(property ? "invalid property name" : "invalid escape");
      return false;
    }
    ++pos_;
    return true;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  // Past the end this yields a value that is no code point, so comparisons with characters fail
  // without a separate bounds check.
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : char32_t{0xFFFFFFFF};
  }
  bool at(char32_t a, char32_t b) const { return peek() == a && peek(1) == b; }

  // Nodes are linked by index because push_back may move them; a reference into nodes_ must not be
  // held across this call.
  int add_node(Regex::Node node) {
    re_.nodes_.push_back(std::move(node));
    return static_cast<int>(re_.nodes_.size() - 1);
  }
  int add_set(CharSet set) {
    re_.sets_.push_back(std::move(set));
    Regex::Node n;
    n.op = Regex::Op::set;
    n.set = static_cast<int>(re_.sets_.size() - 1);
    return add_node(std::move(n));
  }
  int add_literal(char32_t c) {
    Regex::Node n;
    n.op = Regex::Op::literal;
    // The literal is folded here so that the matcher can compare it directly with the folded
    // input.
    n.text.push_back(icase_ ? simple_fold(c) : c);
    return add_node(std::move(n));
  }
  int add_simple(Regex::Op op) {
    Regex::Node n;
    n.op = op;
    return add_node(std::move(n));
  }

  // Counts the capturing groups and records their names, so that backreferences
  // can be checked (including forward references).
  void prescan() {
    std::size_t i = 0;
    int class_depth = 0;
    // Entry 0 stands for the whole match, so that names_ is indexed by capture number.
    names_.assign(1, std::string());
    while (i < s_.size()) {
      const char32_t c = s_[i];
      if (c == '\\') {
        i += 2;
        continue;
      }
      // Inside a class a '(' is an ordinary character to this scan and opens no group. The depth
      // is counted because classes can nest, as in [a[b]].
      if (class_depth > 0) {
        if (c == '[') ++class_depth;
        if (c == ']') --class_depth;
        ++i;
        continue;
      }
      if (c == '[') {
        class_depth = 1;
      } else if (c == '(') {
        if (i + 1 < s_.size() && s_[i + 1] == '?') {
          // "(?<" opens a named group unless '=' or '!' follows, which makes it a lookbehind.
          // Other "(?" forms do not capture and are not counted.
          if (i + 3 < s_.size() && s_[i + 2] == '<' && s_[i + 3] != '=' && s_[i + 3] != '!') {
            std::string name;
            std::size_t j = i + 3;
            while (j < s_.size() && s_[j] != '>') append_utf8(name, s_[j++]);
            names_.push_back(std::move(name));
          }
        } else {
          names_.emplace_back();
        }
      }
      ++i;
    }
    total_captures_ = names_.size() - 1;
  }

  // Returns the index of the parsed node, or -1 after an error. A single alternative is returned
  // as it is, so an alt node has at least two kids.
  int parse_disjunction() {
    std::vector<int> alternatives;
    alternatives.push_back(parse_alternative());
    while (!error_ && peek() == '|') {
      ++pos_;
      alternatives.push_back(parse_alternative());
    }
    if (error_) return -1;
    if (alternatives.size() == 1) return alternatives[0];
    Regex::Node n;
    n.op = Regex::Op::alt;
    n.kids = std::move(alternatives);
    return add_node(std::move(n));
  }

  int parse_alternative() {
    std::vector<int> items;
    while (!error_ && !at_end() && peek() != '|' && peek() != ')') parse_term(items);
    if (error_) return -1;
    if (items.empty()) return add_simple(Regex::Op::empty);
    if (items.size() == 1) return items[0];
    Regex::Node n;
    n.op = Regex::Op::seq;
    n.kids = std::move(items);
    return add_node(std::move(n));
  }

  // A '{' counts even when no valid quantifier follows, as a bare brace is never a literal here;
  // parse_braces() then reports the error.
  bool quantifier_follows() const {
    const char32_t c = peek();
    return c == '*' || c == '+' || c == '?' || c == '{';
  }

  // Parses one assertion, or one atom with its quantifier, and appends it to items. A plain
  // literal may instead be merged into the item before it.
  void parse_term(std::vector<int>& items) {
    const char32_t c = peek();
    // Assertions (not quantifiable with the "u" and "v" flags).
    if (c == '^' || c == '$' || (c == '\\' && (peek(1) == 'b' || peek(1) == 'B'))) {
      Regex::Op op = Regex::Op::line_start;
      if (c == '^') {
        pos_ += 1;
      } else if (c == '$') {
        op = Regex::Op::line_end;
        pos_ += 1;
      } else {
        op = peek(1) == 'b' ? Regex::Op::word_boundary : Regex::Op::not_word_boundary;
        pos_ += 2;
      }
      if (quantifier_follows()) return fail("nothing to repeat");
      items.push_back(add_simple(op));
      return;
    }
    if (c == '(' && peek(1) == '?') {
      const char32_t k = peek(2);
      if (k == '=' || k == '!') {
        pos_ += 3;
        // The early return leaves depth_ raised, which does no harm because the recorded error
        // ends the parse.
        if (++depth_ > kMaxNesting) return unsupported("nesting deeper than 200 groups");
        const int inner = parse_disjunction();
        --depth_;
        if (error_) return;
        if (peek() != ')') return fail("unterminated group");
        ++pos_;
        if (quantifier_follows()) return fail("nothing to repeat");
        Regex::Node n;
        n.op = k == '=' ? Regex::Op::lookahead : Regex::Op::negative_lookahead;
        n.kids.push_back(inner);
        items.push_back(add_node(std::move(n)));
        return;
      }
      if (k == '<' && (peek(3) == '=' || peek(3) == '!')) {
        note_unsupported("lookbehind (?<=...) / (?<!...)");
        pos_ += 4;
        if (++depth_ > kMaxNesting) return unsupported("nesting deeper than 200 groups");
        // The body is parsed only to find syntax errors and to keep captures_seen_ in step with
        // prescan(). The empty node stands in for it in a tree that parse() will reject.
        parse_disjunction();
        --depth_;
        if (error_) return;
        if (peek() != ')') return fail("unterminated group");
        ++pos_;
        if (quantifier_follows()) return fail("nothing to repeat");
        items.push_back(add_simple(Regex::Op::empty));
        return;
      }
    }
    // Taken before the atom so that the repeat knows which captures lie inside it. In (a)(b(c))*
    // the second atom starts with 1 capture seen and ends with 3, giving paren_index 1 and
    // paren_count 2.
    const std::size_t captures_before = captures_seen_;
    const int atom = parse_atom();
    if (error_) return;
    if (quantifier_follows()) {
      std::uint32_t min = 0;
      std::uint32_t max = Regex::kInfinity;
      const char32_t q = peek();
      if (q == '*') {
        ++pos_;
      } else if (q == '+') {
        min = 1;
        ++pos_;
      } else if (q == '?') {
        max = 1;
        ++pos_;
      } else if (!parse_braces(min, max)) {
        return;
      }
      bool greedy = true;
      if (peek() == '?') {
        greedy = false;
        ++pos_;
      }
      Regex::Node n;
      n.op = Regex::Op::repeat;
      n.kids.push_back(atom);
      n.min = min;
      n.max = max;
      n.greedy = greedy;
      n.paren_index = captures_before;
      n.paren_count = captures_seen_ - captures_before;
      items.push_back(add_node(std::move(n)));
      return;
    }
    // Merge runs of literal characters.
    const Regex::Node& a = re_.nodes_[static_cast<std::size_t>(atom)];
    // A quantified atom has already returned above, so only unquantified literals are joined: abc
    // becomes one node with three characters, while ab* stays a literal a and a repeat of b. A
    // merged run costs the matcher one step and not one per character.
    if (a.op == Regex::Op::literal && !items.empty() &&
        re_.nodes_[static_cast<std::size_t>(items.back())].op == Regex::Op::literal) {
      const std::u32string text = a.text;
      re_.nodes_[static_cast<std::size_t>(items.back())].text += text;
      return;
    }
    items.push_back(atom);
  }

  // {n}, {n,}, {n,m}; pos_ is at '{'.
  bool parse_braces(std::uint32_t& min, std::uint32_t& max) {
    // Works on a copy of the position; pos_ moves only once the whole quantifier has been
    // accepted.
    std::size_t p = pos_ + 1;
    auto read_number = [&](std::uint32_t& out) {
      const std::size_t start = p;
      std::uint64_t v = 0;
      while (p < s_.size() && is_ascii_digit(s_[p])) {
        // Large numbers are held one below kInfinity, so a written count is never taken for
        // "unbounded", and v cannot overflow.
        v = std::min<std::uint64_t>(v * 10 + (s_[p] - '0'), Regex::kInfinity - 1);
        ++p;
      }
      out = static_cast<std::uint32_t>(v);
      return p > start;
    };
    if (!read_number(min)) {
      fail("incomplete quantifier");
      return false;
    }
    max = min;
    if (p < s_.size() && s_[p] == ',') {
      ++p;
      max = Regex::kInfinity;
      // read_number() stores 0 when it finds no digit, so it is called only when one is there;
      // otherwise {2,} would lose its unbounded max.
      if (p < s_.size() && is_ascii_digit(s_[p])) read_number(max);
    }
    if (p >= s_.size() || s_[p] != '}') {
      fail("incomplete quantifier");
      return false;
    }
    if (max < min) {
      fail("numbers out of order in {} quantifier");
      return false;
    }
    pos_ = p + 1;
    return true;
  }

  // Expects pos_ just past the group's opening and consumes the closing ')'. A capture of 0 means
  // a non-capturing group, which gets no node of its own: the inner node is returned directly.
  int parse_group_body(std::size_t capture) {
    if (++depth_ > kMaxNesting) {
      unsupported("nesting deeper than 200 groups");
      return -1;
    }
    const int inner = parse_disjunction();
    --depth_;
    if (error_) return -1;
    if (peek() != ')') {
      fail("unterminated group");
      return -1;
    }
    ++pos_;
    if (capture == 0) return inner;
    Regex::Node n;
    n.op = Regex::Op::group;
    n.capture = capture;
    n.kids.push_back(inner);
    return add_node(std::move(n));
  }

  bool read_group_name(std::string& name) {
    // pos_ is after '<'
    const std::size_t start = pos_;
    while (!at_end() && peek() != '>') {
      const char32_t c = peek();
      if (c == '\\') {
        note_unsupported("an escape in a group name");
        while (!at_end() && peek() != '>') ++pos_;
        if (at_end()) {
          fail("invalid capture group name");
          return false;
        }
        ++pos_;
        name.clear();
        return true;
      }
      // The first character has to pass the stricter test for the start of an identifier.
      const bool ok = pos_ == start ? is_identifier_start(c) : is_identifier_part(c);
      if (!ok) {
        fail("invalid capture group name");
        return false;
      }
      append_utf8(name, c);
      ++pos_;
    }
    if (at_end() || pos_ == start) {
      fail("invalid capture group name");
      return false;
    }
    ++pos_;  // '>'
    return true;
  }

  int parse_atom() {
    const char32_t c = peek();
    switch (c) {
      case '.':
        ++pos_;
        return add_simple(Regex::Op::any);
      case '(': {
        if (peek(1) != '?') {
          ++pos_;
          // The number is taken before the body is parsed, so captures are numbered by their
          // opening parenthesis: in (a(b)) the outer group is 1 and the inner one 2.
          return parse_group_body(++captures_seen_);
        }
        const char32_t k = peek(2);
        if (k == ':') {
          pos_ += 3;
          return parse_group_body(0);
        }
        if (k == '<') {
          pos_ += 3;
          std::string name;
          if (!read_group_name(name)) return -1;
          for (std::size_t i = 1; i < names_.size(); ++i) {
            // names_ already holds the names of the whole pattern, so this group's own entry,
            // captures_seen_ + 1, has to be left out of the comparison.
            if (!name.empty() && i != captures_seen_ + 1 && names_[i] == name) {
              note_unsupported("a duplicate capture group name");
            }
          }
          return parse_group_body(++captures_seen_);
        }
        // Pattern modifiers: (?i:...), (?-m:...), (?ims-ims:...)
        std::size_t p = pos_ + 2;
        std::string seen;
        bool minus = false;
        bool valid = true;
        // Collects flags from both sides of '-' into one string, so that a flag given twice is
        // invalid wherever it stands, as in (?i-i:a). A second '-' is invalid too.
        while (p < s_.size() && (s_[p] == 'i' || s_[p] == 'm' || s_[p] == 's' || s_[p] == '-')) {
          if (s_[p] == '-') {
            if (minus) valid = false;
            minus = true;
          } else {
            if (seen.find(static_cast<char>(s_[p])) != std::string::npos) valid = false;
            seen.push_back(static_cast<char>(s_[p]));
          }
          ++p;
        }
        // (?-:a) names no flag at all and is rejected, whereas (?i-:a) is accepted.
        if (minus && seen.empty()) valid = false;
        if (valid && p > pos_ + 2 && p < s_.size() && s_[p] == ':') {
          note_unsupported("a pattern modifier group (?flags:...)");
          pos_ = p + 1;
          return parse_group_body(0);
        }
        fail("invalid group");
        return -1;
      }
      case '[': {
        CharSet set;
        if (!parse_class(set)) return -1;
        return add_set(std::move(set));
      }
      case '\\':
        return parse_atom_escape();
      // A quantifier where an atom should begin has nothing before it to repeat. This also catches
      // a**, as the first '*' has already been consumed with its atom.
      case '*':
      case '+':
      case '?':
        fail("nothing to repeat");
        return -1;
      // Unescaped braces and ']' are errors here and not literal characters.
      case '{':
      case '}':
        fail("lone quantifier brackets");
        return -1;
      case ']':
        fail("lone ']'");
        return -1;
      default:
        ++pos_;
        return add_literal(c);
    }
  }

  int parse_atom_escape() {
    // pos_ at '\'
    if (pos_ + 1 >= s_.size()) {
      fail("\\ at end of pattern");
      return -1;
    }
    const char32_t e = s_[pos_ + 1];
    switch (e) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        pos_ += 2;
        return add_set(class_escape(e));
      case 'p': case 'P':
        note_unsupported("a Unicode property escape \\p{...}");
        // skip_braced() expects pos_ at the letter. The empty set added afterwards is a
        // placeholder that gives the caller a valid node; parse() rejects the pattern in the end.
        ++pos_;
        if (!skip_braced(true)) return -1;
        return add_set(CharSet());
      case 'k': {
        pos_ += 2;
        if (peek() != '<') {
          fail("invalid named reference");
          return -1;
        }
        ++pos_;
        std::string name;
        if (!read_group_name(name)) return -1;
        // Searches the names found by prescan(), so a reference may come before the group it
        // names.
        for (std::size_t i = 1; i < names_.size(); ++i) {
          if (names_[i] == name) {
            Regex::Node n;
            n.op = Regex::Op::backreference;
            n.capture = i;
            return add_node(std::move(n));
          }
        }
        fail("invalid named capture referenced");
        return -1;
      }
      default:
        break;
    }
    // All the digits are taken as one number: \12 refers to capture 12 and is never read as \1
    // followed by a 2. \0 is not handled here but in parse_character_escape().
    if (e >= '1' && e <= '9') {
      std::size_t p = pos_ + 1;
      std::uint64_t v = 0;
      while (p < s_.size() && is_ascii_digit(s_[p])) {
        // The cap keeps a long run of digits from overflowing v.
        v = std::min<std::uint64_t>(v * 10 + (s_[p] - '0'), 1'000'000);
        ++p;
      }
      // Compared with the total for the pattern and not with the groups seen so far, so forward
      // references are allowed.
      if (v > total_captures_) {
        fail("invalid escape");
        return -1;
      }
      pos_ = p;
      Regex::Node n;
      n.op = Regex::Op::backreference;
      n.capture = static_cast<std::size_t>(v);
      return add_node(std::move(n));
    }
    ++pos_;  // past '\'
    char32_t ch = 0;
    if (!parse_character_escape(ch)) return -1;
    return add_literal(ch);
  }

  // CharacterEscape with the "u"/"v" flags; pos_ is after the '\'.
  bool parse_character_escape(char32_t& out) {
    if (at_end()) {
      fail("\\ at end of pattern");
      return false;
    }
    const char32_t e = peek();
    switch (e) {
      case 'f': out = 0x0C; ++pos_; return true;
      case 'n': out = 0x0A; ++pos_; return true;
      case 'r': out = 0x0D; ++pos_; return true;
      case 't': out = 0x09; ++pos_; return true;
      case 'v': out = 0x0B; ++pos_; return true;
      case 'c':
        if (is_ascii_alpha(peek(1))) {
          // The remainder maps both letter cases to the same control character: J is 74 and j is
          // 106, and both give 10.
          out = peek(1) % 32;
          pos_ += 2;
          return true;
        }
        fail("invalid unicode escape");
        return false;
      case '0':
        // A digit after \0 would look like an octal escape, which this grammar does not have.
        if (is_ascii_digit(peek(1))) {
          fail("invalid decimal escape");
          return false;
        }
        out = 0;
        ++pos_;
        return true;
      case 'x': {
        if (!is_ascii_hex_digit(peek(1)) || !is_ascii_hex_digit(peek(2))) {
          fail("invalid escape");
          return false;
        }
        // For \x41 this is 4 * 16 + 1 = 65, the letter A.
        out = static_cast<char32_t>(hex_value(peek(1)) * 16 + hex_value(peek(2)));
        pos_ += 3;
        return true;
      }
      case 'u':
        return parse_unicode_escape(out);
      default:
        break;
    }
    // Only characters with a meaning in the syntax may be escaped to stand for themselves; an
    // escaped ordinary letter such as \a is an error.
    if (is_syntax_character(e) || e == '/') {
      out = e;
      ++pos_;
      return true;
    }
    fail("invalid escape");
    return false;
  }

  // pos_ at 'u' of \u
  bool parse_unicode_escape(char32_t& out) {
    if (peek(1) == '{') {
      std::size_t p = pos_ + 2;
      std::uint32_t v = 0;
      const std::size_t start = p;
      while (p < s_.size() && is_ascii_hex_digit(s_[p])) {
        v = v * 16 + static_cast<std::uint32_t>(hex_value(s_[p]));
        // Checked after each digit, so v stays far below the 32-bit limit however many digits are
        // written. Leading zeros are accepted.
        if (v > kMaxCodePoint) {
          fail("invalid unicode escape");
          return false;
        }
        ++p;
      }
      if (p == start || p >= s_.size() || s_[p] != '}') {
        fail("invalid unicode escape");
        return false;
      }
      out = v;
      pos_ = p + 1;
      return true;
    }
    auto read4 = [&](std::size_t p, std::uint32_t& v) {
      v = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        if (p + k >= s_.size() || !is_ascii_hex_digit(s_[p + k])) return false;
        v = v * 16 + static_cast<std::uint32_t>(hex_value(s_[p + k]));
      }
      return true;
    };
    std::uint32_t v = 0;
    if (!read4(pos_ + 1, v)) {
      fail("invalid unicode escape");
      return false;
    }
    // Skips the 'u' and its four digits.
    pos_ += 5;
    if (v >= 0xD800 && v <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      std::uint32_t low = 0;
      if (read4(pos_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        pos_ += 6;
      }
    }
    out = v;
    return true;
  }

  // Returns the set for one of d, D, s, S, w or W, already folded when ignoring case. The capital
  // forms build the same set as the small ones and are complemented at the end.
  CharSet class_escape(char32_t e) {
    CharSet set;
    switch (e) {
      case 'd':
      case 'D':
        set.add('0', '9');
        break;
      case 's':
      case 'S':
        for (char32_t c : {char32_t{0x09}, char32_t{0x0A}, char32_t{0x0B}, char32_t{0x0C},
                           char32_t{0x0D}, char32_t{0x20}, char32_t{0xA0}, char32_t{0x1680},
                           char32_t{0x2028}, char32_t{0x2029}, char32_t{0x202F},
                           char32_t{0x205F}, char32_t{0x3000}, char32_t{0xFEFF}}) {
          set.add(c, c);
        }
        set.add(0x2000, 0x200A);
        break;
      default:  // w, W
        set.add('a', 'z');
        set.add('A', 'Z');
        set.add('0', '9');
        set.add('_', '_');
        if (icase_) {
          // WordCharacters with "u"/"v" and ignoreCase: also the code points whose
          // case folding is a basic word character.
          set.add(0x017F, 0x017F);
          set.add(0x212A, 0x212A);
        }
        break;
    }
    set = maybe_fold(set, icase_);
    // The complement is taken after folding and within the folded code points, the only ones the
    // matcher looks up when ignoring case. \W therefore excludes both cases of each letter.
    if (e == 'D' || e == 'S' || e == 'W') return CharSet::subtract(all_characters(icase_), set);
    return set;
  }

  // CharacterClass with the "v" flag; pos_ at '['.
  bool parse_class(CharSet& out) {
    ++pos_;
    // Nested classes recurse through parse_class_operand(), so they count towards the same depth
    // as groups.
    if (++depth_ > kMaxNesting) {
      unsupported("nesting deeper than 200 classes");
      return false;
    }
    bool negate = false;
    if (peek() == '^') {
      negate = true;
      ++pos_;
    }
    CharSet contents;
    const bool ok = parse_class_contents(contents);
    --depth_;
    if (!ok) return false;
    if (peek() != ']') {
      fail("unterminated character class");
      return false;
    }
    ++pos_;
    // The operands are folded already, so negation works on folded sets: [^K] when ignoring case
    // removes k, and an input K, folded to k, is refused.
    out = negate ? CharSet::subtract(all_characters(icase_), contents) : std::move(contents);
    return true;
  }

  struct Operand {
    CharSet set;
    // Set only for a form such as a-z; parse_class_contents() uses it to refuse a range as the
    // first operand of && or --.
    bool is_range = false;
  };

  // Reads up to the closing ']' but does not consume it. What follows the first operand decides
  // the kind of class: &&, -- or a plain union, and the kinds cannot be mixed at one level.
  bool parse_class_contents(CharSet& out) {
    // An empty class is valid: [] matches nothing and [^] matches any one code point.
    if (peek() == ']') return true;
    Operand first;
    if (!parse_class_operand(first, true)) return false;
    const bool intersection = at('&', '&');
    const bool subtraction = at('-', '-');
    if (intersection || subtraction) {
      if (first.is_range) {
        fail("invalid set operation in character class");
        return false;
      }
      CharSet acc = std::move(first.set);
      // Operators apply from left to right, so [\w--\d--_] first removes the digits and then the
      // underscore. A change of operator ends the loop and is caught by the test for ']' below.
      while (intersection ? at('&', '&') : at('-', '-')) {
        pos_ += 2;
        // Rejects a third '&', as in [a&&&b].
        if (intersection && peek() == '&') {
          fail("invalid character in character class");
          return false;
        }
        Operand op;
        if (!parse_class_operand(op, false)) return false;
        acc = intersection ? CharSet::intersect(acc, op.set) : CharSet::subtract(acc, op.set);
      }
      if (peek() != ']') {
        fail("invalid set operation in character class");
        return false;
      }
      out = std::move(acc);
      return true;
    }
    CharSet acc = std::move(first.set);
    while (!at_end() && peek() != ']') {
      if (at('&', '&') || at('-', '-')) {
        fail("invalid set operation in character class");
        return false;
      }
      Operand op;
      if (!parse_class_operand(op, true)) return false;
      acc = CharSet::unite(acc, op.set);
    }
    out = std::move(acc);
    return true;
  }

  // Parses a nested class, a class escape, a single character or a range. allow_range is false
  // after a set operator: in [\w--a-z] only the a is read, and the '-' left over makes the caller
  // report an error.
  bool parse_class_operand(Operand& op, bool allow_range) {
    if (at_end()) {
      fail("unterminated character class");
      return false;
    }
    if (peek() == '[') return parse_class(op.set);
    if (peek() == '\\') {
      const char32_t e = peek(1);
      switch (e) {
        case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
          pos_ += 2;
          op.set = class_escape(e);
          return true;
        case 'p': case 'P':
        case 'q':
          note_unsupported(e == 'q' ? "a class string disjunction \\q{...}"
                                    : "a Unicode property escape \\p{...}");
          ++pos_;
          return skip_braced(e != 'q');
        default:
          break;
      }
    }
    char32_t lo = 0;
    if (!parse_class_set_character(lo)) return false;
    char32_t hi = lo;
    // Two hyphens in a row are left for the caller as the subtraction operator.
    if (allow_range && peek() == '-' && peek(1) != '-') {
      ++pos_;
      if (!parse_class_set_character(hi)) return false;
      // The order is checked on the code points as written, before folding.
      if (hi < lo) {
        fail("range out of order in character class");
        return false;
      }
      op.is_range = true;
    }
    CharSet set;
    set.add(lo, hi);
    // The range is folded as a whole, so [A-Z] becomes a-z when ignoring case.
    op.set = maybe_fold(set, icase_);
    return true;
  }

  bool parse_class_set_character(char32_t& out) {
    if (at_end()) {
      fail("unterminated character class");
      return false;
    }
    const char32_t c = peek();
    if (c == '\\') {
      ++pos_;
      const char32_t e = peek();
      // Inside a class \b is the backspace character; outside one, parse_term() takes it as a word
      // boundary.
      if (e == 'b') {
        out = 0x08;
        ++pos_;
        return true;
      }
      // These escapes are valid only inside a class; the others are shared with the rest of the
      // pattern.
      if (is_class_set_reserved_punctuator(e)) {
        out = e;
        ++pos_;
        return true;
      }
      return parse_character_escape(out);
    }
    // Class syntax characters, '-' among them, need a backslash to be literal. The other
    // punctuators are refused only when doubled, so [!] is accepted and [!!] is not.
    if (is_class_set_syntax_character(c) ||
        (is_double_punctuator_char(c) && peek(1) == c)) {
      fail("invalid character in character class");
      return false;
    }
    out = c;
    ++pos_;
    return true;
  }

  std::u32string_view s_;
  std::size_t pos_ = 0;
  bool icase_ = false;
  Regex& re_;
  std::optional<RegexError> error_;
  // The first unimplemented construct met. It is kept apart from error_ so that it does not stop
  // the parse.
  std::optional<std::string> unsupported_;
  std::vector<std::string> names_;  // names_[i]: the name of capture i ("" if unnamed)
  // Total found by prescan(), used to check numeric backreferences.
  std::size_t total_captures_ = 0;
  // Captures opened so far; the next capturing group gets this number plus one.
  std::size_t captures_seen_ = 0;
  std::size_t depth_ = 0;
};

std::expected<Regex, RegexError> Regex::compile(std::string_view source, bool ignore_case) {
  Regex re;
  const std::u32string src = to_u32(source);
  // The parser keeps a view of src and a reference to re, so both must stay alive until parse()
  // returns.
  RegexParser parser(src, ignore_case, re);
  if (auto error = parser.parse()) return std::unexpected(std::move(*error));
  return re;
}

}  // namespace url::pattern_detail
