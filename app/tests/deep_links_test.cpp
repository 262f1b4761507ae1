// The deep-link intake: which links are queued, and what the window and page are told.

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "framework/deep_link.hpp"

namespace qm {
namespace {

using fw::fake::FakeBackend;
using testing::site_origin;

// Announces links as the deep-link facility does for a later launch.
void announce(FakeBackend& b, const std::vector<std::string>& links) {
  // Through the handoff, the way a second launch delivers them.
  fw::fake::FakeBackend later(b.system);
  later.args = {"app"};
  later.args.insert(later.args.end(), links.begin(), links.end());
  run(later);
}

TEST(DeepLinkIntake, QueuesProductLinksAndTellsThePageOncePerDelivery) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    ASSERT_TRUE(b.call("main", site_origin, "event.listen", {{"event", "deep-link"}, {"handler", 1}, {"document", "d"}}).ok);
    auto& window = b.window("main");

    announce(b, {"https://example.org/"});  // not a product link: only the callback's focus
    EXPECT_EQ(window.requests.size(), 3u);
    EXPECT_TRUE(window.scripts.empty());

    announce(b, {"QUILLMAP://Open/A"});
    announce(b, {"quillmap://open/a"});
    announce(b, {"quillmap:plain"});
    EXPECT_EQ(window.scripts.size(), 3u) << "one notice per delivery";
    EXPECT_EQ(window.requests.size(), 3u + 3 * 3) << "the window is brought forward once per launch";

    const auto taken = b.call("main", site_origin, "take_deep_links");
    EXPECT_EQ(taken.value, fw::Json::array({"quillmap://Open/A", "quillmap://open/a", "quillmap:plain"}));
  });
}

TEST(DeepLinkIntake, FailingWindowRequestsDoNotStopTheOthers) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    b.window("main").failing = {"unminimize", "show"};
    announce(b, {"quillmap://x"});
    EXPECT_EQ(b.window("main").requests,
              (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    EXPECT_EQ(b.call("main", site_origin, "take_deep_links").value, fw::Json::array({"quillmap://x"}));
  });
}

TEST(DeepLinkIntake, ThePageCannotForgeAnAnnouncement) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    const auto refused = b.call("main", site_origin, "event.emit",
                                {{"event", "deep-link://new-url"}, {"payload", fw::Json::array({"quillmap://x"})}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(b.call("main", site_origin, "take_deep_links").value, fw::Json::array());
  });
}

}  // namespace
}  // namespace qm
