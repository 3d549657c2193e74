#pragma once
// The headless shell's own options on a program's command line.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/shell/headless/headless_options.h"
#include "platform/shell/shell.h"

namespace quillet::shell::headless {

// "WxH@S+X+Y" (scale S optional, default 1; origin +X+Y optional, default
// +0+0, X and Y may be negative), e.g. "1920x1080@1", "2560x1440@1.5" or
// "1920x1080@1+-1920+0" (a monitor left of the origin).
Result<Monitor> parse_monitor(std::string_view text);

// The headless shell's own options taken out of a command line:
// --automation-socket PATH, --monitor WxH@S+X+Y or --monitor none, and
// --hold-start PATH (also written --name=value).
// `args` keeps every other argument in order, the program path first.
struct CommandLine {
  Options options;
  std::vector<std::string> args;
};
Result<CommandLine> parse_command_line(int argc, const char* const* argv);

}  // namespace quillet::shell::headless
