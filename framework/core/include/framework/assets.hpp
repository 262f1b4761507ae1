#pragma once

// The packaged-asset server: the packaged frontend, compressed with brotli at build
// time into a perfect-hash table, served decompressed on request.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.hpp"

namespace fw {

struct Asset {
  std::string_view key;  // "/index.html": begins with '/', relative to the frontend directory
  std::span<const std::uint8_t> compressed;  // brotli
  std::string_view content_type;             // "text/html"
};

// A perfect-hash table over the asset keys, generated at build time: each key hashes
// (with the table's seed) to its own slot, so a lookup is one hash and one compare.
class AssetTable {
 public:
  constexpr AssetTable(std::span<const Asset> slots, std::uint64_t seed) : slots_(slots), seed_(seed) {}

  const Asset* find(std::string_view key) const;
  std::span<const Asset> slots() const { return slots_; }
  std::uint64_t seed() const { return seed_; }

 private:
  std::span<const Asset> slots_;  // empty slots have an empty key
  std::uint64_t seed_;
};

// The hash the generator and the lookup share.
std::uint64_t asset_hash(std::string_view key, std::uint64_t seed);

struct AssetResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// The key a request path resolves to: one trailing '/' removed, percent-decoded; the
// root means "index.html"; otherwise the path as is, then with ".html", then with
// "/index.html", then "index.html". Nothing when even that is missing.
const Asset* resolve_asset(const AssetTable& table, std::string_view request_path);

// The decompressed bytes and content type for a request path.
std::expected<AssetResponse, Error> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace fw
