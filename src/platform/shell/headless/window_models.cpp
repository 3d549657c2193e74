/*
 * Keeps the headless shell's windows as models in creation order, each holding its config, its
 * current state and the geometry saved for restoring. Every public method takes mu_ before
 * touching the vector, and with_window runs a caller's change under that same lock; find and
 * focus_only expect it already held.
 */
#include "platform/shell/headless/window_models.h"

#include <algorithm>
#include <cmath>

namespace quillet::shell::headless {

std::string window_missing(const std::string& label) { return "window not found: " + label; }

// Linear search by label; the pointer is valid only while mu_ is held and no window is added or
// removed, since the vector may move its elements.
WindowModel* WindowModels::find(const std::string& label) {
  for (auto& w : windows_) {
    if (w.state.label == label) return &w;
  }
  return nullptr;
}

// Focus is exclusive: every window is cleared first, so at most one is focused afterwards.
void WindowModels::focus_only(WindowModel& target) {
  for (auto& w : windows_) w.state.focused = false;
  target.state.focused = true;
}

Status WindowModels::create(const WindowConfig& config, const Monitor& m) {
  std::lock_guard lock(mu_);
  // Labels are unique keys; an empty one is rejected before the duplicate check.
  if (config.label.empty()) return fail("a window needs a label");
  if (find(config.label)) return fail("a window with label `" + config.label + "` already exists");
  WindowModel w;
  w.config = config;
  w.state.label = config.label;
  w.state.url = config.url;
  w.state.title = config.title;
  // Logical size times the monitor scale, rounded, with negative sizes clamped to zero: 800 at
  // scale 1.25 gives 1000.
  w.state.width = static_cast<uint32_t>(std::lround(std::max(0.0, config.width) * m.scale));
  w.state.height = static_cast<uint32_t>(std::lround(std::max(0.0, config.height) * m.scale));
  // A position is used only when both coordinates are given; one alone falls back to centring.
  if (config.x && config.y) {
    w.state.x = *config.x;
    w.state.y = *config.y;
  } else {
    // Centred on the monitor, where the desktop would put a new window.
    w.state.x = m.x + (static_cast<int32_t>(m.width) - static_cast<int32_t>(w.state.width)) / 2;
    w.state.y = m.y + (static_cast<int32_t>(m.height) - static_cast<int32_t>(w.state.height)) / 2;
  }
  w.state.visible = config.visible;
  w.state.always_on_top = config.always_on_top;
  w.state.decorations = config.decorations;
  w.state.skip_taskbar = config.skip_taskbar;
  w.state.transparent = config.transparent;
  w.state.shadow = config.shadow;
  w.state.resizable = config.resizable;
  w.state.maximizable = config.maximizable;
  windows_.push_back(std::move(w));
  // Only a window created both visible and focused takes the focus; otherwise the others keep
  // theirs.
  if (config.visible && config.focused) focus_only(windows_.back());
  return {};
}

bool WindowModels::has(const std::string& label) {
  std::lock_guard lock(mu_);
  return find(label) != nullptr;
}

std::optional<WindowState> WindowModels::state(const std::string& label) {
  std::lock_guard lock(mu_);
  if (auto* w = find(label)) return w->state;
  return std::nullopt;
}

std::vector<WindowState> WindowModels::states() {
  std::lock_guard lock(mu_);
  std::vector<WindowState> out;
  out.reserve(windows_.size());
  for (const auto& w : windows_) out.push_back(w.state);
  return out;
}

// none_left is set whether or not a window was removed.
bool WindowModels::remove(const std::string& label, bool& none_left) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const WindowModel& w) { return w.state.label == label; });
  bool removed = it != windows_.end();
  if (removed) windows_.erase(it);
  none_left = windows_.empty();
  return removed;
}

Status WindowModels::focus(const std::string& label) {
  std::lock_guard lock(mu_);
  WindowModel* w = find(label);
  if (!w) return fail(window_missing(label));
  focus_only(*w);
  return {};
}

Status WindowModels::maximize(const std::string& label, const Monitor& m) {
  return with_window(label, [&](WindowModel& w) {
    // Already maximized: nothing is saved again, so the geometry from before the first maximize is
    // kept.
    if (w.state.maximized) return;
    w.restore_x = w.state.x;
    w.restore_y = w.state.y;
    w.restore_width = w.state.width;
    w.restore_height = w.state.height;
    w.state.maximized = true;
    w.state.x = m.x;
    w.state.y = m.y;
    w.state.width = m.width;
    w.state.height = m.height;
  });
}

Status WindowModels::unmaximize(const std::string& label) {
  return with_window(label, [](WindowModel& w) {
    if (!w.state.maximized) return;
    w.state.maximized = false;
    w.state.x = w.restore_x;
    w.state.y = w.restore_y;
    w.state.width = w.restore_width;
    w.state.height = w.restore_height;
  });
}

}  // namespace quillet::shell::headless
