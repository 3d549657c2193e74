#pragma once
// What the frameless main window's own title bar does to the window whose page
// asks: drag, minimize, maximize or restore, close. Every refusal of the window
// system is ignored; the maximized state is asked of the shell each time.

#include <string>

#include "platform/shell/shell.h"

namespace quillet::windows {

// The window follows the pointer until the button is released.
void start_dragging(shell::Shell& shell, const std::string& label);
void minimize(shell::Shell& shell, const std::string& label);
// Maximized: restored; otherwise maximized; nothing when the state is unknown.
void toggle_maximize(shell::Shell& shell, const std::string& label);
// False when the state cannot be read.
bool is_maximized(shell::Shell& shell, const std::string& label);
// A close request, as from the window's own close button: the main window's
// close handling runs.
void close(shell::Shell& shell, const std::string& label);

}  // namespace quillet::windows
