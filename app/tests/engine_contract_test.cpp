// The engine contract (framework/testing/engine_contract.json) on the fake backend: the
// program's answers to each event the contract names, as any engine would raise it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "app_fixture.hpp"
#include "framework/json.hpp"
#include "framework/backend/page_recovery.hpp"

namespace qm {
namespace {

using fw::Json;
using fw::fake::FakeBackend;
using fw::fake::fake_path;
using testing::with_product_host;

// Plays the rows of a JSON contract table against the fake backend. Each row id is looked up in a
// map of driver functions, and a row marked tested runs its driver through run_program on a new
// backend, where the driver raises the event and checks the answer. Other rows must give a reason
// and have no driver. A last pass looks for drivers without a row, so table and map cannot drift
// apart unnoticed. The name below selects the column of the table this test reads.
constexpr std::string_view engine = "fake";

// Exceptions are turned off in the parse, so a missing or malformed file yields a discarded value
// that is not an object. The caller has to check is_object before reading rows.
Json contract() {
  std::ifstream file(FW_ENGINE_CONTRACT, std::ios::binary);
  return Json::parse(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), nullptr,
                     false);
}

using Driver = std::function<void(FakeBackend&)>;

// The map is built once and returned by reference, so an iterator from one call may be compared
// with end() from another. Keys must match the row ids exactly.
const std::map<std::string, Driver>& drivers() {
  static const std::map<std::string, Driver> table = {
      {"navigation-kept",
       [](FakeBackend& b) {
         EXPECT_TRUE(b.navigate("main", "https://accounts.google.com/signin"));
         EXPECT_TRUE(b.opened_urls.empty());
       }},
      {"navigation-handed-out",
       [](FakeBackend& b) {
         EXPECT_FALSE(b.navigate("main", "https://example.org/help?x=1"));
         EXPECT_EQ(b.opened_urls, std::vector<std::string>{"https://example.org/help?x=1"});
       }},
      {"navigation-cancelled",
       [](FakeBackend& b) {
         EXPECT_FALSE(b.navigate("main", "tel:+15551234567"));
         EXPECT_TRUE(b.opened_urls.empty());
       }},
      {"commit-refused", [](FakeBackend& b) { EXPECT_FALSE(b.commit("main", "about:blank")); }},
      {"new-window-refused",
       [](FakeBackend& b) {
         EXPECT_FALSE(b.webviews.at("main")->on_new_window("https://evil.example/popup"));
         EXPECT_TRUE(b.opened_urls.empty());
       }},
      {"download-saved",
       [](FakeBackend& b) {
         // The name is taken before the download starts, which is what makes the expected
         // destination "report (2).pdf" instead of "report.pdf".
         b.file_system.entries.insert(fake_path("/home/user/Downloads/report.pdf"));
         const std::string uri = with_product_host("https://{host}/files/report.pdf");
         auto* webview = b.webviews.at("main");
         const auto destination =
             webview->on_download_requested(uri, "/tmp/report.pdf", with_product_host("https://{host}/"));
         // A failed ASSERT here returns from this lambda alone, before the empty optional is
         // dereferenced; the loop over rows carries on.
         ASSERT_TRUE(destination.has_value());
         // Stands in for the engine writing the file, so that it exists by the time the finish is
         // reported.
         b.file_system.entries.insert(*destination);
         webview->on_download_finished(uri, *destination, true);
         EXPECT_EQ(b.revealed, std::vector<std::filesystem::path>{fake_path("/home/user/Downloads/report (2).pdf")});
       }},
      {"download-refused",
       [](FakeBackend& b) {
         auto* webview = b.webviews.at("main");
         EXPECT_FALSE(webview->may_download("https://evil.example/drive-by.sh", "https://evil.example/frame"));
         EXPECT_FALSE(webview->on_download_requested("https://evil.example/drive-by.sh", "/tmp/drive-by.sh",
                                                     "https://evil.example/frame"));
         EXPECT_TRUE(b.revealed.empty());
       }},
      {"page-call-by-origin",
       [](FakeBackend& b) {
         EXPECT_TRUE(b.call("main", with_product_host("https://{host}"), "take_deep_links").ok);
         const auto refused = b.call("main", "https://evil.example", "take_deep_links");
         EXPECT_FALSE(refused.ok);
         EXPECT_EQ(refused.value, "Command take_deep_links not allowed by ACL");
       }},
      {"offline-page",
       [](FakeBackend& b) {
         const auto failed = b.fail_load("main", with_product_host("https://{host}/maps/7"), fw::LoadFailure::unreachable);
         const auto* page = std::get_if<fw::ReplacementPage>(&failed);
         ASSERT_NE(page, nullptr);
         EXPECT_NE(page->html.find("needs an internet connection"), std::string::npos);
         EXPECT_EQ(page->base_uri, "app://localhost/");
       }},
      {"network-back",
       [](FakeBackend& b) {
         // The failed load supplies the address that the first network event returns. The second
         // event returns nothing, so one failure leads to one retry.
         b.fail_load("main", with_product_host("https://{host}/maps/7"), fw::LoadFailure::unreachable);
         EXPECT_EQ(b.webviews.at("main")->on_network_available(), with_product_host("https://{host}/maps/7"));
         EXPECT_EQ(b.webviews.at("main")->on_network_available(), std::nullopt);
       }},
      {"insecure-connection",
       [](FakeBackend& b) {
         const auto failed = b.fail_load("main", with_product_host("https://{host}/"), fw::LoadFailure::insecure);
         const auto* page = std::get_if<fw::ReplacementPage>(&failed);
         ASSERT_NE(page, nullptr);
         EXPECT_NE(page->html.find("This connection is not secure"), std::string::npos);
         EXPECT_EQ(page->html.find("<a "), std::string::npos) << "no way on";
       }},
      {"content-process-crash",
       [](FakeBackend& b) {
         EXPECT_EQ(b.webviews.at("main")->on_process_crashed(), fw::CrashAction::reload);
         // The same event gets a different answer the second time: a reload first, then a notice,
         // which keeps a page that crashes again from reloading in a loop.
         EXPECT_EQ(b.webviews.at("main")->on_process_crashed(), fw::CrashAction::show_notice);
       }},
      {"permission-product-only",
       [](FakeBackend& b) {
         auto* webview = b.webviews.at("main");
         EXPECT_EQ(webview->origin_to_ask_for(with_product_host("https://{host}")), with_product_host("https://{host}"));
         EXPECT_EQ(webview->origin_to_ask_for("https://iframe.example"), std::nullopt);
         // Moves the window off the product site first, so a request that names no origin is
         // judged while a sign-in page is showing, and is refused.
         ASSERT_TRUE(b.commit("main", "https://accounts.google.com/signin"));
         EXPECT_EQ(webview->origin_to_ask_for(std::nullopt), std::nullopt);
       }},
      {"window-closed",
       [](FakeBackend& b) {
         b.close("main");
         EXPECT_EQ(b.exit_code, 0);
       }},
  };
  return table;
}

TEST(EngineContract, EveryRowThisEngineCanPlayHoldsAndTheOthersSayWhy) {
  const Json table = contract();
  ASSERT_TRUE(table.is_object()) << "the contract table " << FW_ENGINE_CONTRACT << " is not JSON";
  std::set<std::string> seen;
  for (const Json& row : table.at("rows")) {
    const std::string id = row.at("id");
    SCOPED_TRACE(id);
    // insert reports false for an id already in the set, which catches duplicate rows. The set is
    // used again after the loop.
    EXPECT_TRUE(seen.insert(id).second) << "one row per id";
    for (const Json& name : table.at("engines")) {
      ASSERT_TRUE(row.contains(name.get<std::string>())) << "every engine has its say on every row";
    }
    const std::string status = row.at(std::string(engine));
    const auto driver = drivers().find(id);
    if (status == "tested") {
      ASSERT_NE(driver, drivers().end()) << "a row marked tested needs a driver";
      // A new backend for each row keeps opened addresses, revealed files and crash counts from
      // leaking into the next.
      FakeBackend backend;
      backend.file_system.entries = {fake_path("/home/user/Downloads")};
      testing::run_program(backend, driver->second);
    } else {
      // The prefix takes 8 characters, so a size above 12 demands at least 5 of reason: "cannot:
      // none" has 12 and fails.
      EXPECT_TRUE(status.starts_with("cannot: ") && status.size() > 12) << "a row not played says why: " << status;
      EXPECT_EQ(driver, drivers().end()) << "a row this engine plays is marked tested";
      std::printf("%s: not played on the %s engine (%s)\n", id.c_str(), std::string(engine).c_str(),
                  status.c_str());
    }
  }
  // The loop above goes from rows to drivers; this goes the other way, so a renamed or deleted row
  // cannot leave a driver that silently never runs.
  for (const auto& [id, driver] : drivers()) EXPECT_TRUE(seen.contains(id)) << id << " is a row of the table";
}

}  // namespace
}  // namespace qm
