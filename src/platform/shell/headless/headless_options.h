#pragma once
// What the headless shell is made with: its automation socket and the monitor
// it pretends to have.

#include <filesystem>
#include <optional>

#include "platform/shell/shell.h"

namespace quillet::shell::headless {

struct Options {
  // Where the automation socket listens; none: no socket.
  std::optional<std::filesystem::path> automation_socket;
  // The primary (and only) monitor. Without one (has_monitor false) the query
  // finds no monitor, and windows are still placed and maximized on this area.
  Monitor monitor{0, 0, 1920, 1080, 1.0};
  bool has_monitor = true;
};

}  // namespace quillet::shell::headless
