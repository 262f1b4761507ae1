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
const std::map<std::string, std::string> known_failures = [] {
  // Debian's ICU 72 implements UTS #46 for Unicode 15.0; the table follows the UTS #46
  // of later Unicode versions, which changed these mappings.
  const std::string newer = "ICU 72 implements UTS #46 for Unicode 15.0; later versions ";
  return std::map<std::string, std::string>{
      {"look\u180Eout.net", newer + "ignore U+180E MONGOLIAN VOWEL SEPARATOR, which 15.0 disallows"},
      {"look\u206Bout.net", newer + "ignore U+206B ACTIVATE SYMMETRIC SWAPPING, which 15.0 disallows"},
      {"\u04C0.com", newer + "map U+04C0 CYRILLIC LETTER PALOCHKA to U+04CF, which 15.0 disallows"},
      {"\U0002F868.com", newer + "map U+2F868 CJK COMPATIBILITY IDEOGRAPH-2F868 to U+36FC, which 15.0 disallows"},
      {"\u2183.com", newer + "map U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED to U+2184, which 15.0 disallows"},
      {"\u1E9E.com", newer + "map U+1E9E LATIN CAPITAL LETTER SHARP S to U+00DF, which 15.0 maps to \"ss\""},
      {"\u1E9E.foo.com", newer + "map U+1E9E LATIN CAPITAL LETTER SHARP S to U+00DF, which 15.0 maps to \"ss\""},
  };
}();

// What differs between the parser's result and the entry; empty when they agree.
std::string mismatch(const nlohmann::json& entry) {
  const auto result = url::parse("https://" + entry["input"].get<std::string>() + "/x");
  if (entry["output"].is_null()) return result ? "parsed as " + result->href() : "";
  if (!result) return std::string("failed: ") + std::string(url::message(result.error()));
  const auto expected = entry["output"].get<std::string>();
  if (result->host_port() != expected || result->hostname() != expected || result->pathname() != "/x" ||
      result->href() != "https://" + expected + "/x") {
    return "parsed as " + result->href() + ", expected host " + expected;
  }
  return "";
}

TEST(ToAsciiData, EveryEntryMatchesTheStandard) {
  const auto data = url::testing::load_wpt_json("toascii.json");
  std::size_t listed_seen = 0;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    const auto input = entry["input"].get<std::string>();
    SCOPED_TRACE("input: " + entry["input"].dump());
    const std::string difference = mismatch(entry);
    if (known_failures.contains(input)) {
      ++listed_seen;
      // The list stays honest: an entry that passes now must come off it.
      EXPECT_FALSE(difference.empty()) << "listed as a known failure but passes";
      continue;
    }
    EXPECT_TRUE(difference.empty()) << difference;
  }
  EXPECT_EQ(listed_seen, known_failures.size()) << "a listed input is not in the data";
  for (const auto& [input, reason] : known_failures) {
    std::cout << "known failure: " << input << ": " << reason << "\n";
  }
}

}  // namespace
