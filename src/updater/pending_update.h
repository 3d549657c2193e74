#pragma once
// The pending update: the release the update service last offered, or that a
// page handed over. Whether it is forced is what the rest of the program asks:
// while a forced update is pending, connections, transfers and discovery
// refuse their work. Empty at start, never written to disk.

#include <optional>

#include "core/shared_state.h"
#include "records/update_records.h"

namespace quillet::updater {

using PendingUpdate = core::Guarded<std::optional<records::UpdateInfo>>;
PendingUpdate init_pending_update();
inline core::Lazy<PendingUpdate> PENDING_UPDATE{init_pending_update};

// The slot itself, for the update check that stores what it was offered.
inline PendingUpdate& pending_update_ref() { return PENDING_UPDATE.get(); }

// True exactly when an update is pending and its is_force_update is set. Takes
// the slot's lock alone, for the test only.
bool is_forced_update_pending();

// A copy of the pending update, or none.
std::optional<records::UpdateInfo> get_pending_update();
// Replaces the pending update; none empties the slot.
void set_pending_update(std::optional<records::UpdateInfo> update);

}  // namespace quillet::updater
