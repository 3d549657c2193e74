#pragma once
// Which of the shell's own commands ("plugin:<facility>|<command>") each window
// may invoke. The program's own commands are open to every window and are not
// checked here.

#include <string_view>

namespace quillet::context {

struct CapabilityGrant {
  std::string_view key;  // "plugin:window|is_maximized"
};

// Every granted key; each grants the windows "floating", "main" and "updates".
const CapabilityGrant* window_capability_begin();
const CapabilityGrant* window_capability_end();

// True when the window with this label may invoke the shell command `key`.
bool capability_allows(std::string_view key, std::string_view window_label);

}  // namespace quillet::context
