// The page commands take_deep_links and open_external, called as the page calls them.

#include "commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.hpp"
#include "deep_links.hpp"

namespace qm {
namespace {

using testing::with_product_host;

using fw::fake::FakeBackend;
using testing::site_origin;

TEST(OpenExternal, OpensOnlyHttpsAndMailtoInTheirSerialisedForm) {
  struct Case {
    fw::Json args;
    bool ok;
    std::string answer;  // the error message, or what was opened
  };
  const std::vector<Case> cases = {
      {{{"url", "mailto:someone@example.org"}}, true, "mailto:someone@example.org"},
      {{{"url", "HTTPS://Example.ORG"}}, true, "https://example.org/"},
      {{{"url", with_product_host("https://{host}/help")}, {"extra", 1}}, true, with_product_host("https://{host}/help")},
      {{{"url", "http://example.org/"}}, false, "Only https and mailto links can be opened."},
      {{{"url", "file:///etc/passwd"}}, false, "Only https and mailto links can be opened."},
      {{{"url", "quillmap://open"}}, false, "Only https and mailto links can be opened."},
      {{{"url", "example.org"}}, false, "relative URL without a base"},
      {{{"url", "https://exa mple.org/"}}, false, "invalid domain character"},
      {{{"url", "https://example.org:99999/"}}, false, "invalid port number"},
      {fw::Json::object(), false,
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {{{"url", 5}},
       false,
       "invalid args `url` for command `open_external`: invalid type: number 5, expected a string"},
  };
  FakeBackend backend;
  testing::run_program(backend, [&](FakeBackend& b) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args.dump());
      b.opened_urls.clear();
      const auto answer = b.call("main", site_origin, "open_external", c.args);
      EXPECT_EQ(answer.ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(answer.value, nullptr);
        EXPECT_EQ(b.opened_urls, std::vector<std::string>{c.answer});
      } else {
        EXPECT_EQ(answer.value, c.answer);
        EXPECT_TRUE(b.opened_urls.empty());
      }
    }
  });
}

TEST(OpenExternal, ReportsTheSystemsErrorWithItsCode) {
  FakeBackend backend;
  backend.open_url_error = fw::Error("Application not found", fw::ErrorDomain::win32, 1155);
  testing::run_program(backend, [](FakeBackend& b) {
    const auto answer = b.call("main", site_origin, "open_external", {{"url", "https://example.org/"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Application not found (os error 1155)");
  });
}

std::vector<url::Url> parsed(std::initializer_list<std::string_view> hrefs) {
  std::vector<url::Url> links;
  for (const auto href : hrefs) links.push_back(*url::parse(href));
  return links;
}

TEST(PendingLinks, TakeGetsWholeBatchesInOrder) {
  PendingLinks links;
  EXPECT_EQ(take_deep_links(links), fw::Json::array());
  const std::vector<url::Url> first = parsed({"quillmap://a", "quillmap://b"});
  const std::vector<url::Url> second = parsed({"quillmap://a"});
  links.append(first);
  links.append(second);
  EXPECT_EQ(take_deep_links(links), fw::Json::array({"quillmap://a", "quillmap://b", "quillmap://a"}));
  EXPECT_EQ(take_deep_links(links), fw::Json::array());
}

TEST(PendingLinks, ConcurrentTakeNeverSplitsABatch) {
  PendingLinks links;
  constexpr int batches = 2000;
  const std::vector<url::Url> batch = parsed({"quillmap://1", "quillmap://2", "quillmap://3"});
  std::thread writer([&] {
    for (int i = 0; i < batches; ++i) links.append(batch);
  });
  std::size_t total = 0;
  while (total < batches * batch.size()) {
    const auto taken = links.take();
    ASSERT_EQ(taken.size() % batch.size(), 0u);
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], batch[i % batch.size()].href());
    total += taken.size();
  }
  writer.join();
  EXPECT_EQ(total, batches * batch.size());
}

}  // namespace
}  // namespace qm
