#pragma once
// One window of the desktop shell: its GTK window and web view, how it was
// built, and what the shell keeps of its state between the window system's
// reports. Windows live on the main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace quillet::shell::gtk {

struct Window {
  std::string label;
  std::string url;
  std::string title;
  WindowConfig config;
  GtkWidget* widget = nullptr;  // GtkWindow
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool minimized = false;
  bool maximized = false;  // as the window manager last reported it
  // A maximize or restore asked of the window manager that it has not reported
  // yet, and when it was asked (monotonic microseconds).
  std::optional<bool> asked_maximized;
  gint64 asked_maximized_at = 0;
  bool focused = false;
  // The last mouse press on the page: a drag the page starts is that press's.
  guint press_button = 0;
  guint32 press_time = GDK_CURRENT_TIME;
  // A file drag over the view: paths learnt from the drag data.
  std::vector<std::string> drag_paths;
  bool drag_active = false;
  bool drop_pending = false;
  guint leave_source = 0;
};

// The window a GTK window or web view of the shell belongs to.
inline Window* window_of(GtkWidget* widget) {
  return static_cast<Window*>(g_object_get_data(G_OBJECT(widget), "quillet-window"));
}

}  // namespace quillet::shell::gtk
