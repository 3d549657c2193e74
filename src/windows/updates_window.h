#pragma once
// The updates window: an ordinary window with the update page, opened (or
// raised) when the user chooses to update, with the release to install kept as
// the pending update.

#include <optional>

#include "common/result.h"
#include "platform/shell/shell.h"
#include "records/update_records.h"

namespace quillet::windows {

// How the updates window is built.
shell::WindowConfig updates_window_config();

// Keeps UPDATE (when given) as the pending update, then opens the updates
// window, or raises the open one and tells its page (only it) of UPDATE with
// `update-info-changed`. A new window's page reads the pending update itself.
// Every window failure is ignored.
void open_update_window(shell::Shell& shell, const std::optional<records::UpdateInfo>& update);

// Closes the updates window if it is open; a refused close is the error.
Status close_update_window(shell::Shell& shell);

}  // namespace quillet::windows
