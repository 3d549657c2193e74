// Transfer history commands; each runs with the history database state.

#include "app/commands/bodies.h"
#include "records/front_end_records.h"
#include "storage/db/history_db.h"
#include "storage/db/history_queries.h"

namespace quillet::core::commands {

using storage::DbState;

namespace {

// Passes an error through unchanged; otherwise it serializes the success value with
// records::to_json_text.
template <class T>
Answer as_json(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return records::to_json_text(*result);
}

// For queries with no result value: an error passes through, and success answers JSON null.
Answer as_null(Status status) {
  if (!status) return std::move(status).take_error();
  return json_null();
}

}  // namespace

// If no DbState is managed, the read fails and the query never runs.
Answer get_history_sessions(Call& call) {
  auto args = call.read(arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  auto& [db] = *args;
  return as_json(storage::get_history_sessions(*db));
}

Answer get_session_files(Call& call) {
  // sessionId is read before the state, so a missing or unreadable sessionId is reported even when
  // no database is managed.
  auto args = call.read(arg::text("sessionId"), arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  auto& [session_id, db] = *args;
  return as_json(storage::get_session_files(*db, session_id));
}

Answer delete_history_session(Call& call) {
  auto args = call.read(arg::text("sessionId"), arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  auto& [session_id, db] = *args;
  return as_null(storage::delete_history_session(*db, session_id));
}

// Clears through the managed database; its Status decides between an error answer and null.
Answer clear_history_sessions(Call& call) {
  auto args = call.read(arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  auto& [db] = *args;
  return as_null(storage::clear_history_sessions(*db));
}

Answer get_lifetime_stats(Call& call) {
  auto args = call.read(arg::state<DbState>());
  if (!args) return std::move(args).take_error();
  auto& [db] = *args;
  return as_json(storage::get_lifetime_stats(*db));
}

}  // namespace quillet::core::commands
