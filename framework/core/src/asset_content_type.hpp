#pragma once

#include <string_view>

namespace fw {

// The content type a packaged file is served with, chosen by its extension (case
// ignored); "application/octet-stream" when the extension is unknown or missing.
// Shared by the build-time embedding tool and the framework, so it stays free of
// anything but the standard library.
std::string_view asset_content_type(std::string_view path);

}  // namespace fw
