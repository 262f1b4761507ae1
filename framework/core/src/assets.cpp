#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <memory>
#include <optional>
#include <utility>

namespace fw {
namespace {

std::optional<int> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Percent-decoding as URLs define it: a '%' not followed by two hex digits stays as
// it is, so a malformed path still resolves (to the fallback page) instead of failing.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_digit_value(text[i + 1]);
      const auto low = hex_digit_value(text[i + 2]);
      if (high && low) {
        decoded.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

struct BrotliDecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes into a buffer of exactly the recorded size; the stream must end exactly
// there, with no input left over. Decoding never writes or allocates beyond it.
std::expected<std::vector<std::uint8_t>, std::string> decompress(std::span<const std::uint8_t> compressed,
                                                                std::size_t size) {
  const std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::unexpected(std::string("out of memory for the brotli decoder"));

  std::vector<std::uint8_t> body(size);
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_out = body.size();
  std::uint8_t* next_out = body.data();
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);

  switch (result) {
    case BROTLI_DECODER_RESULT_SUCCESS:
      if (available_out != 0) return std::unexpected(std::string("the data is shorter than its recorded size"));
      if (available_in != 0) return std::unexpected(std::string("the data has bytes after the end of its stream"));
      return body;
    case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
      return std::unexpected(std::string("the data is longer than its recorded size"));
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      return std::unexpected(std::string("the data is truncated"));
    case BROTLI_DECODER_RESULT_ERROR:
      break;
  }
  return std::unexpected(std::string("the data is corrupt (brotli: ") +
                         BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ")");
}

}  // namespace

const Asset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  constexpr std::string_view kIndex = "/index.html";

  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  const std::string decoded = percent_decode(request_path);
  std::string_view name = decoded;
  if (name.starts_with('/')) name.remove_prefix(1);
  if (name.empty()) return table.find(kIndex);

  const std::string key = "/" + std::string(name);
  for (const std::string_view suffix : {std::string_view(), std::string_view(".html"), kIndex}) {
    if (const Asset* asset = table.find(key + std::string(suffix))) return asset;
  }
  return table.find(kIndex);
}

std::expected<AssetResponse, Error> serve_asset(const AssetTable& table, std::string_view request_path) {
  const Asset* asset = resolve_asset(table, request_path);
  if (asset == nullptr) {
    return std::unexpected(Error("no packaged asset answers \"" + std::string(request_path) + "\""));
  }
  auto body = decompress(asset->compressed, asset->size);
  if (!body) {
    return std::unexpected(Error("cannot serve the packaged asset \"" + std::string(asset->key) + "\": " + body.error()));
  }
  return AssetResponse{std::move(*body), std::string(asset->content_type)};
}

}  // namespace fw
