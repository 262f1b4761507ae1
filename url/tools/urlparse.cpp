// urlparse: parses one URL per line of standard input and writes one JSON object per
// line, with the parts a browser's URL API would report, or the reason parsing failed.
//
//   urlparse [BASE] < urls.txt
//
// Lines are raw bytes: invalid UTF-8 is read by the parser as U+FFFD, so any line is a
// valid input. A base that does not parse is a usage error (exit status 2).

#include <url/url.hpp>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// ordered_json keeps the keys in the order a reader expects: href first, then its parts.
nlohmann::ordered_json describe(const std::expected<url::Url, url::ParseError>& parsed) {
  if (!parsed) return {{"failure", url::message(parsed.error())}};
  const url::Url& u = *parsed;
  return {
      {"href", u.href()},
      {"protocol", u.protocol()},
      {"username", u.username},
      {"password", u.password},
      {"host", u.host_port()},
      {"hostname", u.hostname()},
      {"port", u.port_text()},
      {"pathname", u.pathname()},
      {"search", u.search()},
      {"hash", u.hash()},
      {"origin", u.origin()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: urlparse [BASE] < urls\n";
    return 2;
  }
  std::optional<url::Url> base;
  if (argc == 2) {
    auto parsed = url::parse(argv[1]);
    if (!parsed) {
      std::cerr << "urlparse: base URL does not parse: " << url::message(parsed.error()) << '\n';
      return 2;
    }
    base = std::move(*parsed);
  }

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string_view input = line;
    // Lists saved on Windows end their lines with CR LF.
    if (input.ends_with('\r')) input.remove_suffix(1);
    const auto parsed = base ? url::parse(input, *base) : url::parse(input);
    // Serialisations are ASCII, but the replace handler keeps dump() from throwing if a
    // part ever carries bytes that are not UTF-8.
    std::cout << describe(parsed).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
