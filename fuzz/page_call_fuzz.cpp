// libFuzzer target for what any frame in the window can post to the host: the page-call
// decoder. The properties below hold for every input; a violated one traps, which
// libFuzzer reports as a crash:
//   - decoding never crashes, however deep or long the input, and answers one of its
//     refusals or a call;
//   - a call it accepts stays within the depth it promises, and its arguments survive
//     what the host does with them (copying, serialising the answer).

#include <framework/backend/page_call.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool property) {
  if (!property) __builtin_trap();
}

std::size_t depth_of(const fw::Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto call = fw::decode_page_call(body);
  if (!call) {
    check(call.error() == "malformed page call" || call.error() == "page call nested too deeply" ||
          call.error() == "page call too large");
    return 0;
  }
  // The call's own object is one level; its arguments sit inside it.
  check(depth_of(call->args) < fw::max_page_call_depth);
  const fw::Json copy = call->args;
  check(copy == call->args);
  const std::string text = copy.dump(-1, ' ', false, fw::Json::error_handler_t::replace);
  check(!text.empty());
  return 0;
}
