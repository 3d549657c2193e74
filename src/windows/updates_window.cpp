/*
 * Builds the updates window's configuration and opens, raises or closes that window, keeping the
 * release handed in as the pending update first.
 */
#include "windows/updates_window.h"

#include <string>

#include "updater/pending_update.h"
#include "windows/window_labels.h"

namespace quillet::windows {

shell::WindowConfig updates_window_config() {
  shell::WindowConfig config;
  config.label = UPDATES;
  config.url = "update.html";
  config.title = "Check Updates";
  config.width = 500;
  config.height = 480;
  config.resizable = false;
  config.maximizable = false;
  config.center = true;
  return config;
}

void open_update_window(shell::Shell& shell, const std::optional<records::UpdateInfo>& update) {
  // Stored before the window exists, so a newly created page finds it when it reads the pending
  // update.
  if (update) updater::set_pending_update(*update);
  if (!shell.has_window(UPDATES)) {
    (void)shell.create_window(updates_window_config());
    // A new window gets no show, focus or event.
    return;
  }
  (void)shell.show(UPDATES);
  (void)shell.unminimize(UPDATES);
  (void)shell.focus(UPDATES);
  if (update) {
    std::string payload;
    records::write_json(payload, *update);
    (void)shell.emit_to(UPDATES, "update-info-changed", payload);
  }
}

Status close_update_window(shell::Shell& shell) {
  if (!shell.has_window(UPDATES)) return {};
  return shell.close(UPDATES);
}

}  // namespace quillet::windows
