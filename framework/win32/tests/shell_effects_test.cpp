// Hand-offs to the shell as they reach the prefix's recording launcher (scripts/wine-run
// replaces Wine's browser and mail launcher with a script that writes its arguments to
// FW_WINE_LAUNCH_LOG), the Downloads known folder and the reveal.

#include "shell_effects.hpp"

#include <gtest/gtest.h>
#include <windows.h>
// Declared in terms of windows.h, so included after it.
#include <shellapi.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "fake_engine.hpp"
#include "system_error.hpp"
#include "test_support.hpp"
#include "wide_text.hpp"
#include "win32_backend.hpp"

namespace fw::win32 {
namespace {

// Exercises the desktop side of Win32Backend against the real shell, then the functions that turn
// shell and system failures into codes and texts. An open_url test puts a unique marker in the
// address, hands it over and finds the marker again in the launch log, which is how a call is tied
// to its effect. The log path is read before each fixture test, and without it the body does not
// run. The plain TEST cases need neither log nor backend.
class ShellEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto log = test::environment_variable(L"FW_WINE_LAUNCH_LOG");
    if (!log) GTEST_FAIL() << "FW_WINE_LAUNCH_LOG is not set: run the tests through scripts/wine-run";
    launch_log_ = test::from_host_path(*log);
  }

  // Reads the whole file afresh on each call, so polling sees what was appended since. A log that
  // does not exist yet reads as empty text rather than failing.
  std::string launch_log() const {
    std::ifstream file(launch_log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // The launcher runs after ShellExecuteExW has returned.
  bool launched(const std::string& marker) const {
    return test::pump_messages_until([&] { return launch_log().find(marker) != std::string::npos; },
                                     std::chrono::seconds(20));
  }

  std::filesystem::path launch_log_;
  Win32Backend backend_{{"test.exe"}, std::make_unique<test::RecordingEngineProvider>()};
};

TEST_F(ShellEffectsTest, MailAndWebAddressesReachTheirDefaultHandlerAsOneArgument) {
  for (const std::string scheme_part : {"mailto:", "https://"}) {
    SCOPED_TRACE(scheme_part);
    // Unique per run: the log is shared by every test of the ctest run.
    const std::string marker = test::unique_name("fw-open");
    // The marker comes before the query, so launched() can find it even if the rest arrives
    // damaged. The %20 and & are there to show up any decoding or splitting on the way.
    const std::string address = scheme_part == "mailto:" ? "mailto:" + marker + "@example.com?subject=a%20b&body=c"
                                                         : "https://example.com/" + marker + "?q=a%20b&r=1";
    const auto opened = backend_.desktop().open_url(address);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    ASSERT_TRUE(launched(marker)) << launch_log();
    // The added line break makes the address end its line: one cut at the & or with text appended
    // would not match.
    EXPECT_NE(launch_log().find(address + "\n"), std::string::npos) << launch_log();
  }
}

// Without SEE_MASK_FLAG_NO_UI the shell tells the user about a failure itself, in a
// message box of the calling thread; this stands in for the user who closes it.
class MessageBoxCloser {
 public:
  MessageBoxCloser() : thread_([this] { run(); }) {}
  ~MessageBoxCloser() {
    done_ = true;
    thread_.join();
  }

 private:
  void run() {
    while (!done_) {
      // Only a dialog of this process is answered: #32770 is the system's dialog class, which
      // message boxes use, and other programs may have such windows open too. IDOK is posted, so
      // this thread does not wait for the dialog to handle it.
      EnumWindows(
          [](HWND window, LPARAM) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (process == GetCurrentProcessId() && std::wstring_view(name) == L"#32770") {
              PostMessageW(window, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
          },
          0);
      Sleep(50);
    }
  }

  std::atomic<bool> done_{false};
  // Declared after done_ because members are initialised in order and the thread reads the flag as
  // soon as it starts.
  std::thread thread_;
};

TEST_F(ShellEffectsTest, AnAddressWithoutAHandlerFailsWithTheSystemsMessageAndOpensNothing) {
  const std::string marker = test::unique_name("fwunhandled");
  // Must be running before open_url: a message box there would block the calling thread until
  // somebody closed it.
  const MessageBoxCloser closer;
  const auto opened = backend_.desktop().open_url(marker + ":nothing");
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().code, 0);
  EXPECT_EQ(opened.error().message, system_message(static_cast<DWORD>(opened.error().code)));
  EXPECT_EQ(launch_log().find(marker), std::string::npos);
}

TEST(ShellExecuteFailure, IsTheLastErrorOrWhatTheCallsResultCodeStandsFor) {
  // ShellExecute reports failure as a small number in a handle, hence the widening to pointer size
  // before the cast.
  const auto result = [](int code) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code)); };
  // A last error that is set wins over the result code; the result counts only when the last error
  // is 0, and one without a mapping, such as 42, becomes ERROR_GEN_FAILURE.
  EXPECT_EQ(shell_execute_failure(ERROR_ACCESS_DENIED, result(SE_ERR_NOASSOC)), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(shell_execute_failure(0, result(SE_ERR_NOASSOC)), DWORD{ERROR_NO_ASSOCIATION});
  EXPECT_EQ(shell_execute_failure(0, result(SE_ERR_FNF)), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(shell_execute_failure(0, result(SE_ERR_DDEBUSY)), DWORD{ERROR_DDE_FAIL});
  EXPECT_EQ(shell_execute_failure(0, result(42)), DWORD{ERROR_GEN_FAILURE});
}

TEST(SystemMessage, IsTheSystemsTextWithoutItsLineBreakOrADescriptionOfTheCode) {
  for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_NO_ASSOCIATION}}) {
    SCOPED_TRACE(code);
    const std::string message = system_message(code);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
    const Error error = system_error(code);
    EXPECT_EQ(error.message, message);
    EXPECT_EQ(error.code, static_cast<int>(code));
  }
  // Bit 29 marks codes reserved for applications, so the system has no text for this one and the
  // fallback with the hexadecimal code appears.
  EXPECT_EQ(system_message(0x2000ABCD), "unknown error 0x2000ABCD");
  EXPECT_EQ(system_error("cannot do it", ERROR_ACCESS_DENIED).message,
            "cannot do it: " + system_message(ERROR_ACCESS_DENIED));
}

TEST(Win32Code, TakesTheWin32CodeOutOfAnHresultOfThatFacility) {
  // ERROR_FILE_NOT_FOUND is 2 and its HRESULT 0x80070002, from which 2 comes back. E_FAIL,
  // 0x80004005, has another facility and passes through unchanged.
  EXPECT_EQ(win32_code(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(win32_code(E_FAIL), static_cast<DWORD>(E_FAIL));
}

TEST_F(ShellEffectsTest, DownloadsIsAnExistingFolderOfTheUser) {
  const auto downloads = backend_.desktop().downloads_dir();
  ASSERT_TRUE(downloads.has_value()) << downloads.error().message;
  EXPECT_TRUE(downloads->is_absolute()) << downloads->string();
  EXPECT_EQ(downloads->filename(), L"Downloads");
  EXPECT_TRUE(std::filesystem::is_directory(*downloads)) << downloads->string();
}

TEST_F(ShellEffectsTest, RevealShowsAnExistingFileAndFailsForAMissingOne) {
  test::TempDir directory;
  const std::filesystem::path file = directory.path() / L"report.pdf";
  // The temporary stream closes at the end of the statement, so the file is on disk before reveal
  // looks for it.
  std::ofstream(file) << "x";
  const auto shown = backend_.desktop().reveal(file);
  EXPECT_TRUE(shown.has_value()) << shown.error().message;

  const auto missing = backend_.desktop().reveal(directory.path() / L"gone.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND) << missing.error().message;
}

}  // namespace
}  // namespace fw::win32
