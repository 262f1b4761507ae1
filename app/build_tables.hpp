#pragma once

// Tables generated at build time: the packaged frontend and the resolved permission set.

#include "framework/acl.hpp"
#include "framework/assets.hpp"

namespace qm {

const fw::AssetTable& packaged_assets();
fw::AclSpecs app_acl_specs();

}  // namespace qm
