// Window commands: the floating and updates windows and the frameless main
// window's own title-bar operations.

#include "app/commands/bodies.h"

namespace quillet::core::commands {

Task show_floating_window(Call& call) { co_return not_available(call); }

Task close_floating_window(Call& call) { co_return not_available(call); }

Task restore_main_from_floating(Call& call) { co_return not_available(call); }

Answer move_window_by(Call& call) {
  auto args = call.read(arg::i32("dx"), arg::i32("dy"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Answer app_start_dragging(Call& call) { return not_available(call); }

Answer app_toggle_maximize(Call& call) { return not_available(call); }

Answer app_is_maximized(Call& call) { return not_available(call); }

Answer app_close(Call& call) { return not_available(call); }

Answer reveal_file(Call& call) {
  auto args = call.read(arg::text("path"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Task open_update_window(Call& call) {
  auto args = call.read(arg::optional_update("update"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

Answer close_update_window(Call& call) { return not_available(call); }

}  // namespace quillet::core::commands
