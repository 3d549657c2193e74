/*
 * Relays title-bar actions to the shell for the labelled window, ignoring every answer but the
 * maximized state.
 */
#include "windows/title_bar.h"

namespace quillet::windows {

void start_dragging(shell::Shell& shell, const std::string& label) {
  (void)shell.start_dragging(label);
}

void minimize(shell::Shell& shell, const std::string& label) {
  (void)shell.minimize(label);
}

void toggle_maximize(shell::Shell& shell, const std::string& label) {
  // Asked fresh each time, so a maximize done by the window system itself is seen.
  auto maximized = shell.is_maximized(label);
  if (!maximized) return;
  if (*maximized) {
    (void)shell.unmaximize(label);
  } else {
    (void)shell.maximize(label);
  }
}

bool is_maximized(shell::Shell& shell, const std::string& label) {
  auto maximized = shell.is_maximized(label);
  return maximized && *maximized;
}

void close(shell::Shell& shell, const std::string& label) {
  (void)shell.close(label);
}

}  // namespace quillet::windows
