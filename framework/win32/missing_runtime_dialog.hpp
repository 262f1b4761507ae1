#pragma once

// What the user sees when no WebView2 Runtime is available to them: a modal task
// dialog titled "Error" with the error icon and a single OK button, closable with
// Escape, whose text links to the runtime's download page. A click on the link opens
// the page and leaves the dialog open.

#include <functional>
#include <string>
#include <string_view>

#include "webview2_runtime_facts.hpp"

namespace fw::win32 {

// Called with the address of a clicked link.
using OpenLink = std::function<void(const std::wstring& address)>;

// Shows the dialog, without an owner window, and returns once it is dismissed. It
// needs version 6 of the common controls (the executable's manifest asks for them);
// without them it falls back to a plain error message box with the same text.
void show_missing_runtime_dialog(const OpenLink& open_link);

// The same dialog for a runtime that is there but cannot be loaded or started:
// `problem` says what failed, and the link offers the runtime to install anew.
void show_runtime_failure_dialog(const OpenLink& open_link, std::wstring_view problem);

}  // namespace fw::win32
