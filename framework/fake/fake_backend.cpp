#include "fake_backend.hpp"

#include <algorithm>

namespace fw::fake {

std::expected<void, Error> FakeFiles::create_directories(const std::filesystem::path& path) {
  for (auto p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    entries.insert(p);
    kinds.try_emplace(p, DirectoryEntry::Kind::directory);
  }
  return {};
}

std::expected<std::vector<DirectoryEntry>, Error> FakeFiles::list_directory(const std::filesystem::path& path) {
  const auto kind = [this](const std::filesystem::path& p) {
    const auto found = kinds.find(p);
    return found == kinds.end() ? DirectoryEntry::Kind::file : found->second;
  };
  if (!entries.contains(path) || kind(path) != DirectoryEntry::Kind::directory) {
    return std::unexpected(Error("Not a directory", ErrorDomain::posix, 20));
  }
  std::vector<DirectoryEntry> listed;
  for (const std::filesystem::path& entry : entries) {
    if (entry.parent_path() != path || entry == path) continue;
    const auto time = modified.find(entry);
    listed.push_back({entry.filename(), kind(entry), time == modified.end() ? std::chrono::system_clock::time_point()
                                                                             : time->second});
  }
  return listed;
}

std::expected<void, MoveError> FakeFiles::move_no_replace(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) {
  if (entries.contains(to)) return std::unexpected(MoveError{Error("File exists", ErrorDomain::posix, 17), true});
  if (!entries.contains(from)) {
    return std::unexpected(MoveError{Error("No such file or directory", ErrorDomain::posix, 2), false});
  }
  entries.erase(from);
  entries.insert(to);
  moves.emplace_back(from, to);
  return {};
}

void FakeFiles::remove(const std::filesystem::path& path) {
  // A directory goes only when empty, as on a real file system.
  for (const std::filesystem::path& entry : entries) {
    if (entry.parent_path() == path && entry != path) return;
  }
  entries.erase(path);
  kinds.erase(path);
  removed.push_back(path);
}

std::expected<void, Error> FakeWindow::request(const std::string& name) {
  requests.push_back(name);
  if (failing.contains(name)) return std::unexpected(Error(name + " refused"));
  return {};
}

namespace {

class FakeGuard final : public InstanceGuard {
 public:
  FakeGuard(std::shared_ptr<FakeSystem> system, InstanceNames names)
      : system_(std::move(system)), names_(std::move(names)) {}
  ~FakeGuard() override {
    system_->held_names.erase(names_.mutex);
    system_->endpoints.erase(names_.window_class);
  }

 private:
  std::shared_ptr<FakeSystem> system_;
  InstanceNames names_;
};

class FakePeer final : public HandoffPeer {
 public:
  FakePeer(std::shared_ptr<FakeSystem> system, std::string endpoint)
      : system_(std::move(system)), endpoint_(std::move(endpoint)) {}
  Delivery send(std::uint32_t form, std::string_view payload, std::chrono::milliseconds) override {
    if (system_->before_delivery) system_->before_delivery();
    const auto found = system_->endpoints.find(endpoint_);
    // An endpoint that went meanwhile ends the meeting unanswered, as a closed socket does.
    if (found == system_->endpoints.end()) return Delivery::refused;
    system_->sent.emplace_back(form, std::string(payload));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    const HandoffReceiver receiver = found->second;
    receiver(form, bytes);
    return Delivery::handled;
  }

 private:
  std::shared_ptr<FakeSystem> system_;
  std::string endpoint_;
};

}  // namespace

FakeBackend::FakeBackend(std::shared_ptr<FakeSystem> s) : system(std::move(s)) {}

int FakeBackend::run(std::function<void()> on_ready) {
  on_ready();
  // As an engine would have by the time anyone acts: each window shows its start page.
  if (!exit_code && load_start_pages) {
    for (const auto& [label, window] : windows) commit(label, window->spec.url);
  }
  if (!exit_code && session) session(*this);
  return exit_code.value_or(0);
}

void FakeBackend::run_scheduled(std::chrono::milliseconds span) {
  const auto until = span == std::chrono::milliseconds::max() ? span : clock + span;
  while (!scheduled.empty() && !exit_code && scheduled.begin()->first <= until) {
    clock = scheduled.begin()->first;
    auto task = std::move(scheduled.begin()->second);
    scheduled.erase(scheduled.begin());
    task();
  }
  if (until != std::chrono::milliseconds::max()) clock = until;
}

void FakeBackend::exit(int code) {
  if (!exit_code) exit_code = code;
}

std::expected<std::unique_ptr<NativeWindow>, Error> FakeBackend::create_window(const WindowSpec& spec,
                                                                               WebviewEvents& events) {
  if (create_window_error) {
    if (close_while_creating) events.on_closed();
    return std::unexpected(*create_window_error);
  }
  auto window = std::make_unique<FakeWindow>(spec);
  windows[spec.label] = window.get();
  webviews[spec.label] = &events;
  return window;
}

FakeWindow& FakeBackend::window(std::string_view label) { return *windows.find(label)->second; }

bool FakeBackend::navigate(std::string_view label, std::string_view uri) {
  return webviews.find(label)->second->on_navigation(uri);
}

bool FakeBackend::commit(std::string_view label, std::string_view uri) {
  return webviews.find(label)->second->on_page_committed(uri);
}

LoadFailedAction FakeBackend::fail_load(std::string_view label, std::string_view uri,
                                                     LoadFailure failure) {
  return webviews.find(label)->second->on_load_failed(uri, failure);
}

IpcResponse FakeBackend::call(std::string_view label, std::optional<std::string> origin, std::string command,
                              Json call_args) {
  const Json call{{"command", std::move(command)}, {"args", std::move(call_args)}};
  return post(label, std::move(origin), call.dump());
}

IpcResponse FakeBackend::post(std::string_view label, std::optional<std::string> origin, std::string body) {
  return webviews.find(label)->second->on_ipc(IpcRequest{std::string(label), std::move(origin), std::move(body)});
}

void FakeBackend::close(std::string_view label) {
  const auto events = webviews.find(label);
  if (events == webviews.end()) return;
  WebviewEvents* closing = events->second;
  webviews.erase(events);
  windows.erase(windows.find(label));
  closing->on_closed();
}

std::expected<void, Error> FakeBackend::open_url(std::string_view url) {
  if (open_url_error) return std::unexpected(*open_url_error);
  opened_urls.emplace_back(url);
  return {};
}

std::expected<void, Error> FakeBackend::open_path(const std::filesystem::path& path) {
  opened_paths.push_back(path);
  return {};
}

std::expected<void, Error> FakeBackend::reveal(const std::filesystem::path& path) {
  if (reveal_error) return std::unexpected(*reveal_error);
  revealed.push_back(path);
  return {};
}

std::expected<std::filesystem::path, Error> FakeBackend::downloads_dir() {
  if (!downloads) return std::unexpected(Error("no Downloads folder"));
  return *downloads;
}

std::unique_ptr<InstanceGuard> FakeBackend::acquire_instance(const InstanceNames& names, HandoffReceiver receiver) {
  if (!system->held_names.insert(names.mutex).second) return nullptr;
  system->endpoints[names.window_class] = std::move(receiver);
  return std::make_unique<FakeGuard>(system, names);
}

std::unique_ptr<HandoffPeer> FakeBackend::find_handoff_peer(const InstanceNames& names) {
  const auto found = system->endpoints.find(names.window_class);
  if (found == system->endpoints.end()) return nullptr;
  return std::make_unique<FakePeer>(system, found->first);
}

std::expected<void, Error> FakeBackend::register_scheme(const SchemeInfo& info) {
  if (register_error) return std::unexpected(*register_error);
  if (std::ranges::find(registered_schemes, info.scheme) == registered_schemes.end()) {
    registered_schemes.push_back(info.scheme);
  }
  return {};
}

std::expected<void, Error> FakeBackend::unregister_scheme(const SchemeInfo& info) {
  std::erase(registered_schemes, info.scheme);
  return {};
}

std::expected<bool, Error> FakeBackend::is_scheme_registered(const SchemeInfo& info) {
  return std::ranges::find(registered_schemes, info.scheme) != registered_schemes.end();
}

}  // namespace fw::fake
