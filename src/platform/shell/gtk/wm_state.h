#pragma once
// A window's state as the window manager has it: minimized and maximized as
// last reported, and a maximize or restore asked of it. The window manager
// answers a request a moment after it is asked, so a toggle right after
// another must act on, and a query answer, the state the first one asked for:
// the state last asked for stands until the window manager reports it (or,
// for a request it refused, for a few seconds).

#include "platform/shell/gtk/window.h"

namespace quillet::shell::gtk {

// Whether the window is maximized as the program sees it.
bool maximized_state(const Window& w);

// Asks the window manager to maximize or restore the window.
void ask_maximized(Window& w, bool maximized);

// The window manager reported the window's state.
void state_reported(Window& w, const GdkEventWindowState& event);

}  // namespace quillet::shell::gtk
