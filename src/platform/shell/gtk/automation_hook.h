#pragma once
// Driven by WebKitWebDriver (--automation), the program opens no ordinary
// window: the automation session asks for web views, and each becomes the next
// of the configured windows (then a main page of its own), built as any other.

#include <webkit2/webkit2.h>

#include <vector>

#include "platform/shell/gtk/shell_state.h"

namespace quillet::shell::gtk {

class AutomationHook {
 public:
  explicit AutomationHook(ShellState& state) : state_(state) {}

  // Lets the state's web context be automated; WINDOWS are the windows the
  // session's first web views become.
  void allow(std::vector<WindowConfig> windows);

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static GtkWidget* on_create_web_view(WebKitAutomationSession*, gpointer data);

  ShellState& state_;
  std::vector<WindowConfig> pending_;
};

}  // namespace quillet::shell::gtk
