#include "framework/backend/page_call.hpp"

#include <utility>

#include "framework/json_sax.hpp"

namespace fw {
namespace {

// Reads the body without building anything and stops at the first level beyond the
// limit. The library's reader keeps its own stack on the heap, so no input can exhaust
// ours here; only the tree built afterwards is walked recursively.
class DepthCheck final : public AcceptingJsonSax {
 public:
  bool too_deep = false;

  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }

 private:
  bool enter() {
    if (++depth_ > max_page_call_depth) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

}  // namespace

std::expected<PageCall, std::string> decode_page_call(std::string_view body) {
  if (body.size() > max_page_call_size) return std::unexpected("page call too large");
  DepthCheck check;
  const bool well_formed = Json::sax_parse(body, &check, nlohmann::detail::input_format_t::json, true, false);
  if (check.too_deep) return std::unexpected("page call nested too deeply");
  if (!well_formed) return std::unexpected("malformed page call");

  Json call = Json::parse(body, nullptr, false);
  if (!call.is_object()) return std::unexpected("malformed page call");
  const auto command = call.find("command");
  if (command == call.end() || !command->is_string()) return std::unexpected("malformed page call");
  PageCall decoded{std::move(command->get_ref<std::string&>()), Json::object()};
  if (const auto args = call.find("args"); args != call.end()) decoded.args = std::move(*args);
  return decoded;
}

}  // namespace fw
