// Decoding what a page posts to the host: bounded before anything is built from it.

#include "framework/backend/page_call.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace fw {
namespace {

std::string nested(std::size_t levels) {
  std::string args(levels, '[');
  args.append(levels, ']');
  return R"({"command":"c","args":)" + args + "}";
}

// Left open: the depth is refused before the end of the body is read.
std::string nested_objects(std::size_t levels) {
  std::string body = R"({"command":"c","args":)";
  for (std::size_t i = 0; i < levels; ++i) body += R"({"a":)";
  return body;
}

struct RefusedCase {
  std::string_view name;
  std::string body;
  std::string_view message;
};

TEST(PageCall, RefusesWhatIsNoCallWithAReason) {
  const std::array cases{
      RefusedCase{"empty", "", "malformed page call"},
      RefusedCase{"not JSON", "command=c", "malformed page call"},
      RefusedCase{"truncated", R"({"command":"c","args":{)", "malformed page call"},
      RefusedCase{"trailing text", R"({"command":"c"} x)", "malformed page call"},
      RefusedCase{"not an object", R"(["c"])", "malformed page call"},
      RefusedCase{"no command", R"({"args":{}})", "malformed page call"},
      RefusedCase{"command not a string", R"({"command":5})", "malformed page call"},
      RefusedCase{"invalid UTF-8", "{\"command\":\"\xff\"}", "malformed page call"},
      RefusedCase{"one level too deep", nested(max_page_call_depth), "page call nested too deeply"},
      RefusedCase{"far too deep", nested(200'000), "page call nested too deeply"},
      RefusedCase{"deep objects", nested_objects(100'000), "page call nested too deeply"},
      RefusedCase{"too large", std::string(max_page_call_size + 1, ' '), "page call too large"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call = decode_page_call(c.body);
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error(), c.message);
  }
}

TEST(PageCall, KeepsTheCommandAndItsArgumentsAsPosted) {
  const auto deepest = decode_page_call(nested(max_page_call_depth - 1));
  ASSERT_TRUE(deepest.has_value()) << deepest.error();
  EXPECT_EQ(deepest->command, "c");

  const auto call = decode_page_call(R"({"command":"open_external","args":{"url":"https://example.org/","n":[1,{"a":null}]}})");
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "open_external");
  EXPECT_EQ(call->args, Json::parse(R"({"url":"https://example.org/","n":[1,{"a":null}]})"));

  const auto bare = decode_page_call(R"({"command":"take_deep_links"})");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->args, Json::object()) << "no args is an empty object";

  std::string padded = R"({"command":"c","args":")";
  padded.append(max_page_call_size - padded.size() - 2, 'x');
  padded += "\"}";
  ASSERT_EQ(padded.size(), max_page_call_size);
  EXPECT_TRUE(decode_page_call(padded).has_value()) << "the limit itself is allowed";
}

}  // namespace
}  // namespace fw
