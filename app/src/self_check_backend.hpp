#pragma once

// The platform as the self-check sees it: the real event loop, windows and engine, but
// a desktop that only records what it is asked to open or show, a Downloads folder of
// the run's own, no scheme registration and no other instance to meet. What the engine
// reports to a window, and what the program answered, is told to a watcher as well:
// those are the facts the self-check judges the binding by.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/backend/backend.hpp"

namespace qm {

// Told after the program answered the engine.
class EngineWatcher {
 public:
  virtual ~EngineWatcher() = default;
  virtual void navigation_answered(std::string_view uri, bool allowed) = 0;
  virtual void new_window_answered(std::string_view uri, bool allowed) = 0;
  virtual void page_committed(std::string_view uri) = 0;
  virtual void process_crashed() = 0;
};

class SelfCheckBackend final : public fw::Backend, public fw::Desktop {
 public:
  SelfCheckBackend(fw::Backend& platform, std::filesystem::path downloads);
  ~SelfCheckBackend() override;

  // Not owned; nullptr for nobody.
  void watch(EngineWatcher* watcher) { watcher_ = watcher; }

  // What the program handed to the desktop, in order: URLs opened, items shown.
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<std::filesystem::path>& revealed() const { return revealed_; }

  std::vector<std::string> arguments() override { return platform_.arguments(); }
  std::string current_directory() override { return platform_.current_directory(); }
  int run(std::function<void()> on_ready) override { return platform_.run(std::move(on_ready)); }
  void exit(int code) override { platform_.exit(code); }
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
    platform_.schedule(delay, std::move(task));
  }
  std::string engine_version() override { return platform_.engine_version(); }
  std::expected<std::unique_ptr<fw::NativeWindow>, fw::Error> create_window(const fw::WindowSpec& spec,
                                                                            fw::WebviewEvents& events) override;
  std::string local_origin() const override { return platform_.local_origin(); }
  void set_assets(const fw::AssetTable* assets) override { platform_.set_assets(assets); }

  fw::Desktop& desktop() override { return *this; }
  std::expected<void, fw::Error> open_url(std::string_view url) override;
  std::expected<void, fw::Error> open_path(const std::filesystem::path& path) override;
  std::expected<void, fw::Error> reveal(const std::filesystem::path& path) override;
  std::expected<std::filesystem::path, fw::Error> downloads_dir() override { return downloads_; }
  fw::FileOps& files() override { return platform_.desktop().files(); }

  std::expected<void, fw::Error> register_scheme(const fw::SchemeInfo& info) override;
  std::expected<void, fw::Error> unregister_scheme(const fw::SchemeInfo& info) override;
  std::expected<bool, fw::Error> is_scheme_registered(const fw::SchemeInfo&) override { return false; }

  std::unique_ptr<fw::InstanceGuard> acquire_instance(const fw::InstanceNames& names,
                                                      fw::HandoffReceiver receiver) override;
  std::unique_ptr<fw::HandoffPeer> find_handoff_peer(const fw::InstanceNames&) override { return nullptr; }

 private:
  class WatchedEvents;

  fw::Backend& platform_;
  std::filesystem::path downloads_;
  EngineWatcher* watcher_ = nullptr;
  // Kept for the run: an engine may report after its window is gone.
  std::vector<std::unique_ptr<WatchedEvents>> watched_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace qm
