// The constructor string parser (URL Pattern Standard, "parse a constructor
// string"): splits "https://example.com:8443/a/:id?q#h" into its components.

#include "url_pattern_canon.hpp"
#include "url_pattern_component.hpp"
#include "url_pattern_text.hpp"

namespace url::pattern_detail {

namespace {

// `init`, `authority` and `done` have no component of their own. `authority` is a look-ahead state
// that scans for "@" to decide whether a username or a hostname comes first.
enum class State : std::uint8_t {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done,
};

class ConstructorStringParser {
 public:
  // input_ is a view, so the text must outlive the parser.
  ConstructorStringParser(std::u32string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  std::expected<UrlPatternInit, PatternError> run() {
    while (token_index_ < tokens_.size()) {
      // The default step is one token. change_state and rewind set it to zero because they
      // position token_index_ themselves.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        // No protocol delimiter was found in the whole string, so it is relative. Its first token
        // decides: "#h" is a hash, "?q" a search, and anything else a pathname.
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        // Moving to `done` stores the text of the last open component.
        change_state(State::done, 0);
        break;
      }
      // Tokens inside braces are skipped, so a delimiter within a group does not split the string.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::init:
          // The first ":" proves that there is a protocol. Rewinding lets the protocol state read
          // the same text from its start.
          if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_protocol_suffix()) {
            // Has to run before change_state, because it reads the protocol text between
            // component_start_ and the current token, and the flag helps choose the next state.
            if (auto error = compute_protocol_matches_special_scheme_flag()) {
              return std::unexpected(std::move(*error));
            }
            State next_state = State::pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = State::authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = State::authority;
            }
            change_state(next_state, skip);
          }
          break;
        case State::authority:
          if (is_identity_terminator()) {
            rewind_and_set_state(State::username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_password_prefix()) {
            change_state(State::password, 1);
          } else if (is_identity_terminator()) {
            change_state(State::hostname, 1);
          }
          break;
        case State::password:
          if (is_identity_terminator()) change_state(State::hostname, 1);
          break;
        case State::hostname:
          if (is_ipv6_open()) {
            ++hostname_ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            // Colons inside brackets belong to an IPv6 address; in "[::1]:80" just the last one,
            // at depth zero, starts the port.
            --hostname_ipv6_bracket_depth_;
          } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
            change_state(State::port, 1);
          } else {
            end_at_pathname_search_or_hash();
          }
          break;
        case State::port:
          end_at_pathname_search_or_hash();
          break;
        case State::pathname:
          end_at_search_or_hash();
          break;
        case State::search:
          // A further "?" is ordinary search text, so "#" is the one delimiter tested here.
          if (is_hash_prefix()) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port pins the port to empty instead of leaving it unspecified.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  std::optional<std::string>* component_for(State state) {
    switch (state) {
      case State::protocol: return &result_.protocol;
      case State::username: return &result_.username;
      case State::password: return &result_.password;
      case State::hostname: return &result_.hostname;
      case State::port: return &result_.port;
      case State::pathname: return &result_.pathname;
      case State::search: return &result_.search;
      case State::hash: return &result_.hash;
      default: return nullptr;
    }
  }

  static bool one_of(State s, std::initializer_list<State> states) {
    for (State t : states) {
      if (s == t) return true;
    }
    return false;
  }

  // URL Pattern Standard: change state.
  void change_state(State new_state, std::size_t skip) {
    // Must come first, while component_start_ and token_index_ still delimit the component being
    // left.
    if (auto* component = component_for(state_)) *component = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      if (one_of(state_, {State::protocol, State::authority, State::username, State::password}) &&
          one_of(new_state, {State::port, State::pathname, State::search, State::hash}) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (one_of(state_, {State::protocol, State::authority, State::username, State::password,
                          State::hostname, State::port}) &&
          one_of(new_state, {State::search, State::hash}) && !result_.pathname) {
        // A special URL has at least "/" as its path, while other URLs may have an empty one.
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (one_of(state_, {State::protocol, State::authority, State::username, State::password,
                          State::hostname, State::port, State::pathname}) &&
          new_state == State::hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    // token_index_ already points at the first token of the new component, and a further step
    // would skip it.
    token_increment_ = 0;
  }

  // The steps that end the hostname, port and pathname states: the pathname starts at
  // its '/', which it keeps; the search and the hash after their '?' and '#'.
  void end_at_pathname_search_or_hash() {
    if (is_pathname_start()) {
      change_state(State::pathname, 0);
    } else {
      end_at_search_or_hash();
    }
  }

  void end_at_search_or_hash() {
    if (is_search_prefix()) {
      change_state(State::search, 1);
    } else if (is_hash_prefix()) {
      change_state(State::hash, 1);
    }
  }

  // URL Pattern Standard: rewind.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // Unlike change_state, this stores nothing and keeps component_start_, so the same text is read
  // again under the new state.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Allows looking beyond the list, as next_is_authority_slashes does with two tokens. It needs a
  // non-empty list that finishes with the end token.
  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();  // the "end" token
  }

  // The type test tells a literal delimiter from pattern syntax: the ":" that begins ":id" is part
  // of a name token and does not count.
  bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
    const Token& token = safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, '/') &&
           is_non_special_pattern_char(token_index_ + 2, '/');
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, '@'); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, '/'); }
  // A "?" can also be a modifier. In "/:id?q" it follows a name and makes that optional, so it
  // stays in the pathname, while in "/x?q" it follows a plain character and starts the search.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, '?')) return true;
    const Token& token = tokens_[token_index_];
    if (token.value.size() != 1 || token.value[0] != '?') return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return previous.type != TokenType::name && previous.type != TokenType::regexp &&
           previous.type != TokenType::close && previous.type != TokenType::asterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, '#'); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, '['); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, ']'); }

  // URL Pattern Standard: make a component string.
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = token.index;
    if (end <= start) return std::string();
    return to_utf8(input_.substr(start, end - start));
  }

  // URL Pattern Standard: compute protocol matches a special scheme flag.
  std::optional<PatternError> compute_protocol_matches_special_scheme_flag() {
    const std::string protocol = make_component_string();
    // The protocol may itself be a pattern, so it is compiled and tested against the special
    // schemes; a pattern that does not compile ends the parse.
    auto component = compile_component(protocol, canonicalize_protocol, default_options());
    if (!component) return std::move(component.error());
    if (protocol_component_matches_special_scheme(*component)) {
      protocol_matches_special_scheme_ = true;
    }
    return std::nullopt;
  }

  std::u32string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // Both positions count tokens, not characters; make_component_string converts them through each
  // token's `index`.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  // Unsigned, and decremented solely when above zero, so a stray "}" cannot wrap it.
  std::size_t group_depth_ = 0;
  long hostname_ipv6_bracket_depth_ = 0;  // may go negative, as in the standard
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

}  // namespace

std::expected<UrlPatternInit, PatternError> parse_constructor_string(std::string_view input) {
  // Kept in a local so that the view inside the parser stays valid until run() returns.
  const std::u32string text = to_u32(input);
  auto tokens = tokenize(text, TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return ConstructorStringParser(text, std::move(*tokens)).run();
}

}  // namespace url::pattern_detail
