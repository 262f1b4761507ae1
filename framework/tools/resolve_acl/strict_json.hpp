#pragma once

// Reads a permission file as JSON, refusing what the DOM parser would let through.

#include <string>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace fw::acl_tool {

using Json = nlohmann::json;

// Fails on an unreadable file, malformed text and an object with two equal keys,
// with a message that starts with `path`.
Result<Json> read_json_file(const std::string& path);

}  // namespace fw::acl_tool
