#include "app_config.hpp"

#include "build_tables.hpp"

namespace qm {

std::expected<fw::Context, fw::Error> build_context() {
  fw::Context context;
  fw::AppConfig& config = context.config;
  config.product_name = std::string(product_name);
  config.version = std::string(app_version);
  config.identifier = std::string(app_identifier);

  // The one window is created in code by the setup hook, none by the framework.
  config.windows = {};
  config.global_page_api = true;
  config.content_security_policy = std::nullopt;
  config.freeze_prototype = false;
  config.asset_protocol = false;
  config.permission_sets = {"quillmap-site"};

  config.frontend_dist = "../offline";
  config.dev_url = std::nullopt;
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

  config.facilities["deep-link"] = fw::Json{{"desktop", {{"schemes", fw::Json::array({std::string(product_scheme)})}}}};

  auto version = fw::Version::parse(config.version);
  if (!version) return std::unexpected(version.error());
  context.package = fw::PackageInfo{std::string(product_name), *version, "", std::string(package_description),
                                    std::string(package_name)};

  context.assets = &packaged_assets();
  context.default_window_icon_png = window_icon_png();

  const fw::AclSpecs specs = app_acl_specs();
  auto acl = fw::Acl::from_specs(specs.allowed, specs.denied);
  if (!acl) return std::unexpected(acl.error());
  context.acl = std::move(*acl);
  return context;
}

}  // namespace qm
