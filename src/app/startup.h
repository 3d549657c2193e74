#pragma once
// The program's start-up, shared by both entry points: the desktop program
// passes its WebKitGTK shell, the test program its headless shell.

#include "platform/shell/shell.h"

namespace quillet {

// Runs the whole start-up and then the shell's event loop; returns the process
// exit status (0 normally, 101 after a fatal start-up error).
int run_application(int argc, char** argv, shell::Shell& shell);

// Ends the process with STATUS once run_application has returned (its exit
// steps done): output flushed, and no static destructor run, since the
// runtime's threads and tasks still use the process-wide values (the io
// context, the pool, the shell) while the process ends.
[[noreturn]] void end_process(int status);

}  // namespace quillet
