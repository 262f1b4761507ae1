// Registration of a URL scheme for the user: the desktop entry, the mimeapps.list
// default and the icon, written atomically and idempotently.

#include <gtest/gtest.h>

#include "scheme_registration_linux.hpp"
#include "temp_dir.hpp"

namespace fw::gtk {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SchemeRegistrationLinux, WritesEntryDefaultAndIconAndKeepsOtherLines) {
  test::TempDir temp;
  const DesktopDirs dirs{temp.path() / "data", temp.path() / "config"};
  std::filesystem::create_directories(dirs.config_home);
  const std::string other =
      "# mine\n[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n";
  test::write_file(dirs.config_home / "mimeapps.list", other);
  const std::uint8_t icon[] = {0x89, 'P', 'N', 'G'};
  const SchemeInfo info{"exampleapp", "org.example.app", "Example", icon};
  const std::filesystem::path exe = "/opt/Example App/bin/it's \"here\" 100%";

  ASSERT_TRUE(register_scheme_for_user(info, dirs, exe).has_value());
  const std::string entry = read(dirs.data_home / "applications" / "org.example.app.desktop");
  const std::string mimeapps = read(dirs.config_home / "mimeapps.list");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/exampleapp;"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\"/opt/Example App/bin/it's \\\\\"here\\\\\" 100%%\" %u"), std::string::npos) << entry;
  EXPECT_NE(mimeapps.find("text/html=browser.desktop\nx-scheme-handler/exampleapp=org.example.app.desktop\n"),
            std::string::npos)
      << mimeapps;
  EXPECT_NE(mimeapps.find("[Added Associations]\nimage/png=viewer.desktop;\n"), std::string::npos);
  EXPECT_EQ(read(dirs.data_home / "icons/hicolor/256x256/apps/org.example.app.png"), "\x89PNG");
  EXPECT_TRUE(is_scheme_registered_for_user(info, dirs).value());

  ASSERT_TRUE(register_scheme_for_user(info, dirs, exe).has_value());
  EXPECT_EQ(read(dirs.data_home / "applications" / "org.example.app.desktop"), entry);
  EXPECT_EQ(read(dirs.config_home / "mimeapps.list"), mimeapps) << "twice is the same as once";
  for (const auto& file : std::filesystem::recursive_directory_iterator(temp.path())) {
    EXPECT_EQ(file.path().string().find(".XXXXXX"), std::string::npos);
    EXPECT_EQ(file.path().filename().string().find("mimeapps.list."), std::string::npos) << "no temporary left";
  }
}

TEST(SchemeRegistrationLinux, UnwritableDirectoryIsAnErrorNotACrash) {
  test::TempDir temp;
  // A file where the data directory should be: not writable as a directory, even for root.
  test::write_file(temp.path() / "data", "not a directory");
  const DesktopDirs dirs{temp.path() / "data", temp.path() / "config"};
  const SchemeInfo info{"exampleapp", "org.example.app", "Example", {}};
  EXPECT_FALSE(register_scheme_for_user(info, dirs, "/usr/bin/example").has_value());
}

TEST(SchemeRegistrationLinux, PathThatCannotBeWrittenSafelyIsRefused) {
  test::TempDir temp;
  const DesktopDirs dirs{temp.path() / "data", temp.path() / "config"};
  const SchemeInfo info{"exampleapp", "org.example.app", "Example", {}};
  EXPECT_FALSE(register_scheme_for_user(info, dirs, "/opt/bad\npath").has_value());
  EXPECT_FALSE(std::filesystem::exists(dirs.config_home / "mimeapps.list"));
}

}  // namespace
}  // namespace fw::gtk
