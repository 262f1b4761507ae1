#pragma once

// The runtime's connection to a Chromium it drives over the DevTools protocol, through the
// test's bridge (e2e/chromium_bridge.py): a loopback socket carrying the protocol's JSON
// messages, each ended by a NUL byte, as Chromium's own debugging pipe does. Chromium's
// replies and events are handed to the engine's thread in the order they came.

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "framework/json.hpp"

namespace fw::win32::chromium {

class DevToolsLink : public std::enable_shared_from_this<DevToolsLink> {
 public:
  // The result of a command, or its error (result empty then).
  using Reply = std::function<void(const Json& result, const Json& error)>;
  // An event: {method, params, sessionId?}.
  using Listener = std::function<void(const Json& event)>;

  // Connects to the bridge listening on 127.0.0.1:`port`; null when nobody answers.
  static std::shared_ptr<DevToolsLink> connect(std::uint16_t port);
  ~DevToolsLink();
  DevToolsLink(const DevToolsLink&) = delete;
  DevToolsLink& operator=(const DevToolsLink&) = delete;

  // Who hears the events, and who is told once the browser is gone; both on the engine's
  // thread. Set before `start`.
  void on_event(Listener listener) { listener_ = std::move(listener); }
  void on_closed(std::function<void()> closed) { closed_ = std::move(closed); }
  void start();

  // Sends `method` to the browser (an empty `session`) or to the target attached as `session`.
  void send(const std::string& method, Json params, const std::string& session = {}, Reply reply = {});
  bool open() const { return open_; }

 private:
  explicit DevToolsLink(SOCKET socket) : socket_(socket) {}
  void read();
  void take(const std::string& text);

  SOCKET socket_;
  std::thread reader_;
  std::atomic<bool> open_{true};
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, Reply> replies_;
  Listener listener_;
  std::function<void()> closed_;
};

}  // namespace fw::win32::chromium
