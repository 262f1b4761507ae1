#pragma once

// A page's call as the page API posts it: {"command": "<name>", "args": <value>}. Any
// frame in the window can post one, so the body is judged here, once, for every engine,
// before anything is built from it.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "framework/json.hpp"

namespace fw {

struct PageCall {
  std::string command;
  Json args;  // an object when the page gave none
};

// A command name and its arguments; anything larger is not a page call.
inline constexpr std::size_t max_page_call_size = 1 << 20;
// Arrays and objects inside one another, the call's own object counted. The commands
// need a handful of levels; a deep tree would cost stack in every recursive walk of it.
inline constexpr std::size_t max_page_call_depth = 32;

// The refusal the page gets is the error text.
std::expected<PageCall, std::string> decode_page_call(std::string_view body);

}  // namespace fw
