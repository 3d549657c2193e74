#pragma once
// The renderer choice of the desktop shell's web views.

#include "platform/shell/gtk/shell_options.h"

namespace quillet::shell::gtk {

// How WebKit draws the pages on this machine, settled in the process's
// environment: call it first thing in main, before WebKit starts and while the
// process has no other thread. A machine without a GPU render node draws in
// shared memory at once; asked to use DMA-BUF buffers there, WebKit first
// probes for a GPU, and the first page shows about 0.6 s later. A choice the
// user made in WEBKIT_DISABLE_DMABUF_RENDERER stands. A program driven by
// WebKitWebDriver keeps WebKit's default: the driver's screenshots of a page
// drawn in shared memory never finish.
void prepare_process_environment(const Options& options);

}  // namespace quillet::shell::gtk
