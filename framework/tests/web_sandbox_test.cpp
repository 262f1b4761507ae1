#include "framework/backend/web_sandbox.hpp"

#include <gtest/gtest.h>

#include <array>

namespace fw {
namespace {

constexpr const char* profile = "/etc/apparmor.d/example";
constexpr const char* no_namespace =
    "bwrap: No permissions to create new namespace, likely because the kernel does not allow non-privileged user "
    "namespaces.";
constexpr const char* uid_map = "bwrap: setting up uid map: Permission denied";

struct VerdictCase {
  const char* name;
  SandboxFacts facts;
  // What start-up ends with; nullptr when it goes on.
  const char* error;
};

TEST(WebSandbox, ARefusedSandboxEndsStartUpSayingWhatIsWrongAndTheOneThingToDo) {
  const std::array cases{
      VerdictCase{"a tool is missing",
                  {SandboxOutcome::tool_missing, "/usr/bin/xdg-dbus-proxy", false, std::nullopt, false},
                  "the web content sandbox cannot start: /usr/bin/xdg-dbus-proxy is missing. Install the packages "
                  "bubblewrap and xdg-dbus-proxy."},
      VerdictCase{"user namespaces refused (a chroot, a container, a sysctl)",
                  {SandboxOutcome::refused, no_namespace, false, profile, true},
                  "the web content sandbox cannot start: this system does not let it set itself up (bwrap: No "
                  "permissions to create new namespace, likely because the kernel does not allow non-privileged user "
                  "namespaces.). It needs unprivileged user namespaces: ask the administrator to allow them (a "
                  "container must be started with them allowed)."},
      VerdictCase{"refused, and the sandbox said nothing",
                  {SandboxOutcome::refused, "", false, std::nullopt, false},
                  "the web content sandbox cannot start: this system does not let it set itself up. It needs "
                  "unprivileged user namespaces: ask the administrator to allow them (a container must be started "
                  "with them allowed)."},
      VerdictCase{"AppArmor allows them by profile; the installed program's is not loaded",
                  {SandboxOutcome::refused, uid_map, true, profile, true},
                  "the web content sandbox cannot start: this system lets a program create user namespaces only "
                  "where its AppArmor profile allows it, and this program's profile is not loaded (bwrap: setting up "
                  "uid map: Permission denied). Load it with: sudo apparmor_parser -r /etc/apparmor.d/example"},
      VerdictCase{"AppArmor allows them by profile; the installed program's is gone",
                  {SandboxOutcome::refused, uid_map, true, profile, false},
                  "the web content sandbox cannot start: this system lets a program create user namespaces only "
                  "where its AppArmor profile allows it, and this program's profile /etc/apparmor.d/example is "
                  "missing (bwrap: setting up uid map: Permission denied). Install the program's package again: it "
                  "adds the profile."},
      VerdictCase{"AppArmor allows them by profile; a copy built from source has none",
                  {SandboxOutcome::refused, uid_map, true, std::nullopt, false},
                  "the web content sandbox cannot start: this system lets a program create user namespaces only "
                  "where its AppArmor profile allows it, and this copy of the program has none (bwrap: setting up "
                  "uid map: Permission denied). Install the program's package, which comes with one."},
      VerdictCase{"the sandbox started", {SandboxOutcome::started, "", true, std::nullopt, false}, nullptr},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verdict = judge_web_sandbox(c.facts);
    if (c.error == nullptr) {
      ASSERT_TRUE(verdict.has_value()) << verdict.error().message;
      EXPECT_EQ(*verdict, std::nullopt);
    } else {
      ASSERT_FALSE(verdict.has_value());
      EXPECT_EQ(verdict.error().message, c.error);
    }
  }
}

TEST(WebSandbox, ATrialThatDidNotFinishInTimeOnlyWarns) {
  const auto verdict = judge_web_sandbox({SandboxOutcome::unanswered, "bwrap had not ended after 5 s", false, {}, false});
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(*verdict,
            "warning: the web content sandbox did not finish its trial start (bwrap had not ended after 5 s); "
            "starting anyway");
}

}  // namespace
}  // namespace fw
