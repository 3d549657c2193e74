#pragma once
// What the application does with window events and with a later start of the
// program. Both run on the main thread.

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace quillet::core {

// Main window asked to close: the close steps run (mDNS shut down, then every
// connected peer told `disconnect`) and the window closes as usual; the
// application ends when its last window has closed. Main window focused: the
// floating window, if any, is asked to close. Everything else is ignored.
void on_window_event(shell::Shell& shell, const std::string& label, shell::WindowEvent event);

// A later start handed over its whole argument list (its program path first)
// and working folder: the main window is shown, restored and focused, and the
// paths among the arguments (resolved against this process's current folder)
// are announced to every window with `shared-files-received`. Without a main
// window nothing happens.
void on_second_instance(shell::Shell& shell, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace quillet::core
