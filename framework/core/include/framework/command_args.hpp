#pragma once

// Reading a page command's arguments, with the framework's messages for what is
// wrong with them.

#include <expected>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace fw {

// "invalid args `{argument}` for command `{command}`: {reason}"
std::string invalid_args_message(std::string_view command, std::string_view argument, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_message(std::string_view command, std::string_view key);
// A description of a JSON value's type mismatch, e.g. "invalid type: number 5, expected a string".
std::string type_mismatch(const Json& value, std::string_view expected);

// The required string argument `key`, or the page's error message.
std::expected<std::string, std::string> string_arg(const Invoke& invoke, std::string_view key);
// The required unsigned integer argument `key`, or the page's error message.
std::expected<std::uint64_t, std::string> unsigned_arg(const Invoke& invoke, std::string_view key);

}  // namespace fw
