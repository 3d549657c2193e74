#pragma once
// The program's start-up, shared by both entry points: the desktop program
// passes its WebKitGTK shell, the test program its headless shell.

#include "platform/shell/shell.h"

namespace quillet {

// Runs the whole start-up and then the shell's event loop; returns the process
// exit status (0 normally, 101 after a fatal start-up error).
int run_application(int argc, char** argv, shell::Shell& shell);

}  // namespace quillet
