// The Web Platform Tests' toascii.json: each input is used as the host of
// "https://<input>/x", which must give the expected host or fail.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "url/url.hpp"
#include "wpt_data.hpp"

namespace {

// Hosts the installed ICU is known to process differently from the current UTS #46,
// with the reason. The goal is none.
const std::map<std::string, std::string> known_failures = {
    {"look\u180Eout.net",
     "U+180E MONGOLIAN VOWEL SEPARATOR is ignored from UTS #46 for Unicode 16.0 on; Debian's ICU 72 "
     "implements Unicode 15.0, where it is disallowed, so the host fails instead of giving lookout.net"},
    {"look\u206Bout.net",
     "U+206B ACTIVATE SYMMETRIC SWAPPING is ignored from UTS #46 for Unicode 16.0 on; Debian's ICU 72 "
     "implements Unicode 15.0, where it is disallowed, so the host fails instead of giving lookout.net"},
};

TEST(ToAsciiData, EveryEntryMatchesTheStandard) {
  const auto data = url::testing::load_wpt_json("toascii.json");
  int checked = 0;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    const auto input = entry["input"].get<std::string>();
    if (known_failures.contains(input)) continue;
    SCOPED_TRACE("input: " + entry["input"].dump());
    ++checked;

    const auto result = url::parse("https://" + input + "/x");
    if (entry["output"].is_null()) {
      EXPECT_FALSE(result.has_value()) << "parsed as " << (result ? result->href() : "");
      continue;
    }
    const auto expected = entry["output"].get<std::string>();
    ASSERT_TRUE(result.has_value()) << url::message(result.error());
    EXPECT_EQ(result->host_port(), expected);
    EXPECT_EQ(result->hostname(), expected);
    EXPECT_EQ(result->pathname(), "/x");
    EXPECT_EQ(result->href(), "https://" + expected + "/x");
  }
  EXPECT_GT(checked, 80);
  for (const auto& [input, reason] : known_failures) std::cout << "known failure: " << reason << "\n";
}

}  // namespace
