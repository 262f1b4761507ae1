#include "framework/handoff_payload.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend/utf16.hpp"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// An exactly sized copy, so AddressSanitizer sees a read past the end.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HandoffPayload, EncodesDirectoryThenEachArgumentAfterANulByte) {
  const std::vector<std::string> arguments{"app.exe", "exampleapp://open"};
  const std::string payload = fw::encode_handoff("C:\\Work", arguments);
  EXPECT_EQ(payload.size(), 7u + 1 + 7 + 1 + 17);
  EXPECT_EQ(payload, "C:\\Work\0app.exe\0exampleapp://open"s);

  const std::vector<std::string> program_only{"app.exe"};
  EXPECT_EQ(fw::encode_handoff("C:\\Work", program_only), "C:\\Work\0app.exe"s);
}

// A Windows argument with an unpaired surrogate: the UTF-16 conversion replaces it,
// and whatever is still not UTF-8 is repaired by the encoder.
TEST(HandoffPayload, EncodedTextIsAlwaysValidUtf8) {
  const std::u16string argument{u'a', char16_t{0xD800}, u'b'};
  const std::vector<std::string> arguments{"app.exe", fw::utf16_to_utf8(argument), "x\xFFy"};
  const std::string payload = fw::encode_handoff("C:\\\xC3", arguments);
  EXPECT_EQ(payload, "C:\\\xEF\xBF\xBD\0app.exe\0a\xEF\xBF\xBD" "b\0x\xEF\xBF\xBDy"s);

  const auto received = fw::decode_handoff(fw::handoff_form_current, as_bytes(payload));
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->arguments.at(1), "a\xEF\xBF\xBD" "b");
}

struct DecodeCase {
  std::string_view name;
  std::uint32_t form;
  std::optional<std::string_view> data;
  std::optional<fw::Handoff> expected;
};

const std::array decode_cases{
    DecodeCase{"current form with a link", 1543, "C:\\Work\0app.exe\0exampleapp://open"sv,
               fw::Handoff{"C:\\Work", {"app.exe", "exampleapp://open"}}},
    DecodeCase{"current form, program name only", 1543, "C:\\Work\0app.exe"sv, fw::Handoff{"C:\\Work", {"app.exe"}}},
    DecodeCase{"older form stops at the first NUL", 1542, "C:\\dir|app.exe|exampleapp://x\0junk|more\xFF"sv,
               fw::Handoff{"C:\\dir", {"app.exe", "exampleapp://x"}}},
    DecodeCase{"older form without a NUL reads everything", 1542, "C:\\dir|app.exe"sv,
               fw::Handoff{"C:\\dir", {"app.exe"}}},
    DecodeCase{"older form starting with NUL", 1542, "\0C:\\dir|app.exe"sv, fw::Handoff{"", {}}},
    DecodeCase{"current form without a NUL is all directory", 1543, "C:\\dir|app.exe"sv,
               fw::Handoff{"C:\\dir|app.exe", {}}},
    DecodeCase{"trailing NUL gives a final empty argument", 1543, "C:\\W\0app.exe\0"sv,
               fw::Handoff{"C:\\W", {"app.exe", ""}}},
    DecodeCase{"only separators", 1543, "\0\0"sv, fw::Handoff{"", {"", ""}}},
    DecodeCase{"empty payload", 1543, ""sv, fw::Handoff{"", {}}},
    // Whatever length the message announced: without a pointer there is nothing to read.
    DecodeCase{"no data pointer, current form", 1543, std::nullopt, fw::Handoff{"", {}}},
    DecodeCase{"no data pointer, older form", 1542, std::nullopt, fw::Handoff{"", {}}},
    DecodeCase{"invalid UTF-8 becomes U+FFFD", 1543, "C:\\\xFF\0a\xC3\0\xE2\x82"sv,
               fw::Handoff{"C:\\\xEF\xBF\xBD", {"a\xEF\xBF\xBD", "\xEF\xBF\xBD"}}},
    DecodeCase{"an unknown form is ignored", 1544, "C:\\Work\0app.exe"sv, std::nullopt},
    DecodeCase{"form zero is ignored", 0, "C:\\Work\0app.exe"sv, std::nullopt},
    DecodeCase{"an unknown form without data is ignored", 1544, std::nullopt, std::nullopt},
};

TEST(HandoffPayload, DecodesEachForm) {
  for (const DecodeCase& c : decode_cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::vector<std::uint8_t>> copy;
    if (c.data) copy = bytes_of(*c.data);
    std::optional<std::span<const std::uint8_t>> data;
    if (copy) data = std::span<const std::uint8_t>(*copy);
    EXPECT_EQ(fw::decode_handoff(c.form, data), c.expected);
  }
}

TEST(HandoffPayload, CurrentFormRoundTrips) {
  const std::array cases{
      fw::Handoff{"C:\\Work", {"app.exe", "exampleapp://open"}},
      fw::Handoff{"", {}},
      fw::Handoff{"", {""}},
      fw::Handoff{"/home/user", {"/usr/bin/app", "", "--flag", "a|b"}},
      fw::Handoff{"C:\\\xC3\xA9t\xC3\xA9", {"\xF0\x9F\x98\x80"}},
  };
  for (const fw::Handoff& handoff : cases) {
    SCOPED_TRACE(handoff.working_directory);
    const std::string payload = fw::encode_handoff(handoff.working_directory, handoff.arguments);
    EXPECT_EQ(fw::decode_handoff(fw::handoff_form_current, as_bytes(payload)), handoff);
  }
}

TEST(HandoffFrame, HeaderIsFormThenLengthLittleEndian) {
  const auto frame = fw::encode_frame(fw::handoff_form_current, "abc");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, "\x07\x06\x00\x00\x03\x00\x00\x00" "abc"s);
  const auto long_form = fw::encode_frame(0x04030201, std::string(0x0102, 'x'));
  ASSERT_TRUE(long_form.has_value());
  EXPECT_EQ(long_form->substr(0, 8), "\x01\x02\x03\x04\x02\x01\x00\x00"s);
}

TEST(HandoffFrame, ReadsAFrameDeliveredInPiecesOfAnySize) {
  const std::string payload = fw::encode_handoff("/home/user", std::vector<std::string>{"app", "exampleapp://x"});
  const std::vector<std::uint8_t> wire = bytes_of(*fw::encode_frame(fw::handoff_form_current, payload));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                  wire.size()}) {
    SCOPED_TRACE(piece);
    fw::FrameReader reader(1 << 20);
    fw::FrameReader::Status status = fw::FrameReader::Status::need_more;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      ASSERT_EQ(status, fw::FrameReader::Status::need_more) << "complete before byte " << at;
      const std::size_t size = std::min(piece, wire.size() - at);
      status = reader.feed(std::span(wire).subspan(at, size));
    }
    ASSERT_EQ(status, fw::FrameReader::Status::complete);
    EXPECT_EQ(reader.frame(), (fw::Frame{fw::handoff_form_current, payload}));
  }
}

TEST(HandoffFrame, EmptyPayloadCompletesWithTheHeader) {
  fw::FrameReader reader(16);
  const auto wire = bytes_of(*fw::encode_frame(fw::handoff_form_current, ""));
  EXPECT_EQ(reader.feed(std::span(wire).first(7)), fw::FrameReader::Status::need_more);
  EXPECT_EQ(reader.feed(std::span(wire).subspan(7)), fw::FrameReader::Status::complete);
  EXPECT_EQ(reader.frame().payload, "");
}

TEST(HandoffFrame, CountOverTheLimitIsMalformedBeforeThePayloadArrives) {
  fw::FrameReader reader(16);
  const auto header = bytes_of("\x07\x06\x00\x00\x11\x00\x00\x00"sv);
  EXPECT_EQ(reader.feed(header), fw::FrameReader::Status::malformed);
  // Nothing is read after that, not even a payload that would fit.
  const auto more = bytes_of("0123456789abcdefg"sv);
  EXPECT_EQ(reader.feed(more), fw::FrameReader::Status::malformed);
  EXPECT_EQ(reader.status(), fw::FrameReader::Status::malformed);

  fw::FrameReader huge(1 << 20);
  EXPECT_EQ(huge.feed(bytes_of("\x07\x06\x00\x00\xFF\xFF\xFF\xFF"sv)), fw::FrameReader::Status::malformed);
}

TEST(HandoffFrame, CountOfExactlyTheLimitIsRead) {
  fw::FrameReader reader(16);
  const auto wire = bytes_of(*fw::encode_frame(fw::handoff_form_current, "0123456789abcdef"));
  EXPECT_EQ(reader.feed(wire), fw::FrameReader::Status::complete);
  EXPECT_EQ(reader.frame().payload, "0123456789abcdef");
}

TEST(HandoffFrame, BytesAfterTheFrameAreNotRead) {
  fw::FrameReader reader(16);
  const auto wire = bytes_of(*fw::encode_frame(fw::handoff_form_older, "ab") + "cd");
  EXPECT_EQ(reader.feed(wire), fw::FrameReader::Status::complete);
  EXPECT_EQ(reader.feed(bytes_of("ef"sv)), fw::FrameReader::Status::complete);
  EXPECT_EQ(reader.frame(), (fw::Frame{fw::handoff_form_older, "ab"}));
}

TEST(HandoffFrame, TruncatedFrameStaysIncomplete) {
  fw::FrameReader reader(16);
  const auto wire = bytes_of(*fw::encode_frame(fw::handoff_form_current, "abcdef"));
  EXPECT_EQ(reader.feed(std::span(wire).first(wire.size() - 1)), fw::FrameReader::Status::need_more);
  EXPECT_EQ(reader.status(), fw::FrameReader::Status::need_more);
}

TEST(InstanceNames, IdentifierKeptAsWrittenWithFixedSuffixes) {
  EXPECT_EQ(fw::instance_names("org.example.app"),
            (fw::InstanceNames{"org.example.app-sim", "org.example.app-sic", "org.example.app-siw"}));
  EXPECT_EQ(fw::instance_names("Org.Example_App").window_title, "Org.Example_App-siw");
}

}  // namespace
