#pragma once

// The Windows backend: the Win32 message loop, top-level windows around an engine, the
// registry and the shell.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "framework/backend/backend.hpp"
#include "shell_effects.hpp"

namespace fw::win32 {

class Win32Backend final : public Backend {
 public:
  // Made on the main thread before any window exists: it sets the process's DPI
  // awareness and enters the thread into a single-threaded COM apartment.
  Win32Backend(std::vector<std::string> arguments, std::unique_ptr<EngineProvider> engines);
  ~Win32Backend() override;

  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  std::vector<std::string> arguments() override { return arguments_; }
  std::string current_directory() override;

  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  std::string engine_version() override { return engines_->version(); }

  std::expected<std::unique_ptr<NativeWindow>, Error> create_window(const WindowSpec& spec,
                                                                    WebviewEvents& events) override;
  std::string local_origin() const override;
  void set_assets(const AssetTable* assets) override { assets_ = assets; }

  Desktop& desktop() override { return desktop_; }

  std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver) override;
  std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names) override;

  std::expected<void, Error> register_scheme(const SchemeInfo& info) override;
  std::expected<void, Error> unregister_scheme(const SchemeInfo& info) override;
  std::expected<bool, Error> is_scheme_registered(const SchemeInfo& info) override;

 private:
  bool on_main_thread() const { return GetCurrentThreadId() == main_thread_; }

  std::vector<std::string> arguments_;
  std::unique_ptr<EngineProvider> engines_;
  DWORD main_thread_;
  bool com_entered_ = false;
  std::optional<int> exit_code_;
  const AssetTable* assets_ = nullptr;
  ShellDesktop desktop_;
};

}  // namespace fw::win32
