#pragma once

// `quillmap --self-check`: the program's engine binding proves itself on the machine it
// runs on. It starts the real engine through the same binding, on pages of the local
// origin only and with a profile of its own that it removes after, and checks what only
// the engine there can show: the engine starts, the document script runs in the main
// frame alone, page calls are judged by origin, navigations are handed out or stopped,
// new windows refused, a download saved under a free name, the offline page served
// byte for byte, and a page whose process ends loaded again. It never meets another
// instance, registers nothing and opens nothing: what it would hand to the desktop is
// only recorded.
//
// Each check is printed as "PASS <name>", "FAIL <name>: <what was seen>" or
// "SKIP <name>: <why>" (a check the engine cannot be put through here), then
// "<N> passed, <N> failed"; the exit code is 0 only when nothing failed.

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend/backend.hpp"
#include "run.hpp"

namespace qm {

// The whole run's deadline: a check still open by then has failed.
inline constexpr std::chrono::seconds self_check_deadline{50};

// Whether the command line asks for the self-check (and for nothing else).
bool is_self_check(const std::vector<std::string>& arguments);

// Runs the checks on `backend` with the program's configuration from `make_context`,
// printing them on `out`; the process exit code.
int run_self_check(fw::Backend& backend, std::ostream& out, const ContextFactory& make_context = build_context);

// The record of the checks, in the order they are printed.
class SelfCheckReport {
 public:
  enum class Outcome : std::uint8_t { pending, passed, failed, skipped };
  struct Check {
    std::string name;
    Outcome outcome = Outcome::pending;
    std::string detail;
  };

  explicit SelfCheckReport(std::vector<std::string> names);

  // The first word on a check stands; a check not in the list is no check.
  void pass(std::string_view name, std::string detail = {});
  void fail(std::string_view name, std::string detail);
  void skip(std::string_view name, std::string detail);
  bool decided(std::string_view name) const;
  bool all_decided() const;
  // Every open check has failed with `why`.
  void fail_open(std::string_view why);

  // The lines and the count; 0 when nothing failed, else 1.
  int print(std::ostream& out) const;
  const std::vector<Check>& checks() const { return checks_; }

 private:
  void decide(std::string_view name, Outcome outcome, std::string detail);
  std::vector<Check> checks_;
};

}  // namespace qm
