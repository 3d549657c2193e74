// Transfer history commands; each runs with the history database state.

#include "main/commands/bodies.h"
#include "storage/db/history_db.h"

namespace quillet::core::commands {

using storage::DbState;

// arg::state<DbState>() fetches the history database state in the same read as the arguments; if
// it cannot be had, the read's error is the answer.
Answer get_history_sessions(Call& call) {
  auto args = call.read(arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

// sessionId and the database state are read together, and the first one that fails ends the call
// with its error before not_available is reached.
Answer get_session_files(Call& call) {
  auto args = call.read(arg::text("sessionId"), arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Answer delete_history_session(Call& call) {
  auto args = call.read(arg::text("sessionId"), arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

Answer clear_history_sessions(Call& call) {
  auto args = call.read(arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

// Like the other history bodies, nothing is answered until the database state has been read.
Answer get_lifetime_stats(Call& call) {
  auto args = call.read(arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  return not_available(call);
}

}  // namespace quillet::core::commands
