// Device discovery commands.

#include "discovery/active_scan.h"
#include "discovery/device_table.h"
#include "app/commands/bodies.h"
#include "records/front_end_records.h"

namespace quillet::core::commands {

Task scan_devices(Call&) {
  // Does nothing while a forced update is pending; never fails.
  co_await discovery::scan_devices();
  co_return json_null();
}

Answer nearby_devices_list(Call&) {
  return records::to_json_text(discovery::get_nearby_devices());
}

Answer clear_discovered_devices(Call&) {
  discovery::clear_discovered_devices();
  return json_null();
}

Answer remove_discovered_device(Call& call) {
  auto args = call.read(arg::text("target"));
  if (!args) return std::move(args).take_error();
  discovery::remove_discovered_device(std::get<0>(*args));
  return json_null();
}

}  // namespace quillet::core::commands
