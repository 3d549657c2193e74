#pragma once
// Events to the pages: a page hears an event through the bridge object the
// shell put in it (its listeners get the event's name and JSON payload).

#include <string>

#include "platform/shell/gtk/shell_state.h"

namespace quillet::shell::gtk {

// Delivers the event to the page of one window.
void deliver(Window& window, const std::string& event, const std::string& payload_json);

// Delivers the event to the page of every window.
void deliver_all(ShellState& state, const std::string& event, const std::string& payload_json);

}  // namespace quillet::shell::gtk
