// The commands served by the application core itself.

#include <filesystem>
#include <system_error>

#include "app/commands/bodies.h"
#include "core/device_identity.h"
#include "core/lifecycle.h"
#include "app/shared_files.h"
#include "updater/pending_update.h"

namespace quillet::core::commands {

Answer get_device_name(Call&) { return json_text(core::get_device_name()); }

Answer get_local_ip(Call&) {
  auto ip = core::get_local_ip();
  if (!ip) return std::move(ip).take_error();
  return json_text(*ip);
}

Answer get_initial_shared_files(Call&) { return json_text_list(core::get_initial_shared_files()); }

Answer exit_app(Call& call) {
  exit_application(call.shell(), 0);
  return json_null();
}

// The pages were written for one platform name and only compare against it.
Answer get_platform(Call&) { return json_text("WINDOWS"); }

Answer check_file_exists(Call& call) {
  auto args = call.read(arg::text("path"));
  if (!args) return std::move(args).take_error();
  auto& [path] = *args;
  // Links are followed; any failure to describe the path means "no". A path
  // with a NUL in it names nothing (the system would see only its first part).
  if (path.find('\0') != std::string::npos) return json_bool(false);
  std::error_code ec;
  bool exists = std::filesystem::exists(std::filesystem::status(path, ec)) && !ec;
  return json_bool(exists);
}

Answer get_nearby_devices(Call& call) {
  // While a forced update is pending the list is empty; the table is neither
  // read nor pruned.
  if (updater::is_forced_update_pending()) return std::string("[]");
  return nearby_devices_list(call);
}

}  // namespace quillet::core::commands
