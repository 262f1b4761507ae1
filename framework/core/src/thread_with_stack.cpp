#include "framework/thread_with_stack.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace fw {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* argument) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  // Linux limits thread names to 15 bytes; naming is only a help for debuggers.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->work();
  return nullptr;
}

Error system_error(int code) { return Error(std::strerror(code), ErrorDomain::posix, code); }

}  // namespace

std::expected<void, Error> run_on_thread_with_stack(std::size_t stack_size, const std::string& name,
                                                    std::function<void()> work) {
  pthread_attr_t attributes;
  if (const int rc = pthread_attr_init(&attributes); rc != 0) return std::unexpected(system_error(rc));
  const auto destroy = std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)>(&attributes, pthread_attr_destroy);
  if (const int rc = pthread_attr_setstacksize(&attributes, stack_size); rc != 0) {
    return std::unexpected(system_error(rc));
  }
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(work)});
  pthread_t thread;
  if (const int rc = pthread_create(&thread, &attributes, thread_main, start.get()); rc != 0) {
    return std::unexpected(system_error(rc));
  }
  start.release();  // the thread owns it now
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace fw
