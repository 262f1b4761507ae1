#include "framework/backend/permission_memory.hpp"

#include <array>

#include "framework/json.hpp"
#include "url/url.hpp"

namespace fw {
namespace {

constexpr std::array all_permissions{DevicePermission::notifications, DevicePermission::geolocation,
                                     DevicePermission::camera, DevicePermission::microphone,
                                     DevicePermission::clipboard_read};

std::optional<DevicePermission> permission_named(std::string_view name) {
  for (const DevicePermission permission : all_permissions) {
    if (permission_name(permission) == name) return permission;
  }
  return std::nullopt;
}

// An origin as browsers write it, and nothing else.
bool is_origin(std::string_view text) {
  const auto parsed = url::parse(text);
  return parsed && parsed->origin() == text;
}

}  // namespace

std::string_view permission_name(DevicePermission permission) {
  switch (permission) {
    case DevicePermission::notifications:
      return "notifications";
    case DevicePermission::geolocation:
      return "geolocation";
    case DevicePermission::camera:
      return "camera";
    case DevicePermission::microphone:
      return "microphone";
    case DevicePermission::clipboard_read:
      return "clipboard-read";
  }
  return "unknown";
}

PermissionMemory PermissionMemory::from_json(std::string_view text) {
  PermissionMemory memory;
  if (text.size() > max_file_size) return memory;
  const Json value = Json::parse(text, nullptr, false);
  if (!value.is_object()) return memory;
  PermissionMemory read;
  for (const auto& [origin, answers] : value.items()) {
    if (!is_origin(origin) || !answers.is_object()) return memory;
    for (const auto& [name, allowed] : answers.items()) {
      const auto permission = permission_named(name);
      if (!permission || !allowed.is_boolean() || read.answers_.size() >= max_answers) return memory;
      read.answers_[{origin, *permission}] = allowed.get<bool>();
    }
  }
  return read;
}

std::string PermissionMemory::to_json() const {
  Json value = Json::object();
  for (const auto& [key, allowed] : answers_) value[key.first][std::string(permission_name(key.second))] = allowed;
  return value.dump(2);
}

std::optional<bool> PermissionMemory::answer(std::string_view origin, DevicePermission permission) const {
  const auto found = answers_.find(std::pair(std::string(origin), permission));
  if (found == answers_.end()) return std::nullopt;
  return found->second;
}

void PermissionMemory::remember(const std::string& origin, DevicePermission permission, bool allowed) {
  if (!is_origin(origin)) return;
  if (answers_.size() >= max_answers && !answers_.contains(std::pair(origin, permission))) return;
  answers_[{origin, permission}] = allowed;
}

std::vector<std::string> PermissionMemory::origins(DevicePermission permission, bool allowed) const {
  std::vector<std::string> found;
  for (const auto& [key, answer] : answers_) {
    if (key.second == permission && answer == allowed) found.push_back(key.first);
  }
  return found;
}

}  // namespace fw
