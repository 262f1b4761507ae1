#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/acl.hpp"
#include "framework/assets.hpp"

namespace fw {

// A window icon as 8-bit RGBA rows, top to bottom.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The application's configuration record; every value is fixed at build time.
struct AppConfig {
  std::string product_name;
  std::string identifier;
  // Whether pages get the facilities' scripts (window.nativeBridge.opener and the
  // like); the page API itself comes with every page either way.
  bool facility_page_scripts = false;
};

// Everything the framework needs to build an application, assembled once at start-up.
struct Context {
  AppConfig config;
  const AssetTable* assets = nullptr;
  // The program's icon as PNG, for platforms whose executables carry no icon resource.
  std::span<const std::uint8_t> default_window_icon_png;
  Acl acl;
};

}  // namespace fw
