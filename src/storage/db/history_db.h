#pragma once
// The transfer history database: history.db in the data folder, its tables
// `transfers` and `files`, the column additions run at every start, the two
// inserts the transfer session makes when a transfer has finished, and DbState,
// the one shared connection behind its lock.
//
// Lock order: DbState first, then the discovered-device table, then the
// connection map. Nothing takes DbState while holding either of the others.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "core/shared_state.h"
#include "storage/db/sqlite.h"

namespace quillet::storage {

// The schema statements, exactly as they are run (and stored by SQLite).
extern const char* const CREATE_TRANSFERS_SQL;
extern const char* const CREATE_FILES_SQL;
// The column additions, run in this order after the CREATE statements; each
// one's failure (normally a duplicate column) is ignored.
extern const char* const MIGRATIONS_SQL[7];

// The shared connection behind its mutex. The history commands and the
// transfer session take the lock for the whole of each operation and never
// across a wait for the network. It ranks first in the lock order, before the
// discovered-device table and the connection map.
class DbState {
 public:
  using Locked = core::Guarded<sqlite::Connection, core::LockRank::Database>::Locked;

  explicit DbState(sqlite::Connection connection) : connection_("DbState", std::move(connection)) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  // The connection, locked for as long as the answer lives.
  Locked lock() { return connection_.lock(); }

 private:
  core::Guarded<sqlite::Connection, core::LockRank::Database> connection_;
};

// Opens the database file at `db_path` read-write (created when missing; URI
// names allowed; SQLite's own mutex off), sets a 5000 ms busy timeout, creates
// both tables when missing (an error of either is returned, the connection
// closed), runs the column additions ignoring their errors and logs
// "Quillet local database initialized successfully.". The error text is
// SQLite's message. This is the start-up step; start-up ends with
// "Failed to initialize database: {}" and status 101 on an error.
Result<sqlite::Connection> init_database(const std::filesystem::path& db_path);

// Creates `data_folder` with its parents (a failure is ignored: the open then
// fails) and runs init_database on data_folder/history.db.
Result<sqlite::Connection> init_history_db(const std::filesystem::path& data_folder);

// Adds one `transfers` row with a fresh UUID and the current local time as its
// timestamp; answers the new row's id. Absent texts are stored as NULL. The
// caller holds the DbState lock.
Result<std::string> insert_transfer(sqlite::Connection& connection, const std::string& target_device,
                                    const std::string& direction, int32_t total_files,
                                    const std::string& status, const std::optional<std::string>& device_ip,
                                    const std::optional<std::string>& device_mac,
                                    const std::optional<std::string>& device_name);

// Adds one `files` row with a fresh UUID. The caller holds the DbState lock.
Status insert_file_record(sqlite::Connection& connection, const std::string& transfer_id,
                          const std::string& filename, int64_t size, const std::string& status,
                          const std::optional<std::string>& path, const std::optional<std::string>& duration);

// The row timestamp of a local time: "%b %e, %I:%M %p" with English month names
// whatever the process locale, e.g. "Dec 11, 01:44 PM", "Mar  5, 09:07 AM".
std::string format_history_timestamp(const std::tm& local_time);

}  // namespace quillet::storage
