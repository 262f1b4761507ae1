// The navigation decision for every kind of address, and what is handed to the system.

#include "navigation.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace qm {
namespace {

using fw::fake::FakeBackend;

// Addresses on the product site write "{host}" (see product_host.hpp).
struct NavigationCase {
  const char* address;
  bool loads_in_window;
  const char* handed_over;  // what the system is asked to open, or nullptr
};

const NavigationCase navigation_cases[] = {
    {"https://{host}/", true, nullptr},
    {"https://{host}:8443/maps", true, nullptr},
    {"https://user:secret@{host}/", true, nullptr},
    {"HTTPS://{HOST}/a", true, nullptr},
    {"https://www.{host}/", false, "https://www.{host}/"},
    {"https://{host}./", false, "https://{host}./"},
    {"https://google.com/", true, nullptr},
    {"https://accounts.google.com/o/oauth2/v2/auth?x=1", true, nullptr},
    {"https://fonts.gstatic.com/s/a.woff2", true, nullptr},
    {"https://www.googleapis.com/oauth2", true, nullptr},
    {"https://demo.firebaseapp.com/__/auth/handler", true, nullptr},
    {"https://www.paypal.com/checkoutnow?token=1", true, nullptr},
    {"https://gstatic.com/", false, "https://gstatic.com/"},
    {"https://googleapis.com/", false, "https://googleapis.com/"},
    {"https://firebaseapp.com/", false, "https://firebaseapp.com/"},
    {"https://paypal.com/", false, "https://paypal.com/"},
    {"https://notgoogle.com/", false, "https://notgoogle.com/"},
    {"https://evilpaypal.com/", false, "https://evilpaypal.com/"},
    {"https://google.com.evil.example/", false, "https://google.com.evil.example/"},
    {"https://example.org", false, "https://example.org/"},
    {"http://{host}/", false, "http://{host}/"},
    {"http://accounts.google.com/", false, "http://accounts.google.com/"},
    {"http://app.localhost/", false, "http://app.localhost/"},
    {"mailto:someone@example.org", false, "mailto:someone@example.org"},
    // Once the window shows a page, a document without a site of its own could only
    // come from a page, and a frame of any site could ask for one.
    {"about:blank", false, nullptr},
    {"data:text/html,hi", false, nullptr},
    // A blob: document runs as the origin that made it.
    {"blob:https://{host}/8c1f", true, nullptr},
    {"blob:https://accounts.google.com/8c1f", true, nullptr},
    {"blob:https://evil.example/8c1f", false, nullptr},
    {"blob:null/8c1f", false, nullptr},
    {"tel:+123", false, nullptr},
    {"file:///etc/passwd", false, nullptr},
    {"ftp://example.org/", false, nullptr},
    {"quillmap://open", false, nullptr},
    {"app://localhost/", false, nullptr},
};

TEST(Navigation, EachAddressLoadsOrIsHandedOverOrCancelled) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    for (const auto& c : navigation_cases) {
      const std::string address = testing::with_product_host(c.address);
      SCOPED_TRACE(address);
      b.opened_urls.clear();
      EXPECT_EQ(b.navigate("main", address), c.loads_in_window);
      if (c.handed_over != nullptr) {
        EXPECT_EQ(b.opened_urls, std::vector<std::string>{testing::with_product_host(c.handed_over)});
      } else {
        EXPECT_TRUE(b.opened_urls.empty());
      }
    }
  });
}

TEST(Navigation, AboutAndDataLoadOnlyAsTheFirstPage) {
  FakeBackend backend;
  backend.load_start_pages = false;
  testing::run_program(backend, [](FakeBackend& b) {
    EXPECT_TRUE(b.navigate("main", "about:blank"));
    EXPECT_TRUE(b.commit("main", "about:blank"));
    EXPECT_FALSE(b.navigate("main", "about:blank"));
    EXPECT_FALSE(b.navigate("main", "data:text/html,x"));
    EXPECT_TRUE(b.opened_urls.empty());
  });
}

// Some documents reach the main frame without a question the engine lets the program
// answer first (a top-level about:blank makes no request): the window leaves them.
TEST(Navigation, ACommittedDocumentTheRuleRefusesIsLeft) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    EXPECT_FALSE(b.commit("main", "about:blank"));
    EXPECT_FALSE(b.commit("main", "blob:https://evil.example/1"));
    EXPECT_TRUE(b.commit("main", testing::with_product_host("https://{host}/maps")));
    EXPECT_TRUE(b.commit("main", testing::with_product_host("blob:https://{host}/2")));
    EXPECT_TRUE(b.commit("main", "https://accounts.google.com/signin"));
    EXPECT_TRUE(b.opened_urls.empty()) << "leaving a page hands nothing to the system";
  });
}

TEST(Navigation, FailedHandOverStillCancels) {
  FakeBackend backend;
  backend.open_url_error = fw::Error("no handler", fw::ErrorDomain::win32, 1155);
  testing::run_program(backend, [](FakeBackend& b) { EXPECT_FALSE(b.navigate("main", "https://example.org/")); });
}

TEST(Navigation, UnparsableAddressIsLeftToTheEngine) {
  FakeBackend backend;
  testing::run_program(backend, [](FakeBackend& b) {
    EXPECT_TRUE(b.navigate("main", "https://exa mple.org/"));
    EXPECT_TRUE(b.opened_urls.empty());
  });
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The web process gets the rule as data; a host written in a form the parser never
// produces would make it refuse every navigation.
TEST(Navigation, TheAllowListSurvivesTheTripToTheWebProcess) {
  const auto decoded = fw::NavigationAllowList::from_json(window_allow_list().to_json());
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(decoded->to_json(), window_allow_list().to_json());
}

}  // namespace
}  // namespace qm
