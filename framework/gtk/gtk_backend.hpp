#pragma once

// The Linux backend: the GLib main loop, top-level windows around an engine, GIO and
// D-Bus.

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "framework/backend/backend.hpp"
#include "framework/posix/instance_election.hpp"
#include "framework/posix/posix_file_ops.hpp"
#include "shell_effects.hpp"

namespace fw::gtk {

class GtkBackend final : public Backend {
 public:
  // `engines` fills the windows (see make_webkit_engine_provider).
  // `elected`: the single-instance election a launcher already won for this process.
  // `system_executable`: where the system's package installs the executable, or empty.
  GtkBackend(int argc, char** argv, std::unique_ptr<EngineProvider> engines,
             std::optional<posix::ElectedInstance> elected = std::nullopt,
             std::filesystem::path system_executable = {});
  ~GtkBackend() override;

  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  std::vector<std::string> arguments() override { return arguments_; }
  std::string current_directory() override;

  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  std::string engine_version() override { return engines_->version(); }

  std::expected<std::unique_ptr<NativeWindow>, Error> create_window(const WindowSpec& spec,
                                                                    WebviewEvents& events) override;
  std::string local_origin() const override;
  void set_assets(const AssetTable* assets) override {
    assert(on_main_thread());
    assets_ = assets;
  }

  Desktop& desktop() override { return desktop_; }

  std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver) override;
  std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names) override;

  std::expected<void, Error> register_scheme(const SchemeInfo& info) override;
  std::expected<void, Error> unregister_scheme(const SchemeInfo& info) override;
  std::expected<bool, Error> is_scheme_registered(const SchemeInfo& info) override;

 private:
  // GTK and WebKit are used from the thread that made the backend, and only from it.
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // The session is ending: every window is closed as its user would close it.
  void close_all_windows();

  std::thread::id main_thread_ = std::this_thread::get_id();
  std::vector<std::string> arguments_;
  std::unique_ptr<EngineProvider> engines_;
  std::optional<posix::ElectedInstance> elected_;
  std::filesystem::path system_executable_;
  bool gtk_ready_ = false;
  std::optional<Error> gtk_error_;
  std::optional<int> exit_code_;
  bool loop_running_ = false;
  // The activation token a later launch handed over, until a window is brought forward
  // with it.
  std::optional<std::string> activation_token_;
  const AssetTable* assets_ = nullptr;
  GioDesktop desktop_;
};

}  // namespace fw::gtk
