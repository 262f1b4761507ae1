#include "framework/backend/web_sandbox.hpp"

#include <string_view>

namespace fw {
namespace {

constexpr std::string_view cannot_start = "the web content sandbox cannot start: ";
constexpr std::string_view needs_profile =
    "this system lets a program create user namespaces only where its AppArmor profile allows it, and ";

// The sandbox's own words, for whoever has to put it right.
std::string as_said(const std::string& detail) { return detail.empty() ? std::string() : " (" + detail + ")"; }

std::unexpected<Error> refuse(std::string_view problem, const std::string& detail, std::string_view remedy) {
  return std::unexpected(Error(std::string(cannot_start) + std::string(problem) + as_said(detail) + ". " +
                               std::string(remedy)));
}

}  // namespace

std::expected<std::optional<std::string>, Error> judge_web_sandbox(const SandboxFacts& facts) {
  switch (facts.outcome) {
    case SandboxOutcome::started:
      return std::nullopt;
    case SandboxOutcome::unanswered:
      // The trial only foretells what the engine will meet: a trial that is merely slow
      // is no reason to refuse a start that the engine may well manage.
      return "warning: the web content sandbox did not finish its trial start" + as_said(facts.detail) +
             "; starting anyway";
    case SandboxOutcome::tool_missing:
      return std::unexpected(Error(std::string(cannot_start) + facts.detail +
                                   " is missing. Install the packages bubblewrap and xdg-dbus-proxy."));
    case SandboxOutcome::refused:
      break;
  }
  if (!facts.userns_need_apparmor_profile) {
    return refuse("this system does not let it set itself up", facts.detail,
                  "It needs unprivileged user namespaces: ask the administrator to allow them "
                  "(a container must be started with them allowed).");
  }
  if (!facts.apparmor_profile) {
    return refuse(std::string(needs_profile) + "this copy of the program has none", facts.detail,
                  "Install the program's package, which comes with one.");
  }
  const std::string& profile = *facts.apparmor_profile;
  if (!facts.apparmor_profile_present) {
    return refuse(std::string(needs_profile) + "this program's profile " + profile + " is missing", facts.detail,
                  "Install the program's package again: it adds the profile.");
  }
  return refuse(std::string(needs_profile) + "this program's profile is not loaded", facts.detail,
                "Load it with: sudo apparmor_parser -r " + profile);
}

}  // namespace fw
