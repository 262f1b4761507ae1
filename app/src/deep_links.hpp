#pragma once

#include <span>

#include "framework/app.hpp"
#include "framework/handoff_payload.hpp"

namespace qm {

// The event that tells the page links are waiting; its payload is null.
inline constexpr std::string_view deep_link_notice = "deep-link";

// Keeps the links of the product scheme, queues them and tells the page. Bringing the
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
