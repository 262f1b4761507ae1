#pragma once

// When a print dialog may open for a window. One at a time; and a page's print() right
// after the person dismissed a dialog is ignored, or a page that calls print() again at
// once would bring the dialog back after every Escape. The person's own print (a key) is
// never held back but by a dialog already open.

#include <chrono>
#include <cstdint>
#include <optional>

namespace fw {

enum class PrintInitiator : std::uint8_t { page, person };

class PrintGate {
 public:
  static constexpr std::chrono::seconds quiet_after_dismissal{2};

  bool may_open(PrintInitiator initiator, std::chrono::steady_clock::time_point now) const;
  void opened();
  void closed(std::chrono::steady_clock::time_point now);

 private:
  bool open_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_closed_;
};

}  // namespace fw
