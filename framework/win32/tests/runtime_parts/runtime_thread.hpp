#pragma once

// What every test runtime of the WebView2 interfaces shares: the record of the program's
// calls and the engine's thread, on which every event reaches the program through the
// thread's messages, as the real engine's do.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/json.hpp"
#include "wide_text.hpp"

namespace fw::win32::test_runtime {

// ---- the record

inline std::wstring environment_text(const wchar_t* name) {
  wchar_t buffer[32768] = {};
  const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0 || length >= 32768) return {};
  return std::wstring(buffer, length);
}

inline void record(Json entry) {
  static const std::wstring path = environment_text(L"FW_RUNTIME_LOG");
  if (path.empty()) return;
  std::ofstream log(std::filesystem::path(path), std::ios::binary | std::ios::app);
  log << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

inline std::string text(LPCWSTR value) { return value == nullptr ? std::string() : narrow(value); }

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// ---- the engine's thread: tasks run from its messages

class TaskQueue {
 public:
  static TaskQueue& instance() {
    static TaskQueue queue;
    return queue;
  }

  void post(std::function<void()> task, UINT delay_ms = 0) {
    if (delay_ms > 0) {
      timers_[next_timer_] = std::move(task);
      SetTimer(window_, next_timer_++, delay_ms, nullptr);
      return;
    }
    {
      AcquireSRWLockExclusive(&lock_);
      tasks_.push_back(std::move(task));
      ReleaseSRWLockExclusive(&lock_);
    }
    PostMessageW(window_, WM_APP, 0, 0);
  }

 private:
  TaskQueue() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"fw.standin-webview2";
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              window_class.hInstance, nullptr);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The window's own creation messages come while the queue is still being made.
    if (message != WM_APP && message != WM_TIMER) return DefWindowProcW(window, message, wparam, lparam);
    TaskQueue& queue = instance();
    if (message == WM_APP) {
      std::function<void()> task;
      AcquireSRWLockExclusive(&queue.lock_);
      if (!queue.tasks_.empty()) {
        task = std::move(queue.tasks_.front());
        queue.tasks_.pop_front();
      }
      ReleaseSRWLockExclusive(&queue.lock_);
      if (task) task();
      return 0;
    }
    if (message == WM_TIMER) {
      KillTimer(window, wparam);
      const auto found = queue.timers_.find(wparam);
      if (found == queue.timers_.end()) return 0;
      auto task = std::move(found->second);
      queue.timers_.erase(found);
      task();
      return 0;
    }
    return 0;
  }

  HWND window_ = nullptr;
  // Tasks without a delay may come from another thread (a runtime's connection reader);
  // timers are set on the engine's thread only.
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::deque<std::function<void()>> tasks_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR next_timer_ = 1;
};

inline void post(std::function<void()> task, UINT delay_ms = 0) { TaskQueue::instance().post(std::move(task), delay_ms); }
}  // namespace fw::win32::test_runtime
