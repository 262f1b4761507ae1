#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/assets.hpp"
#include "framework/error.hpp"
#include "framework/json.hpp"

namespace fw {

// A semantic version: "1.0.0", "2.1.3-beta.1+build.5".
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  static std::expected<Version, Error> parse(std::string_view text);
  std::string to_string() const;
  friend bool operator==(const Version&, const Version&) = default;
};

// A window icon as 8-bit RGBA rows, top to bottom.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The application's configuration record; every value is fixed at build time.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;

  // Application section.
  std::vector<Json> windows;  // windows the framework would create by itself
  bool global_page_api = false;
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::vector<std::string> permission_sets;

  // Build section.
  std::string frontend_dist;
  std::optional<std::string> dev_url;

  // Bundle section.
  std::vector<std::string> icons;

  // Facility name → its configuration value.
  std::map<std::string, Json> facilities;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Everything the framework needs to build an application, assembled once at start-up.
struct Context {
  AppConfig config;
  PackageInfo package;
  const AssetTable* assets = nullptr;
  std::optional<Icon> default_window_icon;
  // The program's icon as PNG, for platforms whose executables carry no icon resource.
  std::span<const std::uint8_t> default_window_icon_png;
  Acl acl;
};

}  // namespace fw
