#pragma once

// Links of the application's own URL schemes: registered with the OS at every start,
// taken from the launch's command line and from the arguments of later launches the
// program forwards, and announced on the event bus as "deep-link://new-url".

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/deep_link_rules.hpp"
#include "framework/facility.hpp"

namespace fw {

inline constexpr std::string_view deep_link_event = "deep-link://new-url";

class DeepLink final : public Facility {
 public:
  // `schemes` are the application's URL schemes; an invalid scheme name stops the
  // build when the facility starts.
  explicit DeepLink(std::vector<std::string> schemes);

  std::string_view name() const override { return "deep-link"; }
  void register_commands(CommandRegistry& commands) override;
  std::expected<void, BuildStop> initialize(FacilityContext& context) override;
  std::string page_script() const override;

  const std::vector<std::string>& schemes() const { return schemes_; }

  // Registers every scheme in order, stopping at the first failure.
  std::expected<void, Error> register_all();
  std::expected<void, Error> register_scheme(const std::string& scheme);

  // The links accepted last: from the launch, or from the latest later launch.
  std::expected<std::optional<std::vector<url::Url>>, Error> current_links() const;

  // A later launch's arguments (program name first), checked for a link as the launch's own are.
  void accept_later_launch(std::span<const std::string> arguments);

  // Calls `listener` with every list of links accepted after the launch's, before the
  // page hears of it.
  void on_open_url(std::function<void(std::span<const url::Url>)> listener);

 private:
  enum class Registration : bool { add, remove };
  CommandResult change_registration(Invoke& invoke, Registration change);
  void accept(std::span<const std::string> arguments);
  SchemeInfo scheme_info(const std::string& scheme) const;

  std::vector<std::string> schemes_;
  FacilityContext* context_ = nullptr;
  CurrentLinks current_;
  std::vector<std::function<void(std::span<const url::Url>)>> open_url_listeners_;
};

}  // namespace fw
