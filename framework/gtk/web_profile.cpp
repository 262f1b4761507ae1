#include "web_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <optional>

#include "framework/posix/errno_error.hpp"

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;

std::expected<fs::path, Error> private_directory(const fs::path& home, std::string_view identifier) {
  const fs::path directory = home / identifier;
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
    return std::unexpected(posix::errno_error("cannot create " + directory.native(), errno));
  }
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) {
    return std::unexpected(posix::errno_error("cannot inspect " + directory.native(), errno));
  }
  // Cookies are sign-ins: the folder that holds them is the user's alone or not used.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected(Error(directory.native() + " is not a directory of this user"));
  }
  if ((info.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
    return std::unexpected(posix::errno_error("cannot make " + directory.native() + " private", errno));
  }
  return directory;
}

bool valid_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier.find('/') == std::string_view::npos && identifier != "." &&
         identifier != "..";
}

constexpr const char* cache_variable = "XDG_CACHE_HOME";

// XDG_CACHE_HOME as this process was started with it, once confine_engine_cache has run.
struct UserCacheSetting {
  std::optional<std::string> value;
};
std::optional<UserCacheSetting> user_cache_setting;

}  // namespace

std::expected<fs::path, Error> confine_engine_cache(std::string_view identifier) {
  assert(!user_cache_setting && "the cache folder is confined once, before GLib is asked for it");
  if (!valid_identifier(identifier)) return std::unexpected(Error("the application identifier cannot name a folder"));
  // GLib's own rule for the user's cache folder.
  const char* variable = g_getenv(cache_variable);
  const bool set = variable != nullptr && variable[0] != '\0';
  const fs::path cache_home = set ? fs::path(variable) : fs::path(g_get_home_dir()) / ".cache";
  auto application = private_directory(cache_home, identifier);
  if (!application) return std::unexpected(application.error());
  auto engine = private_directory(*application, "web-process");
  if (!engine) return std::unexpected(engine.error());
  user_cache_setting = UserCacheSetting{set ? std::optional<std::string>(variable) : std::nullopt};
  g_setenv(cache_variable, engine->c_str(), TRUE);
  return cache_home;
}

GObjectPtr<GAppLaunchContext> child_launch_context() {
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  if (user_cache_setting) {
    if (user_cache_setting->value) {
      g_app_launch_context_setenv(context.get(), cache_variable, user_cache_setting->value->c_str());
    } else {
      g_app_launch_context_unsetenv(context.get(), cache_variable);
    }
  }
  return context;
}

std::expected<ProfileDirectories, Error> prepare_profile_directories(const fs::path& data_home,
                                                                    const fs::path& cache_home,
                                                                    std::string_view identifier) {
  if (!valid_identifier(identifier)) return std::unexpected(Error("the application identifier cannot name a folder"));
  auto data = private_directory(data_home, identifier);
  if (!data) return std::unexpected(data.error());
  auto cache = private_directory(cache_home, identifier);
  if (!cache) return std::unexpected(cache.error());
  return ProfileDirectories{*std::move(data), *std::move(cache)};
}

GObjectPtr<WebKitWebContext> make_persistent_web_context(const ProfileDirectories& directories) {
  GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", directories.data.c_str(),
                   "base-cache-directory", directories.cache.c_str(), nullptr)));
  // The engine keeps cookies in memory unless told where to store them.
  const fs::path cookies = directories.data / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
  const char* const* names = g_get_language_names();
  std::size_t count = 0;
  while (names[count] != nullptr) ++count;
  const auto languages = spelling_languages(std::span(names, count));
  if (!languages.empty()) {
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context.get(), TRUE);
    webkit_web_context_set_spell_checking_languages(context.get(), list.data());
  }
  return context;
}

std::vector<std::string> spelling_languages(std::span<const char* const> locale_names) {
  std::vector<std::string> languages;
  for (const char* name : locale_names) {
    const std::string_view text = name == nullptr ? std::string_view() : std::string_view(name);
    // The C locale names no language; encodings and modifiers name no dictionary.
    if (text.empty() || text == "C" || text == "POSIX" || text.find_first_of(".@") != std::string_view::npos) continue;
    if (std::ranges::find(languages, text) == languages.end()) languages.emplace_back(text);
  }
  return languages;
}

}  // namespace fw::gtk
