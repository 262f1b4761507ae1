// The basic URL parser (URL Standard, "URL parsing"), without state override: one
// state function per state of the standard, each step in the standard's order.
//
// The parser walks UTF-8 bytes, not code points. Every character the standard tests
// for is ASCII, and UTF-8 percent-encoding a code point is the same as percent-
// encoding each of its bytes, so the result is the same as the standard's.

#include <cstdint>
#include <limits>
#include <utility>

#include "percent_encode.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace url {
namespace {

using detail::EncodeSet;

constexpr int eof = -1;

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Strips leading and trailing C0 controls and spaces and removes tabs and newlines.
// Returns a view into `storage` or `input`; copies only when something is removed
// from the middle or the input is not valid UTF-8.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  const bool has_tab_or_newline = input.find_first_of("\t\n\r") != std::string_view::npos;
  const bool valid = is_valid_utf8(input);
  if (!has_tab_or_newline && valid) return input;

  storage = valid ? std::string(input) : to_valid_utf8(input);
  std::erase_if(storage, is_tab_or_newline);
  return storage;
}

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  std::expected<Url, ParseError> run() {
    for (;;) {
      const int c = current();
      if (const auto step = run_state(c); !step) return std::unexpected(step.error());
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  using Step = std::expected<void, ParseError>;

  int current() const {
    if (pointer_ < 0 || pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return eof;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]);
  }

  // The code points after the current one.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
  }

  // From the current code point to the end of the input.
  std::string_view rest() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? input_.substr(here) : std::string_view{};
  }

  bool special() const { return is_special_scheme(url_.scheme); }
  std::vector<std::string>& path() { return std::get<std::vector<std::string>>(url_.path); }

  void shorten_path() {
    auto& segments = path();
    if (url_.scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0])) {
      return;
    }
    if (!segments.empty()) segments.pop_back();
  }

  Step run_state(int c) {
    switch (state_) {
      case State::scheme_start: return scheme_start(c);
      case State::scheme: return scheme(c);
      case State::no_scheme: return no_scheme(c);
      case State::special_relative_or_authority: return special_relative_or_authority(c);
      case State::path_or_authority: return path_or_authority(c);
      case State::relative: return relative(c);
      case State::relative_slash: return relative_slash(c);
      case State::special_authority_slashes: return special_authority_slashes(c);
      case State::special_authority_ignore_slashes: return special_authority_ignore_slashes(c);
      case State::authority: return authority(c);
      case State::host: return host(c);
      case State::port: return port(c);
      case State::file: return file(c);
      case State::file_slash: return file_slash(c);
      case State::file_host: return file_host(c);
      case State::path_start: return path_start(c);
      case State::path: return path_state(c);
      case State::opaque_path: return opaque_path(c);
      case State::query: return query(c);
      case State::fragment: return fragment(c);
    }
    return {};
  }

  Step scheme_start(int c) {
    if (is_ascii_alpha(c)) {
      buffer_ += ascii_lower(c);
      state_ = State::scheme;
    } else {
      state_ = State::no_scheme;
      --pointer_;
    }
    return {};
  }

  Step scheme(int c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += ascii_lower(c);
    } else if (c == ':') {
      url_.scheme = std::exchange(buffer_, {});
      if (url_.scheme == "file") {
        state_ = State::file;
      } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
        state_ = State::special_relative_or_authority;
      } else if (special()) {
        state_ = State::special_authority_slashes;
      } else if (remaining().starts_with('/')) {
        state_ = State::path_or_authority;
        ++pointer_;
      } else {
        url_.path = std::string{};
        state_ = State::opaque_path;
      }
    } else {
      // Not a scheme after all: start over from the first code point.
      buffer_.clear();
      state_ = State::no_scheme;
      pointer_ = -1;
    }
    return {};
  }

  Step no_scheme(int c) {
    if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) {
      return std::unexpected(ParseError::relative_url_without_base);
    }
    if (base_->has_opaque_path() && c == '#') {
      url_.scheme = base_->scheme;
      url_.path = base_->path;
      url_.query = base_->query;
      url_.fragment = std::string{};
      state_ = State::fragment;
    } else if (base_->scheme != "file") {
      state_ = State::relative;
      --pointer_;
    } else {
      state_ = State::file;
      --pointer_;
    }
    return {};
  }

  Step special_relative_or_authority(int c) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = State::relative;
      --pointer_;
    }
    return {};
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  Step relative(int c) {
    url_.scheme = base_->scheme;
    if (c == '/' || (special() && c == '\\')) {
      state_ = State::relative_slash;
      return {};
    }
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query = std::string{};
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment = std::string{};
      state_ = State::fragment;
    } else if (c != eof) {
      url_.query.reset();
      shorten_path();
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  Step relative_slash(int c) {
    if (special() && (c == '/' || c == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c == '/') {
      state_ = State::authority;
    } else {
      copy_authority_from_base();
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  Step special_authority_slashes(int c) {
    state_ = State::special_authority_ignore_slashes;
    if (c == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return {};
  }

  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return {};
  }

  Step authority(int c) {
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (const char code_point : buffer_) {
        if (code_point == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        std::string& target = password_token_seen_ ? url_.password : url_.username;
        detail::append_encoded(target, static_cast<unsigned char>(code_point), EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return std::unexpected(ParseError::empty_host);
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Step host(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return std::unexpected(ParseError::empty_host);
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return std::unexpected(parsed.error());
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::port;
    } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      --pointer_;
      if (special() && buffer_.empty()) return std::unexpected(ParseError::empty_host);
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return std::unexpected(parsed.error());
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::path_start;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Step port(int c) {
    if (is_ascii_digit(c)) {
      buffer_ += static_cast<char>(c);
    } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (!buffer_.empty()) {
        std::uint32_t value = 0;
        for (const char digit : buffer_) {
          value = value * 10 + static_cast<std::uint32_t>(digit - '0');
          if (value > std::numeric_limits<std::uint16_t>::max()) {
            return std::unexpected(ParseError::invalid_port);
          }
        }
        const auto port_number = static_cast<std::uint16_t>(value);
        if (default_port(url_.scheme) == port_number) {
          url_.port.reset();
        } else {
          url_.port = port_number;
        }
        buffer_.clear();
      }
      state_ = State::path_start;
      --pointer_;
    } else {
      return std::unexpected(ParseError::invalid_port);
    }
    return {};
  }

  Step file(int c) {
    url_.scheme = "file";
    url_.host = Host{};
    if (c == '/' || c == '\\') {
      state_ = State::file_slash;
    } else if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      url_.path = base_->path;
      url_.query = base_->query;
      if (c == '?') {
        url_.query = std::string{};
        state_ = State::query;
      } else if (c == '#') {
        url_.fragment = std::string{};
        state_ = State::fragment;
      } else if (c != eof) {
        url_.query.reset();
        if (!starts_with_windows_drive_letter(rest())) {
          shorten_path();
        } else {
          path().clear();
        }
        state_ = State::path;
        --pointer_;
      }
    } else {
      state_ = State::path;
      --pointer_;
    }
    return {};
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::file_host;
      return {};
    }
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(rest()) && !base_->has_opaque_path()) {
        const auto& base_segments = std::get<std::vector<std::string>>(base_->path);
        if (!base_segments.empty() && is_normalized_windows_drive_letter(base_segments[0])) {
          path().push_back(base_segments[0]);
        }
      }
    }
    state_ = State::path;
    --pointer_;
    return {};
  }

  Step file_host(int c) {
    if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
      --pointer_;
      if (is_windows_drive_letter(buffer_)) {
        // A drive letter is a path segment, not a host: "file://C:/x". The buffer
        // carries it into the path state.
        state_ = State::path;
      } else if (buffer_.empty()) {
        url_.host = Host{};
        state_ = State::path_start;
      } else {
        auto parsed = parse_host(buffer_, !special());
        if (!parsed) return std::unexpected(parsed.error());
        if (parsed->text == "localhost") *parsed = Host{};
        url_.host = std::move(*parsed);
        buffer_.clear();
        state_ = State::path_start;
      }
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Step path_start(int c) {
    if (special()) {
      state_ = State::path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      url_.query = std::string{};
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment = std::string{};
      state_ = State::fragment;
    } else if (c != eof) {
      state_ = State::path;
      if (c != '/') --pointer_;
    }
    return {};
  }

  Step path_state(int c) {
    const bool slash = c == '/' || (special() && c == '\\');
    if (slash || c == eof || c == '?' || c == '#') {
      if (is_double_dot_segment(buffer_)) {
        shorten_path();
        if (!slash) path().emplace_back();
      } else if (is_single_dot_segment(buffer_) && !slash) {
        path().emplace_back();
      } else if (!is_single_dot_segment(buffer_)) {
        if (url_.scheme == "file" && path().empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        path().push_back(std::move(buffer_));
      }
      buffer_.clear();
      if (c == '?') {
        url_.query = std::string{};
        state_ = State::query;
      } else if (c == '#') {
        url_.fragment = std::string{};
        state_ = State::fragment;
      }
    } else {
      detail::append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
    }
    return {};
  }

  Step opaque_path(int c) {
    auto& opaque = std::get<std::string>(url_.path);
    if (c == '?') {
      url_.query = std::string{};
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment = std::string{};
      state_ = State::fragment;
    } else if (c == ' ') {
      // A space right before the query or fragment would be lost to trimming when
      // the URL is re-parsed without them, so it is encoded there.
      const std::string_view after = remaining();
      opaque += after.starts_with('?') || after.starts_with('#') ? "%20" : " ";
    } else if (c != eof) {
      detail::append_encoded(opaque, static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    return {};
  }

  Step query(int c) {
    if (c == '#' || c == eof) {
      const EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
      detail::append_encoded(*url_.query, buffer_, set);
      buffer_.clear();
      if (c == '#') {
        url_.fragment = std::string{};
        state_ = State::fragment;
      }
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Step fragment(int c) {
    if (c != eof) detail::append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
    return {};
  }

  std::string_view input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// Serialisations are stored and compared as std::string, and peers that index them
// with 32-bit offsets must never see one they cannot hold.
constexpr std::uint64_t max_url_length = std::numeric_limits<std::uint32_t>::max();

std::expected<Url, ParseError> parse_with(std::string_view input, const Url* base) {
  if (input.size() > max_url_length) return std::unexpected(ParseError::overflow);
  std::string storage;
  const std::string_view cleaned = clean_input(input, storage);
  auto url = Parser(cleaned, base).run();
  if (url && url->href().size() > max_url_length) return std::unexpected(ParseError::overflow);
  return url;
}

}  // namespace

std::expected<Url, ParseError> parse(std::string_view input) { return parse_with(input, nullptr); }

std::expected<Url, ParseError> parse(std::string_view input, const Url& base) {
  return parse_with(input, &base);
}

}  // namespace url
