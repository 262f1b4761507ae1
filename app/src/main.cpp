#include "framework/platform.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  auto backend = fw::make_platform_backend(argc, argv);
  return qm::run(*backend);
}
