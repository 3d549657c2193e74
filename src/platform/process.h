#pragma once
// Starting other programs: by name (looked up on PATH) or by path, with an
// argument vector that reaches the program unchanged. Never through a shell, so
// no argument is ever interpreted as shell syntax.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quillet::platform {

struct ProcessOptions {
  std::optional<std::filesystem::path> working_dir;
  // run_program only: the child is killed (SIGKILL) when it runs longer.
  std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessOutput {
  int exit_code = -1;          // -1 when the program was ended by a signal
  std::optional<int> signal;   // the signal that ended it
  std::string out;             // everything it wrote to standard output
  std::string err;             // everything it wrote to standard error
  bool success() const { return exit_code == 0; }
};

// The program's full path: PROGRAM itself when it contains a '/', else the first
// executable file of that name in the folders of $PATH.
Result<std::filesystem::path> find_program(const std::string& program);

// Starts PROGRAM with ARGS (not including the program name) and returns without
// waiting. The child gets its own session, standard input from /dev/null and
// inherits standard output and error; it is reaped in the background. Fails when
// the program cannot be found or started.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options = {});

// Runs PROGRAM with ARGS, waits for it to end and captures its output. A program
// that runs and exits with a non-zero status is a success of this call (look at
// exit_code); failing to start it, or the timeout, is an error.
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessOptions& options = {});

}  // namespace quillet::platform
