#include "framework/backend/print_gate.hpp"

namespace fw {

bool PrintGate::may_open(PrintInitiator initiator, std::chrono::steady_clock::time_point now) const {
  if (open_) return false;
  if (initiator == PrintInitiator::person || !last_closed_) return true;
  return now - *last_closed_ >= quiet_after_dismissal;
}

void PrintGate::opened() { open_ = true; }

void PrintGate::closed(std::chrono::steady_clock::time_point now) {
  open_ = false;
  last_closed_ = now;
}

}  // namespace fw
