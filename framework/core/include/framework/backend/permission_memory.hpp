#pragma once

// What the user answered when a site asked for a device or a service (notifications,
// location, camera, microphone, the clipboard), per origin, kept in the profile so that
// nobody is asked twice. The file is read as hostile: too large, malformed or odd
// entries leave nothing remembered rather than something wrong.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

enum class DevicePermission : std::uint8_t { notifications, geolocation, camera, microphone, clipboard_read };

// "notifications", "geolocation", "camera", "microphone", "clipboard-read".
std::string_view permission_name(DevicePermission permission);

class PermissionMemory {
 public:
  static constexpr std::size_t max_file_size = 64 * 1024;
  static constexpr std::size_t max_answers = 1000;

  static PermissionMemory from_json(std::string_view text);
  // {"https://example.com": {"notifications": true, ...}, ...}
  std::string to_json() const;

  std::optional<bool> answer(std::string_view origin, DevicePermission permission) const;
  void remember(const std::string& origin, DevicePermission permission, bool allowed);
  // The origins with this answer for `permission`.
  std::vector<std::string> origins(DevicePermission permission, bool allowed) const;

 private:
  std::map<std::pair<std::string, DevicePermission>, bool, std::less<>> answers_;
};

}  // namespace fw
