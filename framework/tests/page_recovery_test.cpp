// What a window shows when its page cannot be had.

#include "framework/backend/page_recovery.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

using namespace std::chrono_literals;

TEST(CrashRecovery, ReloadsOnceThenShowsTheNoticeWhileCrashesComeWithinAMinute) {
  CrashRecovery recovery;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_EQ(recovery.after_crash(start), CrashAction::reload);
  EXPECT_EQ(recovery.after_crash(start + 59s), CrashAction::show_notice);
  EXPECT_EQ(recovery.after_crash(start + 70s), CrashAction::show_notice) << "a minute after the last crash";
  EXPECT_EQ(recovery.after_crash(start + 131s), CrashAction::reload);
}

TEST(RecoveryPages, AHostCannotBecomeMarkup) {
  const auto page = insecure_connection_page("<img src=x onerror=alert(1)>.example");
  EXPECT_EQ(page.html.find("<img"), std::string::npos);
  EXPECT_NE(page.html.find("&lt;img src=x onerror=alert(1)&gt;.example"), std::string::npos);
  EXPECT_NE(crashed_page().html.find("location.reload()"), std::string::npos);
}

}  // namespace
}  // namespace fw
