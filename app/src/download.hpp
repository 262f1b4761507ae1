#pragma once

#include "framework/app.hpp"

namespace qm {

// The download hook: every download is allowed, saved in the Downloads folder under a
// name that replaces nothing, and shown in its folder once complete.
bool handle_download(const fw::Window& window, fw::DownloadEvent& event);

}  // namespace qm
