#include "self_check_backend.hpp"

namespace qm {
namespace {

// Held by a run that meets nobody: it serves no handoff and keeps no name.
class NoInstance final : public fw::InstanceGuard {};

}  // namespace

// Passes every report on to the program's window and tells the watcher what came of it.
class SelfCheckBackend::WatchedEvents final : public fw::WebviewEvents {
 public:
  WatchedEvents(fw::WebviewEvents& program, EngineWatcher*& watcher) : program_(program), watcher_(watcher) {}

  bool on_navigation(std::string_view uri) override {
    const bool allowed = program_.on_navigation(uri);
    if (watcher_ != nullptr) watcher_->navigation_answered(uri, allowed);
    return allowed;
  }
  bool on_page_committed(std::string_view uri) override {
    const bool kept = program_.on_page_committed(uri);
    if (watcher_ != nullptr && kept) watcher_->page_committed(uri);
    return kept;
  }
  bool on_new_window(std::string_view uri) override {
    const bool allowed = program_.on_new_window(uri);
    if (watcher_ != nullptr) watcher_->new_window_answered(uri, allowed);
    return allowed;
  }
  bool may_download(std::string_view uri, std::optional<std::string_view> referrer) override {
    return program_.may_download(uri, referrer);
  }
  std::optional<std::filesystem::path> on_download_requested(std::string_view uri, const std::filesystem::path& proposed,
                                                             std::optional<std::string_view> referrer) override {
    return program_.on_download_requested(uri, proposed, referrer);
  }
  void on_download_finished(std::string_view uri, const std::filesystem::path& destination, bool success) override {
    program_.on_download_finished(uri, destination, success);
  }
  fw::IpcResponse on_ipc(fw::IpcRequest request) override { return program_.on_ipc(std::move(request)); }
  fw::LoadFailedAction on_load_failed(std::string_view uri, fw::LoadFailure failure) override {
    return program_.on_load_failed(uri, failure);
  }
  std::optional<std::string> on_network_available() override { return program_.on_network_available(); }
  fw::CrashAction on_process_crashed() override {
    const fw::CrashAction action = program_.on_process_crashed();
    if (watcher_ != nullptr) watcher_->process_crashed();
    return action;
  }
  std::optional<std::string> origin_to_ask_for(std::optional<std::string_view> requester) override {
    return program_.origin_to_ask_for(requester);
  }
  void on_closed() override { program_.on_closed(); }

 private:
  fw::WebviewEvents& program_;
  EngineWatcher*& watcher_;
};

SelfCheckBackend::SelfCheckBackend(fw::Backend& platform, std::filesystem::path downloads)
    : platform_(platform), downloads_(std::move(downloads)) {}

SelfCheckBackend::~SelfCheckBackend() = default;

std::expected<std::unique_ptr<fw::NativeWindow>, fw::Error> SelfCheckBackend::create_window(
    const fw::WindowSpec& spec, fw::WebviewEvents& events) {
  watched_.push_back(std::make_unique<WatchedEvents>(events, watcher_));
  return platform_.create_window(spec, *watched_.back());
}

std::expected<void, fw::Error> SelfCheckBackend::open_url(std::string_view url) {
  opened_.emplace_back(url);
  return {};
}

std::expected<void, fw::Error> SelfCheckBackend::open_path(const std::filesystem::path& path) {
  opened_.push_back(path.generic_string());
  return {};
}

std::expected<void, fw::Error> SelfCheckBackend::reveal(const std::filesystem::path& path) {
  revealed_.push_back(path);
  return {};
}

std::expected<void, fw::Error> SelfCheckBackend::register_scheme(const fw::SchemeInfo&) {
  return std::unexpected(fw::Error("a self-check registers no URL scheme"));
}

std::expected<void, fw::Error> SelfCheckBackend::unregister_scheme(const fw::SchemeInfo&) {
  return std::unexpected(fw::Error("a self-check registers no URL scheme"));
}

std::unique_ptr<fw::InstanceGuard> SelfCheckBackend::acquire_instance(const fw::InstanceNames&, fw::HandoffReceiver) {
  return std::make_unique<NoInstance>();
}

}  // namespace qm
