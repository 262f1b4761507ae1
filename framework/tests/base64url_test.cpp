#include "framework/backend/base64url.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

TEST(Base64url, EncodesWithTheUrlAlphabetAndNoPadding) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view text;
  };
  // RFC 4648's vectors ("", "f", "fo", "foo", "foob", "fooba", "foobar") without padding,
  // and the two characters where the URL alphabet differs from base64's.
  const std::array cases{
      Case{{}, ""},
      Case{{'f'}, "Zg"},
      Case{{'f', 'o'}, "Zm8"},
      Case{{'f', 'o', 'o'}, "Zm9v"},
      Case{{'f', 'o', 'o', 'b'}, "Zm9vYg"},
      Case{{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE"},
      Case{{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      Case{{0xFB, 0xFF}, "-_8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fw::base64url(c.bytes), c.text);
  }
  EXPECT_EQ(fw::base64url(std::vector<std::uint8_t>(16, 0)).size(), 22u);
}

}  // namespace
