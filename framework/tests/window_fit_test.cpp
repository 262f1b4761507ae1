#include "framework/backend/window_fit.hpp"

#include <gtest/gtest.h>

#include <array>

namespace fw {
namespace {

struct FitCase {
  const char* name;
  LogicalSize work_area;
  LogicalSize expected;
};

TEST(WindowFit, AsAskedWhenItFitsElseTheLargestThatFitsButNotBelowTheMinimum) {
  const LogicalSize wanted{1360, 880};
  const LogicalSize minimum{960, 640};
  const LogicalSize frame{16, 48};
  const std::array cases{
      FitCase{"a large screen", {1920, 1040}, {1360, 880}},
      FitCase{"exactly enough", {1376, 928}, {1360, 880}},
      FitCase{"1366 x 768 with a panel", {1366, 738}, {1350, 690}},
      FitCase{"1280 x 800", {1280, 800}, {1264, 752}},
      FitCase{"smaller than the minimum", {800, 600}, {960, 640}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitted_inner_size(wanted, minimum, c.work_area, frame), c.expected);
  }
  EXPECT_EQ(fitted_inner_size(wanted, std::nullopt, {800, 600}, frame), (LogicalSize{784, 552}));
}

}  // namespace
}  // namespace fw
