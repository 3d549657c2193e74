/*
 * Turns GTK drag-and-drop on a web view into webview:drag-drop events for the page. The first
 * motion of a URI drag marks the drag active and requests the data; on_drag_data then reports
 * enter, later motions report over. A drop sets drop_pending so the next data arrival reports drop
 * and finishes the drag. A leave waits 50 ms and is cancelled by motion or drop, so only a real
 * leave is reported.
 */
#include "platform/shell/gtk/file_drop.h"

#include "platform/shell/gtk/page_delivery.h"
#include "platform/shell/gtk/plugin_json.h"

namespace quillet::shell::gtk {
namespace {

// Without a text/uri-list target the handlers return FALSE, leaving the drag to the view.
bool offers_uris(GdkDragContext* drag) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* it = gdk_drag_context_list_targets(drag); it; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == uri_list) return true;
  }
  return false;
}

void drag_event(Window& window, const char* type, int x, int y) {
  // Paths are escaped by json_string, but type is inserted raw, so it must stay one of the fixed
  // literals used here.
  std::string payload = "{\"paths\":[";
  for (size_t i = 0; i < window.drag_paths.size(); ++i) {
    if (i) payload += ",";
    payload += json_string(window.drag_paths[i]);
  }
  payload += "],\"position\":{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
             "},\"type\":\"" + type + "\"}";
  deliver(window, "webview:drag-drop", payload);
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer) {
  Window* window = window_of(view);
  if (!window || !offers_uris(drag)) return FALSE;
  // Motion means the pointer is still over the view, so a pending leave is cancelled.
  if (window->leave_source) {
    g_source_remove(window->leave_source);
    window->leave_source = 0;
  }
  if (!window->drag_active) {
    window->drag_active = true;
    window->drag_paths.clear();
    // No event yet: enter is sent from on_drag_data once the paths arrive.
    gtk_drag_get_data(view, drag, gdk_atom_intern_static_string("text/uri-list"), time);
  } else {
    drag_event(*window, "over", x, y);
  }
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK reports a leave just before every drop: the leave is held back briefly
// and dropped when the drop follows.
void on_drag_leave(GtkWidget* view, GdkDragContext*, guint, gpointer) {
  Window* window = window_of(view);
  if (!window || !window->drag_active || window->leave_source) return;
  window->leave_source = g_timeout_add(
      50,
      +[](gpointer p) -> gboolean {
        auto* window = static_cast<Window*>(p);
        window->leave_source = 0;
        // drop_pending suppresses the leave while a drop's data is still awaited.
        if (window->drag_active && !window->drop_pending) {
          window->drag_active = false;
          drag_event(*window, "leave", 0, 0);
          window->drag_paths.clear();
        }
        return G_SOURCE_REMOVE;
      },
      window);
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer) {
  Window* window = window_of(view);
  if (!window || !offers_uris(drag)) return FALSE;
  if (window->leave_source) {
    g_source_remove(window->leave_source);
    window->leave_source = 0;
  }
  window->drop_pending = true;
  gtk_drag_get_data(view, drag, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data(GtkWidget* view, GdkDragContext* drag, gint x, gint y, GtkSelectionData* selection, guint,
                  guint time, gpointer) {
  Window* window = window_of(view);
  if (!window) return;
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // URIs with no local file name are skipped, so the event may list fewer paths, or none.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  window->drag_paths = std::move(paths);
  if (window->drop_pending) {
    drag_event(*window, "drop", x, y);
    window->drop_pending = false;
    window->drag_active = false;
    window->drag_paths.clear();
    // Reports success without deleting the source's data.
    gtk_drag_finish(drag, TRUE, FALSE, time);
  } else {
    drag_event(*window, "enter", x, y);
  }
}

}  // namespace

void connect_file_drop(Window& window) {
  GtkWidget* view = GTK_WIDGET(window.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_drag_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_drag_data), nullptr);
}

}  // namespace quillet::shell::gtk
