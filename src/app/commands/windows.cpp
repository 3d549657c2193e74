// Window commands: the floating and updates windows, the frameless main
// window's own title-bar operations on the calling window, and showing a file
// in the file manager (the windows subsystem).

#include "app/commands/bodies.h"
#include "core/run_blocking.h"
#include "platform/desktop/file_manager.h"
#include "transfer/files/progress.h"
#include "windows/floating_window.h"
#include "windows/reveal.h"
#include "windows/title_bar.h"
#include "windows/updates_window.h"

namespace quillet::core::commands {

Task show_floating_window(Call& call) {
  auto shown = windows::show_floating_window(call.shell(), windows::floating_pos(),
                                             transfer::tcp::get_current_transfer_progress);
  if (!shown) co_return std::move(shown).take_error();
  co_return json_null();
}

Task close_floating_window(Call& call) {
  windows::close_floating_window(call.shell());
  co_return json_null();
}

Task restore_main_from_floating(Call& call) {
  windows::restore_main_from_floating(call.shell());
  co_return json_null();
}

Answer move_window_by(Call& call) {
  auto args = call.read(arg::i32("dx"), arg::i32("dy"));
  if (!args) return std::move(args).take_error();
  auto& [dx, dy] = *args;
  windows::move_window_by(call.shell(), call.window(), dx, dy, windows::floating_pos());
  return json_null();
}

Answer app_start_dragging(Call& call) {
  windows::start_dragging(call.shell(), call.window());
  return json_null();
}

Answer app_minimize(Call& call) {
  windows::minimize(call.shell(), call.window());
  return json_null();
}

Answer app_toggle_maximize(Call& call) {
  windows::toggle_maximize(call.shell(), call.window());
  return json_null();
}

Answer app_is_maximized(Call& call) {
  return json_bool(windows::is_maximized(call.shell(), call.window()));
}

Answer app_close(Call& call) {
  windows::close(call.shell(), call.window());
  return json_null();
}

// The file manager on the session bus may take seconds to answer (or never
// answer before the limit): the path's metadata, the call and the opener that
// stands in for it run on the pool for blocking work, so the windows go on
// while it waits. The work captures only a reference into this frame, which
// outlives the wait.
Task reveal_file(Call& call) {
  auto args = call.read(arg::text("path"));
  if (!args) co_return std::move(args).take_error();
  auto& [path] = *args;
  Status revealed = co_await runtime::run_blocking(
      [&path] { return windows::reveal_file(path, platform::desktop_file_manager()); });
  if (!revealed) co_return std::move(revealed).take_error();
  co_return json_null();
}

Task open_update_window(Call& call) {
  auto args = call.read(arg::optional_update("update"));
  if (!args) co_return std::move(args).take_error();
  auto& [update] = *args;
  windows::open_update_window(call.shell(), update);
  co_return json_null();
}

Answer close_update_window(Call& call) {
  auto closed = windows::close_update_window(call.shell());
  if (!closed) return std::move(closed).take_error();
  return json_null();
}

}  // namespace quillet::core::commands
