#include "self_check.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "app_config.hpp"
#include "download.hpp"
#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/command_args.hpp"
#include "framework/exit_codes.hpp"
#include "ignore_failure.hpp"
#include "self_check_backend.hpp"

namespace qm {

// The self-check's pages and the offline page, served on the local origin.
const fw::AssetTable& self_check_assets();
// The program's own packaged pages, whose offline page the check compares with.
const fw::AssetTable& packaged_assets();

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace check {
constexpr std::string_view engine = "the engine starts";
constexpr std::string_view main_frame_script = "the document script runs in the main frame only";
constexpr std::string_view local_call = "a page call from the local origin is answered";
constexpr std::string_view foreign_call = "a page call from a frame of another origin is refused";
constexpr std::string_view outside_navigation = "a navigation to an outside https address is handed to the opener";
constexpr std::string_view other_scheme = "a navigation to another scheme is cancelled";
constexpr std::string_view new_window = "a new window is refused";
constexpr std::string_view download = "a download lands under a free numbered name";
constexpr std::string_view offline_page = "the offline page is served byte for byte";
constexpr std::string_view crash = "a page whose process ends is loaded again";
}  // namespace check

constexpr std::string_view report_command = "self_check.report";
constexpr std::string_view outside_address = "https://example.org/self-check";
constexpr std::string_view other_scheme_address = "fw-self-check:cancelled";
constexpr std::string_view download_name = "file.bin";
constexpr std::string_view numbered_download_name = "file (2).bin";

// The page's last steps, run as the user's own action (window.open needs one).
constexpr std::string_view last_steps = R"js((async () => {
  const opened = window.open('about:blank');
  if (opened !== null) await window.selfCheckReport('new window', false, String(opened));
  const link = document.createElement('a');
  link.href = '/self-check/new-window';
  link.target = '_blank';
  document.body.append(link);
  link.click();
  location.href = 'fw-self-check:cancelled';
  await new Promise((resolve) => setTimeout(resolve, 500));
  location.href = 'https://example.org/self-check';
})();)js";

std::string asset_text(const fw::AssetTable& assets, std::string_view path) {
  const auto served = fw::serve_asset(assets, path);
  return served ? std::string(served->body.begin(), served->body.end()) : std::string();
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

fw::NavigationAllowList local_pages_only(const url::Url& local_page) {
  return {.schemes = {local_page.scheme}, .https_hosts = {}, .https_host_suffixes = {}, .first_page_schemes = {}};
}

// Only the self-check's own pages may report.
std::expected<fw::Acl, fw::Error> self_check_acl() {
  static constexpr fw::AclEntrySpec allowed[] = {{report_command, "", "*", "*"}};
  return fw::Acl::from_specs(allowed, {});
}

// How long a page the engine says it committed may stay silent before its script is
// taken for one that never ran.
constexpr auto page_silence = 10s;

class Run final : public EngineWatcher, public std::enable_shared_from_this<Run> {
 public:
  Run(SelfCheckBackend& backend, fs::path folder, std::ostream& out)
      : backend_(backend),
        folder_(std::move(folder)),
        out_(out),
        report_({std::string(check::engine), std::string(check::main_frame_script), std::string(check::local_call),
                 std::string(check::foreign_call), std::string(check::outside_navigation),
                 std::string(check::other_scheme), std::string(check::new_window), std::string(check::download),
                 std::string(check::offline_page), std::string(check::crash)}) {}

  std::expected<void, fw::Error> start(fw::AppHandle& app) {
    app_ = app;
    const std::string local = backend_.local_origin();
    const auto start_page = url::parse(local + "/self-check/index.html");
    if (!start_page) return finish_without_engine("the local origin " + local + " is no address");
    std::weak_ptr<Run> weak = weak_from_this();
    backend_.watch(this);
    auto window = fw::WebviewWindowBuilder(app, std::string(main_window_label), *start_page)
                      .title(std::string(product_name) + " self-check")
                      .inner_size(900, 640)
                      .center()
                      .profile_directory(folder_ / "profile")
                      // The verdict is printed; an unattended run must not wait on a dialog.
                      .without_failure_dialogs()
                      // The local origin's scheme: on an engine that asks the hook about
                      // every navigation (where that scheme is http) the hook keeps the
                      // window on the local origin alone.
                      .navigation_allow_list(local_pages_only(*start_page))
                      .on_navigation([weak](const url::Url& address, const std::optional<url::Url>&) {
                        const auto run = weak.lock();
                        return run ? run->navigation(address) : false;
                      })
                      .on_download([reveals = std::make_shared<RevealPace>()](const fw::Window& downloading,
                                                                              fw::DownloadEvent& event) {
                        return handle_download(downloading, event, *reveals);
                      })
                      .offline_page("/")
                      .initialization_script("window.__selfCheckMainFrame = true;")
                      .build();
    if (!window) return finish_without_engine(window.error().message);
    window_ = *window;
    report_.pass(check::engine, backend_.engine_version());
    backend_.schedule(self_check_deadline, [weak] {
      if (const auto run = weak.lock()) {
        run->report_.fail(check::download, "the folder holds " + run->downloads_listing());
        run->report_.fail_open("no answer within " + std::to_string(self_check_deadline.count()) + " s");
        run->finish();
      }
    });
    await_download(static_cast<int>(self_check_deadline / 100ms));
    return {};
  }

  fw::CommandResult page_report(fw::Invoke& invoke) {
    const auto name = fw::string_arg(invoke, "check");
    const auto detail = fw::string_arg(invoke, "detail");
    if (!name || !detail) return std::unexpected(!name ? name.error() : detail.error());
    const bool ok = invoke.args.is_object() && invoke.args.value("ok", false);
    // The permission set lets no page but the local origin's call at all.
    report_.pass(check::local_call);
    page_spoke_ = true;
    if (*name == "loaded") {
      if (process_ended_) report_.pass(check::crash, "the page came back at " + *detail);
    } else if (*name == "main frame script" || *name == "foreign call") {
      const std::string_view judged = *name == "main frame script" ? check::main_frame_script : check::foreign_call;
      if (ok) report_.pass(judged, *detail); else report_.fail(judged, *detail);
    } else if (*name == "offline page") {
      const std::string expected = asset_text(packaged_assets(), "/");
      if (*detail == expected) {
        report_.pass(check::offline_page, std::to_string(expected.size()) + " bytes");
      } else {
        report_.fail(check::offline_page, "served " + std::to_string(detail->size()) + " bytes, not the " +
                                              std::to_string(expected.size()) + " packaged");
      }
    } else if (*name == "ready") {
      if (window_) window_->evaluate_script(last_steps);
    } else if (*name == "new window" && !ok) {
      report_.fail(check::new_window, "window.open gave " + *detail);
    }
    decided_something();
    return fw::Json(nullptr);
  }

  bool finished() const { return finished_; }

  // The loop ended first (the window was closed): what is known is still said.
  void end_early() {
    if (finished_) return;
    report_.fail_open("the window closed before this was seen");
    finish();
  }

  void navigation_answered(std::string_view uri, bool allowed) override {
    if (uri == outside_address) {
      const auto& opened = backend_.opened();
      if (allowed) {
        report_.fail(check::outside_navigation, "the window was let go there");
      } else if (std::ranges::find(opened, outside_address) == opened.end()) {
        report_.fail(check::outside_navigation, "it was stopped but not handed on");
      } else {
        report_.pass(check::outside_navigation, "stopped; handed on, recorded and not opened");
      }
    } else if (uri == other_scheme_address) {
      const auto& opened = backend_.opened();
      if (allowed) {
        report_.fail(check::other_scheme, "the window was let go there");
      } else if (std::ranges::find(opened, other_scheme_address) != opened.end()) {
        report_.fail(check::other_scheme, "it was handed to the desktop");
      } else {
        report_.pass(check::other_scheme);
      }
    }
    decided_something();
  }

  void new_window_answered(std::string_view uri, bool allowed) override {
    if (allowed) {
      report_.fail(check::new_window, "a window for " + std::string(uri) + " was let open");
    } else {
      report_.pass(check::new_window);
    }
    decided_something();
  }

  // The start page, in: its script has a while to speak up.
  void page_committed(std::string_view uri) override {
    if (!uri.starts_with(backend_.local_origin() + "/self-check/") || page_awaited_) return;
    page_awaited_ = true;
    std::weak_ptr<Run> weak = weak_from_this();
    backend_.schedule(page_silence, [weak] {
      const auto run = weak.lock();
      if (!run || run->page_spoke_ || run->finished_) return;
      const std::string why = "the engine loaded the page, but its script never called";
      for (const auto name : {check::main_frame_script, check::local_call, check::foreign_call, check::offline_page}) {
        run->report_.fail(name, why);
      }
      run->decided_something();
    });
  }

  void process_crashed() override {
    if (!process_ended_) report_.fail(check::crash, "the page's process ended before it was ended on purpose");
    decided_something();
  }

 private:
  bool navigation(const url::Url& address) {
    const std::string href = address.href();
    if (href.starts_with(backend_.local_origin() + "/")) return true;
    if (address.scheme == "https" && app_) ignore_failure(app_->desktop().open_url(href));
    return false;
  }

  std::string downloads_listing() const {
    std::string listing;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_ / "Downloads", ec)) {
      listing += (listing.empty() ? "" : ", ") + ("\"" + entry.path().filename().generic_string() + "\"");
    }
    return listing.empty() ? "nothing" : listing;
  }

  // Polls for the finished download every 100 ms, for as many rounds.
  void await_download(int rounds) {
    const fs::path saved = folder_ / "Downloads" / numbered_download_name;
    std::error_code ec;
    if (fs::exists(saved, ec) && read_file(saved) == downloaded_) {
      report_.pass(check::download, saved.filename().generic_string());
      decided_something();
      return;
    }
    if (rounds == 0) return;
    std::weak_ptr<Run> weak = weak_from_this();
    backend_.schedule(100ms, [weak, rounds] {
      if (const auto run = weak.lock(); run && !run->finished_) run->await_download(rounds - 1);
    });
  }

  // Once everything else is decided the page's process is ended, last, since the page
  // starts over afterwards.
  void decided_something() {
    if (finished_) return;
    if (!process_ended_ && !report_.decided(check::crash)) {
      const bool rest_decided = std::ranges::all_of(report_.checks(), [](const SelfCheckReport::Check& c) {
        return c.name == check::crash || c.outcome != SelfCheckReport::Outcome::pending;
      });
      if (!rest_decided) return;
      const auto ended = window_ ? window_->end_content_process()
                                 : std::expected<void, fw::Error>(std::unexpected(fw::Error("no window")));
      if (ended) {
        process_ended_ = true;
      } else {
        report_.skip(check::crash, ended.error().message);
      }
    }
    if (report_.all_decided()) finish();
  }

  std::expected<void, fw::Error> finish_without_engine(std::string why) {
    report_.fail(check::engine, std::move(why));
    report_.fail_open("the engine did not start");
    finish();
    return {};
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    backend_.watch(nullptr);
    const int code = report_.print(out_);
    if (app_) app_->exit(code);
  }

  SelfCheckBackend& backend_;
  fs::path folder_;
  // What the page's download must hold: taken once, not at every look at the folder.
  const std::string downloaded_ = asset_text(self_check_assets(), "/self-check/file.bin");
  std::ostream& out_;
  SelfCheckReport report_;
  std::optional<fw::AppHandle> app_;
  std::optional<fw::Window> window_;
  bool page_awaited_ = false;
  bool page_spoke_ = false;
  bool process_ended_ = false;
  bool finished_ = false;
};

}  // namespace

SelfCheckReport::SelfCheckReport(std::vector<std::string> names) {
  for (auto& name : names) checks_.push_back({std::move(name), Outcome::pending, {}});
}

void SelfCheckReport::decide(std::string_view name, Outcome outcome, std::string detail) {
  const auto found = std::ranges::find(checks_, name, &Check::name);
  if (found == checks_.end() || found->outcome != Outcome::pending) return;
  found->outcome = outcome;
  found->detail = std::move(detail);
}

void SelfCheckReport::pass(std::string_view name, std::string detail) { decide(name, Outcome::passed, std::move(detail)); }
void SelfCheckReport::fail(std::string_view name, std::string detail) { decide(name, Outcome::failed, std::move(detail)); }
void SelfCheckReport::skip(std::string_view name, std::string detail) { decide(name, Outcome::skipped, std::move(detail)); }

bool SelfCheckReport::decided(std::string_view name) const {
  const auto found = std::ranges::find(checks_, name, &Check::name);
  return found != checks_.end() && found->outcome != Outcome::pending;
}

bool SelfCheckReport::all_decided() const {
  return std::ranges::none_of(checks_, [](const Check& c) { return c.outcome == Outcome::pending; });
}

void SelfCheckReport::fail_open(std::string_view why) {
  for (Check& c : checks_) {
    if (c.outcome == Outcome::pending) {
      c.outcome = Outcome::failed;
      c.detail = std::string(why);
    }
  }
}

int SelfCheckReport::print(std::ostream& out) const {
  int passed = 0;
  int failed = 0;
  for (const Check& c : checks_) {
    switch (c.outcome) {
      case Outcome::passed:
        ++passed;
        out << "PASS " << c.name;
        if (!c.detail.empty()) out << " (" << c.detail << ")";
        break;
      case Outcome::skipped:
        out << "SKIP " << c.name << ": " << c.detail;
        break;
      case Outcome::failed:
      case Outcome::pending:
        ++failed;
        out << "FAIL " << c.name << ": " << (c.outcome == Outcome::pending ? "never decided" : c.detail);
        break;
    }
    out << "\n";
  }
  out << passed << " passed, " << failed << " failed" << std::endl;
  return failed == 0 ? 0 : 1;
}

bool is_self_check(const std::vector<std::string>& arguments) {
  return arguments.size() == 2 && arguments[1] == self_check_argument;
}

int run_self_check(fw::Backend& backend, std::ostream& out, const ContextFactory& make_context) {
  std::error_code ec;
  // A folder of the run's own, made here and never one that was there before (another
  // run's, or anybody's): the profile and the Downloads folder, removed after.
  const fs::path temporary = fs::temp_directory_path(ec);
  fs::path folder;
  for (int attempt = 0; !ec && folder.empty() && attempt < 16; ++attempt) {
    const std::string token = backend.desktop().files().unique_token();
    fs::path candidate = temporary / (std::string(app_identifier) + "-self-check-" + token);
    if (fs::create_directory(candidate, ec)) folder = std::move(candidate);
  }
  if (!ec && folder.empty()) ec = std::make_error_code(std::errc::file_exists);
  // The run's profile is nobody else's to read, whatever the shared folder allows.
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (!ec) fs::create_directories(folder / "profile", ec);
  if (!ec) fs::create_directories(folder / "Downloads", ec);
  if (ec) {
    out << "FAIL " << check::engine << ": cannot make a folder for the run: " << ec.message() << "\n0 passed, 1 failed"
        << std::endl;
    if (!folder.empty()) fs::remove_all(folder, ec);
    return 1;
  }
  // A file of the user's own by the download's name: the download must take another.
  std::ofstream(folder / "Downloads" / download_name, std::ios::binary) << "the user's own file\n";

  SelfCheckBackend checked(backend, folder / "Downloads");
  std::ostringstream configuration_errors;
  auto context = make_context_on_known_stack(make_context, configuration_errors);
  auto acl = self_check_acl();
  if (!context || !acl) {
    std::string why = !context ? configuration_errors.str() : acl.error().message;
    std::ranges::replace(why, '\n', ' ');
    out << "FAIL " << check::engine << ": the program's configuration: " << why << "\n0 passed, 1 failed" << std::endl;
    fs::remove_all(folder, ec);
    return 1;
  }
  context->assets = &self_check_assets();
  context->acl = *std::move(acl);

  const auto run = std::make_shared<Run>(checked, folder, out);
  fw::Builder builder(checked);
  builder.command(std::string(report_command), [run](fw::Invoke& invoke) { return run->page_report(invoke); });
  builder.setup([run](fw::AppHandle& app) { return run->start(app); });
  auto app = builder.build(*std::move(context));
  int code = 1;
  if (app) {
    code = app->run();
  } else {
    out << "FAIL " << check::engine << ": " << (app.error().error ? app.error().error->message : "stopped")
        << "\n0 passed, 1 failed" << std::endl;
  }
  if (!run->finished()) {
    run->end_early();
    code = 1;
  }
  fs::remove_all(folder, ec);
  return code == 0 ? 0 : 1;
}

}  // namespace qm
