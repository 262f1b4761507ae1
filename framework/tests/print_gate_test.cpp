#include "framework/backend/print_gate.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

using namespace std::chrono_literals;

TEST(PrintGate, OneDialogAtATimeAndNoPageDialogRightAfterADismissal) {
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  PrintGate gate;
  EXPECT_TRUE(gate.may_open(PrintInitiator::page, start));
  gate.opened();
  EXPECT_FALSE(gate.may_open(PrintInitiator::page, start + 1s)) << "one at a time";
  EXPECT_FALSE(gate.may_open(PrintInitiator::person, start + 1s)) << "not even the person's own";
  gate.closed(start + 5s);
  EXPECT_FALSE(gate.may_open(PrintInitiator::page, start + 5s + 500ms)) << "the page asks again at once";
  EXPECT_TRUE(gate.may_open(PrintInitiator::person, start + 5s + 500ms)) << "the person may";
  EXPECT_TRUE(gate.may_open(PrintInitiator::page, start + 5s + PrintGate::quiet_after_dismissal));
}

}  // namespace
}  // namespace fw
