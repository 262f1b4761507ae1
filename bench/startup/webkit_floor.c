/* The engine's floor for the start-up benchmark: the least a WebKitGTK program can do to show
 * a page in a window of the program's size. One window, one web view filling it, the URL from
 * the command line, the engine's defaults for everything else. Whatever the program costs
 * above this is its own.
 *
 *   webkit_floor URL
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The program's start-up trace, written the same way, for the steps the floor has too. */
static int tracing;
static void trace(const char* step) {
  if (tracing) fprintf(stderr, "trace %.6f %s\n", g_get_monotonic_time() / 1e6, step);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  static int seen[4];
  (void)view;
  (void)data;
  if (event > WEBKIT_LOAD_FINISHED || seen[event]) return;
  seen[event] = 1;
  const char* steps[] = {"navigation started", "navigation redirected", "navigation committed", "page loaded"};
  trace(steps[event]);
}

int main(int argc, char** argv) {
  const char* trace_variable = getenv("QUILLMAP_TRACE_STARTUP");
  tracing = trace_variable != NULL && *trace_variable != '\0' && strcmp(trace_variable, "0") != 0;
  trace("process start");
  if (argc != 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(NULL, NULL)) {
    fprintf(stderr, "webkit_floor: cannot open the display\n");
    return 1;
  }
  trace("GTK ready");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "WebKit floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 880);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  trace("window asked for");
  GtkWidget* view = webkit_web_view_new();
  trace("web view made");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  trace("first navigation asked for");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

  gtk_main();
  return 0;
}
