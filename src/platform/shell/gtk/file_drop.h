#pragma once
// Files dragged onto a window are reported to its page with their full paths
// (the "webview:drag-drop" event: enter, over, leave, drop). The web view's
// own handling of dropped files (navigating to them) is replaced: the handlers
// claim every drag that carries a URI list.

#include "platform/shell/gtk/window.h"

namespace quillet::shell::gtk {

void connect_file_drop(Window& window);

}  // namespace quillet::shell::gtk
