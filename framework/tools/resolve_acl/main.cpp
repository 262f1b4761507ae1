// resolve_acl: turns permission catalogues and permission sets, written as JSON,
// into the table of allowed and denied page commands that is compiled into the
// program. It runs on the build machine; every malformed input stops the build
// with a message naming the file and the offending value, and exit code 1.
//
// Usage:
//   resolve_acl --output FILE.cpp --function [NAMESPACE::]NAME
//               --catalogue FILE.json [--catalogue FILE.json ...]
//               --set FILE.json [--set FILE.json ...]
//               --active IDENTIFIER [--active IDENTIFIER ...]
//
// The command names are the program's: it declares each where it registers it. The
// catalogues only name them, and the output lists every name they use, so that the
// program's tests can hold it against what the program registers (a misspelt or
// removed command then fails them instead of being granted to nobody).
//
// A catalogue declares named permissions, each allowing and/or denying commands:
//   {
//     "$comment": "free text, ignored (allowed in every object)",
//     "prefix": "event",
//     "permissions": [
//       { "identifier": "allow-listen", "allow": ["event.listen"] },
//       { "identifier": "deny-listen", "deny": ["event.listen"] }
//     ]
//   }
// With a prefix the permissions are referred to as "event:allow-listen"; a catalogue
// without the "prefix" key (the program's own) is referred to by bare identifiers.
// Identifiers and prefixes are [a-z0-9_-]+; command names are [a-z0-9_.]+. A
// permission must allow or deny at least one command, and may not be defined twice.
//
// A permission set grants permissions to pages in some windows or webviews:
//   {
//     "identifier": "site",
//     "description": "free text, not compiled in (optional)",
//     "windows": ["main", "tool-*"],
//     "webviews": [],
//     "local": true,
//     "remote": ["https://example.com/*"],
//     "permissions": ["allow-open-external", "event:allow-listen"]
//   }
// "windows" and "webviews" are label patterns ('*' matches any run; no commas or
// white space); a set needs at least one of them, and it must reach some page:
// "local" (the framework's packaged pages) or at least one "remote" URL pattern.
// Remote patterns are URL pattern constructor strings and must compile.
//
// Only the sets named by --active are resolved, in the order given: for each set,
// for each of its permissions, for each command it allows, one entry for local
// pages (when "local" is true) followed by one entry per remote pattern, all with
// the set's windows and webviews. Denied commands resolve the same way into the
// second table. Sets that are not active are still checked.
//
// The output defines `fw::AclSpecs NAME()` (inside NAMESPACE when given) returning
// spans over two constexpr arrays of fw::AclEntrySpec and the sorted names of every
// command the catalogues allow or deny. It is written only when resolution succeeds.

#include <iostream>

#include "options.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  auto options = fw::acl_tool::parse_options(argc, argv);
  if (!options) {
    std::cerr << "resolve_acl: " << options.error() << "\n" << fw::acl_tool::usage << "\n";
    return 2;
  }
  if (auto done = fw::acl_tool::run(*options); !done) {
    std::cerr << "resolve_acl: " << done.error() << "\n";
    return 1;
  }
  return 0;
}
