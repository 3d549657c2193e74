#pragma once
// The shell's own commands ("plugin:<facility>|<command>") as the headless shell
// answers them: the window queries, events, dialogs and notifications that the
// pages use. Nobody sits in front of a headless run, so a file dialog is
// cancelled, a message is acknowledged and notifications are permitted and
// dropped.

#include <atomic>
#include <cstdint>
#include <string>

#include "common/result.h"
#include "platform/shell/shell.h"

namespace quillet::shell::headless {

struct PluginState {
  std::atomic<uint64_t> next_listener_id{1};
};

// The grant used when the application gives none: the program's window
// capability table (the same one the desktop shell checks).
bool default_plugin_grant(const std::string& label, const std::string& key);

// Runs one allowed shell command; the answer is a JSON text or an error text.
Result<std::string> run_plugin_command(Shell& shell, PluginState& state, const Invocation& inv);

}  // namespace quillet::shell::headless
