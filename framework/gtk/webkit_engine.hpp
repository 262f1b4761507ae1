#pragma once

// The WebKitGTK engine provider. It begins a trial start of the web content's sandbox as
// it is made; its preparation judges that trial and, where the sandbox cannot start, says
// so in a dialog, and start-up then fails. Its engines share one web context: the
// profile's data, the local origin's and the page calls' URI schemes, downloads,
// remembered permissions and the web processes' navigation modules. The binding only
// translates between the engine's signals and calls and the core's: every rule stays in
// the core.

#include <filesystem>
#include <memory>

#include "engine.hpp"

namespace fw::gtk {

struct WebKitEngineOptions {
  // The user's cache folder when confine_engine_cache has renamed it for this process;
  // empty for GLib's.
  std::filesystem::path cache_home;
  // Where the system's package installs the executable, or empty.
  std::filesystem::path system_executable;
  // The AppArmor profile the system's package installs for that executable, or empty.
  std::filesystem::path apparmor_profile;
};

std::unique_ptr<EngineProvider> make_webkit_engine_provider(WebKitEngineOptions options);

}  // namespace fw::gtk
