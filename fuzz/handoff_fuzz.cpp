// libFuzzer target for what a running instance reads from a later launch: the handoff
// payload in both forms and the socket transport's frames. The properties below hold
// for every input; a violated one traps, which libFuzzer reports as a crash:
//   - decoding never crashes, answers exactly the two known forms, and yields valid
//     UTF-8 with one argument per separator;
//   - in the current form, decoding what was encoded gives back the launch's fields
//     (fields hold no NUL, which paths and command lines cannot contain);
//   - the frame reader, fed the input in pieces, never holds more than its limit and
//     agrees with the frame's header; a frame it is given whole-or-in-pieces reads back
//     as written.

#include <framework/handoff_payload.hpp>
#include <url/utf8.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool property) {
  if (!property) __builtin_trap();
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_valid(const fw::Handoff& handoff) {
  if (!url::is_valid_utf8(handoff.working_directory)) return false;
  return std::all_of(handoff.arguments.begin(), handoff.arguments.end(),
                     [](const std::string& argument) { return url::is_valid_utf8(argument); });
}

void check_decode(std::uint32_t form, std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const auto decoded = fw::decode_handoff(form, data);
  const auto without_data = fw::decode_handoff(form, std::nullopt);
  if (form != fw::handoff_form_current && form != fw::handoff_form_older) {
    check(!decoded && !without_data);
    return;
  }
  check(decoded.has_value() && is_valid(*decoded));
  check(without_data == fw::Handoff{});

  const std::string_view read = form == fw::handoff_form_current ? text : text.substr(0, text.find('\0'));
  const char separator = form == fw::handoff_form_current ? '\0' : '|';
  check(decoded->arguments.size() == static_cast<std::size_t>(std::count(read.begin(), read.end(), separator)));
}

// The fields of a launch taken from the input: pieces between NUL bytes, repaired to
// UTF-8 as a real sender's texts would be.
fw::Handoff launch_from(std::string_view text) {
  fw::Handoff handoff;
  std::size_t end = text.find('\0');
  handoff.working_directory = url::to_valid_utf8(text.substr(0, end));
  while (end != std::string_view::npos) {
    const std::size_t start = end + 1;
    end = text.find('\0', start);
    handoff.arguments.push_back(url::to_valid_utf8(text.substr(start, end == std::string_view::npos ? end : end - start)));
  }
  return handoff;
}

void check_round_trip(std::string_view text) {
  const fw::Handoff launch = launch_from(text);
  const std::string payload = fw::encode_handoff(launch.working_directory, launch.arguments);
  check(url::is_valid_utf8(payload));
  check(fw::decode_handoff(fw::handoff_form_current, as_bytes(payload)) == launch);
}

// Feeds `wire` in pieces whose sizes come from `sizes`, cycling.
fw::FrameReader::Status feed_in_pieces(fw::FrameReader& reader, std::span<const std::uint8_t> wire,
                                       std::span<const std::uint8_t> sizes) {
  auto status = reader.status();
  for (std::size_t at = 0, i = 0; at < wire.size(); ++i) {
    const std::size_t piece = sizes.empty() ? wire.size() : std::size_t{sizes[i % sizes.size()]} % 17 + 1;
    const std::size_t size = std::min(piece, wire.size() - at);
    status = reader.feed(wire.subspan(at, size));
    at += size;
  }
  return status;
}

void check_frames(std::span<const std::uint8_t> wire, std::size_t max_payload, std::span<const std::uint8_t> sizes) {
  fw::FrameReader reader(max_payload);
  const auto status = feed_in_pieces(reader, wire, sizes);
  if (wire.size() < fw::frame_header_size) {
    check(status == fw::FrameReader::Status::need_more);
    return;
  }
  std::uint32_t form = 0;
  std::uint32_t count = 0;
  for (int i = 3; i >= 0; --i) {
    form = (form << 8) | wire[static_cast<std::size_t>(i)];
    count = (count << 8) | wire[static_cast<std::size_t>(i) + 4];
  }
  if (count > max_payload) {
    check(status == fw::FrameReader::Status::malformed);
  } else if (wire.size() - fw::frame_header_size >= count) {
    check(status == fw::FrameReader::Status::complete);
    check(reader.frame().form == form && reader.frame().payload.size() == count);
    check(std::memcmp(reader.frame().payload.data(), wire.data() + fw::frame_header_size, count) == 0);
  } else {
    check(status == fw::FrameReader::Status::need_more);
  }

  // A frame written by the sender's encoder always reads back.
  const std::string_view payload(reinterpret_cast<const char*>(wire.data()), wire.size());
  const auto written = fw::encode_frame(form, payload);
  check(written.has_value());
  fw::FrameReader exact(payload.size());
  check(feed_in_pieces(exact, as_bytes(*written), sizes) == fw::FrameReader::Status::complete);
  check(exact.frame() == (fw::Frame{form, std::string(payload)}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer hands over an exactly sized heap copy, so AddressSanitizer sees any read
  // past the input's end. The first byte picks the form and the frame limit; the rest
  // is the payload, also read as a frame and as a launch's fields.
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::span<const std::uint8_t> rest(data + 1, size - 1);

  constexpr std::uint32_t forms[] = {fw::handoff_form_current, fw::handoff_form_older, 1544, 0};
  check_decode(forms[control % 4], rest);
  check_decode(fw::handoff_form_current, rest);
  check_decode(fw::handoff_form_older, rest);

  check_round_trip(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));

  const std::size_t max_payload = std::size_t{control} * 4;
  check_frames(rest, max_payload, rest.first(std::min<std::size_t>(rest.size(), 8)));
  return 0;
}
