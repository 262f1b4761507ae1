#include "framework/posix/launcher.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "framework/exit_codes.hpp"
#include "framework/handoff_payload.hpp"
#include "framework/posix/process_info.hpp"
#include "temp_dir.hpp"

namespace fw::posix {
namespace {

constexpr std::string_view identifier = "org.example.LauncherProbe";
constexpr std::string_view probe_module = "libfw-launcher-probe.so";

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(runtime_.path().empty()); }

  gtk::test::ScopedRuntimeDir runtime_;
};

TEST_F(LauncherTest, FirstLaunchRunsTheModuleOnTheElectionItWon) {
  std::array<char*, 2> argv{const_cast<char*>("program"), const_cast<char*>("example://open/1")};
  EXPECT_EQ(launch(2, argv.data(), {identifier, probe_module}), 42);

  // The module stays loaded; asking again gives the same one.
  void* handle = ::dlopen((executable_directory() / probe_module).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto* report = reinterpret_cast<const char* (*)()>(::dlsym(handle, "probe_report"));
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(report(), "lock 1, listening 1, socket 1, 2 arguments, last example://open/1");
  ::dlclose(handle);

  // The module released the election: the next launch wins it again.
  EXPECT_TRUE(elect_instance(instance_names(identifier)).has_value());
}

TEST_F(LauncherTest, LaterLaunchHandsItsCommandLineOverAndExitsWithZero) {
  std::optional<ElectedInstance> first = elect_instance(instance_names(identifier));
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->listening);

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::array<char*, 2> argv{const_cast<char*>("program"), const_cast<char*>("example://open/\xFF")};
    ::_exit(launch(2, argv.data(), {identifier, "libnot-there.so"}));
  }

  // Play the first instance: take the frame, acknowledge it.
  pollfd incoming{first->listening.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&incoming, 1, 10'000), 1);
  UniqueFd connection(::accept4(first->listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(connection);
  FrameReader reader(1 << 20);
  std::array<std::uint8_t, 4096> buffer;
  while (reader.status() == FrameReader::Status::need_more) {
    const ssize_t got = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
    ASSERT_GT(got, 0);
    reader.feed(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  ASSERT_EQ(reader.status(), FrameReader::Status::complete);
  const std::uint8_t ack = 1;
  ASSERT_EQ(::send(connection.get(), &ack, 1, MSG_NOSIGNAL), 1);

  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a later launch never loads the module";

  const Frame& frame = reader.frame();
  EXPECT_EQ(frame.form, handoff_form_current);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.payload.data());
  const std::optional<Handoff> handoff = decode_handoff(frame.form, std::span(bytes, frame.payload.size()));
  ASSERT_TRUE(handoff.has_value());
  EXPECT_EQ(handoff->working_directory, working_directory());
  EXPECT_EQ(handoff->arguments, (std::vector<std::string>{"program", "example://open/\xEF\xBF\xBD"}));
}

// Reads one frame from a connection of a later launch.
std::optional<Frame> read_frame(int connection) {
  FrameReader reader(1 << 20);
  std::array<std::uint8_t, 4096> buffer;
  while (reader.status() == FrameReader::Status::need_more) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 10'000) != 1) return std::nullopt;
    const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
    if (got <= 0) return std::nullopt;
    reader.feed(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  if (reader.status() != FrameReader::Status::complete) return std::nullopt;
  return reader.frame();
}

// A later launch in a child process, with a link; its exit status. The first instance
// this process plays is not the child's: it must not keep the lock or the socket open.
class LaterLaunch {
 public:
  explicit LaterLaunch(const ElectedInstance& first) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(first.lock.get());
      ::close(first.listening.get());
      std::array<char*, 2> argv{const_cast<char*>("program"), const_cast<char*>("example://open/later")};
      ::_exit(launch(2, argv.data(), {identifier, probe_module}));
    }
  }
  ~LaterLaunch() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      (void)exit_status();
    }
  }
  LaterLaunch(const LaterLaunch&) = delete;
  LaterLaunch& operator=(const LaterLaunch&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Whether it has ended, without waiting.
  bool ended() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
  }
  int exit_status() {
    if (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    }
    return status_.value_or(-1);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A first instance that ends while a later launch waits for its answer: the launch goes
// on as the next first instance at once (its module's entry returns 42 here), instead
// of ending with its link lost.
TEST_F(LauncherTest, LaterLaunchLeftUnansweredByAnEndingFirstInstanceBecomesTheFirst) {
  enum class Ending { after_reading_the_frame, with_the_connection_not_yet_accepted };
  struct Case {
    const char* name;
    Ending ending;
  };
  const std::array cases = {
      Case{"after reading the frame", Ending::after_reading_the_frame},
      Case{"with the connection not yet accepted", Ending::with_the_connection_not_yet_accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ElectedInstance> first = elect_instance(instance_names(identifier));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->listening);
    LaterLaunch later(*first);
    ASSERT_TRUE(later.started());

    pollfd incoming{first->listening.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&incoming, 1, 10'000), 1);
    UniqueFd connection;
    if (c.ending == Ending::after_reading_the_frame) {
      connection = UniqueFd(::accept4(first->listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
      ASSERT_TRUE(connection);
      ASSERT_TRUE(read_frame(connection.get()).has_value());
    }
    // Ends as a first instance does: no answer, the socket closed and removed, then the lock.
    connection.reset();
    first->listening.reset();
    ::unlink(first->socket_path.c_str());
    first.reset();

    const int status = later.exit_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "the later launch ran the module as the first instance";
  }
}

// A first instance whose backlog a flood has filled is busy, not gone: a later launch
// waits for room instead of giving up after its searches.
TEST_F(LauncherTest, LaterLaunchWaitsForRoomInAFullBacklog) {
  std::optional<ElectedInstance> first = elect_instance(instance_names(identifier));
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->listening);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(first->socket_path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, first->socket_path.c_str());
  // Connections that are closed at once stay in the backlog until they are accepted.
  for (;;) {
    UniqueFd flood(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(flood);
    if (::connect(flood.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) continue;
    ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
    break;
  }

  LaterLaunch later(*first);
  ASSERT_TRUE(later.started());
  // Until it waits in connect, or has ended.
  const auto in_connect = [&] {
    std::ifstream syscall("/proc/" + std::to_string(later.pid()) + "/syscall");
    long number = -1;
    return syscall >> number && number == SYS_connect;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!in_connect() && !later.ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(later.ended()) << "the later launch gave up on a busy first instance";

  // Serve the backlog in order: the flood's connections end unread, the launch's comes last.
  std::optional<Frame> frame;
  while (!frame) {
    UniqueFd connection(::accept4(first->listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(connection);
    frame = read_frame(connection.get());
    if (frame) {
      const std::uint8_t ack = 1;
      ASSERT_EQ(::send(connection.get(), &ack, 1, MSG_NOSIGNAL), 1);
    }
  }
  const int status = later.exit_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame->payload.data());
  const std::optional<Handoff> handoff = decode_handoff(frame->form, std::span(bytes, frame->payload.size()));
  ASSERT_TRUE(handoff.has_value());
  EXPECT_EQ(handoff->arguments, (std::vector<std::string>{"program", "example://open/later"}));
}

TEST_F(LauncherTest, MissingModuleEndsTheFirstLaunchWith101) {
  std::array<char*, 1> argv{const_cast<char*>("program")};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(launch(1, argv.data(), {identifier, "libnot-there.so"}), fw::startup_failure_exit_code);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("cannot load "), std::string::npos) << printed;
  EXPECT_NE(printed.find("libnot-there.so"), std::string::npos) << printed;
  // Nothing of the failed start holds the election.
  EXPECT_TRUE(elect_instance(instance_names(identifier)).has_value());
}

}  // namespace
}  // namespace fw::posix
