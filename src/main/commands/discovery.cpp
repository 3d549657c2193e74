// Device discovery commands.

#include "main/commands/bodies.h"

namespace quillet::core::commands {

// A coroutine that completes at once with not_available's answer; nothing is awaited before it.
Task scan_devices(Call& call) { co_return not_available(call); }

Answer nearby_devices_list(Call& call) { return not_available(call); }

Answer clear_discovered_devices(Call& call) { return not_available(call); }

// The target text is read first, so a call without it ends with the read's error.
Answer remove_discovered_device(Call& call) {
  auto args = call.read(arg::text("target"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

}  // namespace quillet::core::commands
