// The page API's envelope on an engine's web-message channel.

#include "framework/backend/page_api.hpp"

#include <gtest/gtest.h>

#include <array>

namespace fw {
namespace {

struct SplitCase {
  std::string_view text;
  std::optional<std::uint64_t> id;
  std::string_view body;
};

TEST(PageMessage, SplitsTheCallNumberFromTheCall) {
  const std::array cases{
      SplitCase{R"(7:{"command":"c"})", 7, R"({"command":"c"})"},
      SplitCase{"18446744073709:x:y", 18446744073709u, "x:y"},
      SplitCase{"1:", 1, ""},
      SplitCase{R"({"command":"c"})", std::nullopt, ""},
      SplitCase{":body", std::nullopt, ""},
      SplitCase{"0:body", std::nullopt, ""},
      SplitCase{"-1:body", std::nullopt, ""},
      SplitCase{"+1:body", std::nullopt, ""},
      SplitCase{"1 :body", std::nullopt, ""},
      SplitCase{"12345678901234567:body", std::nullopt, ""},
      SplitCase{"99999999999999999999:body", std::nullopt, ""},
      SplitCase{"", std::nullopt, ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto message = split_page_message(c.text);
    ASSERT_EQ(message.has_value(), c.id.has_value());
    if (!message) continue;
    EXPECT_EQ(message->id, *c.id);
    EXPECT_EQ(message->body, c.body);
  }
}

TEST(PageMessage, TheReplyCarriesTheNumberAndTheAnswer) {
  EXPECT_EQ(Json::parse(page_message_reply(3, {true, Json::array({"exampleapp:x"})})),
            Json::parse(R"({"id":3,"ok":true,"value":["exampleapp:x"]})"));
  EXPECT_EQ(Json::parse(page_message_reply(4, {false, Json("Command x not allowed by ACL")})),
            Json::parse(R"({"id":4,"ok":false,"value":"Command x not allowed by ACL"})"));
  EXPECT_EQ(Json::parse(page_message_reply(5, {false, Json("bad \xff byte")})).at("value"), "bad \xEF\xBF\xBD byte")
      << "text that is not UTF-8 is repaired, not refused";
}

}  // namespace
}  // namespace fw
