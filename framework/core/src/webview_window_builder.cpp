#include "app_core.hpp"
#include "framework/backend/page_api.hpp"

namespace fw {

WebviewWindowBuilder::WebviewWindowBuilder(AppHandle app, std::string label, url::Url url) : app_(std::move(app)) {
  spec_.label = std::move(label);
  spec_.url = url.href();
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  spec_.inner_size = {width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  spec_.min_inner_size = LogicalSize{width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::center() {
  spec_.center = true;
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHook hook) {
  navigation_ = std::move(hook);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::navigation_allow_list(NavigationAllowList list) {
  spec_.navigation_allow_list = std::move(list);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::offline_page(std::string asset_path) {
  spec_.offline_page = std::move(asset_path);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_download(DownloadHook hook) {
  download_ = std::move(hook);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::without_failure_dialogs() {
  spec_.failure_dialogs = false;
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::profile_directory(std::filesystem::path directory) {
  spec_.profile_directory = std::move(directory);
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) {
  spec_.main_frame_scripts.push_back(std::move(script));
  return *this;
}

std::expected<Window, Error> WebviewWindowBuilder::build() {
  const auto& core = app_.core();
  if (core->windows.contains(spec_.label)) {
    return std::unexpected(Error("a window labelled `" + spec_.label + "` already exists"));
  }
  if (core->context.config.facility_page_scripts) {
    for (const auto& facility : core->facilities) {
      if (auto script = facility->page_script(); !script.empty()) spec_.all_frame_scripts.push_back(std::move(script));
    }
  }
  spec_.all_frame_scripts.push_back(page_api_seal_script());
  spec_.app_identifier = core->context.config.identifier;
  spec_.icon_png = core->context.default_window_icon_png;

  auto window = std::make_shared<WindowCore>();
  window->app = core;
  window->label = spec_.label;
  window->controller =
      std::make_unique<WebviewController>(core, spec_.label, std::move(navigation_), std::move(download_),
                                          spec_.navigation_allow_list, spec_.offline_page);
  window->controller->attach(window);
  auto native = core->backend.create_window(spec_, *window->controller);
  if (!native) return std::unexpected(native.error());
  window->native = std::move(*native);
  core->windows.emplace(spec_.label, window);
  return Window(window);
}

}  // namespace fw
