#include "framework/backend/base64url.hpp"

#include <string_view>

namespace fw {

std::string base64url(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (const std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      text += alphabet[(bits >> pending) & 0x3f];
    }
  }
  if (pending > 0) text += alphabet[(bits << (6 - pending)) & 0x3f];
  return text;
}

}  // namespace fw
