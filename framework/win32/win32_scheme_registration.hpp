#pragma once

// URL-scheme registration for the current user: the keys under
// HKEY_CURRENT_USER\Software\Classes\<scheme> that make Windows start the executable
// for links of the scheme. What is written comes from the core's registry_layout; this
// file only writes it.

#include <windows.h>

#include <expected>
#include <span>
#include <string>

#include "framework/backend/backend.hpp"
#include "framework/error.hpp"
#include "framework/backend/scheme_registration.hpp"

namespace fw::win32 {

// The running executable's path as it goes into the registry: GetModuleFileNameW,
// resolved to the file system's final path (links resolved), with the verbatim prefix
// dropped where the core's rule allows it. Determined once per process.
std::expected<std::string, Error> executable_path_text();

// Writes `values` under `root` in their order: each key created (or opened) with
// RegCreateKeyExW, non-volatile, KEY_READ | KEY_WRITE, each value a REG_SZ whose data
// size counts the terminating NUL. The first failing step ends the operation with its
// error; what was written before it stays, and every key opened so far is closed.
std::expected<void, Error> write_registry_values(HKEY root, std::span<const RegistryValue> values);

// The layout for `info.scheme` and this executable, under HKEY_CURRENT_USER.
std::expected<void, Error> register_scheme_for_user(const SchemeInfo& info);

// Whether the scheme's open command is the one this executable would write.
std::expected<bool, Error> is_scheme_registered_for_user(const SchemeInfo& info);

// Removes the scheme's key with everything under it; a scheme that is not there is
// success.
std::expected<void, Error> unregister_scheme_for_user(const SchemeInfo& info);

}  // namespace fw::win32
