#include "app_fixture.hpp"

#include <gtest/gtest.h>

namespace qm::testing {

RunResult run_program(fw::fake::FakeBackend& backend, std::function<void(fw::fake::FakeBackend&)> session,
                      const ContextFactory& make_context) {
  backend.session = std::move(session);
  ::testing::internal::CaptureStderr();
  RunResult result;
  result.exit_code = run(backend, make_context);
  result.stderr_text = ::testing::internal::GetCapturedStderr();
  return result;
}

}  // namespace qm::testing
