#include "devtools_link.hpp"

#include <ws2tcpip.h>

#include <cstdio>
#include <vector>

#include "runtime_parts/runtime_thread.hpp"

namespace fw::win32::chromium {

namespace {

// A message larger than this is not the protocol's (a screenshot of the whole window is
// a few MiB): the link is given up rather than grow without end.
constexpr std::size_t message_limit = 64u << 20;

}  // namespace

std::shared_ptr<DevToolsLink> DevToolsLink::connect(std::uint16_t port) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  const SOCKET peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (peer == INVALID_SOCKET) return nullptr;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    closesocket(peer);
    return nullptr;
  }
  const BOOL no_delay = TRUE;
  setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  return std::shared_ptr<DevToolsLink>(new DevToolsLink(peer));
}

DevToolsLink::~DevToolsLink() {
  open_ = false;
  shutdown(socket_, SD_BOTH);
  closesocket(socket_);
  if (reader_.joinable()) reader_.join();
}

void DevToolsLink::start() {
  // The engine's thread exists before any task is posted to it.
  test_runtime::TaskQueue::instance();
  reader_ = std::thread([this] { read(); });
}

void DevToolsLink::send(const std::string& method, Json params, const std::string& session, Reply reply) {
  if (!open_) {
    if (reply) test_runtime::post([reply] { reply(Json(), Json{{"message", "the browser is gone"}}); });
    return;
  }
  const std::int64_t id = next_id_++;
  Json message{{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (reply) replies_[id] = std::move(reply);
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\0');
  std::size_t sent = 0;
  while (sent < text.size()) {
    const int wrote = ::send(socket_, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
}

void DevToolsLink::read() {
  std::string pending;
  std::vector<char> chunk(1 << 16);
  while (open_) {
    const int got = recv(socket_, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (got <= 0) break;
    pending.append(chunk.data(), static_cast<std::size_t>(got));
    std::size_t end = 0;
    while ((end = pending.find('\0')) != std::string::npos) {
      std::string text = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::weak_ptr<DevToolsLink> self = weak_from_this();
      test_runtime::post([self, text = std::move(text)] {
        if (const auto link = self.lock()) link->take(text);
      });
    }
    if (pending.size() > message_limit) break;
  }
  std::weak_ptr<DevToolsLink> self = weak_from_this();
  test_runtime::post([self] {
    const auto link = self.lock();
    if (!link || !link->open_.exchange(false)) return;
    for (auto& [id, reply] : std::exchange(link->replies_, {})) reply(Json(), Json{{"message", "the browser is gone"}});
    if (link->closed_) link->closed_();
  });
}

void DevToolsLink::take(const std::string& text) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) {
    std::fprintf(stderr, "chromium runtime: not a protocol message: %.200s\n", text.c_str());
    return;
  }
  if (message.contains("id")) {
    const auto found = replies_.find(message.value("id", std::int64_t{0}));
    if (found == replies_.end()) return;
    const Reply reply = std::move(found->second);
    replies_.erase(found);
    reply(message.value("result", Json::object()), message.value("error", Json()));
    return;
  }
  if (listener_) listener_(message);
}

}  // namespace fw::win32::chromium
