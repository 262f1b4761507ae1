#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace qm {

// Product links not yet taken by the page, in arrival order. Appended only by the
// deep-link intake, emptied only by take_deep_links; the lock is held only for the
// append or the swap, so a take sees all of a delivery or none of it.
class PendingLinks {
 public:
  void append(std::span<const std::string> links);
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> links_;
};

}  // namespace qm
