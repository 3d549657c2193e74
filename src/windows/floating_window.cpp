/*
 * Builds the floating window's configuration and its opening progress event. Opens the window at
 * the place chosen from the stored and monitor positions, closes it, or hands back to the main
 * window. Moves windows by offsets, recording only the floating window's new place in the store.
 */
#include "windows/floating_window.h"

#include "json/json.h"
#include "platform/log.h"
#include "windows/floating_position.h"
#include "windows/window_labels.h"

namespace quillet::windows {

shell::WindowConfig floating_window_config(records::WindowPos at) {
  shell::WindowConfig config;
  config.label = FLOATING;
  // The main page renders the floating widget for this query.
  config.url = "index.html?window=floating";
  config.title = "Quillet Progress";
  config.width = 150;
  config.height = 150;
  config.x = at.x;
  config.y = at.y;
  config.decorations = false;
  config.transparent = true;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.shadow = false;
  config.resizable = false;
  config.maximizable = false;
  return config;
}

std::string opening_progress_payload(const records::TransferProgress& progress) {
  std::string out;
  json::ObjectWriter w(out);
  w.field("direction", progress.direction)
      .field("filename", progress.filename)
      .field("pct", progress.pct)
      .field("total_bytes", progress.total_bytes)
      .field("transferred_bytes", progress.transferred_bytes);
  w.end();
  return out;
}

Status show_floating_window(shell::Shell& shell, FloatingPosStore& positions,
                            const HeldProgress& held) {
  // The place is chosen first: an open window is moved back to it too.
  records::WindowPos at = choose_floating_position(positions.load(), shell.primary_monitor());
  // An open window is reused and only moved below.
  if (!shell.has_window(FLOATING)) {
    auto created = shell.create_window(floating_window_config(at));
    // A failed creation ends here, before the main window is minimized or any event is sent.
    if (!created) return created;
  }
  (void)shell.set_outer_position(FLOATING, at.x, at.y);
  (void)shell.show(FLOATING);
  (void)shell.focus(FLOATING);
  if (shell.has_window(MAIN)) (void)shell.minimize(MAIN);
  // An empty HeldProgress is skipped, not called; a held one that answers none sends nothing.
  if (held) {
    if (auto progress = held())
      shell.emit("transfer_progress", opening_progress_payload(*progress));
  }
  return {};
}

void close_floating_window(shell::Shell& shell) {
  if (shell.has_window(FLOATING)) (void)shell.close(FLOATING);
}

void restore_main_from_floating(shell::Shell& shell) {
  close_floating_window(shell);
  if (!shell.has_window(MAIN)) return;
  (void)shell.unminimize(MAIN);
  (void)shell.show(MAIN);
  (void)shell.focus(MAIN);
}

void move_window_by(shell::Shell& shell, const std::string& label, int32_t dx, int32_t dy,
                    FloatingPosStore& positions) {
  auto at = shell.outer_position(label);
  if (!at) return;
  // Wrapping sums, computed where wrapping is defined.
  auto add = [](int32_t a, int32_t b) {
    // For example, x 2147483647 moved by dx 1 gives -2147483648 instead of overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  };
  records::WindowPos to{add(at->x, dx), add(at->y, dy)};
  (void)shell.set_outer_position(label, to.x, to.y);
  // Other windows are moved but leave no trace in the store.
  if (label != FLOATING) return;
  // A failed write is only logged at debug level; remember has already cached the place, so later
  // loads still return it.
  if (auto saved = positions.remember(to); !saved) {
    log::get(log::CORE)->debug("floating window position not saved: {}", saved.error());
  }
}

}  // namespace quillet::windows
