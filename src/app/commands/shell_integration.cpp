// Shell integration commands.

#include "app/commands/bodies.h"
#include "shell_integration/shell_integration.h"

namespace quillet::core::commands {

// A failed registration is answered with its error; success answers null.
Answer register_shell_integration(Call&) {
  auto registered = shell_integration::register_shell_integration();
  if (!registered) return std::move(registered).take_error();
  return json_null();
}

// The unregister result is not inspected, and the answer is null whenever this returns.
Answer unregister_shell_integration(Call&) {
  shell_integration::unregister_shell_integration();
  return json_null();
}

// The registration check is answered as a JSON boolean.
Answer is_shell_integration_registered(Call&) {
  return json_bool(shell_integration::is_shell_integration_registered());
}

}  // namespace quillet::core::commands
