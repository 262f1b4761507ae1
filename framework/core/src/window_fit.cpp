#include "framework/backend/window_fit.hpp"

#include <algorithm>

namespace fw {

LogicalSize fitted_inner_size(LogicalSize wanted, std::optional<LogicalSize> minimum, LogicalSize work_area,
                              LogicalSize frame) {
  LogicalSize size{std::min(wanted.width, work_area.width - frame.width),
                   std::min(wanted.height, work_area.height - frame.height)};
  if (minimum) {
    size.width = std::max(size.width, minimum->width);
    size.height = std::max(size.height, minimum->height);
  }
  return size;
}

}  // namespace fw
