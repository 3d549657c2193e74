#pragma once
// What the headless shell is made with: its automation socket, the monitor it
// pretends to have, and a hold on start-up for tests.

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
  // While this file exists, start-up waits where the desktop program starts
  // loading its pages (preload): the single instance is claimed, the database
  // may not be open yet and nothing runs on the main thread, so a test can act
  // on a program that is still starting.
  std::optional<std::filesystem::path> hold_start{};
};

}  // namespace quillet::shell::headless
