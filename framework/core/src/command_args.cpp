#include "framework/command_args.hpp"

namespace fw {
namespace {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number " + value.dump();
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

template <class T, class Check, class Read>
std::expected<T, std::string> read_arg(const Invoke& invoke, std::string_view key, std::string_view expected,
                                       Check check, Read read) {
  const auto missing = [&] {
    return std::unexpected(invalid_args_message(invoke.command, key, missing_key_message(invoke.command, key)));
  };
  if (!invoke.args.is_object()) return missing();
  const auto found = invoke.args.find(key);
  if (found == invoke.args.end()) return missing();
  if (!check(*found)) {
    return std::unexpected(invalid_args_message(invoke.command, key, type_mismatch(*found, expected)));
  }
  return read(*found);
}

}  // namespace

std::string invalid_args_message(std::string_view command, std::string_view argument, std::string_view reason) {
  std::string message = "invalid args `";
  message += argument;
  message += "` for command `";
  message += command;
  message += "`: ";
  message += reason;
  return message;
}

std::string missing_key_message(std::string_view command, std::string_view key) {
  std::string message = "command ";
  message += command;
  message += " missing required key ";
  message += key;
  return message;
}

std::string type_mismatch(const Json& value, std::string_view expected) {
  std::string message = "invalid type: ";
  message += describe(value);
  message += ", expected ";
  message += expected;
  return message;
}

std::expected<std::string, std::string> string_arg(const Invoke& invoke, std::string_view key) {
  return read_arg<std::string>(
      invoke, key, "a string", [](const Json& v) { return v.is_string(); },
      [](const Json& v) { return v.get<std::string>(); });
}

std::expected<std::uint64_t, std::string> unsigned_arg(const Invoke& invoke, std::string_view key) {
  return read_arg<std::uint64_t>(
      invoke, key, "an unsigned integer",
      [](const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); },
      [](const Json& v) { return v.get<std::uint64_t>(); });
}

}  // namespace fw
