#pragma once
// How the program ends, and the hooks subsystems register for it.
//
// Closing the main window: the registered close steps run on the main thread,
// in step order (the mDNS responder is shut down before the peers are told),
// and the window then closes as usual. A step that starts work the peers must
// see before the process ends (a `disconnect` written to each connected peer)
// takes an exit hold per piece of work and drops it when that work is done.
//
// Ending the process (the last window closed, exit_app, the installer's delayed
// exit, a call of std::exit): run_exit waits up to about one second for the
// exit holds still taken, then runs the exit hooks once (a partially received
// file is removed there).

#include <chrono>
#include <functional>
#include <memory>

namespace quillet::shell {
class Shell;
}

namespace quillet::core {

enum class CloseStep {
  StopMdns,         // the mDNS responder is taken out and shut down
  DisconnectPeers,  // every connected peer's session is sent a disconnect
};

// Work the process should let finish before it ends. Keep the hold (copies
// share it) until the work is done, then drop it.
using ExitHold = std::shared_ptr<void>;

class Lifecycle {
 public:
  Lifecycle();
  ~Lifecycle();
  Lifecycle(const Lifecycle&) = delete;
  Lifecycle& operator=(const Lifecycle&) = delete;

  // Registers fn to run when the main window is asked to close. Steps run in
  // CloseStep order; several functions of one step in registration order.
  void on_main_window_close(CloseStep step, std::function<void()> fn);
  // Registers fn to run once when the process ends.
  void on_exit(std::function<void()> fn);
  ExitHold hold_exit();

  // Runs the close steps (called by the window-event handler).
  void run_main_window_close();
  // Waits up to `limit` for the exit holds, then runs the exit hooks; only the
  // first call does anything, later calls return at once.
  void run_exit(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The program's one lifecycle (never destroyed).
Lifecycle& lifecycle();

// Shorthands on lifecycle().
inline void on_main_window_close(CloseStep step, std::function<void()> fn) {
  lifecycle().on_main_window_close(step, std::move(fn));
}
inline void on_exit(std::function<void()> fn) { lifecycle().on_exit(std::move(fn)); }
inline ExitHold hold_exit() { return lifecycle().hold_exit(); }

// lifecycle().run_exit(), then asks the shell to end the application with this
// code. Every way of ending the application from inside goes through here.
void exit_application(shell::Shell& shell, int code);
// Makes a plain std::exit run lifecycle().run_exit() too (once, at start-up).
void install_exit_handler();

}  // namespace quillet::core
