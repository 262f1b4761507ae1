#pragma once

// A backend without a display for tests: windows are records, OS effects are logged,
// and a test drives the engine's side (navigations, page calls, downloads, closing)
// through it. Two backends sharing one FakeSystem model two processes of one session.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/backend/backend.hpp"
#include "framework/handoff_payload.hpp"

namespace fw::fake {

class FakeFiles final : public FileOps {
 public:
  std::set<std::filesystem::path> entries;
  // How list_directory describes an entry: one with no kind here is a file, or a
  // directory when create_directories made it; one with no time was changed in 1970.
  std::map<std::filesystem::path, DirectoryEntry::Kind> kinds;
  std::map<std::filesystem::path, std::chrono::system_clock::time_point> modified;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
  std::vector<std::filesystem::path> removed;
  int next_token = 0;

  bool exists(const std::filesystem::path& path) override { return entries.contains(path); }
  std::expected<void, Error> create_directories(const std::filesystem::path& path) override;
  std::expected<void, MoveError> move_no_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) override;
  void remove(const std::filesystem::path& path) override;
  std::string unique_token() override { return "token" + std::to_string(next_token++) + "abcdefghijkl"; }
  std::expected<std::vector<DirectoryEntry>, Error> list_directory(const std::filesystem::path& path) override;
};

class FakeWindow final : public NativeWindow {
 public:
  explicit FakeWindow(WindowSpec s) : spec(std::move(s)) {}

  WindowSpec spec;
  std::vector<std::string> requests;  // "unminimize", "show", "set_focus", ...
  std::vector<std::string> scripts;
  std::set<std::string> failing;  // requests that fail

  std::expected<void, Error> unminimize() override { return request("unminimize"); }
  std::expected<void, Error> show() override { return request("show"); }
  std::expected<void, Error> set_focus() override { return request("set_focus"); }
  std::expected<void, Error> start_dragging() override { return request("start_dragging"); }
  std::expected<void, Error> toggle_maximize() override { return request("toggle_maximize"); }
  void evaluate_script(std::string_view script) override { scripts.emplace_back(script); }
  std::expected<void, Error> end_content_process() override { return request("end_content_process"); }

 private:
  std::expected<void, Error> request(const std::string& name);
};

// What the processes of one user session share: the single-instance names and the
// first instance's handoff endpoint.
struct FakeSystem {
  std::set<std::string> held_names;
  std::map<std::string, HandoffReceiver> endpoints;  // by window class name
  std::vector<std::pair<std::uint32_t, std::string>> sent;
  // Runs when a message found its endpoint, before it reaches it: what the first
  // instance does meanwhile (it may end, and its endpoint with it).
  std::function<void()> before_delivery;
};

// A POSIX-style path made absolute on the platform the tests run on: Windows wants a
// drive before the root.
inline std::filesystem::path fake_path(std::string_view posix_path) {
#ifdef _WIN32
  return std::filesystem::path("C:" + std::string(posix_path));
#else
  return std::filesystem::path(posix_path);
#endif
}

class FakeBackend final : public Backend, public Desktop {
 public:
  explicit FakeBackend(std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>());

  // ---- set-up by the test
  std::vector<std::string> args{"app"};
  std::string cwd = "/home/user";
  std::function<void(FakeBackend&)> session;  // runs inside the event loop after on_ready
  std::optional<Error> create_window_error;
  // With create_window_error: the native window reports that it closed before the error.
  bool close_while_creating = false;
  std::optional<Error> open_url_error;
  std::optional<Error> reveal_error;
  std::optional<Error> register_error;
  std::optional<std::filesystem::path> downloads{fake_path("/home/user/Downloads")};
  // Whether the windows' start pages are committed before the session runs.
  bool load_start_pages = true;
  FakeFiles file_system;

  // ---- what happened
  std::optional<int> exit_code;
  std::map<std::string, FakeWindow*, std::less<>> windows;
  std::map<std::string, WebviewEvents*, std::less<>> webviews;
  std::vector<std::string> opened_urls;
  std::vector<std::filesystem::path> opened_paths;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> registered_schemes;
  const AssetTable* assets = nullptr;
  std::shared_ptr<FakeSystem> system;
  // Tasks by when they are due on the fake's clock, which only run_scheduled() moves.
  std::chrono::milliseconds clock{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> scheduled;

  // ---- driving the engine's side
  bool navigate(std::string_view label, std::string_view uri);
  // The main frame committed a document; false when the core refused it.
  bool commit(std::string_view label, std::string_view uri);
  IpcResponse call(std::string_view label, std::optional<std::string> origin, std::string command,
                   Json args = Json::object());
  LoadFailedAction fail_load(std::string_view label, std::string_view uri, LoadFailure failure);
  // A call whose body is whatever the page posted.
  IpcResponse post(std::string_view label, std::optional<std::string> origin, std::string body);
  void close(std::string_view label);
  FakeWindow& window(std::string_view label);

  // ---- Backend
  std::vector<std::string> arguments() override { return args; }
  std::string current_directory() override { return cwd; }
  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
    scheduled.emplace(clock + delay, std::move(task));
  }
  std::string engine_version() override { return "the fake engine"; }
  // Lets `span` pass on the fake's clock (all of time by default), running what falls due
  // meanwhile, in order, and what that schedules.
  void run_scheduled(std::chrono::milliseconds span = std::chrono::milliseconds::max());
  std::expected<std::unique_ptr<NativeWindow>, Error> create_window(const WindowSpec& spec,
                                                                    WebviewEvents& events) override;
  std::string local_origin() const override { return "app://localhost"; }
  void set_assets(const AssetTable* table) override { assets = table; }
  Desktop& desktop() override { return *this; }
  std::expected<void, Error> open_url(std::string_view url) override;
  std::expected<void, Error> open_path(const std::filesystem::path& path) override;
  std::expected<void, Error> reveal(const std::filesystem::path& path) override;
  std::expected<std::filesystem::path, Error> downloads_dir() override;
  FileOps& files() override { return file_system; }
  std::unique_ptr<InstanceGuard> acquire_instance(const InstanceNames& names, HandoffReceiver receiver) override;
  std::unique_ptr<HandoffPeer> find_handoff_peer(const InstanceNames& names) override;
  std::expected<void, Error> register_scheme(const SchemeInfo& info) override;
  std::expected<void, Error> unregister_scheme(const SchemeInfo& info) override;
  std::expected<bool, Error> is_scheme_registered(const SchemeInfo& info) override;
};

}  // namespace fw::fake
