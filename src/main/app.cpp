/*
 * Starts the program: sets up logging, builds the application context, then runs the shell with
 * its configured windows and hooks. A failed run is printed to standard error and ends with exit
 * code 101.
 */
#include "main/app.h"

#include <cstdio>

#include "context/app_context.h"
#include "platform/log.h"

namespace quillet {

int run_application(int /*argc*/, char** /*argv*/, shell::Shell& shell) {
  log::setup();
  log::get(log::CORE)->info("Starting Quillet Desktop Core");

  context::AppContext ctx = context::build_context();

  shell::Hooks hooks;
  // None of the hooks does anything, and on_invoke returns false for every invocation.
  hooks.setup = [](shell::Shell&) {};
  hooks.on_window_event = [](shell::Shell&, const std::string&, shell::WindowEvent) {};
  hooks.on_invoke = [](shell::Shell&, shell::Invocation&&) { return false; };

  Result<int> ran = shell.run(std::move(hooks), ctx.config.windows);
  if (!ran) {
    std::fprintf(stderr, "error while running application: %s\n", ran.error().c_str());
    return 101;
  }
  return *ran;
}

}  // namespace quillet
