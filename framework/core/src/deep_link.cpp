#include "framework/deep_link.hpp"

#include "framework/command_args.hpp"
#include "framework/command_registry.hpp"
#include "framework/exit_codes.hpp"

namespace fw {
namespace {

// Only the first elements can decide: a link needs exactly one argument after the
// program name, and a third element already rules it out.
constexpr std::size_t launch_arguments_read = 3;

}  // namespace

DeepLink::DeepLink(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

std::expected<void, BuildStop> DeepLink::initialize(FacilityContext& context) {
  if (auto checked = check_scheme_names(schemes_); !checked) return std::unexpected(BuildStop{startup_failure_exit_code, checked.error()});
  context_ = &context;
  auto arguments = context.launch_arguments();
  if (arguments.size() > launch_arguments_read) arguments.resize(launch_arguments_read);
  accept(arguments);
  return {};
}

void DeepLink::accept(std::span<const std::string> arguments) {
  const auto link = launch_link(arguments, schemes_);
  if (!link) return;
  std::vector<url::Url> links{*link};
  current_.set(links);
  for (const auto& listener : open_url_listeners_) listener(links);
  // Delivery to the page is best effort: the link is recorded either way.
  Json payload = Json::array();
  for (const auto& accepted : links) payload.push_back(accepted.href());
  (void)context_->emit(deep_link_event, payload);
}

void DeepLink::accept_later_launch(std::span<const std::string> arguments) { accept(arguments); }

std::expected<std::optional<std::vector<url::Url>>, Error> DeepLink::current_links() const { return current_.get(); }

SchemeInfo DeepLink::scheme_info(const std::string& scheme) const {
  return SchemeInfo{scheme, context_->identifier(), context_->product_name(), context_->icon_png()};
}

std::expected<void, Error> DeepLink::register_scheme(const std::string& scheme) {
  return context_->schemes().register_scheme(scheme_info(scheme));
}

std::expected<void, Error> DeepLink::register_all() {
  for (const auto& scheme : schemes_) {
    if (auto done = register_scheme(scheme); !done) return done;
  }
  return {};
}

void DeepLink::on_open_url(std::function<void(std::span<const url::Url>)> listener) {
  open_url_listeners_.push_back(std::move(listener));
}

void DeepLink::register_commands(CommandRegistry& commands) {
  commands.add("deep_link.get_current", [this](Invoke&) -> CommandResult {
    const auto links = current_.get();
    if (!links) return Json(nullptr);
    Json list = Json::array();
    for (const auto& link : *links) list.push_back(link.href());
    return list;
  });
  commands.add("deep_link.register", [this](Invoke& invoke) { return change_registration(invoke, Registration::add); });
  commands.add("deep_link.unregister",
               [this](Invoke& invoke) { return change_registration(invoke, Registration::remove); });
  commands.add("deep_link.is_registered", [this](Invoke& invoke) -> CommandResult {
    const auto scheme = string_arg(invoke, "protocol");
    if (!scheme) return std::unexpected(scheme.error());
    const auto registered = context_->schemes().is_scheme_registered(scheme_info(*scheme));
    if (!registered) return std::unexpected(registered.error().message);
    return Json(*registered);
  });
}

CommandResult DeepLink::change_registration(Invoke& invoke, Registration change) {
  const auto scheme = string_arg(invoke, "protocol");
  if (!scheme) return std::unexpected(scheme.error());
  const SchemeInfo info = scheme_info(*scheme);
  SchemeRegistrar& registrar = context_->schemes();
  return null_or_message(change == Registration::add ? registrar.register_scheme(info)
                                                     : registrar.unregister_scheme(info));
}

std::string DeepLink::page_script() const {
  return R"JS((() => {
  const bridge = window.nativeBridge;
  if (!bridge || bridge.deepLink) return;
  bridge.deepLink = Object.freeze({
    getCurrent: () => bridge.invoke('deep_link.get_current'),
    register: (protocol) => bridge.invoke('deep_link.register', { protocol }),
    unregister: (protocol) => bridge.invoke('deep_link.unregister', { protocol }),
    isRegistered: (protocol) => bridge.invoke('deep_link.is_registered', { protocol }),
    onOpenUrl: (handler) => bridge.listen('deep-link://new-url', (event) => handler(event.payload)),
  });
})();)JS";
}

}  // namespace fw
