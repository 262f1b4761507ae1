#pragma once

// The page API's calls over an engine's web-message channel: the page posts
// "<call number>:<call>" as text, and the host posts back {"id", "ok", "value"}, which
// the page matches to the call by its number.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "framework/backend/backend.hpp"

namespace fw {

struct PageMessage {
  std::uint64_t id = 0;
  std::string_view body;  // what decode_page_call reads
};

// Nothing is answered to a message without a call number: there is no call to answer.
std::expected<PageMessage, Error> split_page_message(std::string_view text);

// The answer to call `id`, as JSON text.
std::string page_message_reply(std::uint64_t id, const IpcResponse& response);

}  // namespace fw
