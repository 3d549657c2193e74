#pragma once
// Asking the update service for a newer release, and the connectivity probe.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "records/update_records.h"

namespace quillet::updater {

// The version text with every "." removed: "1.1.0" -> "110".
std::string version_code(std::string_view version);
// The body of the check: {"origin":"Quillet","platform":"WINDOWS","version_code":"110"}.
std::string update_check_body(std::string_view version);

// Posts the check and stores its outcome as the pending update: an update
// (stored), none (the slot emptied; also for an answer outside 2xx, which
// leaves the slot as it was), or an error (the slot untouched).
Result<std::optional<records::UpdateInfo>> check_for_update();

// A TCP connection to port 443 of the probe host, 3 seconds per resolved
// address; never fails, prints a line on standard output when it answers false.
bool check_online();

}  // namespace quillet::updater
