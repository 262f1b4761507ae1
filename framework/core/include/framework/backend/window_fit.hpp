#pragma once

// The size a window opens at: as asked, unless the screen is too small for that and the
// window's frame; then the largest that fits, never below the window's minimum.

#include <optional>

#include "framework/backend/backend.hpp"

namespace fw {

LogicalSize fitted_inner_size(LogicalSize wanted, std::optional<LogicalSize> minimum, LogicalSize work_area,
                              LogicalSize frame);

}  // namespace fw
