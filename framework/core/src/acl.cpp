#include "framework/acl.hpp"

#include <algorithm>

namespace fw {

namespace {

std::vector<std::string> split_patterns(std::string_view list) {
  std::vector<std::string> patterns;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto item = list.substr(0, comma);
    if (!item.empty()) patterns.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return patterns;
}

std::expected<std::vector<AclEntry>, Error> compile_entries(std::span<const AclEntrySpec> specs) {
  std::vector<AclEntry> entries;
  entries.reserve(specs.size());
  for (const auto& item : specs) {
    AclEntry entry;
    entry.command = std::string(item.command);
    if (!item.remote_pattern.empty()) {
      auto pattern = url::UrlPattern::compile(item.remote_pattern);
      if (!pattern) {
        return std::unexpected(Error("invalid remote URL pattern \"" + std::string(item.remote_pattern) +
                                     "\" for command " + entry.command + ": " + pattern.error().message));
      }
      entry.remote = std::move(*pattern);
    }
    entry.windows = split_patterns(item.windows);
    entry.webviews = split_patterns(item.webviews);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [&](const std::string& pattern) { return glob_match(pattern, label); });
}

// A window or webview restriction lets the caller in through either label: an
// entry written for a window also covers every webview inside it.
bool applies_to(const AclEntry& entry, std::string_view command, const Caller& caller) {
  if (entry.command != command) return false;
  if (!any_glob_matches(entry.windows, caller.window_label) &&
      !any_glob_matches(entry.webviews, caller.webview_label)) {
    return false;
  }
  if (caller.local) return !entry.remote.has_value();
  // A remote caller whose URL the engine could not tell us is treated as unknown,
  // never as a match: the decision rests only on what the engine reports.
  return entry.remote.has_value() && caller.url.has_value() && entry.remote->matches(*caller.url);
}

bool any_applies(const std::vector<AclEntry>& entries, std::string_view command, const Caller& caller) {
  return std::ranges::any_of(entries, [&](const AclEntry& entry) { return applies_to(entry, command, caller); });
}

}  // namespace

std::expected<Acl, Error> Acl::from_specs(std::span<const AclEntrySpec> allowed,
                                          std::span<const AclEntrySpec> denied) {
  auto allowed_entries = compile_entries(allowed);
  if (!allowed_entries) return std::unexpected(std::move(allowed_entries.error()));
  auto denied_entries = compile_entries(denied);
  if (!denied_entries) return std::unexpected(std::move(denied_entries.error()));
  Acl acl;
  acl.allowed = std::move(*allowed_entries);
  acl.denied = std::move(*denied_entries);
  return acl;
}

Caller caller_from_origin(std::string_view local_origin, std::string_view window,
                          const std::optional<std::string>& origin) {
  Caller caller;
  caller.window_label = window;
  caller.webview_label = window;
  if (!origin) return caller;  // an unknown caller matches no entry
  if (*origin == local_origin) {
    caller.local = true;
    return caller;
  }
  if (auto parsed = url::parse(*origin)) caller.url = std::move(*parsed);
  return caller;
}

Caller caller_from_page(std::string_view local_origin, std::string_view window, const url::Url& page) {
  const std::string href = page.href();
  // The packaged pages are named by their prefix: a scheme of the program's own has no
  // origin in URL terms.
  if (href.starts_with(local_origin) && href.size() > local_origin.size() && href[local_origin.size()] == '/') {
    return caller_from_origin(local_origin, window, std::string(local_origin));
  }
  return caller_from_origin(local_origin, window, page.origin());
}

std::expected<void, std::string> authorize(const Acl& acl, std::string_view command, const Caller& caller) {
  if (!any_applies(acl.denied, command, caller) && any_applies(acl.allowed, command, caller)) return {};
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

bool grants_any(const Acl& acl, const Caller& caller) {
  return std::ranges::any_of(acl.allowed, [&](const AclEntry& entry) { return applies_to(entry, entry.command, caller); });
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching that remembers the last '*': on a mismatch the star takes one
  // more character and matching resumes after it. No recursion, so a hostile
  // pattern costs at most pattern × text steps.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace fw
