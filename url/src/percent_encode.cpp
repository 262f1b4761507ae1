#include "percent_encode.hpp"

#include <array>
#include <cstdint>

namespace url::detail {
namespace {

using Table = std::array<bool, 256>;

constexpr Table make_table(EncodeSet set) {
  Table table{};
  for (int b = 0; b < 256; ++b) table[b] = b < 0x20 || b > 0x7E;
  const auto add = [&](std::string_view chars) {
    for (const char c : chars) table[static_cast<unsigned char>(c)] = true;
  };
  switch (set) {
    case EncodeSet::c0_control:
      break;
    case EncodeSet::fragment:
      add(" \"<>`");
      break;
    case EncodeSet::query:
      add(" \"#<>");
      break;
    case EncodeSet::special_query:
      add(" \"#<>'");
      break;
    case EncodeSet::path:
      add(" \"#<>?^`{}");
      break;
    case EncodeSet::userinfo:
      add(" \"#<>?^`{}/:;=@[\\]|");
      break;
    case EncodeSet::component:
      add(" \"#<>?^`{}/:;=@[\\]|$%&+,");
      break;
    case EncodeSet::form_urlencoded:
      add(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
      break;
  }
  return table;
}

constexpr std::array<Table, 8> tables = {
    make_table(EncodeSet::c0_control), make_table(EncodeSet::fragment),
    make_table(EncodeSet::query),      make_table(EncodeSet::special_query),
    make_table(EncodeSet::path),       make_table(EncodeSet::userinfo),
    make_table(EncodeSet::component),  make_table(EncodeSet::form_urlencoded),
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return tables[static_cast<std::size_t>(set)][byte];
}

void append_encoded(std::string& out, std::string_view input, EncodeSet set) {
  for (const char c : input) append_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      const int high = hex_value(input[i + 1]);
      const int low = hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        output += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    output += input[i];
  }
  return output;
}

}  // namespace url::detail
