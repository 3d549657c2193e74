#pragma once
// The command dispatcher: every invocation of a program command passes here.

#include "core/app_handle.h"
#include "platform/shell/shell.h"

namespace quillet::core::commands {

// Serves one invocation and returns true, or returns false without answering
// when no command has that name (the shell then answers "Command {} not
// found"). Main-thread commands run here, on the calling (main) thread; task
// commands are handed whole to a task on the asynchronous runtime, which reads
// their arguments and answers, and this returns at once.
bool invoke_handler(const AppHandle& app, shell::Invocation&& invocation);

}  // namespace quillet::core::commands
