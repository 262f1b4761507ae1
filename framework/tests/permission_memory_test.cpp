// What users answered sites that asked for devices, as kept in the profile.

#include "framework/backend/permission_memory.hpp"

#include <gtest/gtest.h>

#include <array>

#include "framework/json.hpp"

namespace fw {
namespace {

TEST(PermissionMemory, AnswersRoundTripPerOriginAndPermission) {
  PermissionMemory memory;
  memory.remember("https://app.example", DevicePermission::notifications, true);
  memory.remember("https://app.example", DevicePermission::camera, false);
  memory.remember("https://other.example:8443", DevicePermission::notifications, false);
  memory.remember("https://app.example/path", DevicePermission::geolocation, true);  // not an origin
  const PermissionMemory read = PermissionMemory::from_json(memory.to_json());
  EXPECT_EQ(read.answer("https://app.example", DevicePermission::notifications), true);
  EXPECT_EQ(read.answer("https://app.example", DevicePermission::camera), false);
  EXPECT_EQ(read.answer("https://app.example", DevicePermission::microphone), std::nullopt);
  EXPECT_EQ(read.answer("https://app.example/path", DevicePermission::geolocation), std::nullopt);
  EXPECT_EQ(read.origins(DevicePermission::notifications, true), std::vector<std::string>{"https://app.example"});
  EXPECT_EQ(read.origins(DevicePermission::notifications, false),
            std::vector<std::string>{"https://other.example:8443"});
}

TEST(PermissionMemory, AFileThatIsNotWhatWeWroteRemembersNothing) {
  const std::array<std::string, 7> files{
      "not json",
      R"(["https://app.example"])",
      R"({"https://app.example": {"notifications": "yes"}})",
      R"({"https://app.example": {"telepathy": true}})",
      R"({"https://APP.example/": {"notifications": true}})",
      R"({"https://app.example": true})",
      "{\"https://app.example\": {\"notifications\": true}, \"x\": " + std::string(PermissionMemory::max_file_size, ' ') +
          "}",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file.substr(0, 60));
    EXPECT_EQ(PermissionMemory::from_json(file).answer("https://app.example", DevicePermission::notifications),
              std::nullopt);
  }
  EXPECT_EQ(PermissionMemory::from_json(R"({"https://app.example": {"notifications": true}})")
                .answer("https://app.example", DevicePermission::notifications),
            true);
}

}  // namespace
}  // namespace fw
