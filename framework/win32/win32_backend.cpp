#include "win32_backend.hpp"

#include <cassert>
#include <map>

#include "framework/startup_trace.hpp"
#include "shell_effects.hpp"
#include "wide_text.hpp"
#include "win32_scheme_registration.hpp"
#include "win32_single_instance.hpp"
#include "win32_window.hpp"
#include "window_icon.hpp"

namespace fw::win32 {
namespace {

// Sizes are given in logical pixels and the window is made for its monitor's DPI;
// without awareness the system would scale a 96-DPI window up, blurred. The newest
// awareness the system knows is taken; none of this can be undone or matters if it
// fails (the process then runs with what it was given).
void become_dpi_aware() {
  using SetAwarenessContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set_context = reinterpret_cast<SetAwarenessContext>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set_context != nullptr && (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
                                 set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))) {
    return;
  }
  SetProcessDPIAware();
}

UniqueHicon window_icon(const WindowSpec& spec) {
  if (spec.icon != nullptr) return hicon_from_icon(*spec.icon);
  // Without an icon of its own the window shows the executable's, which is what the
  // user knows the program by.
  const auto icon = load_default_window_icon();
  return icon ? hicon_from_icon(*icon) : nullptr;
}

}  // namespace

Win32Backend::Win32Backend(std::vector<std::string> arguments, std::unique_ptr<EngineProvider> engines)
    : arguments_(std::move(arguments)), engines_(std::move(engines)), main_thread_(GetCurrentThreadId()) {
  become_dpi_aware();
  // The shell runs some handlers through COM; S_FALSE (already entered) counts too.
  com_entered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

Win32Backend::~Win32Backend() {
  if (com_entered_) CoUninitialize();
}

std::string Win32Backend::current_directory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring directory(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, directory.data());
  // A directory changed in between to a longer one reports the size it needs instead.
  if (length == 0 || length >= needed) return {};
  directory.resize(length);
  return narrow(directory);
}

int Win32Backend::run(std::function<void()> on_ready) {
  assert(on_main_thread());
  on_ready();
  if (exit_code_) return *exit_code_;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return exit_code_.value_or(static_cast<int>(message.wParam));
}

namespace {

// The thread's timers and what each runs; only the main thread sets them.
std::map<UINT_PTR, std::function<void()>>& scheduled_tasks() {
  static std::map<UINT_PTR, std::function<void()>> tasks;
  return tasks;
}

void CALLBACK run_scheduled(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto& tasks = scheduled_tasks();
  const auto found = tasks.find(timer);
  if (found == tasks.end()) return;
  auto task = std::move(found->second);
  tasks.erase(found);
  task();
}

}  // namespace

void Win32Backend::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  assert(on_main_thread());
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), run_scheduled);
  if (timer != 0) scheduled_tasks()[timer] = std::move(task);
}

void Win32Backend::exit(int code) {
  assert(on_main_thread());
  if (exit_code_) return;
  exit_code_ = code;
  PostQuitMessage(code);
}

std::expected<std::unique_ptr<NativeWindow>, Error> Win32Backend::create_window(const WindowSpec& spec,
                                                                                WebviewEvents& events) {
  assert(on_main_thread());
  if (auto prepared = engines_->prepare(spec.failure_dialogs); !prepared) return std::unexpected(prepared.error());
  trace_startup_step(StartupStep::window_asked_for);
  auto window = Win32Window::create(spec, events, *engines_, window_icon(spec), assets_);
  if (!window) return std::unexpected(window.error());
  trace_startup_step(StartupStep::window_made);
  return std::unique_ptr<NativeWindow>(std::move(*window));
}

std::string Win32Backend::local_origin() const { return std::string(win32::local_origin); }

std::unique_ptr<InstanceGuard> Win32Backend::acquire_instance(const InstanceNames& names, HandoffReceiver receiver) {
  assert(on_main_thread());
  return win32::acquire_instance(names, std::move(receiver));
}

std::unique_ptr<HandoffPeer> Win32Backend::find_handoff_peer(const InstanceNames& names) {
  return win32::find_handoff_peer(names);
}

std::expected<void, Error> Win32Backend::register_scheme(const SchemeInfo& info) {
  return register_scheme_for_user(info);
}

std::expected<void, Error> Win32Backend::unregister_scheme(const SchemeInfo& info) {
  return unregister_scheme_for_user(info);
}

std::expected<bool, Error> Win32Backend::is_scheme_registered(const SchemeInfo& info) {
  return is_scheme_registered_for_user(info);
}

}  // namespace fw::win32
