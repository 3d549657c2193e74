/* The yardstick of the start-up benchmark: the least a WebKitGTK program does
 * to show a page. A 1000x720 undecorated window whose web view loads a page
 * with the desktop program's dark background and one shape in the middle,
 * drawn as the desktop program draws (in shared memory when the machine has
 * no GPU render node). Whatever the desktop program takes beyond this is its
 * own.
 *
 *   bare_view [TITLE [PAGES]]
 *
 * TITLE is the window's title ("Bare web view" by default). With PAGES, the
 * folder of the built pages (ui/dist), it shows the desktop program's own
 * index.html instead, served from that folder at the program's address: what
 * the pages alone cost, without the program around them (and without its
 * native bridge, so their commands fail).
 */
#include <stdlib.h>
#include <string.h>

#include <dirent.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char PAGE[] =
    "<!doctype html><html style=\"background:#0a0a0f\"><head><meta charset=\"utf-8\">"
    "<style>html,body{margin:0;height:100%;background:#0a0a0f}"
    "body{display:flex;align-items:center;justify-content:center}"
    "div{width:96px;height:96px;border-radius:24px;"
    "background:linear-gradient(135deg,#004ef8,#08c8ff)}</style></head>"
    "<body><div></div></body></html>";

static const char *pages;

/* The same choice the desktop program makes before WebKit starts. */
static void choose_renderer(void) {
  if (getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  DIR *dri = opendir("/dev/dri");
  if (dri) {
    for (struct dirent *entry; (entry = readdir(dri));) {
      if (strncmp(entry->d_name, "renderD", 7) == 0) {
        closedir(dri);
        return;
      }
    }
    closedir(dri);
  }
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

static void serve_page_file(WebKitURISchemeRequest *request, gpointer unused) {
  (void)unused;
  static const char *types[][2] = {{".html", "text/html"}, {".js", "text/javascript"},
                                   {".css", "text/css"},   {".png", "image/png"},
                                   {".ttf", "font/ttf"},   {".wav", "audio/wav"}};
  char *path = g_build_filename(pages, webkit_uri_scheme_request_get_path(request), NULL);
  gchar *data;
  gsize size;
  GError *error = NULL;
  if (g_file_get_contents(path, &data, &size, &error)) {
    const char *type = "application/octet-stream";
    for (size_t i = 0; i < G_N_ELEMENTS(types); ++i) {
      if (g_str_has_suffix(path, types[i][0])) type = types[i][1];
    }
    GInputStream *stream = g_memory_input_stream_new_from_data(data, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, type);
    g_object_unref(stream);
  } else {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(path);
}

int main(int argc, char **argv) {
  choose_renderer();
  gtk_init(&argc, &argv);
  pages = argc > 2 ? argv[2] : NULL;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 720);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (pages) {
    WebKitWebContext *context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    webkit_web_context_register_uri_scheme(context, "quillet", serve_page_file, NULL, NULL);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "quillet");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillet");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quillet://localhost/index.html");
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, NULL);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
