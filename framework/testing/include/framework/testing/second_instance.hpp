#pragma once

// What the single-instance facility announces to pages, read back as the page would
// see it: the program's own parts take a later launch typed (on_later_launch).

#include <optional>

#include "framework/handoff_payload.hpp"
#include "framework/json.hpp"
#include "framework/single_instance.hpp"

namespace fw::testing {

// The handoff a second-instance announcement carries; nullopt for any other payload.
inline std::optional<Handoff> read_second_instance(const Event& event) {
  if (event.name != second_instance_event) return std::nullopt;
  const Json payload = Json::parse(event.payload, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_object()) return std::nullopt;
  const auto arguments = payload.find("arguments");
  const auto directory = payload.find("working_directory");
  if (arguments == payload.end() || !arguments->is_array()) return std::nullopt;
  if (directory == payload.end() || !directory->is_string()) return std::nullopt;
  Handoff handoff;
  handoff.working_directory = directory->get<std::string>();
  for (const Json& argument : *arguments) {
    if (!argument.is_string()) return std::nullopt;
    handoff.arguments.push_back(argument.get<std::string>());
  }
  return handoff;
}

}  // namespace fw::testing
