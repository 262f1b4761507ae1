// The URL pattern matcher: the Web Platform Tests' urlpatterntestdata.json (run as
// WPT's urlpatterntests.js runs it), and direct cases for the kinds of pattern the
// program uses.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "url/url_pattern.hpp"
#include "wpt_data.hpp"

namespace {

using nlohmann::json;
using url::PatternErrorKind;
using url::UrlPattern;
using url::UrlPatternInit;
using url::UrlPatternOptions;

// Entries within the supported syntax that are known to fail, by WPT test name,
// with the reason. The goal is to keep this empty.
const std::map<std::string, std::string> known_failures = {};

const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

std::string test_name(const json& entry) {
  std::string name = "Pattern: " + entry["pattern"].dump();
  name += " Inputs: ";
  name += entry.contains("inputs") ? entry["inputs"].dump() : "undefined";
  return name;
}

// A URLPatternInit dictionary from JSON; nullopt when a member is not a string.
// Unknown members are ignored, as WebIDL's dictionary conversion ignores them.
std::optional<UrlPatternInit> to_init(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) return std::nullopt;  // not a USVString
    const auto text = value.get<std::string>();
    if (key == "protocol") init.protocol = text;
    else if (key == "username") init.username = text;
    else if (key == "password") init.password = text;
    else if (key == "hostname") init.hostname = text;
    else if (key == "port") init.port = text;
    else if (key == "pathname") init.pathname = text;
    else if (key == "search") init.search = text;
    else if (key == "hash") init.hash = text;
    else if (key == "baseURL") init.base_url = text;
  }
  return init;
}

std::optional<UrlPatternOptions> to_options(const json& object) {
  UrlPatternOptions options;
  for (const auto& [key, value] : object.items()) {
    if (key != "ignoreCase" || !value.is_boolean()) return std::nullopt;
    options.ignore_case = value.get<bool>();
  }
  return options;
}

// How the entry's constructor arguments map onto UrlPattern::compile, or why they
// cannot (the standard throws a TypeError for these shapes, which a C++ overload
// set cannot even express).
struct PatternCall {
  std::optional<std::string> string;
  std::optional<UrlPatternInit> init;
  std::optional<std::string> base;
  UrlPatternOptions options;
  std::string not_expressible;
};

PatternCall pattern_call(const json& args) {
  PatternCall call;
  auto fail = [&](std::string why) {
    call.not_expressible = std::move(why);
    return call;
  };
  std::size_t next = 0;
  if (args.empty()) {
    call.init = UrlPatternInit{};
    return call;
  }
  if (args[0].is_string()) {
    call.string = args[0].get<std::string>();
    next = 1;
    if (args.size() > 1 && args[1].is_string()) {
      call.base = args[1].get<std::string>();
      next = 2;
    }
  } else if (args[0].is_object()) {
    call.init = to_init(args[0]);
    if (!call.init) return fail("pattern dictionary with a member that is not a string");
    next = 1;
    if (args.size() > 1 && args[1].is_string()) {
      return fail("a dictionary pattern with a separate base URL argument (a TypeError in "
                  "the standard; UrlPattern::compile(UrlPatternInit) has no base parameter)");
    }
  } else {
    return fail("pattern argument is neither a string nor a dictionary");
  }
  if (next < args.size()) {
    if (!args[next].is_object()) return fail("unexpected constructor argument");
    auto options = to_options(args[next]);
    if (!options) return fail("options with members URLPatternOptions does not have");
    call.options = *options;
    ++next;
  }
  if (next < args.size()) {
    return fail("an argument after the options (a TypeError in the standard; not expressible "
                "with UrlPattern::compile)");
  }
  return call;
}

struct InputCall {
  std::optional<std::string> string;
  std::optional<std::string> base;
  std::optional<UrlPatternInit> init;
  std::string not_expressible;
};

InputCall input_call(const json& args) {
  InputCall call;
  if (args.empty()) {
    call.init = UrlPatternInit{};  // exec() with the default {}
    return call;
  }
  if (args[0].is_string()) {
    call.string = args[0].get<std::string>();
    if (args.size() > 1) {
      if (!args[1].is_string() || args.size() > 2) {
        call.not_expressible = "unexpected exec() arguments";
        return call;
      }
      call.base = args[1].get<std::string>();
    }
    return call;
  }
  if (args[0].is_object()) {
    call.init = to_init(args[0]);
    if (!call.init) call.not_expressible = "input dictionary with a member that is not a string";
    if (args.size() > 1) {
      call.not_expressible =
          "a dictionary input with a separate base URL argument (a TypeError in the standard; "
          "UrlPattern::exec(UrlPatternInit) has no base parameter)";
    }
    return call;
  }
  call.not_expressible = "input is neither a string nor a dictionary";
  return call;
}

// The component pattern string WPT expects when expected_obj does not give it.
std::string default_expected_component(const json& entry, const std::string& component) {
  const json& pattern = entry["pattern"];
  std::optional<url::Url> base;
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL") &&
      pattern[0]["baseURL"].is_string() && !pattern[0]["baseURL"].get<std::string>().empty()) {
    auto parsed = url::parse(pattern[0]["baseURL"].get<std::string>());
    if (parsed) base = *parsed;
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    auto parsed = url::parse(pattern[1].get<std::string>());
    if (parsed) base = *parsed;
  }
  static const std::map<std::string, std::vector<std::string>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (entry.contains("exactly_empty_components")) {
    for (const auto& c : entry["exactly_empty_components"]) {
      if (c.get<std::string>() == component) return "";
    }
  }
  const bool object_pattern = !pattern.empty() && pattern[0].is_object();
  if (object_pattern && pattern[0].contains(component) && pattern[0][component].is_string() &&
      !pattern[0][component].get<std::string>().empty()) {
    return pattern[0][component].get<std::string>();
  }
  if (object_pattern) {
    for (const auto& c : earlier.at(component)) {
      if (pattern[0].contains(c)) return "*";
    }
  }
  if (base && component != "username" && component != "password") {
    if (component == "protocol") {
      const auto p = base->protocol();
      return p.substr(0, p.size() - 1);
    }
    if (component == "hostname") return base->hostname();
    if (component == "port") return base->port_text();
    if (component == "pathname") return base->pathname();
    if (component == "search") return base->search().empty() ? "" : base->search().substr(1);
    if (component == "hash") return base->hash().empty() ? "" : base->hash().substr(1);
  }
  return "*";
}

const std::string& pattern_component(const UrlPattern& p, const std::string& component) {
  if (component == "protocol") return p.protocol();
  if (component == "username") return p.username();
  if (component == "password") return p.password();
  if (component == "hostname") return p.hostname();
  if (component == "port") return p.port();
  if (component == "pathname") return p.pathname();
  if (component == "search") return p.search();
  return p.hash();
}

const url::ComponentMatch& result_component(const url::MatchResult& r,
                                            const std::string& component) {
  if (component == "protocol") return r.protocol;
  if (component == "username") return r.username;
  if (component == "password") return r.password;
  if (component == "hostname") return r.hostname;
  if (component == "port") return r.port;
  if (component == "pathname") return r.pathname;
  if (component == "search") return r.search;
  return r.hash;
}

std::string show(const url::ComponentMatch& m) {
  json groups = json::object();
  for (const auto& [name, value] : m.groups) {
    groups[name] = value ? json(*value) : json(nullptr);
  }
  return json{{"input", m.input}, {"groups", groups}}.dump();
}

enum class Outcome { passed, failed, skipped };

struct EntryResult {
  Outcome outcome = Outcome::passed;
  std::string detail;  // the failure, or the reason for skipping
};

EntryResult run_entry(const json& entry) {
  auto fail = [](std::string why) { return EntryResult{Outcome::failed, std::move(why)}; };
  auto skip = [](std::string why) { return EntryResult{Outcome::skipped, std::move(why)}; };

  const PatternCall pc = pattern_call(entry["pattern"]);
  if (!pc.not_expressible.empty()) return skip("not expressible: " + pc.not_expressible);
  const json inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
  const InputCall ic = input_call(inputs);
  if (!ic.not_expressible.empty()) return skip("not expressible: " + ic.not_expressible);

  auto compiled = pc.string ? UrlPattern::compile(*pc.string, pc.base, pc.options)
                            : UrlPattern::compile(*pc.init, pc.options);
  const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"].is_string() &&
                            entry["expected_obj"] == "error";
  if (!compiled) {
    const url::PatternError& e = compiled.error();
    if (e.kind == PatternErrorKind::unsupported) {
      // Only regexp groups may be unsupported: anything else is a bug.
      if (entry["pattern"].dump().find('(') == std::string::npos) {
        return fail("reported unsupported without a regexp group: " + e.message);
      }
      return skip("unsupported regexp syntax: " + e.message);
    }
    if (expect_error) return {};
    return fail("compile failed: " + e.message);
  }
  if (expect_error) return fail("compiled, but the standard rejects the pattern");
  const UrlPattern& pattern = *compiled;

  for (const std::string component : kComponents) {
    std::string expected;
    if (entry.contains("expected_obj") && entry["expected_obj"].contains(component)) {
      expected = entry["expected_obj"][component].get<std::string>();
    } else {
      expected = default_expected_component(entry, component);
    }
    if (pattern_component(pattern, component) != expected) {
      return fail("pattern." + component + " is \"" + pattern_component(pattern, component) +
                  "\", expected \"" + expected + "\"");
    }
  }

  if (!entry.contains("expected_match")) return {};
  const json& expected_match = entry["expected_match"];
  if (expected_match.is_string()) return skip("not expressible: exec() arguments that throw");

  std::optional<url::MatchResult> result;
  bool test_result = false;
  if (ic.string) {
    result = pattern.exec(*ic.string, ic.base);
    test_result = pattern.matches(*ic.string, ic.base);
  } else {
    result = pattern.exec(*ic.init);
    test_result = pattern.matches(*ic.init);
  }
  const bool expect_match = expected_match.is_object();
  if (test_result != expect_match) return fail("test() returned " + std::to_string(test_result));
  if (result.has_value() != expect_match) {
    return fail(std::string("exec() ") + (result ? "matched" : "did not match"));
  }
  if (!expect_match) return {};

  for (const std::string component : kComponents) {
    json expected_obj;
    if (expected_match.contains(component) && expected_match[component].is_object()) {
      expected_obj = expected_match[component];
    } else {
      expected_obj = {{"input", ""}, {"groups", json::object()}};
      bool exactly_empty = false;
      if (entry.contains("exactly_empty_components")) {
        for (const auto& c : entry["exactly_empty_components"]) {
          if (c.get<std::string>() == component) exactly_empty = true;
        }
      }
      if (!exactly_empty) expected_obj["groups"]["0"] = "";
    }
    const url::ComponentMatch& actual = result_component(*result, component);
    bool same = actual.input == expected_obj["input"].get<std::string>() &&
                actual.groups.size() == expected_obj["groups"].size();
    for (const auto& [name, value] : expected_obj["groups"].items()) {
      const auto* got = actual.group(name);
      if (got == nullptr) {
        same = false;
      } else if (value.is_null()) {
        same = same && !got->has_value();
      } else {
        same = same && got->has_value() && **got == value.get<std::string>();
      }
    }
    if (!same) {
      return fail("exec()." + component + " is " + show(actual) + ", expected " +
                  expected_obj.dump());
    }
  }
  return {};
}

TEST(UrlPatternTestData, EverySupportedEntryMatchesTheStandard) {
  const json data = url::testing::load_wpt_json("urlpatterntestdata.json");
  ASSERT_TRUE(data.is_array());
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t known = 0;
  std::map<std::string, std::size_t> skipped_by_reason;
  std::ostringstream skipped_list;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const json& entry = data[i];
    const std::string name = test_name(entry);
    const EntryResult r = run_entry(entry);
    const auto known_it = known_failures.find(name);
    switch (r.outcome) {
      case Outcome::passed:
        ++passed;
        EXPECT_TRUE(known_it == known_failures.end())
            << "#" << i << " " << name << " is listed as a known failure but passes";
        break;
      case Outcome::failed:
        if (known_it != known_failures.end()) {
          ++known;
        } else {
          ++failed;
          ADD_FAILURE() << "#" << i << " " << name << "\n  " << r.detail;
        }
        break;
      case Outcome::skipped: {
        std::string category = r.detail;
        if (category.starts_with("unsupported regexp syntax: ")) {
          const auto colon = r.detail.rfind(": ");
          category = "unsupported regexp syntax: " + r.detail.substr(colon + 2);
        }
        ++skipped_by_reason[category];
        skipped_list << "  skipped #" << i << " " << name << "\n    " << r.detail << "\n";
        break;
      }
    }
  }
  std::size_t skipped = 0;
  for (const auto& [reason, count] : skipped_by_reason) skipped += count;
  std::cout << "urlpatterntestdata.json: " << data.size() << " entries, "
            << (passed + failed + known) << " within the supported syntax: " << passed
            << " passed, " << failed << " failed, " << known << " known failures; " << skipped
            << " skipped\n";
  for (const auto& [reason, count] : skipped_by_reason) {
    std::cout << "  " << count << " skipped: " << reason << "\n";
  }
  std::cout << skipped_list.str();
  for (const auto& [name, reason] : known_failures) {
    std::cout << "  known failure: " << name << "\n    " << reason << "\n";
  }
}

// --- The program's own kinds of pattern ---------------------------------------

UrlPattern must_compile(std::string_view pattern,
                        std::optional<std::string_view> base = std::nullopt) {
  auto p = UrlPattern::compile(pattern, base);
  if (!p) throw std::runtime_error(std::string(pattern) + ": " + p.error().message);
  return *p;
}

struct Case {
  const char* pattern;
  const char* input;
  bool matches;
};

TEST(UrlPattern, ProgramPatterns) {
  const Case cases[] = {
      {"https://example.com/*", "https://example.com/", true},
      {"https://example.com/*", "https://example.com/a?b#c", true},
      {"https://example.com/*", "https://example.com/a/b/c", true},
      {"https://example.com/*", "https://EXAMPLE.com:443/x", true},
      {"https://example.com/*", "https://user:pw@example.com/x", true},
      {"https://example.com/*", "https://example.com:8443/", false},
      {"https://example.com/*", "http://example.com/", false},
      {"https://example.com/*", "https://sub.example.com/", false},
      {"https://example.com/*", "https://example.com.evil.test/", false},
      {"http://app.localhost/*", "http://app.localhost/", true},
      {"http://app.localhost/*", "http://app.localhost/login?next=/x", true},
      {"http://app.localhost/*", "http://app.localhost:8080/", false},
      {"http://app.localhost/*", "https://app.localhost/", false},
      {"http://app.localhost/*", "http://localhost/", false},
      // An explicit port.
      {"https://example.com:8443/*", "https://example.com:8443/a", true},
      {"https://example.com:8443/*", "https://example.com/a", false},
      {"https://example.com:8443/*", "https://example.com:9443/a", false},
      {"http://localhost:8080/api/*", "http://localhost:8080/api/v1", true},
      {"http://localhost:8080/api/*", "http://localhost:8080/apiv1", false},
      {"http://localhost:80/*", "http://localhost/", true},  // the default port
      // Any port.
      {"https://example.com:*/*", "https://example.com:8443/a", true},
      {"https://example.com:*/*", "https://example.com/a", true},
      // A wildcard host prefix.
      {"https://*.example.com/*", "https://a.example.com/", true},
      {"https://*.example.com/*", "https://a.b.example.com/", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://*.example.com/*", "https://aexample.com/", false},
      {"https://{*.}?example.com/*", "https://example.com/", true},
      // Named groups and literal segments.
      {"https://example.com/a/:id", "https://example.com/a/42", true},
      {"https://example.com/a/:id", "https://example.com/a/42/", false},
      {"https://example.com/a/:id", "https://example.com/a/", false},
      {"https://example.com/a/:id", "https://example.com/a/42?x=1#f", true},
      {"https://example.com/a", "https://example.com/a", true},
      {"https://example.com/a", "https://example.com/a/", false},
      {"https://example.com/a/../b/*", "https://example.com/b/c", true},
      // Percent-encoding and dot segments are canonicalised on both sides.
      {"https://example.com/caf\xC3\xA9/*", "https://example.com/caf%C3%A9/x", true},
      {"https://example.com/a b", "https://example.com/a%20b", true},
      {"https://example.com/x/*", "https://example.com/x/./y/../z", true},
      // An explicit search and hash.
      {"https://example.com/p?q=1", "https://example.com/p?q=1", true},
      {"https://example.com/p?q=1", "https://example.com/p?q=2", false},
      {"https://example.com/p?q=1", "https://example.com/p?q=1#h", true},
      {"https://example.com/p#h", "https://example.com/p#h", true},
      {"https://example.com/p#h", "https://example.com/p?x#h", false},
  };
  for (const Case& c : cases) {
    const UrlPattern p = must_compile(c.pattern);
    EXPECT_EQ(p.matches(c.input), c.matches) << c.pattern << " vs " << c.input;
    const auto parsed = url::parse(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.input;
    EXPECT_EQ(p.matches(*parsed), c.matches) << c.pattern << " vs parsed " << c.input;
    EXPECT_EQ(p.exec(*parsed).has_value(), c.matches) << c.pattern << " vs parsed " << c.input;
  }
}

TEST(UrlPattern, ComponentsOfTheConstructorString) {
  const UrlPattern p = must_compile("https://example.com/*");
  EXPECT_EQ(p.protocol(), "https");
  EXPECT_EQ(p.username(), "*");
  EXPECT_EQ(p.password(), "*");
  EXPECT_EQ(p.hostname(), "example.com");
  EXPECT_EQ(p.port(), "");
  EXPECT_EQ(p.pathname(), "/*");
  EXPECT_EQ(p.search(), "*");
  EXPECT_EQ(p.hash(), "*");
  EXPECT_FALSE(p.has_regexp_groups());

  const UrlPattern q = must_compile("HTTPS://*.EXAMPLE.com:8443/a/:id");
  EXPECT_EQ(q.protocol(), "https");
  EXPECT_EQ(q.hostname(), "*.example.com");
  EXPECT_EQ(q.port(), "8443");
  EXPECT_EQ(q.pathname(), "/a/:id");
  EXPECT_EQ(q.search(), "*");
  EXPECT_EQ(q.hash(), "*");

  const UrlPattern r = must_compile("https://example.com:443/caf\xC3\xA9/./x");
  EXPECT_EQ(r.port(), "");
  EXPECT_EQ(r.pathname(), "/caf%C3%A9/x");

  const UrlPattern s = must_compile("/admin/*", "https://example.com/forum/?page=2");
  EXPECT_EQ(s.protocol(), "https");
  EXPECT_EQ(s.hostname(), "example.com");
  EXPECT_EQ(s.pathname(), "/admin/*");
  EXPECT_EQ(s.search(), "*");
}

TEST(UrlPattern, GroupsOfAMatch) {
  const UrlPattern p = must_compile("https://*.example.com:8443/a/:id");
  const auto m = p.exec("https://shop.example.com:8443/a/42?x#y");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->hostname.input, "shop.example.com");
  ASSERT_NE(m->hostname.group("0"), nullptr);
  EXPECT_EQ(*m->hostname.group("0"), "shop");
  ASSERT_NE(m->pathname.group("id"), nullptr);
  EXPECT_EQ(*m->pathname.group("id"), "42");
  EXPECT_EQ(m->pathname.group("nope"), nullptr);
  EXPECT_EQ(m->port.input, "8443");
  EXPECT_EQ(m->search.input, "x");
  ASSERT_NE(m->search.group("0"), nullptr);
  EXPECT_EQ(*m->search.group("0"), "x");
  EXPECT_EQ(m->hash.input, "y");

  const UrlPattern q = must_compile("https://example.com/files/*");
  const auto n = q.exec("https://example.com/files/a/b.txt");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n->pathname.group("0"), "a/b.txt");

  // An optional group that took no part in the match has no value.
  const UrlPattern o = must_compile("https://example.com/items/:id?");
  const auto none = o.exec("https://example.com/items");
  ASSERT_TRUE(none.has_value());
  ASSERT_NE(none->pathname.group("id"), nullptr);
  EXPECT_FALSE(none->pathname.group("id")->has_value());
}

TEST(UrlPattern, DictionaryPatternsAndInputs) {
  UrlPatternInit init;
  init.pathname = "/books/:id";
  init.base_url = "https://example.com";
  auto p = UrlPattern::compile(init);
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->protocol(), "https");
  EXPECT_EQ(p->hostname(), "example.com");
  EXPECT_TRUE(p->matches("https://example.com/books/7"));
  EXPECT_FALSE(p->matches("https://example.com/books/7/x"));

  UrlPatternInit input;
  input.protocol = "https";
  input.hostname = "example.com";
  input.pathname = "/books/../books/9";
  const auto m = p->exec(input);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m->pathname.group("id"), "9");
}

TEST(UrlPattern, IgnoreCase) {
  auto p = UrlPattern::compile("https://example.com/Docs/:page", std::nullopt,
                               UrlPatternOptions{.ignore_case = true});
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->matches("https://example.com/DOCS/Intro"));
  auto q = UrlPattern::compile("https://example.com/Docs/:page");
  ASSERT_TRUE(q.has_value());
  EXPECT_FALSE(q->matches("https://example.com/DOCS/Intro"));
}

TEST(UrlPattern, RegexpGroupsWithinTheSupportedSyntax) {
  const UrlPattern p = must_compile("https://example.com/:year(\\d{4})/:slug([a-z0-9\\-]+)");
  EXPECT_TRUE(p.has_regexp_groups());
  const auto m = p.exec("https://example.com/2024/hello-world");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m->pathname.group("year"), "2024");
  EXPECT_EQ(*m->pathname.group("slug"), "hello-world");
  EXPECT_FALSE(p.matches("https://example.com/24/hello-world"));
  EXPECT_FALSE(p.matches("https://example.com/2024/Hello"));

  // With the "v" flag a class needs "-" escaped.
  const auto dash = UrlPattern::compile("https://example.com/([a-z-]+)");
  ASSERT_FALSE(dash.has_value());
  EXPECT_EQ(dash.error().kind, PatternErrorKind::invalid);

  const UrlPattern alt = must_compile("https://example.com/(en|fr)/*");
  EXPECT_TRUE(alt.matches("https://example.com/fr/x"));
  EXPECT_FALSE(alt.matches("https://example.com/de/x"));
}

struct Rejection {
  const char* pattern;
  PatternErrorKind kind;
  const char* message_part;
};

TEST(UrlPattern, RejectsWhatItDoesNotSupportOrTheStandardRejects) {
  const Rejection cases[] = {
      // Valid in the standard, outside the supported regexp syntax.
      {"https://example.com/:x(a(?<=a))", PatternErrorKind::unsupported, "lookbehind"},
      {"https://example.com/:x(\\p{L}+)", PatternErrorKind::unsupported,
       "Unicode property escape"},
      {"https://example.com/([\\q{ab}])", PatternErrorKind::unsupported, "\\q{...}"},
      {"https://example.com/((?i:a))", PatternErrorKind::unsupported, "modifier"},
      // Rejected by the standard.
      {"/relative/*", PatternErrorKind::invalid, "needs a base URL"},
      {"https://example.com/:id/:id", PatternErrorKind::invalid, "duplicate group name"},
      {"https://example.com/(a", PatternErrorKind::invalid, "unterminated regexp group"},
      {"https://example.com/(\\m)", PatternErrorKind::invalid, "invalid escape"},
      {"https://example.com/a{b", PatternErrorKind::invalid, "unterminated '{' group"},
      {"https://example.com/a}", PatternErrorKind::invalid, "'}' without a matching '{'"},
      {"https://example.com/((a))", PatternErrorKind::invalid, "capturing group"},
      {"https://exa mple.com/", PatternErrorKind::invalid, "invalid hostname"},
      {"https://example.com:99999/", PatternErrorKind::invalid, "invalid port"},
      {"https://example.com/:/", PatternErrorKind::invalid, "missing group name"},
  };
  for (const Rejection& c : cases) {
    const auto p = UrlPattern::compile(c.pattern);
    ASSERT_FALSE(p.has_value()) << c.pattern << " compiled";
    EXPECT_EQ(p.error().kind, c.kind) << c.pattern << ": " << p.error().message;
    EXPECT_NE(p.error().message.find(c.message_part), std::string::npos)
        << c.pattern << ": " << p.error().message;
  }
}

TEST(UrlPattern, RejectsInvalidDictionaryPatterns) {
  UrlPatternInit init;
  init.pathname = "/(?=a)";
  auto p = UrlPattern::compile(init);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().kind, PatternErrorKind::invalid);
  EXPECT_NE(p.error().message.find("regexp group starting with '?'"), std::string::npos)
      << p.error().message;

  init.pathname = "/:id+";
  init.port = "http";
  p = UrlPattern::compile(init);
  ASSERT_FALSE(p.has_value());
  EXPECT_NE(p.error().message.find("invalid port \"http\""), std::string::npos)
      << p.error().message;

  init = UrlPatternInit{};
  init.base_url = "not a url";
  p = UrlPattern::compile(init);
  ASSERT_FALSE(p.has_value());
  EXPECT_NE(p.error().message.find("invalid base URL"), std::string::npos) << p.error().message;
}

TEST(UrlPattern, InvalidInputsDoNotMatch) {
  const UrlPattern p = must_compile("https://example.com/*");
  EXPECT_FALSE(p.matches("not a url"));
  EXPECT_FALSE(p.matches("/relative"));
  EXPECT_TRUE(p.matches("/relative", "https://example.com/base"));
  EXPECT_FALSE(p.matches("/relative", "::not a base"));
}

TEST(UrlPattern, PathologicalBacktrackingIsBounded) {
  // Nested unbounded quantifiers backtrack exponentially in ECMAScript; the
  // matcher's budget turns that into "no match" instead of hanging.
  const UrlPattern p = must_compile("https://example.com/:x((?:a*)*b)");
  EXPECT_TRUE(p.matches("https://example.com/aaab"));
  EXPECT_FALSE(p.matches("https://example.com/" + std::string(64, 'a')));

  // Long inputs within the budget still match.
  const UrlPattern segments = must_compile("https://example.com/:seg+");
  std::string path = "https://example.com";
  for (int i = 0; i < 100; ++i) path += "/s" + std::to_string(i);
  const auto m = segments.exec(path);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->pathname.group("seg")->value().size(), path.size() - 20);
  const UrlPattern wildcard = must_compile("https://example.com/*");
  EXPECT_TRUE(wildcard.matches("https://example.com/" + std::string(100000, 'x')));
}

}  // namespace
