#pragma once
// Building a window: its GTK window as the configuration asks (size and its
// minimum, decorations, taskbar, keep-above, position, transparency, the
// window manager's functions), its web view with the page bridge, the signals
// the shell follows, and the page it loads.

#include <webkit2/webkit2.h>

#include "platform/shell/gtk/shell_state.h"

namespace quillet::shell::gtk {

// Builds the window of CONFIG, adds it to the state's windows and starts
// loading its page. The web view is AUTOMATION_VIEW when the automation session
// made it, else a new one. SHOW false leaves a window configured visible out of
// sight until reveal().
Window& build_window(ShellState& state, const WindowConfig& config, WebKitWebView* automation_view,
                     bool show = true);

// A window configured visible shows, and takes the focus when so configured.
void reveal(Window& window);

// Every window that sets no icon of its own shows the application logo.
void set_default_icon();

}  // namespace quillet::shell::gtk
