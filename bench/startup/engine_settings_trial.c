/* The floor (webkit_floor.c) with one engine setting changed, to measure what that setting
 * does to start-up and memory before the program adopts it. With no option it is the floor.
 *
 *   engine_settings_trial [OPTION...] URL
 *
 *   --cache-model=viewer|document|browser   webkit_web_context_set_cache_model
 *   --web-memory=MB[,CONSERVATIVE,STRICT,POLL_S]
 *                                           memory-pressure settings of the web processes
 *   --network-memory=MB[,CONSERVATIVE,STRICT,POLL_S]
 *                                           memory-pressure settings of the network process
 *   --acceleration=never|on-demand|always   hardware-acceleration policy of the view
 *   --no-page-cache                         no back/forward page cache
 *   --own-context                           a context of its own instead of the default one
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  WebKitCacheModel cache_model;
  gboolean cache_model_set;
  WebKitMemoryPressureSettings* web_memory;
  WebKitMemoryPressureSettings* network_memory;
  WebKitHardwareAccelerationPolicy acceleration;
  gboolean acceleration_set;
  gboolean no_page_cache;
  gboolean own_context;
} Trial;

/* MB[,CONSERVATIVE,STRICT,POLL_S]; NULL when the text is not that. */
static WebKitMemoryPressureSettings* parse_memory(const char* text) {
  double values[4] = {0, 0, 0, 0};
  int count = 0;
  char* copy = g_strdup(text);
  for (char* part = strtok(copy, ","); part != NULL && count < 4; part = strtok(NULL, ",")) {
    char* end = NULL;
    values[count++] = g_ascii_strtod(part, &end);
    if (end == part || *end != '\0') count = -100;
  }
  g_free(copy);
  if (count < 1 || values[0] < 1) return NULL;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, (guint)values[0]);
  /* The strict threshold must stay above the conservative one; set it first when raising. */
  if (count >= 3) webkit_memory_pressure_settings_set_strict_threshold(settings, values[2]);
  if (count >= 2) webkit_memory_pressure_settings_set_conservative_threshold(settings, values[1]);
  if (count >= 4) webkit_memory_pressure_settings_set_poll_interval(settings, values[3]);
  /* Never kill a process over memory in a trial: that would end the page being measured. */
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  return settings;
}

static gboolean parse_option(Trial* trial, const char* option) {
  const char* value = strchr(option, '=');
  value = value != NULL ? value + 1 : "";
  if (g_str_has_prefix(option, "--cache-model=")) {
    trial->cache_model_set = TRUE;
    if (strcmp(value, "viewer") == 0) trial->cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
    else if (strcmp(value, "document") == 0) trial->cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
    else if (strcmp(value, "browser") == 0) trial->cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
    else return FALSE;
  } else if (g_str_has_prefix(option, "--web-memory=")) {
    trial->web_memory = parse_memory(value);
    return trial->web_memory != NULL;
  } else if (g_str_has_prefix(option, "--network-memory=")) {
    trial->network_memory = parse_memory(value);
    return trial->network_memory != NULL;
  } else if (g_str_has_prefix(option, "--acceleration=")) {
    trial->acceleration_set = TRUE;
    if (strcmp(value, "never") == 0) trial->acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    else if (strcmp(value, "on-demand") == 0) trial->acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    else if (strcmp(value, "always") == 0) trial->acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    else return FALSE;
  } else if (strcmp(option, "--no-page-cache") == 0) {
    trial->no_page_cache = TRUE;
  } else if (strcmp(option, "--own-context") == 0) {
    trial->own_context = TRUE;
  } else {
    return FALSE;
  }
  return TRUE;
}

int main(int argc, char** argv) {
  Trial trial = {0};
  for (int i = 1; i < argc - 1; ++i) {
    if (!parse_option(&trial, argv[i])) {
      fprintf(stderr, "engine_settings_trial: bad option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc < 2 || g_str_has_prefix(argv[argc - 1], "--")) {
    fprintf(stderr, "usage: %s [OPTION...] URL\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(NULL, NULL)) {
    fprintf(stderr, "engine_settings_trial: cannot open the display\n");
    return 1;
  }

  /* Process-wide, and read when the network process starts: before any view exists. */
  if (trial.network_memory != NULL) webkit_website_data_manager_set_memory_pressure_settings(trial.network_memory);

  WebKitWebContext* context = NULL;
  if (trial.own_context || trial.web_memory != NULL) {
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", trial.web_memory,
                                              NULL));
  } else {
    context = g_object_ref(webkit_web_context_get_default());
  }
  if (trial.cache_model_set) webkit_web_context_set_cache_model(context, trial.cache_model);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "WebKit floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 880);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  if (trial.acceleration_set) webkit_settings_set_hardware_acceleration_policy(settings, trial.acceleration);
  if (trial.no_page_cache) webkit_settings_set_enable_page_cache(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);

  gtk_main();
  g_object_unref(context);
  return 0;
}
