#include "framework/posix/process_info.hpp"

#include <system_error>

#include "url/utf8.hpp"

namespace fw::posix {

std::vector<std::string> process_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) arguments.push_back(url::to_valid_utf8(argv[i] != nullptr ? argv[i] : ""));
  return arguments;
}

std::string working_directory() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string{} : url::to_valid_utf8(cwd.string());
}

std::filesystem::path executable_directory() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : executable.parent_path();
}

std::expected<std::filesystem::path, Error> running_executable() {
  std::error_code ec;
  auto executable = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec)
    return std::unexpected(
        Error("cannot determine the executable's path: " + ec.message(), ErrorDomain::posix, ec.value()));
  return executable;
}

}  // namespace fw::posix
