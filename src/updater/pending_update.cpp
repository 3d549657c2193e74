/*
 * Reads and replaces the process-wide pending update, each access made under the slot's lock
 * through with.
 */
#include "updater/pending_update.h"

namespace quillet::updater {

// Called by the Lazy on first use of PENDING_UPDATE.
PendingUpdate init_pending_update() { return PendingUpdate("PENDING_UPDATE"); }

bool is_forced_update_pending() {
  return PENDING_UPDATE->with([](const auto& pending) {
    return pending.has_value() && pending->is_force_update;
  });
}

std::optional<records::UpdateInfo> get_pending_update() {
  return PENDING_UPDATE->with([](const auto& pending) { return pending; });
}

void set_pending_update(std::optional<records::UpdateInfo> update) {
  PENDING_UPDATE->with([&](auto& pending) { pending = std::move(update); });
}

}  // namespace quillet::updater
