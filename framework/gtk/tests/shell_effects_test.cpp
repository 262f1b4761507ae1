#include "shell_effects.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk_handles.hpp"
#include "temp_dir.hpp"

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::write_file;

// ---------------------------------------------------------------------------
// The Downloads folder. GLib reads HOME and user-dirs.dirs once per process, so each
// case asks in a fresh process (a death test run in the "threadsafe" style re-executes
// this program) whose environment it sets before anything reads it.

enum class Expect { under_home, exactly, error };

struct DownloadsCase {
  const char* name;
  const char* user_dirs;  // contents of user-dirs.dirs, nullptr for no file
  Expect expect;
  const char* path = "";  // relative to HOME for under_home, absolute for exactly
};

TEST(DownloadsDir, IsTheUsersXdgDownloadDirectoryOrAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::array cases{
      DownloadsCase{"under home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched files\"\n",
                    Expect::under_home, "Fetched files"},
      DownloadsCase{"absolute", "XDG_DOWNLOAD_DIR=\"/srv/shared downloads\"\n", Expect::exactly,
                    "/srv/shared downloads"},
      // xdg-user-dirs' way to say "none"; the engine would save to HOME then, and so do we.
      DownloadsCase{"home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", Expect::under_home},
      DownloadsCase{"not set", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", Expect::error},
      DownloadsCase{"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", Expect::error},
      DownloadsCase{"no user-dirs.dirs", nullptr, Expect::error},
  };
  TempDir temp("downloads-dir");
  ASSERT_FALSE(temp.path().empty());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DownloadsCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path home = temp.path() / ("home-" + std::to_string(i));
    const fs::path config = home / ".config";
    fs::create_directories(config);
    if (c.user_dirs != nullptr) write_file(config / "user-dirs.dirs", c.user_dirs);
    std::optional<fs::path> expected;
    if (c.expect == Expect::under_home) expected = *c.path == '\0' ? home : home / c.path;
    if (c.expect == Expect::exactly) expected = c.path;

    EXPECT_EXIT(
        {
          ::setenv("HOME", home.c_str(), 1);
          ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
          const auto got = downloads_dir();
          std::fprintf(stderr, "got %s\n", got ? got->c_str() : ("error: " + got.error().message).c_str());
          const bool right = expected ? got && *got == *expected : !got && !got.error().message.empty();
          // This process's copy of the test never reaches its own clean-up.
          std::error_code ignored;
          fs::remove_all(temp.path(), ignored);
          std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// ---------------------------------------------------------------------------
// Opening and revealing, on a desktop made for the test: a private session bus (the
// test runner starts one with no services on it), and private XDG data and config
// directories whose only application is a recorder. Its desktop entry is the default
// for https and mailto links and for folders; it appends "<argument count>|<first
// argument>" to a file, so the test sees exactly what a real handler would get.

constexpr const char* private_bus_variable = "FW_TEST_PRIVATE_SESSION_BUS";
constexpr const char* desktop_root_variable = "FW_TEST_DESKTOP_ROOT";

// A file URI as GLib writes one, for names of letters, digits, "-._~/", space and
// non-ASCII bytes (the only ones these tests use).
std::string file_uri(const fs::path& path) {
  std::string uri = "file://";
  for (const unsigned char c : path.native()) {
    if (std::isalnum(c) != 0 || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

class ShellEffectsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const char* inherited = std::getenv(desktop_root_variable); inherited != nullptr) {
      // A death test's re-run of this program: the parent's desktop is the one to use.
      root_ = inherited;
    } else {
      temp_ = new TempDir("desktop-effects");
      root_ = temp_->path();
      if (root_.empty()) {
        problem_ = "no temporary directory";
        return;
      }
      make_desktop();
      ::setenv(desktop_root_variable, root_.c_str(), 1);
    }
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
    // Local files only: no GVfs daemon or portal of the machine's takes part.
    ::setenv("GIO_USE_VFS", "local", 1);
    ::unsetenv("GTK_USE_PORTAL");
    if (root_ / "data" != g_get_user_data_dir() || root_ / "config" != g_get_user_config_dir()) {
      problem_ = "GLib had read the XDG directories before the test set them";
    }
  }

  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }

  void SetUp() override {
    const char* private_bus = std::getenv(private_bus_variable);
    if (private_bus == nullptr || std::string_view(private_bus) != "1") {
      GTEST_SKIP() << "needs a private session bus; ctest runs this suite in dbus-run-session with "
                   << private_bus_variable << "=1";
    }
    ASSERT_TRUE(problem_.empty()) << problem_;
    write_file(record(), "");
    fs::create_directories(files());
  }

  static void make_desktop() {
    for (const char* directory : {"data/applications", "system-data", "config", "system-config", "files"}) {
      fs::create_directories(root_ / directory);
    }
    const fs::path script = root_ / "record.sh";
    write_file(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record().native() + "'\n");
    ::chmod(script.c_str(), 0755);
    const std::string exec = "Exec=" + script.native() + " %u\n";
    write_file(root_ / "data/applications/test-recorder.desktop",
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Recorder\n" +
                   exec +
                   "MimeType=inode/directory;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                   "NoDisplay=true\n");
    write_file(root_ / "config/mimeapps.list",
               "[Default Applications]\n"
               "inode/directory=test-recorder.desktop\n"
               "x-scheme-handler/https=test-recorder.desktop\n"
               "x-scheme-handler/mailto=test-recorder.desktop\n");
  }

  static fs::path record() { return root_ / "record.txt"; }
  static fs::path files() { return root_ / "files"; }

  // The recorder's lines once there are `count` of them, or what there is at the deadline.
  static std::vector<std::string> wait_for_records(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (true) {
      std::vector<std::string> lines;
      std::istringstream text(read_file(record()));
      for (std::string line; std::getline(text, line) && !text.eof();) lines.push_back(line);
      if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
      std::this_thread::sleep_for(10ms);
    }
  }

  static inline TempDir* temp_ = nullptr;
  static inline fs::path root_;
  static inline std::string problem_;
};

// org.freedesktop.FileManager1 on the test's bus, served from a thread of its own (the
// call under test blocks the thread that makes it), over a connection of its own.
class FileManagerStandIn {
 public:
  enum class Answer { shown, refused };

  struct Call {
    std::vector<std::string> uris;
    std::string startup_id;
  };

  explicit FileManagerStandIn(Answer answer) : answer_(answer), context_(g_main_context_new()) {
    std::promise<std::string> started;
    auto result = started.get_future();
    thread_ = std::thread([this, &started] { serve(started); });
    if (result.wait_for(10s) != std::future_status::ready) {
      problem_ = "the stand-in file manager did not start in time";
    } else {
      problem_ = result.get();
    }
  }

  ~FileManagerStandIn() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  FileManagerStandIn(const FileManagerStandIn&) = delete;
  FileManagerStandIn& operator=(const FileManagerStandIn&) = delete;

  // Empty once the stand-in owns its name on the bus.
  const std::string& problem() const { return problem_; }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static constexpr const char* interface_xml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
      "<arg type='s' name='startup_id' direction='in'/></method>"
      "</interface></node>";

  void serve(std::promise<std::string>& started) {
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GErrorPtr error;
    GObjectPtr<GDBusConnection> connection;
    guint object_id = 0;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, out(error));
    std::string problem = start(node, connection, object_id, error);
    if (problem.empty()) {
      // Say "started" from inside the loop, so that the destructor's quit cannot come
      // before the loop runs.
      struct Ready {
        std::promise<std::string>* started;
      };
      g_main_context_invoke_full(
          context_, G_PRIORITY_DEFAULT,
          [](gpointer data) {
            static_cast<Ready*>(data)->started->set_value("");
            return G_SOURCE_REMOVE;
          },
          new Ready{&started}, [](gpointer data) { delete static_cast<Ready*>(data); });
      g_main_loop_run(loop_);
    } else {
      started.set_value(problem);
    }
    if (object_id != 0) g_dbus_connection_unregister_object(connection.get(), object_id);
    if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    connection.reset();
    if (node != nullptr) g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
  }

  std::string start(GDBusNodeInfo* node, GObjectPtr<GDBusConnection>& connection, guint& object_id, GErrorPtr& error) {
    if (node == nullptr) return "bad interface XML";
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    if (!address) return error->message;
    connection.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, out(error)));
    if (!connection) return error->message;
    static const GDBusInterfaceVTable vtable{&FileManagerStandIn::on_method_call, nullptr, nullptr, {}};
    object_id = g_dbus_connection_register_object(connection.get(), "/org/freedesktop/FileManager1",
                                                  node->interfaces[0], &vtable, this, nullptr, out(error));
    if (object_id == 0) return error->message;
    constexpr guint32 do_not_queue = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, out(error));
    if (reply == nullptr) return error->message;
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    constexpr guint32 primary_owner = 1;
    return outcome == primary_owner ? "" : "the name org.freedesktop.FileManager1 is taken";
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FileManagerStandIn*>(data);
    if (std::string_view(method) != "ShowItems") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    gchar** uris = nullptr;
    const gchar* startup_id = nullptr;
    g_variant_get(parameters, "(^as&s)", &uris, &startup_id);
    Call call;
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) call.uris.emplace_back(*uri);
    call.startup_id = startup_id;
    g_strfreev(uris);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::move(call));
    }
    if (self->answer_ == Answer::shown) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the stand-in refuses");
    }
  }

  Answer answer_;
  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::string problem_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

TEST_F(ShellEffectsTest, OpenUriGivesTheUriToItsSchemesHandlerAsOneArgument) {
  const std::array uris{
      "https://example.test/report?id=7&lang=en#part",
      // Nothing here reaches a shell: quotes, substitutions and separators arrive as typed.
      "https://example.test/?q=$(touch%20pwned);'x'%20`id`|true&",
      "mailto:someone@example.test?subject=Hello%20there",
  };
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    write_file(record(), "");
    const auto opened = open_uri(uri);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(wait_for_records(1), std::vector<std::string>{std::string("1|") + uri});
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ShellEffectsTest, OpenUriFailsWhenNothingCanOpenIt) {
  struct Case {
    const char* name;
    std::string uri;
  };
  const std::array cases{
      Case{"scheme without a handler", "unhandled-scheme:thing"},
      Case{"http, which only https is mapped for here", "http://example.test/"},
      Case{"empty", ""},
      Case{"NUL inside", std::string("https://example.test/\0mailto:x", 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = open_uri(c.uri);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().message.empty());
  }
  const auto unhandled = open_uri("unhandled-scheme:thing");
  ASSERT_FALSE(unhandled);
  EXPECT_EQ(unhandled.error().domain, ErrorDomain::gio);
  EXPECT_EQ(unhandled.error().code, G_IO_ERROR_NOT_SUPPORTED) << unhandled.error().message;
}

TEST_F(ShellEffectsTest, OpenPathOpensAFolderWithTheFolderHandler) {
  const fs::path folder = files() / "Saved files ü";
  fs::create_directories(folder);
  const auto opened = open_path(folder);
  ASSERT_TRUE(opened) << opened.error().message;
  // GIO hands a local folder to a handler as its path, even for %u.
  EXPECT_EQ(wait_for_records(1), std::vector<std::string>{"1|" + folder.native()});
}

TEST_F(ShellEffectsTest, RevealAsksTheFileManagerToSelectTheItem) {
  FileManagerStandIn file_manager(FileManagerStandIn::Answer::shown);
  ASSERT_EQ(file_manager.problem(), "");
  const fs::path item = files() / "report ü.pdf";
  write_file(item, "x");

  const auto shown = reveal(item);
  ASSERT_TRUE(shown) << shown.error().message;
  const auto calls = file_manager.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uris, std::vector<std::string>{file_uri(item)});
  EXPECT_EQ(calls[0].startup_id, "");
}

TEST_F(ShellEffectsTest, RevealOpensTheFolderWhenNoFileManagerShowsTheItem) {
  const fs::path item = files() / "notes.txt";
  write_file(item, "x");
  for (const bool with_refusing_file_manager : {false, true}) {
    SCOPED_TRACE(with_refusing_file_manager ? "the file manager refuses" : "no file manager on the bus");
    write_file(record(), "");
    std::optional<FileManagerStandIn> file_manager;
    if (with_refusing_file_manager) {
      file_manager.emplace(FileManagerStandIn::Answer::refused);
      ASSERT_EQ(file_manager->problem(), "");
    }

    const auto shown = reveal(item);
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(wait_for_records(1), std::vector<std::string>{"1|" + files().native()});
    if (file_manager) {
      EXPECT_EQ(file_manager->calls().size(), 1u);
    }
  }
}

TEST_F(ShellEffectsTest, RevealWithoutASessionBusOpensTheFolder) {
  // GLib keeps its session bus connection for the life of the process, so a process of
  // its own is told its bus is somewhere nothing listens.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path item = files() / "alone.txt";
  write_file(item, "x");
  const fs::path nowhere = root_ / "no-bus-here";
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.native()).c_str(), 1);
        const auto shown = reveal(item);
        if (!shown) std::fprintf(stderr, "%s\n", shown.error().message.c_str());
        std::exit(shown ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(wait_for_records(1), std::vector<std::string>{"1|" + files().native()});
}

TEST_F(ShellEffectsTest, PathsThatNameNoFileAreRefusedBeforeAnythingIsAsked) {
  FileManagerStandIn file_manager(FileManagerStandIn::Answer::shown);
  ASSERT_EQ(file_manager.problem(), "");
  struct Case {
    const char* name;
    fs::path path;
  };
  const std::array cases{
      Case{"relative", fs::path("files/notes.txt")},
      Case{"empty", fs::path()},
      Case{"NUL inside", fs::path(std::string("/tmp/a\0b", 8))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(reveal(c.path));
    EXPECT_FALSE(open_path(c.path));
  }
  EXPECT_TRUE(file_manager.calls().empty());
}

}  // namespace
}  // namespace fw::gtk
