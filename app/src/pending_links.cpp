#include "pending_links.hpp"

namespace qm {

void PendingLinks::append(std::span<const std::string> links) {
  std::lock_guard lock(mutex_);
  links_.insert(links_.end(), links.begin(), links.end());
}

std::vector<std::string> PendingLinks::take() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(links_);
  }
  return taken;
}

}  // namespace qm
