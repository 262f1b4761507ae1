#pragma once

// The print dialog of a window: the page's print() and the window's own print key open it
// through one PrintGate (framework/backend/print_gate.hpp), for the window's lifetime.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/backend/print_gate.hpp"

namespace fw::gtk {

void install_printing(GtkWindow* window, WebKitWebView* view);

// Opens the print dialog for the view's page, if its window's gate lets it.
void print_page(WebKitWebView* view, PrintInitiator initiator);

}  // namespace fw::gtk
