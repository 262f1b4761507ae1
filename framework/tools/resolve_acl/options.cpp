/*
 * Reads the command line as strict pairs of flag and value, then checks that the required ones
 * were given. Repeatable flags collect their values in command-line order; for the single-valued
 * ones the last occurrence wins.
 */
#include "options.hpp"

#include <utility>

namespace fw::acl_tool {

Result<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Tested before the flag is recognised, so argv is never read past its end. The value is taken
    // as it stands, even if it starts with dashes.
    if (i + 1 >= argc) return std::unexpected(std::string(flag) + " needs a value");
    std::string value = argv[++i];
    if (flag == "--output") {
      options.output = std::move(value);
    } else if (flag == "--function") {
      options.function = std::move(value);
    } else if (flag == "--catalogue") {
      options.catalogues.push_back(std::move(value));
    } else if (flag == "--set") {
      options.sets.push_back(std::move(value));
    } else if (flag == "--active") {
      options.active.push_back(std::move(value));
    } else {
      return std::unexpected("unknown option " + std::string(flag));
    }
  }
  if (options.output.empty()) return std::unexpected("--output is required");
  if (options.function.empty()) return std::unexpected("--function is required");
  if (options.catalogues.empty()) return std::unexpected("at least one --catalogue is required");
  if (options.active.empty()) return std::unexpected("at least one --active permission set is required");
  return options;
}

}  // namespace fw::acl_tool
