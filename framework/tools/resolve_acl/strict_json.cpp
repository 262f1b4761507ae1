#include "strict_json.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "framework/json_sax.hpp"

namespace fw::acl_tool {
namespace {

// The DOM parser silently keeps the last of two equal keys, which would hide a
// typo such as a second "allow" list, so a SAX pass checks for them (and collects
// the parser's own message for malformed text) before the DOM is built.
class StrictJsonCheck final : public fw::AcceptingJsonSax {
 public:
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    if (keys_.back().insert(key).second) return true;
    error_ = "duplicate key \"" + key + "\"";
    return false;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest says
    // where and what.
    std::string_view text = error.what();
    if (const auto tag_end = text.find("] "); !text.empty() && text.front() == '[' && tag_end != text.npos) {
      text.remove_prefix(tag_end + 2);
    }
    error_ = std::string(text);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  std::vector<std::set<std::string>> keys_;
  std::string error_ = "invalid JSON";
};

}  // namespace

Result<Json> read_json_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(path + ": cannot read: " + std::strerror(errno));
  if (std::error_code error; std::filesystem::is_directory(path, error)) {
    return std::unexpected(path + ": is a directory");
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::unexpected(path + ": cannot read");
  const std::string text = std::move(buffer).str();

  StrictJsonCheck check;
  if (!Json::sax_parse(text, &check)) return std::unexpected(path + ": " + check.error());
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::unexpected(path + ": invalid JSON");
  return document;
}

}  // namespace fw::acl_tool
