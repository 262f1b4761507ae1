#pragma once

// The packaged-asset server: the packaged frontend, compressed with brotli at build
// time into a perfect-hash table, served decompressed on request.

#include <cstddef>
#include <cstdint>
#include <expected>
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
  // The decompressed length. Serving checks the stream against it, so a table whose
  // data and sizes disagree fails loudly instead of serving a cut or padded file.
  std::size_t size = 0;
};

// The hash the generator and the lookup share. FNV-1a started from the seed, then
// SplitMix64's finaliser, so that consecutive seeds spread the keys over unrelated
// slots and the generator's seed search converges quickly. Changing it invalidates
// every generated table; the generated code checks itself against it at compile time.
constexpr std::uint64_t asset_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  hash ^= seed;
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ULL;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebULL;
  hash ^= hash >> 31;
  return hash;
}

// A perfect-hash table over the asset keys, generated at build time: each key hashes
// (with the table's seed) to its own slot, so a lookup is one hash and one compare.
// The slot count need not be a power of two.
class AssetTable {
 public:
  constexpr AssetTable(std::span<const Asset> slots, std::uint64_t seed) : slots_(slots), seed_(seed) {}

  constexpr const Asset* find(std::string_view key) const {
    // Empty slots have an empty key, which no real key is.
    if (slots_.empty() || key.empty()) return nullptr;
    const Asset& slot = slots_[asset_hash(key, seed_) % slots_.size()];
    return slot.key == key ? &slot : nullptr;
  }

  constexpr std::span<const Asset> slots() const { return slots_; }
  constexpr std::uint64_t seed() const { return seed_; }

 private:
  std::span<const Asset> slots_;  // empty slots have an empty key
  std::uint64_t seed_;
};

struct AssetResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// The asset a request path (the URL's path, without query or fragment) resolves to:
// one trailing '/' removed, percent-decoded; the root means "index.html"; otherwise
// the path as is, then with ".html", then with "/index.html", then "index.html".
// Nothing when even that is missing.
const Asset* resolve_asset(const AssetTable& table, std::string_view request_path);

// The decompressed bytes and content type for a request path. Fails when no asset
// answers the path or its data does not decompress to its recorded size.
std::expected<AssetResponse, Error> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace fw
