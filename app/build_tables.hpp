#pragma once

// Tables generated at build time: the packaged frontend and the resolved permission set.

#include <cstdint>
#include <span>

#include "framework/acl.hpp"
#include "framework/assets.hpp"

namespace qm {

const fw::AssetTable& packaged_assets();
fw::AclSpecs app_acl_specs();
// icons/128x128@2x.png, the window's icon where the executable carries none.
std::span<const std::uint8_t> window_icon_png();

}  // namespace qm
