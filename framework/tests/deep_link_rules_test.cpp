#include "framework/deep_link_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

url::Url url_of(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(url::Url{});
}

struct SchemesCase {
  std::string_view name;
  Strings schemes;
  std::optional<std::string_view> refused;  // the scheme the error names
};

TEST(DeepLinkSchemes, OnlyValidSchemeNamesMayBeRegistered) {
  const std::array cases{
      SchemesCase{"one", {"exampleapp"}, std::nullopt},
      SchemesCase{"none", {}, std::nullopt},
      SchemesCase{"capitals, plus, dot and hyphen", {"ExampleApp", "web+app", "a.b-1", "x-app"}, std::nullopt},
      SchemesCase{"with ://", {"exampleapp://"}, R"("exampleapp://")"},
      SchemesCase{"a path separator", {"a\\b"}, R"("a\\b")"},
      SchemesCase{"a line break", {"a\nb"}, R"("a\nb")"},
      SchemesCase{"empty", {""}, R"("")"},
      SchemesCase{"starting with a digit", {"1app"}, R"("1app")"},
      SchemesCase{"the first bad one is named", {"good", "bad:", "worse:"}, R"("bad:")"},
  };
  for (const SchemesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = fw::check_scheme_names(c.schemes);
    ASSERT_EQ(checked.has_value(), !c.refused.has_value());
    if (!c.refused) continue;
    EXPECT_EQ(checked.error().message, "deep-link scheme " + std::string(*c.refused) +
                                           " is not a URL scheme (a letter, then letters, digits, '+', '-' or '.')");
  }
}

struct LaunchCase {
  std::string_view name;
  Strings arguments;
  std::optional<std::string_view> link;  // the accepted link's serialisation
};

TEST(LaunchLink, OnlyASingleArgumentOfAConfiguredSchemeIsALink) {
  const Strings schemes{"other", "exampleapp"};
  const std::array cases{
      LaunchCase{"one link", {"app.exe", "exampleapp://open"}, "exampleapp://open"},
      LaunchCase{"upper-case scheme is lower-cased by the parser", {"app.exe", "EXAMPLEAPP://open"},
                 "exampleapp://open"},
      LaunchCase{"without slashes", {"app.exe", "exampleapp:open"}, "exampleapp:open"},
      LaunchCase{"host, path, query and fragment are not examined", {"app.exe", "exampleapp://h/p?q#f"},
                 "exampleapp://h/p?q#f"},
      LaunchCase{"second configured scheme", {"app.exe", "other://x"}, "other://x"},
      LaunchCase{"a flag before the link", {"app.exe", "--flag", "exampleapp://open"}, std::nullopt},
      LaunchCase{"two links", {"app.exe", "exampleapp://a", "exampleapp://b"}, std::nullopt},
      LaunchCase{"another scheme", {"app.exe", "https://example.org/"}, std::nullopt},
      LaunchCase{"a scheme that only starts like ours", {"app.exe", "exampleapps://x"}, std::nullopt},
      LaunchCase{"not a URL", {"app.exe", "open"}, std::nullopt},
      LaunchCase{"program name only", {"app.exe"}, std::nullopt},
      LaunchCase{"nothing at all", {}, std::nullopt},
      LaunchCase{"the link as program name does not count", {"exampleapp://open"}, std::nullopt},
      LaunchCase{"invalid UTF-8 around a link", {"app.exe", "exampleapp://\xFF"}, "exampleapp://%EF%BF%BD"},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto link = fw::launch_link(c.arguments, schemes);
    ASSERT_EQ(link.has_value(), c.link.has_value());
    if (link) {
      EXPECT_EQ(link->href(), *c.link);
    }
  }
}

TEST(LaunchLink, ConfiguredSchemeIsComparedWithItsCase) {
  const Strings capitals{"ExampleApp"};
  EXPECT_FALSE(fw::launch_link(Strings{"app", "ExampleApp://open"}, capitals).has_value());
  EXPECT_FALSE(fw::launch_link(Strings{"app", "exampleapp://open"}, Strings{}).has_value());
}

TEST(CurrentLinks, StartsAbsentAndIsReplacedWhole) {
  fw::CurrentLinks links;
  EXPECT_FALSE(links.get().has_value());
  links.set({url_of("exampleapp://a"), url_of("exampleapp://b")});
  links.set({url_of("exampleapp://x")});
  const auto current = links.get();
  ASSERT_TRUE(current.has_value());
  ASSERT_EQ(current->size(), 1u);
  EXPECT_EQ(current->front().href(), "exampleapp://x");
  // Reading leaves the record as it was.
  EXPECT_EQ(links.get(), current);
}

// A reader on another thread sees one whole list or the other, never a mix.
TEST(CurrentLinks, ReadersSeeWholeLists) {
  fw::CurrentLinks links;
  const std::vector<url::Url> one{url_of("exampleapp://1"), url_of("exampleapp://1")};
  const std::vector<url::Url> two{url_of("exampleapp://2"), url_of("exampleapp://2"), url_of("exampleapp://2")};
  links.set(one);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) links.set(i % 2 == 0 ? two : one);
  });
  for (int i = 0; i < 2000; ++i) {
    const auto seen = links.get();
    ASSERT_TRUE(seen.has_value());
    ASSERT_TRUE(*seen == one || *seen == two);
  }
  writer.join();
}

}  // namespace
