// Update commands: the check, the installer download and start, the version,
// the connectivity probe and the pending update.

#include "context/app_context.h"
#include "main/commands/bodies.h"
#include "updater/pending_update.h"

namespace quillet::core::commands {

Task check_update(Call& call) { co_return not_available(call); }

Task silent_update(Call& call) { co_return not_available(call); }

Task download_update(Call& call) {
  auto args = call.read(arg::text("url"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

Task download_update_progress(Call& call) {
  auto args = call.read(arg::text("url"));
  if (!args) co_return std::move(args).take_error();
  co_return not_available(call);
}

Answer install_update(Call& call) {
  auto args = call.read(arg::text("installerPath"), arg::text("fileType"));
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

// The package version the application was built as.
Answer app_version(Call&) { return json_text(context::VERSION); }

Answer check_online(Call& call) { return not_available(call); }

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
