#include "framework/windows_file_names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "framework/backend/utf16.hpp"

namespace {

TEST(WindowsFileNames, PlainNamesAndTheOnesWindowsReadsOtherwise) {
  struct Case {
    std::string_view name;
    std::string component;  // UTF-8; checked in both forms
    bool plain;
  };
  const std::array cases{
      Case{"ordinary", "report.pdf", true},
      Case{"non-ASCII", "Pr\u00FCfung \u6587.txt", true},
      Case{"leading dot", ".profile", true},
      Case{"255 units", std::string(255, 'a'), true},
      Case{"256 units", std::string(256, 'a'), false},
      Case{"empty", "", false},
      Case{"dot", ".", false},
      Case{"dot-dot", "..", false},
      Case{"trailing dot", "report.", false},
      Case{"trailing space", "report ", false},
      Case{"device", "CON", false},
      Case{"device in any case", "aUx", false},
      Case{"device with an extension", "con.txt", false},
      Case{"device before more than one extension", "nul.tar.gz", false},
      Case{"device with spaces before the extension", "con .txt", false},
      Case{"PRN", "prn", false},
      Case{"COM1", "com1", false},
      Case{"LPT9", "Lpt9.log", false},
      Case{"COM0 is no device", "COM0", true},
      Case{"COM10 is no device", "COM10", true},
      Case{"names that only start like devices", "CONSOLE.txt", true},
      Case{"device name after the first dot", "my.con", true},
      Case{"device name with a suffix", "con-notes.txt", true},
      Case{"asterisk", "a*b", false},
      Case{"question mark", "a?b", false},
      Case{"angle brackets", "a<b>", false},
      Case{"bar", "a|b", false},
      Case{"double quote", "a\"b", false},
      Case{"colon (a stream name)", "a:b", false},
      Case{"slash", "a/b", false},
      Case{"backslash", "a\\b", false},
      Case{"C0 control", "a\x01" "b", false},
      Case{"DEL", "a\x7F" "b", false},
      Case{"C1 control", "a\u0085b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fw::is_plain_windows_name(std::string_view(c.component)), c.plain);
    EXPECT_EQ(fw::is_plain_windows_name(std::u16string_view(fw::utf8_to_utf16(c.component))), c.plain);
  }
}

TEST(WindowsFileNames, TextThatIsNotUtf8IsNoPlainName) {
  EXPECT_FALSE(fw::is_plain_windows_name(std::string_view("a\xFF" "b")));
}

}  // namespace
