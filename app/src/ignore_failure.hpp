#pragma once

#include <expected>

namespace qm {

// Marks a best-effort step: its failure changes nothing the user could act on, so it
// is dropped on purpose.
template <class T, class E>
void ignore_failure(const std::expected<T, E>&) {}

}  // namespace qm
