#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/handoff_payload.hpp"
#include "url/url.hpp"

namespace qm {

// Product links not yet taken by the page, in arrival order. Appended only by the
// deep-link intake, emptied only by take_deep_links; the lock is held only for the
// append or the swap, so a take sees all of a delivery or none of it.
class PendingLinks {
 public:
  void append(std::span<const url::Url> links);
  // Their serialisations, which the page is given.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<url::Url> links_;
};

// The event that tells the page links are waiting; its payload is null.
inline constexpr std::string_view deep_link_notice = "deep-link";

// Queues the links the deep-link facility accepted and tells the page. Bringing the
// window forward is the later launch's part (on_second_instance), done once.
void handle_deep_links(const fw::AppHandle& app, std::span<const url::Url> links);

// Asks the main window to leave the minimised state, show and take the focus; each
// request is made even if the one before failed, and failures are ignored.
void focus_main_window(const fw::AppHandle& app);

// Called for every handoff from a later launch: its link, if it carries one, goes the
// way of a launch link, and then the window comes forward, also for a launch without
// one. The page hears of the link first: moving the focus waits on the display.
void on_second_instance(const fw::AppHandle& app, const fw::Handoff& later_launch);

}  // namespace qm
