#include "wpt_data.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace url::testing {
namespace {

bool is_high_surrogate(unsigned v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(unsigned v) { return v >= 0xDC00 && v <= 0xDFFF; }

// nlohmann-json rejects unpaired surrogate escapes, so they are rewritten first.
std::string replace_lone_surrogates(const std::string& text) {
  const auto escape_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Keep other escapes, including an escaped backslash, whole.
    if (i + 1 < text.size() && text[i + 1] != 'u') {
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    const int value = escape_at(i);
    if (value >= 0 && is_high_surrogate(static_cast<unsigned>(value))) {
      const int next = escape_at(i + 6);
      if (next >= 0 && is_low_surrogate(static_cast<unsigned>(next))) {
        out += text.substr(i, 12);
        i += 11;
        continue;
      }
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    if (value >= 0 && is_low_surrogate(static_cast<unsigned>(value))) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt_json(const std::string& file_name) {
  const std::string path = std::string(URL_TEST_DATA_DIR) + "/" + file_name;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace url::testing
