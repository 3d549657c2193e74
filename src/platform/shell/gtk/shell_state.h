#pragma once
// What the parts of the desktop shell share: the shell itself (the hooks are
// called with it), its options, the application's hooks, the web context every
// window's view is made in, the open windows and the main thread. The shell
// owns one; each part reaches it through a reference (or a signal's data).

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/shell/gtk/main_thread.h"
#include "platform/shell/gtk/shell_options.h"
#include "platform/shell/gtk/window.h"
#include "platform/shell/shell.h"

namespace quillet::shell::gtk {

struct ShellState {
  ShellState(Shell& owner, Options opts) : shell(owner), options(std::move(opts)) {}

  Shell& shell;  // the GtkShell that owns this state
  const Options options;
  Hooks hooks;  // set when the run starts
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;  // main thread only
  MainThread main;
  std::atomic<int> exit_code{0};
  bool notifications = false;  // the desktop's notification service answered
  bool display_open = false;   // GTK started and its display opened (made with the shell)
  bool preloaded = false;      // preload() has run (main thread only)

  Window* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Tells the application about an event of window LABEL.
  void window_event(const std::string& label, WindowEvent event) {
    if (hooks.on_window_event) hooks.on_window_event(shell, label, event);
  }

  // Ends the loop with CODE; the first call stands. On the main thread.
  void quit(int code);
};

}  // namespace quillet::shell::gtk
