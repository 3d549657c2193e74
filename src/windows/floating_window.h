#pragma once
// The floating progress window: a small round, always-on-top window that the
// main window opens (minimizing itself) while a transfer runs, and that brings
// the main window back. Its page drags it with move_window_by, and where it
// was dragged to is remembered (floating_pos_store.h).
//
// Window operations are requests to the shell; a refused one is ignored unless
// said otherwise.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/shell/shell.h"
#include "records/front_end_records.h"
#include "records/update_records.h"
#include "windows/floating_pos_store.h"

namespace quillet::windows {

// How the floating window is built when it opens at AT.
shell::WindowConfig floating_window_config(records::WindowPos at);

// The progress event sent once when the window opens: the five keys of the
// held progress that the widget shows, in ascending order (no speed or eta).
std::string opening_progress_payload(const records::TransferProgress& progress);

// The transfer progress held at the moment (none when no transfer is shown).
using HeldProgress = std::function<std::optional<records::TransferProgress>()>;

// Opens the floating window at its remembered position (or the monitor spot),
// or moves the open one back there; shows and focuses it, minimizes the main
// window and, when a progress is held, emits `transfer_progress` with it. Only
// a failure to create the window is an error, and then nothing else happens.
Status show_floating_window(shell::Shell& shell, FloatingPosStore& positions,
                            const HeldProgress& held);

// Closes the floating window if it is open.
void close_floating_window(shell::Shell& shell);

// Closes the floating window if it is open, then brings the main window back:
// unminimized, shown and focused.
void restore_main_from_floating(shell::Shell& shell);

// Moves window LABEL by (DX, DY) physical pixels (32-bit wrapping sums). Only
// the floating window's new place is remembered, as requested (not as read
// back). Nothing happens when its position cannot be read.
void move_window_by(shell::Shell& shell, const std::string& label, int32_t dx, int32_t dy,
                    FloatingPosStore& positions);

}  // namespace quillet::windows
