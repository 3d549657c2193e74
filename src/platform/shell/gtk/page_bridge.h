#pragma once
// The page bridge: what every page is given before its own scripts (the
// bridge object for its window and the program's global scripts), and the
// invocations pages send through it. A program command goes to the
// application's hook; a shell command ("plugin:<facility>|<command>") is
// answered here when the page's window is granted it. Answers may come from any
// thread; they reach the page on the main thread.

#include <webkit2/webkit2.h>

#include <string>

#include "platform/shell/gtk/shell_state.h"

namespace quillet::shell::gtk {

// The content manager of a new web view for window LABEL: the page's scripts,
// and the handler of its invocations.
WebKitUserContentManager* make_content_manager(ShellState& state, const std::string& label);

}  // namespace quillet::shell::gtk
