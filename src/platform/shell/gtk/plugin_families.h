#pragma once
// The shell's own commands of the families that take more than a few lines,
// each family in a file of its own: window queries (plugin_windows.cpp), file
// and message dialogs (plugin_dialogs.cpp) and desktop notifications
// (plugin_notifications.cpp). The page bridge calls them on the main thread
// with the command's name (after "plugin:<facility>|") and its arguments; each
// answers the invocation exactly once.

#include <string>

#include "platform/shell/gtk/plugin_json.h"
#include "platform/shell/gtk/shell_state.h"

namespace quillet::shell::gtk {

void plugin_window(ShellState& state, const std::string& command, PluginArgs& args,
                   Invocation& invocation);
void plugin_dialog(ShellState& state, const std::string& command, PluginArgs& args,
                   Invocation invocation);
void plugin_notification(ShellState& state, const std::string& command, PluginArgs& args,
                         Invocation& invocation);

}  // namespace quillet::shell::gtk
