#include "platform/shell/gtk/wm_state.h"

namespace quillet::shell::gtk {
namespace {

// How long an asked maximize or restore stands for the window's state while the
// window manager has not reported it; one it refused then gives way to what it
// reports.
constexpr gint64 kAskedMaximizedHoldUs = 5'000'000;

}  // namespace

bool maximized_state(const Window& w) {
  if (w.asked_maximized && g_get_monotonic_time() - w.asked_maximized_at < kAskedMaximizedHoldUs) {
    return *w.asked_maximized;
  }
  return w.maximized;
}

void ask_maximized(Window& w, bool maximized) {
  // A window made without maximize is refused by the window manager: it stays as reported.
  if (w.config.maximizable) {
    w.asked_maximized = maximized;
    w.asked_maximized_at = g_get_monotonic_time();
  }
  if (maximized) {
    gtk_window_maximize(GTK_WINDOW(w.widget));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(w.widget));
  }
}

void state_reported(Window& w, const GdkEventWindowState& event) {
  w.minimized = event.new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  w.maximized = event.new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  // Reported as asked: the report is the state from now on. A report of a
  // change on the way to it (a maximize overtaken by a restore) is not.
  if ((event.changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && w.asked_maximized == w.maximized) {
    w.asked_maximized.reset();
  }
}

}  // namespace quillet::shell::gtk
