#include "framework/backend/scheme_registration.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend/utf16.hpp"

namespace {

using namespace std::string_literals;

// ---- Windows registry -------------------------------------------------------------------

TEST(RegistryLayout, FourValuesInWriteOrderFromTheVerbatimPath) {
  const std::u16string path_text = fw::executable_path_text(uR"(\\?\C:\Apps\Example\app.exe)");
  EXPECT_EQ(path_text, uR"(C:\Apps\Example\app.exe)");

  const auto values = fw::registry_layout("exampleapp", "org.example.app", fw::utf16_to_utf8(path_text));
  const std::vector<fw::RegistryValue> expected{
      {R"(Software\Classes\exampleapp)", "", "URL:org.example.app protocol"},
      {R"(Software\Classes\exampleapp)", "URL Protocol", ""},
      {R"(Software\Classes\exampleapp\DefaultIcon)", "", R"(C:\Apps\Example\app.exe,0)"},
      {R"(Software\Classes\exampleapp\shell\open\command)", "", R"("C:\Apps\Example\app.exe" "%1")"},
  };
  EXPECT_EQ(values, expected);
}

TEST(RegistryLayout, RegSzIsUtf16LittleEndianWithItsNul) {
  struct Case {
    std::string_view name;
    std::string_view utf8;
    std::vector<std::uint8_t> bytes;
  };
  const std::array cases{
      Case{"empty text is the NUL alone", "", {0, 0}},
      Case{"ASCII", "A%", {0x41, 0, 0x25, 0, 0, 0}},
      Case{"two-byte character", "\xC3\xA9", {0xE9, 0, 0, 0}},
      Case{"surrogate pair", "\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
      Case{"invalid UTF-8 becomes U+FFFD", "\xFF", {0xFD, 0xFF, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fw::reg_sz_bytes(c.utf8), c.bytes);
  }
}

struct PathCase {
  std::string_view name;
  std::u16string input;
  std::u16string expected;
};

std::u16string drive_path_of_length(std::size_t total_units) {
  // \\?\C:\ is seven units; the rest is one file name ending in .exe.
  return uR"(\\?\C:\)" + std::u16string(total_units - 7 - 4, u'a') + u".exe";
}

// Which names are plain is windows_file_names_test's table; these cases show the rule
// applied to every component of the path.
TEST(ExecutablePathText, PrefixDroppedOnlyForOrdinaryDrivePaths) {
  const std::u16string at_limit = drive_path_of_length(260);
  const std::u16string over_limit = drive_path_of_length(261);
  const std::array cases{
      PathCase{"ordinary path", uR"(\\?\C:\Apps\Example\app.exe)", uR"(C:\Apps\Example\app.exe)"},
      PathCase{"lower-case drive", uR"(\\?\d:\x\app.exe)", uR"(d:\x\app.exe)"},
      PathCase{"non-ASCII names", u"\\\\?\\C:\\Pr\u00FCfung\\\u6587\\app.exe", u"C:\\Pr\u00FCfung\\\u6587\\app.exe"},
      PathCase{"260 units with the prefix", at_limit, at_limit.substr(4)},
      PathCase{"261 units", over_limit, over_limit},
      PathCase{"device name as a folder", uR"(\\?\C:\CON\app.exe)", uR"(\\?\C:\CON\app.exe)"},
      PathCase{"names that only start like devices", uR"(\\?\C:\console\com10\lpt\com0\auxiliary.exe)",
               uR"(C:\console\com10\lpt\com0\auxiliary.exe)"},
      PathCase{"trailing dot", uR"(\\?\C:\Apps.\app.exe)", uR"(\\?\C:\Apps.\app.exe)"},
      PathCase{"dot-dot component", uR"(\\?\C:\Apps\..\app.exe)", uR"(\\?\C:\Apps\..\app.exe)"},
      PathCase{"empty component", uR"(\\?\C:\Apps\\app.exe)", uR"(\\?\C:\Apps\\app.exe)"},
      PathCase{"drive root", uR"(\\?\C:\)", uR"(\\?\C:\)"},
      PathCase{"drive without a separator", uR"(\\?\C:)", uR"(\\?\C:)"},
      PathCase{"drive-relative", uR"(\\?\C:app.exe)", uR"(\\?\C:app.exe)"},
      PathCase{"digit as drive", uR"(\\?\1:\app.exe)", uR"(\\?\1:\app.exe)"},
      PathCase{"asterisk", uR"(\\?\C:\a*b\app.exe)", uR"(\\?\C:\a*b\app.exe)"},
      PathCase{"colon (a stream name)", uR"(\\?\C:\app.exe:stream)", uR"(\\?\C:\app.exe:stream)"},
      PathCase{"verbatim network path", uR"(\\?\UNC\server\share\app.exe)", uR"(\\?\UNC\server\share\app.exe)"},
      PathCase{"volume GUID path", uR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\app.exe)",
               uR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\app.exe)"},
      PathCase{"no prefix", uR"(C:\Apps\app.exe)", uR"(C:\Apps\app.exe)"},
      PathCase{"device namespace prefix", uR"(\\.\C:\Apps\app.exe)", uR"(\\.\C:\Apps\app.exe)"},
      PathCase{"empty", u"", u""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fw::executable_path_text(c.input), c.expected);
  }
}

// ---- UTF-16 -----------------------------------------------------------------------------

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::string_view name;
    std::u16string utf16;
    std::string utf8;
  };
  const std::array cases{
      Case{"ASCII", u"C:\\a b", "C:\\a b"},
      Case{"two and three bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      Case{"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      Case{"lone high surrogate at the end", {u'a', 0xD800}, "a\xEF\xBF\xBD"},
      Case{"lone low surrogate", {0xDC00, u'a'}, "\xEF\xBF\xBD" "a"},
      Case{"high surrogate before a pair", {0xD800, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      Case{"low before high", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      Case{"embedded NUL is kept", {u'a', 0, u'b'}, "a\0b"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fw::utf16_to_utf8(c.utf16), c.utf8);
  }
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string_view name;
    std::string utf8;
    std::u16string utf16;
  };
  const std::array cases{
      Case{"astral character", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      Case{"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      Case{"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      Case{"encoded surrogate, one per byte", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      Case{"truncated sequence", "a\xE2\x82", {u'a', 0xFFFD}},
      Case{"stray continuation byte", "\x80z", {0xFFFD, u'z'}},
      Case{"embedded NUL is kept", "a\0b"s, {u'a', 0, u'b'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fw::utf8_to_utf16(c.utf8), c.utf16);
  }
  const std::string mixed = "x\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80y";
  EXPECT_EQ(fw::utf16_to_utf8(fw::utf8_to_utf16(mixed)), mixed);
}

// ---- Linux desktop entry ----------------------------------------------------------------

// How a desktop reads the program back out of Exec, written independently of the
// writer: undo the string value's escapes, then "%%", then the quoting.
std::optional<std::string> read_exec_program(std::string_view value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\': unescaped += '\\'; break;
      case 's': unescaped += ' '; break;
      case 'n': unescaped += '\n'; break;
      case 't': unescaped += '\t'; break;
      case 'r': unescaped += '\r'; break;
      default: return std::nullopt;
    }
  }
  if (!unescaped.ends_with(" %u")) return std::nullopt;
  std::string program;
  if (!unescaped.starts_with('"')) {
    // Unquoted: no reserved character may appear, and "%%" is the only escape.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    for (std::size_t i = 0; i + 3 < unescaped.size(); ++i) {
      const char c = unescaped[i];
      if (reserved.find(c) != std::string_view::npos) return std::nullopt;
      if (c == '%' && (++i + 3 >= unescaped.size() || unescaped[i] != '%')) return std::nullopt;
      program += c;
    }
    return program;
  }
  for (std::size_t i = 1; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (c == '"') return i + 1 == unescaped.size() - 3 ? std::optional(program) : std::nullopt;
    if (c == '%') {
      if (++i == unescaped.size() || unescaped[i] != '%') return std::nullopt;
    } else if (c == '\\') {
      if (++i == unescaped.size()) return std::nullopt;
      const char escaped = unescaped[i];
      if (escaped != '"' && escaped != '`' && escaped != '$' && escaped != '\\') return std::nullopt;
    } else if (c == '`' || c == '$') {
      return std::nullopt;  // must have been escaped
    }
    program += unescaped[i];
  }
  return std::nullopt;
}

std::string exec_line_of(const std::string& desktop_file) {
  const std::size_t start = desktop_file.find("\nExec=");
  if (start == std::string::npos) return {};
  const std::size_t value = start + 6;
  return desktop_file.substr(value, desktop_file.find('\n', value) - value);
}

TEST(DesktopEntry, WholeFile) {
  const auto text = fw::desktop_entry({"Example", "org.example.app", "/opt/example/app", {"exampleapp"}});
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Example\n"
            "Icon=org.example.app\n"
            "Exec=/opt/example/app %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/exampleapp;\n");

  const auto several = fw::desktop_entry({"Ex\\ample", "", "/opt/example/app", {"exampleapp", "web+example"}});
  ASSERT_TRUE(several.has_value()) << several.error().message;
  EXPECT_NE(several->find("\nName=Ex\\\\ample\n"), std::string::npos) << *several;
  EXPECT_EQ(several->find("Icon="), std::string::npos) << *several;
  EXPECT_NE(several->find("\nMimeType=x-scheme-handler/exampleapp;x-scheme-handler/web+example;\n"), std::string::npos)
      << *several;
}

TEST(DesktopEntry, ExecutableIsQuotedSoItReadsBackUnchanged) {
  struct Case {
    std::string_view name;
    std::string path;
    std::string exec;
  };
  const std::array cases{
      Case{"plain, unquoted", "/usr/bin/app", R"(/usr/bin/app %u)"},
      Case{"spaces", "/opt/My Apps/app", R"("/opt/My Apps/app" %u)"},
      Case{"double quote", R"(/opt/a"b/app)", R"("/opt/a\\"b/app" %u)"},
      Case{"single quote needs nothing inside double quotes", "/opt/it's/app", R"("/opt/it's/app" %u)"},
      Case{"percent", "/opt/100%/app", R"(/opt/100%%/app %u)"},
      Case{"percent before u", "/opt/%u/app", R"(/opt/%%u/app %u)"},
      Case{"percent in quotes", "/opt/100% sure/app", R"("/opt/100%% sure/app" %u)"},
      Case{"dollar", "/opt/$HOME/app", R"("/opt/\\$HOME/app" %u)"},
      Case{"backtick", "/opt/a`id`/app", R"("/opt/a\\`id\\`/app" %u)"},
      Case{"backslash", R"(/opt/a\b/app)", R"("/opt/a\\\\b/app" %u)"},
      Case{"backslash before s", R"(/opt/\s/app)", R"("/opt/\\\\s/app" %u)"},
      Case{"shell characters", "/opt/a;b&c|d>e<f*g?h#i(j)~k/app", R"("/opt/a;b&c|d>e<f*g?h#i(j)~k/app" %u)"},
      Case{"non-ASCII", "/opt/\xC3\xBC/app", "/opt/\xC3\xBC/app %u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = fw::desktop_entry({"Example", "org.example.app", c.path, {"exampleapp"}});
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const std::string exec = exec_line_of(*text);
    EXPECT_EQ(exec, c.exec);
    EXPECT_EQ(read_exec_program(exec), c.path);
  }
}

TEST(DesktopEntry, RefusesWhatAValueCannotHold) {
  struct Case {
    std::string_view name;
    fw::DesktopEntry entry;
    std::string_view message_part;
  };
  const std::array cases{
      Case{"newline in the path", {"Example", "icon", "/opt/a\nb/app", {"exampleapp"}}, "control character"},
      Case{"carriage return in the path", {"Example", "icon", "/opt/a\rb/app", {"exampleapp"}}, "control character"},
      Case{"tab in the path", {"Example", "icon", "/opt/a\tb/app", {"exampleapp"}}, "control character"},
      Case{"path not UTF-8", {"Example", "icon", "/opt/\xFF/app", {"exampleapp"}}, "not valid UTF-8"},
      Case{"relative path", {"Example", "icon", "app", {"exampleapp"}}, "not absolute"},
      Case{"empty path", {"Example", "icon", "", {"exampleapp"}}, "not absolute"},
      Case{"newline in the name", {"Exa\nmple", "icon", "/opt/app", {"exampleapp"}}, "control character"},
      Case{"empty name", {"", "icon", "/opt/app", {"exampleapp"}}, "name is empty"},
      Case{"newline in the icon", {"Example", "i\ncon", "/opt/app", {"exampleapp"}}, "control character"},
      Case{"list separator in a scheme", {"Example", "icon", "/opt/app", {"a;b"}}, "not a URL scheme"},
      Case{"line break in a scheme", {"Example", "icon", "/opt/app", {"a\nb"}}, "not a URL scheme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = fw::desktop_entry(c.entry);
    ASSERT_FALSE(text.has_value()) << *text;
    EXPECT_NE(text.error().message.find(c.message_part), std::string::npos) << text.error().message;
  }
}

TEST(DesktopEntry, StartsTellsWhichProgramAnEntryRuns) {
  const std::string link = "/home/u/.local/share/org.example.app/exampleapp";
  const std::string spaced = "/home/A User/.local/share/org.example.app/exampleapp";
  const auto written = [](const std::string& program) {
    return fw::desktop_entry({"Example", "org.example.app", program, {"exampleapp"}}).value();
  };
  struct Case {
    std::string_view name;
    std::string text;
    std::string program;
    bool starts;
  };
  const std::array cases{
      Case{"what registration writes", written(link), link, true},
      Case{"what registration writes for a path in quotes", written(spaced), spaced, true},
      Case{"an older writer's keys, spaces around the equals sign",
           "# made by hand\n[Desktop Entry]\nName=Old\nExec = " + link + " %U --new\nType=Application\n", link, true},
      Case{"no arguments", "[Desktop Entry]\nExec=" + link + "\n", link, true},
      Case{"another program", written("/usr/bin/other"), link, false},
      Case{"a program whose path only begins like it", written(link + "-beta"), link, false},
      Case{"the same path unquoted where it needs quotes", "[Desktop Entry]\nExec=" + spaced + " %u\n", spaced, false},
      Case{"Exec in another group only",
           "[Desktop Entry]\nName=Example\n[Desktop Action new]\nExec=" + link + " %u\n", link, false},
      Case{"Exec commented out", "[Desktop Entry]\n#Exec=" + link + " %u\n", link, false},
      Case{"a key that only begins with Exec", "[Desktop Entry]\nExecPath=" + link + "\n", link, false},
      Case{"no group", "Exec=" + link + " %u\n", link, false},
      Case{"empty", "", link, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fw::desktop_entry_starts(c.text, c.program), c.starts) << c.text;
  }
}

// ---- Linux mimeapps.list ----------------------------------------------------------------

struct MimeappsCase {
  std::string_view name;
  std::string_view existing;
  std::string_view expected;
};

TEST(UpdateMimeapps, SetsTheDefaultAndKeepsEverythingElse) {
  const std::array cases{
      MimeappsCase{"no file yet", "",
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
      MimeappsCase{"group added at the end",
                   "# mine\n"
                   "[Added Associations]\n"
                   "text/plain=editor.desktop;\n",
                   "# mine\n"
                   "[Added Associations]\n"
                   "text/plain=editor.desktop;\n"
                   "\n"
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
      MimeappsCase{"last line without a newline", "[Added Associations]\ntext/plain=editor.desktop;",
                   "[Added Associations]\n"
                   "text/plain=editor.desktop;\n"
                   "\n"
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
      MimeappsCase{"added after the group's last entry, other groups untouched",
                   "[Default Applications]\n"
                   "text/html=browser.desktop\n"
                   "x-scheme-handler/exampleapp2=else.desktop\n"
                   "x-scheme-handler/exampleap=else.desktop\n"
                   "# about the next group\n"
                   "\n"
                   "[Added Associations]\n"
                   "x-scheme-handler/exampleapp=other.desktop;\n",
                   "[Default Applications]\n"
                   "text/html=browser.desktop\n"
                   "x-scheme-handler/exampleapp2=else.desktop\n"
                   "x-scheme-handler/exampleap=else.desktop\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"
                   "# about the next group\n"
                   "\n"
                   "[Added Associations]\n"
                   "x-scheme-handler/exampleapp=other.desktop;\n"},
      MimeappsCase{"empty group", "[Default Applications]\n\n[Removed Associations]\n",
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"
                   "\n"
                   "[Removed Associations]\n"},
      MimeappsCase{"replaced where it stands",
                   "[Default Applications]\n"
                   "text/html=browser.desktop\n"
                   "x-scheme-handler/exampleapp = old.desktop\n"
                   "image/png=viewer.desktop\n",
                   "[Default Applications]\n"
                   "text/html=browser.desktop\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"
                   "image/png=viewer.desktop\n"},
      MimeappsCase{"later duplicates removed, also in a repeated group",
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=old.desktop\n"
                   "x-scheme-handler/exampleapp=older.desktop\n"
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=oldest.desktop\n",
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"
                   "[Default Applications]\n"},
      MimeappsCase{"a commented-out line is not an entry",
                   "[Default Applications]\n"
                   "#x-scheme-handler/exampleapp=old.desktop\n",
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"
                   "#x-scheme-handler/exampleapp=old.desktop\n"},
      MimeappsCase{"header with CRLF and surrounding spaces",
                   "  [Default Applications]  \r\ntext/html=browser.desktop\r\n",
                   "  [Default Applications]  \r\n"
                   "text/html=browser.desktop\r\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
      MimeappsCase{"byte order mark before the group's header",
                   "\xEF\xBB\xBF[Default Applications]\n"
                   "text/html=browser.desktop\n",
                   "[Default Applications]\n"
                   "text/html=browser.desktop\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
      MimeappsCase{"byte order mark before a comment",
                   "\xEF\xBB\xBF# mine\n"
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=old.desktop\n",
                   "# mine\n"
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
      MimeappsCase{"byte order mark alone", "\xEF\xBB\xBF",
                   "[Default Applications]\n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
      MimeappsCase{"odd lines kept as they were",
                   "garbage without a group\n"
                   "[Default Applications]\n"
                   "no equals sign\n"
                   "  spaced = value  \n",
                   "garbage without a group\n"
                   "[Default Applications]\n"
                   "no equals sign\n"
                   "  spaced = value  \n"
                   "x-scheme-handler/exampleapp=org.example.app.desktop\n"},
  };
  for (const MimeappsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto updated = fw::update_mimeapps(c.existing, "exampleapp", "org.example.app.desktop");
    ASSERT_TRUE(updated.has_value()) << updated.error().message;
    EXPECT_EQ(*updated, c.expected);
    const auto again = fw::update_mimeapps(*updated, "exampleapp", "org.example.app.desktop");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *updated) << "not idempotent";
  }
}

TEST(UpdateMimeapps, RefusesValuesThatWouldBreakTheFile) {
  EXPECT_FALSE(fw::update_mimeapps("", "example\napp", "org.example.app.desktop").has_value());
  EXPECT_FALSE(fw::update_mimeapps("", "", "org.example.app.desktop").has_value());
  EXPECT_FALSE(fw::update_mimeapps("", "exampleapp", "org.example\n[x]").has_value());
  EXPECT_FALSE(fw::update_mimeapps("", "exampleapp", "").has_value());
}

}  // namespace
