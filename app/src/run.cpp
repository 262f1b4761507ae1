#include "run.hpp"

#include <iostream>

#include "app_config.hpp"
#include "commands.hpp"
#include "download.hpp"
#include "framework/exit_codes.hpp"
#include "framework/app.hpp"
#include "framework/deep_link.hpp"
#include "framework/opener.hpp"
#include "framework/single_instance.hpp"
#include "framework/startup_trace.hpp"
#include "framework/thread_with_stack.hpp"
#include "deep_links.hpp"
#include "self_check.hpp"
#include "setup_app.hpp"

namespace qm {
namespace {

constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

int fail(std::string_view message) {
  std::cerr << message << std::endl;
  return fw::startup_failure_exit_code;
}

}  // namespace

int stopped_build_exit_code(const fw::BuildStop& stop) {
  if (stop.error) return fail("error while running Quillmap: " + stop.error->message);
  return stop.exit_code;
}

fw::Builder program_builder(fw::Backend& backend) {
  fw::Builder builder(backend);
  builder.facility(std::make_unique<fw::SingleInstance>())
      .facility(std::make_unique<fw::DeepLink>(std::vector<std::string>{std::string(product_scheme)}))
      .facility(std::make_unique<fw::Opener>())
      .manage<PendingLinks>()
      .setup([](fw::AppHandle& app) {
        // Before the window exists, so that no download of this run can be taken for one
        // an earlier run abandoned.
        clear_stale_downloads(app);
        return setup_app(app);
      });
  add_commands(builder);
  return builder;
}

std::optional<fw::Context> make_context_on_known_stack(const ContextFactory& make_context, std::ostream& errors) {
  // The context is made on a thread whose stack size is known on every platform,
  // whatever the main thread was given (a Windows main thread gets 1 MiB).
  std::optional<fw::Context> context;
  const auto configured =
      fw::run_on_thread_with_stack(configuration_stack_size, "generated context", [&] {
        auto built = make_context();
        if (!built) {
          errors << built.error().message << std::endl;
          return;
        }
        context = std::move(*built);
      });
  if (!configured) {
    errors << "unable to create thread with 8MiB stack: " << configured.error().message << std::endl;
  } else if (!context) {
    errors << "the generated context panicked during its creation" << std::endl;
  }
  return context;
}

int run(fw::Backend& backend, const ContextFactory& make_context) {
  if (is_self_check(backend.arguments())) return run_self_check(backend, std::cout, make_context);
  fw::Builder builder = program_builder(backend);
  auto context = make_context_on_known_stack(make_context, std::cerr);
  if (!context) return fw::startup_failure_exit_code;
  fw::trace_startup_step(fw::StartupStep::configuration_made);

  auto app = builder.build(*std::move(context));
  if (!app) return stopped_build_exit_code(app.error());
  fw::trace_startup_step(fw::StartupStep::application_built);
  return app->run();
}

}  // namespace qm
