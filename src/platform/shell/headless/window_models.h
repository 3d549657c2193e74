#pragma once
// The headless shell's windows: in-memory models of what the desktop would
// show, in creation order, safe to read and change from any thread. A new
// window without a position is centred on the monitor; a maximized one fills
// the monitor and goes back to its own geometry when restored.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/shell/shell.h"

namespace quillet::shell::headless {

std::string window_missing(const std::string& label);

struct WindowModel {
  WindowConfig config;
  WindowState state;
  // The geometry to go back to when a maximized window is restored.
  int32_t restore_x = 0, restore_y = 0;
  uint32_t restore_width = 0, restore_height = 0;
};

class WindowModels {
 public:
  Status create(const WindowConfig& config, const Monitor& monitor);
  bool has(const std::string& label);
  std::optional<WindowState> state(const std::string& label);
  std::vector<WindowState> states();
  // Removes the window; NONE_LEFT tells whether any window is left. False when
  // there was no such window.
  bool remove(const std::string& label, bool& none_left);

  // The window takes the focus from every other.
  Status focus(const std::string& label);
  Status maximize(const std::string& label, const Monitor& monitor);
  Status unmaximize(const std::string& label);

  // Runs FN on the model of window LABEL while no other thread touches the models.
  template <class Fn>
  Status with_window(const std::string& label, Fn&& fn) {
    std::lock_guard lock(mu_);
    WindowModel* w = find(label);
    if (!w) return fail(window_missing(label));
    fn(*w);
    return {};
  }

 private:
  WindowModel* find(const std::string& label);
  void focus_only(WindowModel& target);

  std::mutex mu_;
  std::vector<WindowModel> windows_;
};

}  // namespace quillet::shell::headless
