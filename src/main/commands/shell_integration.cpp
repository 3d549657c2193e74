// Shell integration commands.

#include "main/commands/bodies.h"

namespace quillet::core::commands {

// These three bodies read no arguments and answer with not_available(call) directly, so no
// argument error can arise.
Answer register_shell_integration(Call& call) { return not_available(call); }

Answer unregister_shell_integration(Call& call) { return not_available(call); }

Answer is_shell_integration_registered(Call& call) { return not_available(call); }

}  // namespace quillet::core::commands
