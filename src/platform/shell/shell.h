#pragma once
// The one interface through which the core reaches the window system and the
// pages. Two implementations: the WebKitGTK shell of the desktop program and the
// headless shell used by the tests (windows as in-memory models, driven over an
// automation socket). A fake for unit tests lives in tests/unit.
//
// Threading: every method may be called from any thread unless noted. Window
// operations and emissions are carried out on the main thread; a method that
// returns a value waits for the main thread when called from another thread
// (never call those while holding a lock the main thread may take). The hooks
// are called on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "context/window_config.h"

namespace quillet::shell {

// How a window is built (the application's window configuration).
using WindowConfig = context::WindowConfig;

// A window as the shell sees it now.
struct WindowState {
  std::string label, url, title;
  bool visible = false, minimized = false, maximized = false, focused = false;
  int32_t x = 0, y = 0;           // outer position, physical pixels
  uint32_t width = 0, height = 0; // inner size, physical pixels
  // How the window was built (and, where the window system says, still is).
  bool always_on_top = false, decorations = true, skip_taskbar = false, transparent = false,
       shadow = true, resizable = true, maximizable = true;
};

struct Monitor {
  int32_t x = 0, y = 0;            // physical pixels
  uint32_t width = 0, height = 0;  // physical pixels
  double scale = 1.0;
};

enum class WindowEvent { CloseRequested, FocusGained, FocusLost, Destroyed, Resized, Moved };

// The answer to one invocation: a JSON text on success, an error text otherwise.
using Reply = std::function<void(Result<std::string>)>;

// One invocation of a program command by a page.
struct Invocation {
  std::string command;
  std::string window;                     // the calling window's label
  std::optional<std::string> args_json;   // the JSON arguments (an object, normally)
  std::optional<std::string> bytes;       // a raw byte payload instead of JSON
  Reply reply;                            // call exactly once
};

class Shell;

// What the application gives the shell before it runs.
struct Hooks {
  // Run once on the main thread after the application is built, before the loop.
  std::function<void(Shell&)> setup;
  // Every event of every window. A close request closes the window afterwards
  // unless the window is already gone; the last window closing ends the run.
  std::function<void(Shell&, const std::string& label, WindowEvent)> on_window_event;
  // Every invocation of a program command; false means "not a command of the
  // program", and the shell then answers "Command {} not found".
  std::function<bool(Shell&, Invocation&&)> on_invoke;
  // Whether the page of window LABEL may call the shell's own command KEY
  // ("plugin:<facility>|<command>"). Unset: the shell's built-in grant.
  std::function<bool(const std::string& label, const std::string& key)> plugin_allowed;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Events to the pages. The payload is a JSON text.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  virtual Status emit_to(const std::string& label, const std::string& event,
                         const std::string& payload_json) = 0;

  // Windows, by label.
  virtual bool has_window(const std::string& label) = 0;
  virtual Status create_window(const WindowConfig& config) = 0;
  virtual std::optional<WindowState> window_state(const std::string& label) = 0;
  virtual std::vector<WindowState> windows() = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status minimize(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status maximize(const std::string& label) = 0;
  virtual Status unmaximize(const std::string& label) = 0;
  virtual Result<bool> is_maximized(const std::string& label) = 0;
  // A close request: the window-event hook sees CloseRequested, then it closes.
  virtual Status close(const std::string& label) = 0;
  virtual Status start_dragging(const std::string& label) = 0;
  struct Position { int32_t x = 0, y = 0; };
  virtual Result<Position> outer_position(const std::string& label) = 0;
  virtual Status set_outer_position(const std::string& label, int32_t x, int32_t y) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;

  // Runs fn on the main thread, after what is already queued there. Work
  // posted before run() waits for the loop: it runs once the initial windows
  // are built and the setup hook has run (a start that fails before never
  // runs it).
  virtual void post(std::function<void()> fn) = 0;
  // Ends the application with this exit code (the process exits).
  virtual void exit(int code) = 0;

  // Optional, once, on the main thread before run() is given the same windows:
  // sets the window system up and starts loading the pages of INITIAL_WINDOWS
  // while they stay out of sight, so that the rest of the start-up overlaps the
  // web engine's own start. Nothing shows and no hook runs before run(). A
  // shell whose windows cost nothing to make does nothing here.
  virtual Status preload(const std::vector<WindowConfig>& /*initial_windows*/) { return {}; }

  // Runs the event loop on the calling (main) thread until the application ends;
  // returns the exit code, or an error when the application cannot be built.
  virtual Result<int> run(Hooks hooks, std::vector<WindowConfig> initial_windows) = 0;
};

}  // namespace quillet::shell
