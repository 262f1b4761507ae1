#pragma once

#include <memory>

#include "framework/backend/backend.hpp"

namespace fw {

// The backend of the platform this build targets, over the process's command line.
std::unique_ptr<Backend> make_platform_backend(int argc, char** argv);

// Makes standard output and standard error reach the console the program was started
// from, where they have none of their own (a windowed Windows program). A stream already
// going to a file or a pipe stays there.
void write_output_to_starting_console();

}  // namespace fw
