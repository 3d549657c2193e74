// Update commands: the check, the installer download and start, the version,
// the connectivity probe and the pending update.

#include "context/app_context.h"
#include "app/commands/bodies.h"
#include "core/lifecycle.h"
#include "core/run_blocking.h"
#include "updater/installer.h"
#include "updater/pending_update.h"
#include "updater/update_check.h"

namespace quillet::core::commands {

namespace {

// The installer's delayed exit ends the application as exit_app does.
std::function<void()> exit_later(Call& call) {
  shell::Shell* shell = &call.shell();
  return [shell] { exit_application(*shell, 0); };
}

}  // namespace

// The client blocks, so the check and the downloads run on the pool for
// blocking work while the task waits. The work handed to run_blocking captures
// only references into this frame (which outlives the wait): g++ 12 destroys a
// temporary argument of a coroutine call inside co_await twice, so a lambda
// that owns a string or a function there is freed twice.
Task check_update(Call&) {
  auto checked = co_await runtime::run_blocking([] { return updater::check_for_update(); });
  if (!checked) co_return std::move(checked).take_error();
  std::string out;
  records::write_json(out, *checked);
  co_return out;
}

Task silent_update(Call& call) {
  auto exit = exit_later(call);
  Status done = co_await runtime::run_blocking([&exit] { return updater::silent_update(exit); });
  if (!done) co_return std::move(done).take_error();
  co_return json_null();
}

Task download_update(Call& call) {
  auto args = call.read(arg::text("url"));
  if (!args) co_return std::move(args).take_error();
  auto& [url] = *args;
  auto saved = co_await runtime::run_blocking([&url] { return updater::download_installer(url); });
  if (!saved) co_return std::move(saved).take_error();
  co_return json_text(*saved);
}

Task download_update_progress(Call& call) {
  auto args = call.read(arg::text("url"));
  if (!args) co_return std::move(args).take_error();
  auto& [url] = *args;
  shell::Shell* shell = &call.shell();
  auto saved = co_await runtime::run_blocking([&url, shell] {
    return updater::download_installer_with_progress(url, [shell](uint64_t percent) -> Status {
      shell->emit("download-progress", std::to_string(percent));
      return {};
    });
  });
  if (!saved) co_return std::move(saved).take_error();
  co_return json_text(*saved);
}

Answer install_update(Call& call) {
  auto args = call.read(arg::text("installerPath"), arg::text("fileType"));
  if (!args) return std::move(args).take_error();
  auto& [path, type] = *args;
  if (Status started = updater::install_update(path, type, exit_later(call)); !started) {
    return std::move(started).take_error();
  }
  return json_null();
}

// The package version the application was built as.
Answer app_version(Call&) { return json_text(context::VERSION); }

Answer check_online(Call&) { return updater::check_online() ? "true" : "false"; }

Answer get_pending_update(Call&) {
  std::string out;
  records::write_json(out, updater::get_pending_update());
  return out;
}

Answer set_pending_update(Call& call) {
  auto args = call.read(arg::optional_update("update"));
  if (!args) return std::move(args).take_error();
  auto& [update] = *args;
  updater::set_pending_update(std::move(update));
  return json_null();
}

}  // namespace quillet::core::commands
