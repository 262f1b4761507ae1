// The real quillmap.exe on a stand-in WebView2 runtime, under Wine (standin_fixture.hpp).

#include <gtest/gtest.h>
#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/json.hpp"
#include "main_window.hpp"
#include "product_host.hpp"
#include "product_site.hpp"
#include "standin_fixture.hpp"
#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_handles.hpp"

namespace qm {
namespace {

using fw::Json;
using testing::launch_log;
using testing::known_folder;
using testing::message;
using testing::Outcome;
using testing::read_file;
using testing::standin_version;
using testing::with_product_host;
namespace fs = std::filesystem;

using WebView2Binding = testing::StandinRuntime;
namespace test = fw::win32::test;

TEST_F(WebView2Binding, TheEngineStartsWithTheProgramsSettingsScriptsAndStartAddress) {
  const Outcome run = play({"close"});
  ASSERT_TRUE(run.result.finished) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 0u) << run.result.output;
  EXPECT_TRUE(run.dialogs.empty());

  const auto created = run.calls("CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].at("additional_browser_arguments"),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required");
  EXPECT_EQ(created[0].at("runtime_type"), 0);
  EXPECT_EQ(created[0].at("target_compatible_browser_version"), "92.0.902.49") << "the first runtime with downloads";
  const fs::path user_data = fw::win32::widen(created[0].at("user_data_folder").get<std::string>());
  EXPECT_EQ(user_data, known_folder(FOLDERID_LocalAppData) / L"co.quillmapapp.desktop");

  const auto navigated = run.calls("Navigate");
  ASSERT_EQ(navigated.size(), 1u);
  EXPECT_EQ(navigated[0].at("uri"), std::string(product_site_url));

  const auto scripts = run.calls("AddScriptToExecuteOnDocumentCreated");
  ASSERT_EQ(scripts.size(), 5u) << "the page API, the deep-link and opener APIs, the seal, the style script";
  EXPECT_NE(scripts[0].at("script").get<std::string>().find("chrome.webview"), std::string::npos);
  const std::string style = scripts[4].at("script");
  EXPECT_EQ(style, "if (window === window.top) {\n" + std::string(seo_static_script) + "\n}") << "for the main frame only";

  const auto filters = run.calls("AddWebResourceRequestedFilter");
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].at("uri"), "http://app.localhost/*");
  EXPECT_EQ(run.calls("put_IsWebMessageEnabled").at(0).at("value"), true);
  EXPECT_EQ(run.calls("put_AreHostObjectsAllowed").at(0).at("value"), false);
  EXPECT_EQ(run.calls("put_AreDevToolsEnabled").at(0).at("value"), false) << "no inspector in a shipped program";
  EXPECT_FALSE(run.calls("put_Bounds").empty()) << "the engine covers the client area";
  EXPECT_EQ(run.calls("Close").size(), 1u);
}

TEST_F(WebView2Binding, NavigationsLoadStayOrGoToTheSystemAsTheRuleSays) {
  const Outcome run = play({
      "navigate https://accounts.google.com/signin",
      "navigate https://example.org/help?x=1",
      "navigate mailto:team@example.org",
      with_product_host("navigate http://{host}/plain"),
      "navigate tel:+15551234567",
      "navigate about:blank",
      "new_window https://evil.example/popup",
      "commit blob:https://evil.example/5e1",
      "close",
  });
  ASSERT_TRUE(run.result.finished) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 0u);
  std::map<std::string, bool> cancelled;
  for (const Json& entry : run.events("NavigationStarting")) cancelled[entry.at("uri")] = entry.at("cancelled");
  EXPECT_EQ(cancelled[with_product_host("https://{host}/")], false);
  EXPECT_EQ(cancelled["https://accounts.google.com/signin"], false);
  EXPECT_EQ(cancelled["https://example.org/help?x=1"], true);
  EXPECT_EQ(cancelled["mailto:team@example.org"], true);
  EXPECT_EQ(cancelled[with_product_host("http://{host}/plain")], true);
  EXPECT_EQ(cancelled["tel:+15551234567"], true);
  EXPECT_EQ(cancelled["about:blank"], true) << "after the first page";

  const auto windows = run.events("NewWindowRequested");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].at("handled"), true) << "handled without a window: refused";
  EXPECT_EQ(run.calls("GoBack").size(), 1u) << "a committed page the rule refuses is left";

  const std::string launches = launch_log();
  for (const std::string& handed :
       {std::string("https://example.org/help?x=1"), std::string("mailto:team@example.org"),
        with_product_host("http://{host}/plain")}) {
    EXPECT_NE(launches.find(handed), std::string::npos) << handed << " in " << launches;
  }
  for (const char* kept : {"tel:", "evil.example", "accounts.google.com"}) {
    EXPECT_EQ(launches.find(kept), std::string::npos) << kept << " in " << launches;
  }
}

TEST_F(WebView2Binding, PageCallsAreJudgedByTheSendingDocumentsOrigin) {
  const Json take{{"command", "take_deep_links"}};
  const Outcome run = play({
      with_product_host("message https://{host}/ ") + message(1, take),
      with_product_host("message https://{host}/ ") + message(2, {{"command", "open_external"}, {"args", {{"url", "https://example.org/x"}}}}),
      with_product_host("message https://{host}/ ") + message(3, {{"command", "open_external"}, {"args", {{"url", "http://example.org/"}}}}),
      with_product_host("message https://{host}/ not a call"),
      with_product_host("message https://{host}/ 4:{\"command\":\"take_deep_links\",\"args\":") + std::string(100, '[') +
          std::string(100, ']') + "}",
      "navigate https://accounts.google.com/signin",
      "message https://accounts.google.com/signin " + message(5, take),
      "close",
  });
  ASSERT_TRUE(run.result.finished) << run.result.output;
  const std::vector<Json> expected{
      {{"id", 1}, {"ok", true}, {"value", Json::array()}},
      {{"id", 2}, {"ok", true}, {"value", nullptr}},
      {{"id", 3}, {"ok", false}, {"value", "Only https and mailto links can be opened."}},
      {{"id", 4}, {"ok", false}, {"value", "page call nested too deeply"}},
      {{"id", 5}, {"ok", false}, {"value", "Command take_deep_links not allowed by ACL"}},
  };
  EXPECT_EQ(run.replies(), expected);
  EXPECT_NE(launch_log().find("https://example.org/x"), std::string::npos);
}

TEST_F(WebView2Binding, ALinkHandedOverByALaterLaunchReachesThePage) {
  const fs::path handed = work_.path() / L"handed-over";
  const Outcome run = play(
      {
          with_product_host("message https://{host}/ ") +
              message(1, {{"command", "event.listen"},
                          {"args", {{"event", "deep-link"}, {"handler", 1}, {"document", "doc-1"}}}}),
          "wait_file " + fw::win32::narrow(handed.native()),
          with_product_host("message https://{host}/ ") + message(2, {{"command", "take_deep_links"}}),
          "close",
      },
      L"", [&](test::ChildProcess& first) {
        // Once the first instance has its page, a later launch hands a link over.
        const fs::path log = work_.path() / L"log.jsonl";
        test::pump_messages_until([&] { return read_file(log).find("\"PostWebMessageAsJson\"") != std::string::npos || first.has_ended(); });
        const auto later = test::run_process(
            {test::helper_program(L"quillmap.exe"), L"quillmap.exe quillmap://open?map=7", std::nullopt, {}});
        EXPECT_TRUE(later.finished);
        EXPECT_EQ(later.exit_code, 0u) << later.output;
        std::ofstream(handed) << "done";
      });
  ASSERT_TRUE(run.result.finished) << run.result.output;
  ASSERT_EQ(run.replies().size(), 2u);
  EXPECT_EQ(run.replies()[1], (Json{{"id", 2}, {"ok", true}, {"value", Json::array({"quillmap://open?map=7"})}}));
  bool dispatched = false;
  for (const Json& script : run.calls("ExecuteScript")) {
    dispatched = dispatched || script.at("script").get<std::string>().find(R"(__dispatch("doc-1","deep-link",[1],)") !=
                                   std::string::npos;
  }
  EXPECT_TRUE(dispatched) << "the listening document is told";
}

TEST_F(WebView2Binding, DownloadsLandUnderAFreeNameAndTheLocalOriginServesTheOfflinePage) {
  const fs::path downloads = known_folder(FOLDERID_Downloads);
  fs::create_directories(downloads);
  const fs::path users = downloads / L"report.pdf";
  std::ofstream(users, std::ios::binary) << "the user's own";
  const Outcome run = play({
      with_product_host("download https://{host}/files/report.pdf report.pdf the downloaded bytes"),
      "request GET http://app.localhost/index.html",
      "request POST http://app.localhost/index.html",
      with_product_host("request GET https://{host}/style.css"),
      "close",
  });
  ASSERT_TRUE(run.result.finished) << run.result.output;

  const auto started = run.events("DownloadStarting");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].at("cancelled"), false);
  EXPECT_EQ(started[0].at("handled"), true);
  EXPECT_NE(started[0].at("result").get<std::string>().find(".quillmap-downloads"), std::string::npos)
      << "the engine writes under a private name";
  EXPECT_EQ(read_file(users), "the user's own");
  EXPECT_EQ(read_file(downloads / L"report (2).pdf"), "the downloaded bytes");
  EXPECT_FALSE(fs::exists(downloads / L".quillmap-downloads"));
  fs::remove(users);
  fs::remove(downloads / L"report (2).pdf");

  const auto requests = run.events("WebResourceRequested");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].at("status"), 200);
  EXPECT_EQ(requests[0].at("headers"), "Content-Type: text/html");
  const std::string page = requests[0].at("body_hex");
  EXPECT_EQ(page.size(), 2u * 332) << "the packaged offline page, byte for byte";
  EXPECT_EQ(requests[1].at("status"), 405);
  EXPECT_EQ(requests[2].at("filtered"), false) << "the site itself is loaded by the engine";
}

// Closing: every subscription is ended before the controller closes, which happens while
// the window it draws into still exists; events a runtime sends after all that, and a
// download that ends after it, find nobody and harm nothing.
TEST_F(WebView2Binding, ClosingEndsEverySubscriptionFirstAndLateEventsAreHarmless) {
  const Outcome run = play({
      with_product_host("download_after_close https://{host}/files/late.pdf late.pdf late bytes"),
      "close",
      "late_events",
  });
  ASSERT_TRUE(run.result.finished) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 0u) << run.result.output;
  std::set<std::string> removed;
  std::size_t closed_at = run.log.size();
  for (std::size_t i = 0; i < run.log.size(); ++i) {
    const std::string call = run.log[i].value("call", std::string());
    if (call.starts_with("remove_")) {
      EXPECT_LT(i, closed_at) << call << " after the controller closed";
      removed.insert(call);
    }
    if (run.log[i].value("event", std::string()) == "closed") closed_at = i;
  }
  EXPECT_EQ(removed, (std::set<std::string>{"remove_NavigationStarting", "remove_ContentLoading",
                                            "remove_NavigationCompleted", "remove_NewWindowRequested",
                                            "remove_WebMessageReceived", "remove_WebResourceRequested",
                                            "remove_DownloadStarting", "remove_ProcessFailed",
                                            "remove_PermissionRequested", "remove_ServerCertificateErrorDetected"}));
  const auto closed = run.events("closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].at("parent_is_window"), true);
  EXPECT_FALSE(run.events("late_events").empty()) << "the late events were sent";
  EXPECT_EQ(run.calls("Unadvise").size(), 1u) << "the network watch ended";
  EXPECT_TRUE(run.replies().empty()) << "no late message was answered";
}

// The session ending (a logout, a shutdown) closes the window before the program is told
// it may be ended: the engine is closed while its window exists, and the program ends
// with 0 as when its user closes the window.
TEST_F(WebView2Binding, TheEndOfTheSessionClosesTheWindowAsItsUserWould) {
  bool closed_in_time = false;
  const Outcome run = play({}, L"", [&](test::ChildProcess& child) {
    std::set<HWND> windows;
    test::pump_messages_until([&] {
      windows = test::windows_of(child.process_id(), L"fw.window");
      return !windows.empty() || child.has_ended();
    });
    ASSERT_EQ(windows.size(), 1u);
    const HWND window = *windows.begin();
    DWORD_PTR agreed = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &agreed);
    EXPECT_NE(agreed, 0u) << "the program lets the session end";
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, nullptr);
    closed_in_time = !IsWindow(window);
  });
  ASSERT_TRUE(run.result.finished) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 0u) << run.result.output;
  EXPECT_TRUE(closed_in_time) << "closed before the session's end is answered";
  const auto closed = run.events("closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].at("parent_is_window"), true);
}

// A failed navigation's page stands for the address that failed: the page reloading
// itself (Reload, F5) asks for that address again, not for the program's page.
TEST_F(WebView2Binding, ReloadingAReplacementPageLoadsTheAddressItStandsFor) {
  const Outcome run = play({
      with_product_host("fail_navigation https://{host}/maps/9 12"),
      "navigate http://app.localhost/fw-replacement",
      with_product_host("fail_navigation https://{host}/other 5"),
      "close",
  });
  ASSERT_TRUE(run.result.finished) << run.result.output;
  std::vector<std::string> uris;
  for (const Json& call : run.calls("Navigate")) uris.push_back(call.at("uri"));
  EXPECT_EQ(uris, (std::vector<std::string>{std::string(product_site_url), "http://app.localhost/fw-replacement",
                                            with_product_host("https://{host}/maps/9"),
                                            "http://app.localhost/fw-replacement"}));
  bool insecure = false;
  for (const Json& request : run.events("WebResourceRequested")) {
    insecure = insecure || request.value("body_hex", std::string()).find("54686973206"  // "This "
                                                                        "36f6e6e656374696f6e") != std::string::npos;
  }
  EXPECT_TRUE(insecure) << "a certificate status without the certificate event still shows the insecure page";
}

// A runtime that makes its webview only after the program stopped waiting: start-up
// fails as it must, and the late answer, which comes while the process still runs, is
// closed at once instead of landing on what the waiting function left behind.
TEST_F(WebView2Binding, AControllerMadeAfterTheDeadlineIsClosedAndHarmsNothing) {
  const Outcome run = play({"late_controller 1500", "close"}, L"", {}, L"late_runtime_app.exe");
  ASSERT_TRUE(run.result.finished) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 101u) << run.result.output;
  EXPECT_EQ(run.dialogs.size(), 1u) << "the user is told";
  EXPECT_NE(run.result.output.find("did not create its controller in time"), std::string::npos) << run.result.output;
  bool answered = false;
  bool closed_after = false;
  for (const Json& entry : run.log) {
    answered = answered || entry.value("event", std::string()) == "controller_answered";
    closed_after = closed_after || (answered && entry.value("call", std::string()) == "Close");
  }
  EXPECT_TRUE(answered) << "the runtime did answer, late";
  EXPECT_TRUE(closed_after) << "and its controller was closed";
}

// A runtime that is there but does not work: the user is told, once, and start-up ends.
TEST_F(WebView2Binding, ARuntimeThatCannotBeLoadedOrStartedEndsInTheErrorDialogAnd101) {
  struct Case {
    const char* name;
    bool remove_module;
    std::vector<std::string> scenario;
    const char* message;
  };
  const std::vector<Case> cases{
      {"its environment fails", false, {"fail_environment 0x80004005"},
       "Failed to setup app: the WebView2 Runtime could not start"},
      {"registered without its module", true, {"close"}, "Failed to setup app: cannot load the WebView2 Runtime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remove_module) {
      fs::remove(runtime_.path() / standin_version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    }
    const Outcome run = play(c.scenario);
    ASSERT_TRUE(run.result.finished) << run.result.output;
    EXPECT_EQ(run.result.exit_code, 101u);
    EXPECT_EQ(run.dialogs.size(), 1u);
    EXPECT_NE(run.result.output.find(c.message), std::string::npos) << run.result.output;
  }
}

// `--self-check` on the stand-in: what the binding itself does (start, navigations, new
// windows, downloads) passes; the stand-in runs no script, so the rows a page must prove
// fail with what was seen, which a real runtime passes; ending the page's process is no
// call the runtime offers, so that row is skipped with the reason.
TEST_F(WebView2Binding, TheSelfCheckProvesWhatTheBindingDoesAndSaysWhatItCouldNotSee) {
  const std::string downloaded = "The self-check download: these bytes, and nothing else.\\n";
  const Outcome run = play(
      {
          "navigate https://example.org/self-check",
          "navigate fw-self-check:cancelled",
          "new_window about:blank",
          "download blob:http://app.localhost/5e1f file.bin " + downloaded,
      },
      L"--self-check");
  ASSERT_TRUE(run.result.finished) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 1u) << run.result.output;
  EXPECT_TRUE(run.dialogs.empty());
  const std::string& out = run.result.output;
  const auto says = [&](const std::string& line) { return out.find(line) != std::string::npos; };
  EXPECT_TRUE(says("PASS the engine starts (WebView2 Runtime " + fw::win32::narrow(standin_version))) << out;
  for (const char* passed :
       {"PASS a navigation to an outside https address is handed to the opener",
        "PASS a navigation to another scheme is cancelled", "PASS a new window is refused",
        "PASS a download lands under a free numbered name (file (2).bin)"}) {
    EXPECT_TRUE(says(passed)) << passed << " in " << out;
  }
  for (const char* unseen :
       {"the document script runs in the main frame only", "a page call from the local origin is answered",
        "a page call from a frame of another origin is refused", "the offline page is served byte for byte"}) {
    EXPECT_TRUE(says(std::string("FAIL ") + unseen + ": the engine loaded the page, but its script never called"))
        << unseen << " in " << out;
    std::cout << "not testable on the stand-in, which runs no page script: " << unseen << "\n";
  }
  EXPECT_TRUE(says("SKIP a page whose process ends is loaded again: ")) << out;
  EXPECT_TRUE(says("5 passed, 4 failed")) << out;
  EXPECT_EQ(launch_log().find("https://example.org/self-check"), std::string::npos) << "recorded, not opened";
}

// The start-up trace names the steps the Windows program shares with the Linux one, once
// each, in order, on the clock a benchmark reads.
TEST_F(WebView2Binding, TheStartupTraceNamesEachStepOnce) {
  const Outcome run = play({with_product_host("navigate https://{host}/second"), "close"}, L"", {}, L"quillmap.exe",
                           {{L"QUILLMAP_TRACE_STARTUP", L"1"}});
  ASSERT_TRUE(run.result.finished) << run.result.output;
  std::vector<std::string> steps;
  std::istringstream lines(run.result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("trace ", 0) != 0) continue;
    const auto step = line.find(' ', 6);
    if (step != std::string::npos) steps.push_back(line.substr(step + 1));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"process start", "configuration made", "application built",
                                             "window asked for", "web context and profile ready", "web view made",
                                             "first navigation asked for", "window made", "navigation started",
                                             "navigation committed", "page loaded"}))
      << run.result.output;
  const Outcome quiet = play({"close"});
  EXPECT_EQ(quiet.result.output.find("trace "), std::string::npos) << "nothing without the variable";
}

// A runtime that cannot be loaded fails the first row with the reason, and the run.
TEST_F(WebView2Binding, TheSelfCheckOfABrokenRuntimeFailsWithTheReason) {
  fs::remove(runtime_.path() / standin_version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  const Outcome run = play({}, L"--self-check");
  ASSERT_TRUE(run.result.finished) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 1u);
  EXPECT_TRUE(run.dialogs.empty()) << "the verdict is printed, not shown in a dialog";
  EXPECT_NE(run.result.output.find("FAIL the engine starts: "), std::string::npos) << run.result.output;
}

}  // namespace
}  // namespace qm
