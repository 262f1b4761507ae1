#pragma once

#include <memory>

#include "framework/backend.hpp"

namespace fw {

// The backend of the platform this build targets, over the process's command line.
std::unique_ptr<Backend> make_platform_backend(int argc, char** argv);

}  // namespace fw
