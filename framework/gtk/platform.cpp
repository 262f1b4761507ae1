#include "framework/platform.hpp"

#include "gtk_backend.hpp"

namespace fw {

std::unique_ptr<Backend> make_platform_backend(int argc, char** argv) {
  return std::make_unique<gtk::GtkBackend>(argc, argv);
}

}  // namespace fw
