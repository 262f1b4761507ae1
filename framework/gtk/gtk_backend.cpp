#include "gtk_backend.hpp"

#include <gtk/gtk.h>

#include <cassert>
#include <span>
#include <utility>

#include "framework/handoff_payload.hpp"
#include "framework/posix/process_info.hpp"
#include "framework/startup_trace.hpp"
#include "gtk_scheme_registration.hpp"
#include "gtk_single_instance.hpp"
#include "gtk_window.hpp"
#include "session_end.hpp"
#include "shell_effects.hpp"

namespace fw::gtk {

GtkBackend::GtkBackend(int argc, char** argv, std::unique_ptr<EngineProvider> engines,
                       std::optional<posix::ElectedInstance> elected, std::filesystem::path system_executable)
    : arguments_(posix::process_arguments(argc, argv)),
      engines_(std::move(engines)),
      elected_(std::move(elected)),
      system_executable_(std::move(system_executable)) {}

GtkBackend::~GtkBackend() = default;

std::string GtkBackend::current_directory() { return posix::working_directory(); }

int GtkBackend::run(std::function<void()> on_ready) {
  assert(on_main_thread());
  gtk_ready_ = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!gtk_ready_) gtk_error_ = Error("cannot open the display");
  trace_startup_step(StartupStep::toolkit_ready);
  end_session_on_signals([this] { close_all_windows(); });
  on_ready();
  if (!exit_code_ && gtk_ready_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  return exit_code_.value_or(0);
}

void GtkBackend::close_all_windows() {
  bool closing = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window))) {
      continue;
    }
    // As the window manager's close button does: what closing a window does follows.
    gtk_window_close(window);
    closing = true;
  }
  g_list_free(windows);
  // Nothing to close (still starting, or only ending): the program ends as it would
  // once its last window closed.
  if (!closing) exit(0);
}

void GtkBackend::exit(int code) {
  assert(on_main_thread());
  if (exit_code_) return;
  exit_code_ = code;
  if (loop_running_) gtk_main_quit();
}

void GtkBackend::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  assert(on_main_thread());
  using Task = std::function<void()>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

std::string GtkBackend::local_origin() const { return std::string(gtk::local_origin); }

std::expected<std::unique_ptr<NativeWindow>, Error> GtkBackend::create_window(const WindowSpec& spec,
                                                                              WebviewEvents& events) {
  assert(on_main_thread());
  // Before the display: a program whose web content cannot run here has that to say
  // first, with a display or without.
  if (auto prepared = engines_->prepare(spec.failure_dialogs); !prepared) return std::unexpected(prepared.error());
  if (!gtk_ready_) return std::unexpected(gtk_error_.value_or(Error("the display is not ready")));
  trace_startup_step(StartupStep::window_asked_for);
  auto window = GtkNativeWindow::create(spec, events, *engines_, activation_token_, assets_);
  if (!window) return std::unexpected(window.error());
  trace_startup_step(StartupStep::window_made);
  return std::unique_ptr<NativeWindow>(std::move(*window));
}

std::unique_ptr<InstanceGuard> GtkBackend::acquire_instance(const InstanceNames& names, HandoffReceiver core_receiver) {
  assert(on_main_thread());
  // A later launch's activation token is the desktop's business, not the program's:
  // kept here for the window it is meant to bring forward.
  HandoffReceiver receiver = [this, core_receiver = std::move(core_receiver)](
                                 std::uint32_t form, std::optional<std::span<const std::uint8_t>> data) {
    if (form != activation_token_form) {
      core_receiver(form, data);
      return;
    }
    if (!data) return;
    const std::string_view token(reinterpret_cast<const char*>(data->data()), data->size());
    if (is_activation_token(token)) activation_token_ = std::string(token);
  };
  if (elected_) {
    posix::ElectedInstance elected = std::move(*elected_);
    elected_.reset();
    return serve_instance(std::move(elected), std::move(receiver));
  }
  return fw::gtk::acquire_instance(names, std::move(receiver));
}

std::unique_ptr<HandoffPeer> GtkBackend::find_handoff_peer(const InstanceNames& names) {
  assert(on_main_thread());
  return posix::find_handoff_peer(names);
}

std::expected<void, Error> GtkBackend::register_scheme(const SchemeInfo& info) {
  assert(on_main_thread());
  const auto executable = posix::running_executable();
  if (!executable) return std::unexpected(executable.error());
  return update_scheme_registration(info, user_desktop_dirs(), *executable, system_executable_);
}

std::expected<void, Error> GtkBackend::unregister_scheme(const SchemeInfo&) {
  assert(on_main_thread());
  // The desktop entry and the default stay: other launches of the program rely on them.
  return std::unexpected(Error("unregistering a URL scheme is not supported on this desktop"));
}

std::expected<bool, Error> GtkBackend::is_scheme_registered(const SchemeInfo& info) {
  assert(on_main_thread());
  const auto executable = posix::running_executable();
  if (!executable) return std::unexpected(executable.error());
  return is_scheme_registered_for_launch(info, user_desktop_dirs(), *executable, system_executable_);
}

}  // namespace fw::gtk
