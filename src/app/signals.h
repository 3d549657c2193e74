#pragma once
// Termination requests from outside (SIGTERM, SIGINT, SIGHUP: a session ending,
// a terminal closing, a service manager stopping the program) end the
// application the same way exit_app does, so that the exit hooks run (a file
// half received is removed). The status is 128 plus the signal's number. A
// second request while that runs ends the process at once.

#include "platform/shell/shell.h"

namespace quillet::core {

void end_on_termination_signals(shell::Shell& shell);

}  // namespace quillet::core
