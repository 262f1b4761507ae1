#pragma once

// The tool's command line; main.cpp describes it.

#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace fw::acl_tool {

struct Options {
  std::string output;
  std::string function;
  std::vector<std::string> catalogues;
  std::vector<std::string> sets;
  std::vector<std::string> active;
};

inline constexpr std::string_view usage =
    "usage: resolve_acl --output FILE.cpp --function [NAMESPACE::]NAME --catalogue FILE.json... "
    "--set FILE.json... --active IDENTIFIER...";

// Only the shape of the command line is checked here; the values are checked when
// they are used.
Result<Options> parse_options(int argc, char** argv);

}  // namespace fw::acl_tool
