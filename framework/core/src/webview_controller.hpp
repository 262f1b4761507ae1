#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "framework/app.hpp"

namespace fw {

struct AppCore;
struct WindowCore;

// The portable side of one webview: turns what the backend reports into calls of the
// application's hooks, the permission engine and the command dispatcher.
class WebviewController final : public WebviewEvents {
 public:
  WebviewController(std::weak_ptr<AppCore> app, std::string label, NavigationHook navigation, DownloadHook download,
                    std::optional<NavigationAllowList> allow_list, std::optional<std::string> offline_page);

  void attach(std::weak_ptr<WindowCore> window) { window_ = std::move(window); }

  bool on_navigation(std::string_view uri) override;
  bool on_page_committed(std::string_view uri) override;
  bool on_new_window(std::string_view uri) override;
  bool may_download(std::string_view uri, std::optional<std::string_view> referrer) override;
  std::optional<std::filesystem::path> on_download_requested(std::string_view uri, const std::filesystem::path& proposed,
                                                             std::optional<std::string_view> referrer) override;
  void on_download_finished(std::string_view uri, const std::filesystem::path& destination, bool success) override;
  IpcResponse on_ipc(IpcRequest request) override;
  LoadFailedAction on_load_failed(std::string_view uri, LoadFailure failure) override;
  std::optional<std::string> on_network_available() override;
  CrashAction on_process_crashed() override;
  std::optional<std::string> origin_to_ask_for(std::optional<std::string_view> requester) override;
  void on_closed() override;

 private:
  std::weak_ptr<AppCore> app_;
  std::weak_ptr<WindowCore> window_;
  std::string label_;
  NavigationHook navigation_;
  DownloadHook download_;
  std::optional<NavigationAllowList> allow_list_;
  std::optional<std::string> offline_page_;
  // The address the offline page stands in for.
  std::optional<std::string> offline_address_;
  CrashRecovery crashes_;
  // Downloads given a destination and not finished yet, by destination: their address.
  std::map<std::filesystem::path, std::string> downloading_;
};

}  // namespace fw
