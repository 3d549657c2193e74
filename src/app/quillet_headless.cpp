// quillet-headless: the program's core behind the headless shell, for tests.
// Windows are in-memory models and an automation socket stands in for the
// pages (see platform/shell/headless/headless_shell.h).
//
//   quillet-headless [--automation-socket PATH] [--monitor WxH@S+X+Y|none] [--hold-start PATH]
//                    [args...]
//
// Like the desktop program it sweeps its subnet and speaks mDNS: start it only
// inside a tools/netlab node.

#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/shell/headless/headless_shell.h"

int main(int argc, char** argv) {
  using namespace quillet::shell::headless;
  auto command_line = parse_command_line(argc, argv);
  if (!command_line) {
    std::fprintf(stderr, "quillet-headless: %s\n", command_line.error().c_str());
    return 2;
  }
  // The core sees the command line without the headless shell's own options.
  std::vector<std::string> args = std::move(command_line->args);
  std::vector<char*> rest;
  rest.reserve(args.size() + 1);
  for (auto& arg : args) rest.push_back(arg.data());
  rest.push_back(nullptr);

  // Never destroyed: background tasks on other threads may still emit through
  // it while the process ends.
  auto* shell = new HeadlessShell(command_line->options);
  quillet::end_process(quillet::run_application(static_cast<int>(args.size()), rest.data(), *shell));
}
