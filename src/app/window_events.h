#pragma once
// What the application does with window events and with a later start of the
// program. Both run on the main thread.

#include <string>
#include <vector>

#include "app/shared_files.h"
#include "platform/shell/shell.h"

namespace quillet::core {

// Main window asked to close: the close steps run (mDNS shut down, then every
// connected peer told `disconnect`) and the window closes as usual; the
// application ends when its last window has closed. Main window focused: the
// floating window, if any, is asked to close. Everything else is ignored.
void on_window_event(shell::Shell& shell, const std::string& label, shell::WindowEvent event);

// A later start handed over its whole argument list (its program path first)
// and working folder: the main window, if there is one, is shown, restored and
// focused. The paths among the arguments (relative ones resolved against the
// later start's working folder CWD, all as absolute paths; see file_args) join
// the paths the main page has not yet asked for (see keep_until_first_request);
// once it has asked, they are announced to every window with
// `shared-files-received` while there is a main window.
void on_second_instance(shell::Shell& shell, const std::vector<std::string>& args,
                        const std::string& cwd, SharedPaths& held = *INITIAL_SHARED_FILES);

}  // namespace quillet::core
