#pragma once
// What a window's GTK window and web view report, turned into the shell's
// terms: a close asked for and a window gone, focus gained and lost, the
// window manager's state and size reports, the last mouse press (which a drag
// of the window belongs to), the page's load failures, and the navigation
// policy (the windows show the program's own pages only).

#include "platform/shell/gtk/shell_state.h"

namespace quillet::shell::gtk {

void connect_window_signals(ShellState& state, Window& window);

}  // namespace quillet::shell::gtk
