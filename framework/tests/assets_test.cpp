#include "framework/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "asset_content_type.hpp"

// Generated at build time from tests/data/frontend.
namespace fw_test {
const fw::AssetTable& packaged_test_assets();
}

namespace {

using fw::Asset;
using fw::AssetTable;

const AssetTable& test_assets() { return fw_test::packaged_test_assets(); }

std::vector<std::uint8_t> source_bytes(std::string_view key) {
  std::ifstream file(std::string(FW_TEST_FRONTEND_DIR) + std::string(key), std::ios::binary);
  EXPECT_TRUE(file) << "cannot open the source of " << key;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(AssetResolution, TriesThePathThenHtmlThenIndexThenTheRootIndex) {
  struct Case {
    std::string_view request_path;
    std::string_view key;
  };
  constexpr std::array cases{
      Case{"", "/index.html"},
      Case{"/", "/index.html"},
      Case{"/index.html", "/index.html"},
      Case{"/index", "/index.html"},
      Case{"/about", "/about.html"},
      Case{"/about/", "/about.html"},
      Case{"/app.js", "/app.js"},
      Case{"/sub", "/sub/index.html"},
      Case{"/sub/", "/sub/index.html"},
      Case{"/sub/index", "/sub/index.html"},
      // Only one trailing slash goes: "/sub/" is then no key, so the root page answers.
      Case{"/sub//", "/index.html"},
      Case{"/index.html/", "/index.html"},
      Case{"/with%20space.txt", "/with space.txt"},
      Case{"/with space.txt", "/with space.txt"},
      Case{"/%61pp%2Ejs", "/app.js"},
      // A '%' without two hex digits stays literal and names nothing.
      Case{"/with%2space.txt", "/index.html"},
      Case{"/app.js%", "/index.html"},
      Case{"/missing.png", "/index.html"},
      Case{"/sub/missing", "/index.html"},
      Case{"/APP.JS", "/index.html"},
      Case{"app.js", "/app.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_path);
    const Asset* asset = fw::resolve_asset(test_assets(), c.request_path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->key, c.key);
  }
}

TEST(AssetServing, ServesEveryFileOfTheDirectoryByteForByteWithItsType) {
  struct Case {
    std::string_view key;
    std::string_view content_type;
  };
  constexpr std::array cases{
      Case{"/about.html", "text/html"},      Case{"/app.js", "text/javascript"},
      Case{"/data.bin", "application/octet-stream"},
      Case{"/empty.txt", "text/plain"},      Case{"/index.html", "text/html"},
      Case{"/style.css", "text/css"},        Case{"/sub/index.html", "text/html"},
      Case{"/with space.txt", "text/plain"},
  };
  const auto stored = std::ranges::count_if(test_assets().slots(), [](const Asset& slot) { return !slot.key.empty(); });
  EXPECT_EQ(stored, std::ssize(cases)) << "the table holds other files than the directory";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto response = fw::serve_asset(test_assets(), c.key);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, source_bytes(c.key));
    EXPECT_EQ(response->content_type, c.content_type);
  }
}

TEST(AssetTable, GeneratedTableIsAPerfectHash) {
  const AssetTable& table = test_assets();
  const auto slots = table.slots();
  ASSERT_TRUE(std::has_single_bit(slots.size()));

  std::set<std::string_view> keys;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Asset& slot = slots[i];
    if (slot.key.empty()) continue;
    SCOPED_TRACE(slot.key);
    EXPECT_TRUE(keys.insert(slot.key).second) << "stored twice";
    EXPECT_EQ(fw::asset_hash(slot.key, table.seed()) % slots.size(), i);
    EXPECT_EQ(table.find(slot.key), &slot);
  }
  EXPECT_GE(slots.size(), keys.size());

  for (const std::string_view absent : {"", "/", "index.html", "/index.htm", "/index.html/", "/sub", "/nope"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(table.find(absent), nullptr);
  }
}

// A table the generator did not make: empty, or with an odd slot count.
TEST(AssetTable, HandBuiltTablesResolveAndFailCleanly) {
  static constexpr AssetTable kEmpty({}, 0);
  static_assert(kEmpty.find("/index.html") == nullptr);
  EXPECT_EQ(fw::resolve_asset(kEmpty, "/"), nullptr);
  const auto refused = fw::serve_asset(kEmpty, "/anything");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("/anything"), std::string::npos) << refused.error().message;

  const Asset* index = test_assets().find("/index.html");
  const Asset* script = test_assets().find("/app.js");
  ASSERT_NE(index, nullptr);
  ASSERT_NE(script, nullptr);

  // Three slots and a seed that puts the two keys apart.
  std::uint64_t seed = 0;
  while (fw::asset_hash(index->key, seed) % 3 == fw::asset_hash(script->key, seed) % 3) ++seed;
  std::array<Asset, 3> slots{};
  slots[fw::asset_hash(index->key, seed) % 3] = *index;
  slots[fw::asset_hash(script->key, seed) % 3] = *script;
  const AssetTable odd(slots, seed);
  const Asset* fallback = fw::resolve_asset(odd, "/app");
  const Asset* found = fw::resolve_asset(odd, "/app.js");
  ASSERT_NE(fallback, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(fallback->key, "/index.html");
  EXPECT_EQ(found->key, "/app.js");
  const auto served = fw::serve_asset(odd, "/app.js");
  ASSERT_TRUE(served) << served.error().message;
  EXPECT_EQ(served->body, source_bytes("/app.js"));

  // Without "/index.html" the fallback has nothing to fall back to.
  std::array<Asset, 1> only_script{*script};
  const AssetTable no_index(only_script, 0);
  EXPECT_EQ(fw::resolve_asset(no_index, "/app.js"), &only_script[0]);
  EXPECT_EQ(fw::resolve_asset(no_index, "/"), nullptr);
  EXPECT_FALSE(fw::serve_asset(no_index, "/missing"));
}

TEST(AssetServing, DataThatDoesNotDecompressToItsSizeIsAnError) {
  const Asset* index = test_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  const std::vector<std::uint8_t> good(index->compressed.begin(), index->compressed.end());
  ASSERT_GT(good.size(), 4U);

  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage(good.size(), 0xFF);

  struct Case {
    std::string_view name;
    std::span<const std::uint8_t> data;
    std::size_t size;
    std::string_view reason;
  };
  const std::array cases{
      Case{"empty", {}, index->size, "truncated"},
      Case{"truncated", truncated, index->size, "truncated"},
      Case{"bytes after the stream", trailing, index->size, "after the end of its stream"},
      Case{"garbage", garbage, index->size, "corrupt"},
      Case{"recorded size too small", good, index->size - 1, "longer than its recorded size"},
      Case{"recorded size too large", good, index->size + 1, "shorter than its recorded size"},
      Case{"recorded size zero", good, 0, "longer than its recorded size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The data are copied into exactly sized buffers, so a sanitizer build sees any
    // read past their end.
    const std::vector<std::uint8_t> data(c.data.begin(), c.data.end());
    const std::array slots{Asset{"/index.html", data, "text/html", c.size}};
    const auto served = fw::serve_asset(AssetTable(slots, 0), "/");
    ASSERT_FALSE(served);
    const std::string& message = served.error().message;
    EXPECT_NE(message.find("/index.html"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

TEST(AssetContentType, FollowsTheLastExtensionOfTheFileName) {
  struct Case {
    std::string_view path;
    std::string_view content_type;
  };
  constexpr std::array cases{
      Case{"/index.html", "text/html"},
      Case{"/INDEX.HTM", "text/html"},
      Case{"/a/app.mjs", "text/javascript"},
      Case{"/data.json", "application/json"},
      Case{"/logo.svg", "image/svg+xml"},
      Case{"/icon.png", "image/png"},
      Case{"/favicon.ico", "image/vnd.microsoft.icon"},
      Case{"/module.wasm", "application/wasm"},
      Case{"/font.woff2", "font/woff2"},
      Case{"/archive.tar.gz", "application/octet-stream"},
      Case{"/README", "application/octet-stream"},
      Case{"/.nojekyll", "application/octet-stream"},
      Case{"/v1.2/LICENSE", "application/octet-stream"},
      Case{"/trailing.", "application/octet-stream"},
      Case{"/image.png.txt", "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fw::asset_content_type(c.path), c.content_type);
  }
}

}  // namespace
