#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "framework/error.hpp"

namespace fw {

// Runs `work` on a new thread with a stack of `stack_size` bytes, named `name`, and
// waits for it. Fails only when the thread cannot be created (the system's error).
std::expected<void, Error> run_on_thread_with_stack(std::size_t stack_size, const std::string& name,
                                                    std::function<void()> work);

}  // namespace fw
