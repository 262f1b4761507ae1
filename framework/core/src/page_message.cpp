#include "framework/backend/page_message.hpp"

#include <charconv>

namespace fw {
namespace {

// Call numbers count up from 1 in a document; 16 digits outlast any document.
constexpr std::size_t max_id_digits = 16;

}  // namespace

std::expected<PageMessage, Error> split_page_message(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > max_id_digits) {
    return std::unexpected(Error("a page message without a call number"));
  }
  PageMessage message;
  const char* first = text.data();
  const auto [end, fault] = std::from_chars(first, first + colon, message.id);
  if (fault != std::errc() || end != first + colon || message.id == 0) {
    return std::unexpected(Error("a page message without a call number"));
  }
  message.body = text.substr(colon + 1);
  return message;
}

std::string page_message_reply(std::uint64_t id, const IpcResponse& response) {
  const Json reply{{"id", id}, {"ok", response.ok}, {"value", response.value}};
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace fw
