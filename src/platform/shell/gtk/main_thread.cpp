/*
 * Queues functions to run on the GLib main loop's thread.
 */
#include "platform/shell/gtk/main_thread.h"

#include <glib.h>

namespace quillet::shell::gtk {

// The heap copy runs once; the destroy notify frees it, run or not.
void MainThread::post(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace quillet::shell::gtk
