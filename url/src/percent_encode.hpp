#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// The URL Standard's percent-encode sets, each a superset of the one before it
// (except that special-query adds to query and path adds to query).
enum class EncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends one UTF-8 code unit, percent-encoded when the set holds it. Encoding a code
// point's UTF-8 bytes one by one is the same as the standard's UTF-8 percent-encode.
inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out += static_cast<char>(byte);
    return;
  }
  constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[byte >> 4];
  out += hex[byte & 0xF];
}

void append_encoded(std::string& out, std::string_view input, EncodeSet set);

// Percent-decodes bytes: "%41" becomes "A"; a '%' not followed by two hex digits stays.
std::string percent_decode(std::string_view input);

}  // namespace url::detail
