#pragma once
// What the parts of the headless shell share: the shell itself (the hooks are
// called with it), its options, the application's hooks, the main loop and the
// window models. The shell owns one; each part holds a reference to it.

#include <string>

#include "platform/shell/headless/headless_options.h"
#include "platform/shell/headless/main_loop.h"
#include "platform/shell/headless/window_models.h"
#include "platform/shell/shell.h"

namespace quillet::shell::headless {

struct HeadlessState {
  HeadlessState(Shell& owner, Options opts) : shell(owner), options(std::move(opts)) {}

  Shell& shell;  // the HeadlessShell that owns this state
  const Options options;
  Hooks hooks;  // set when the run starts, before anything is handled
  MainLoop loop;
  WindowModels windows;
};

// The close sequence, on the main thread: the hook hears the request, the
// window goes, the hook hears it is gone, and the last window ends the run.
void close_window(HeadlessState& state, const std::string& label);

}  // namespace quillet::shell::headless
