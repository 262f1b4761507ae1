// The packaged offline page, as the local origin serves it.

#include <gtest/gtest.h>

#include "build_tables.hpp"
#include "framework/assets.hpp"

namespace qm {
namespace {

constexpr std::string_view offline_page =
    "<!DOCTYPE html>\r\n"
    "<html lang=\"en\">\r\n"
    "<head><meta charset=\"UTF-8\"><title>Quillmap</title></head>\r\n"
    "<body style=\"font-family:system-ui,sans-serif;display:flex;align-items:center;justify-content:center;"
    "height:100vh;margin:0;color:#0F172A\">\r\n"
    "  <p>Quillmap needs an internet connection. Connect, then reopen the app.</p>\r\n"
    "</body>\r\n"
    "</html>\r\n";

TEST(OfflinePage, EveryPathServesTheSame332Bytes) {
  ASSERT_EQ(offline_page.size(), 332u);
  const fw::AssetTable& assets = packaged_assets();
  for (const std::string_view path : {"/", "", "/index.html", "/index", "/index.html/", "/nothing/here", "/%69ndex"}) {
    SCOPED_TRACE(std::string(path));
    const auto response = fw::serve_asset(assets, path);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size()),
              offline_page);
    EXPECT_EQ(response->content_type, "text/html");
  }
}

}  // namespace
}  // namespace qm
