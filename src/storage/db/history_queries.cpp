/*
 * Reads and deletes history rows on the shared DbState connection. Each public function holds the
 * lock for its whole run, prepares one statement and steps through it. Rows are mapped by
 * read_session or read_file, which put fixed defaults in place of values that are missing or of
 * another type. The readers handle a step failure differently: the history list logs it and keeps
 * its rows, the file list returns the error, and the totals stop quietly. Both deletions go
 * through delete_with_cascade.
 */
#include "storage/db/history_queries.h"

#include <limits>

#include "platform/log.h"

namespace quillet::storage {
namespace {

// SUM over no file rows, or over only NULL sizes, is NULL, and COALESCE turns it to 0. The
// filename subquery has no ORDER BY, so which file of a transfer it picks is up to SQLite.
constexpr const char* HISTORY_LIST_SQL =
    "SELECT t.id, t.target_device, t.direction, t.timestamp, t.total_files, t.status, t.device_ip, "
    "t.device_mac, t.device_name, COALESCE((SELECT SUM(f.size) FROM files f WHERE f.transfer_id = t.id), 0), "
    "(SELECT f.filename FROM files f WHERE f.transfer_id = t.id LIMIT 1) FROM transfers t ORDER BY t.timestamp "
    "DESC";
constexpr const char* SESSION_FILES_SQL =
    "SELECT id, transfer_id, filename, size, status, path, duration FROM files WHERE transfer_id = ?1";
constexpr const char* TOTALS_SQL = "SELECT direction, total_files FROM transfers";
constexpr const char* FOREIGN_KEYS_ON_SQL = "PRAGMA foreign_keys = ON";
constexpr const char* DELETE_ONE_SQL = "DELETE FROM transfers WHERE id = ?1";
constexpr const char* DELETE_ALL_SQL = "DELETE FROM transfers";

// Column numbers follow the select list of HISTORY_LIST_SQL. total_size and the device texts stay
// optional instead of taking a default.
records::TransferSession read_session(const sqlite::Statement& s) {
  records::TransferSession row;
  row.id = s.read_text(0).value_or("");
  row.target_device = s.read_text(1).value_or("Unknown");
  row.direction = s.read_text(2).value_or("Unknown");
  row.timestamp = s.read_text(3).value_or("");
  // A total_files outside the int32 range reads as absent and becomes 0.
  row.total_files = s.read_int32(4).value_or(0);
  row.status = s.read_text(5).value_or("Unknown");
  row.device_ip = s.read_text(6);
  row.device_mac = s.read_text(7);
  row.device_name = s.read_text(8);
  row.total_size = s.read_int64(9);
  row.first_filename = s.read_text(10);
  return row;
}

records::FileRecord read_file(const sqlite::Statement& s) {
  records::FileRecord row;
  row.id = s.read_text(0).value_or("");
  row.transfer_id = s.read_text(1).value_or("");
  row.filename = s.read_text(2).value_or("");
  row.size = s.read_int64(3).value_or(0);
  row.status = s.read_text(4).value_or("Unknown");
  row.path = s.read_text(5);
  row.duration = s.read_text(6);
  return row;
}

// a + b, held at the int32 limits instead of overflowing.
int32_t saturating_add(int32_t a, int32_t b) {
  // Summing in 64 bits cannot overflow. For example, 2147483000 + 1000 gives 2147484000, which is
  // above the maximum, so 2147483647 is answered.
  int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

// Enforcement is per connection and off by default; the cascade to `files`
// only acts with it on. It stays on for the rest of the connection's life.
Status delete_with_cascade(DbState& db, const std::optional<std::string>& session_id) {
  auto locked = db.lock();
  if (auto on = locked->execute(FOREIGN_KEYS_ON_SQL); !on) return on;
  auto statement = locked->prepare(session_id ? DELETE_ONE_SQL : DELETE_ALL_SQL);
  if (!statement) return std::move(statement).take_error();
  if (session_id) {
    if (auto bound = statement->bind_text(1, *session_id); !bound) return bound;
  }
  // The changed-row count is discarded, so deleting zero rows is still success.
  auto ran = statement->run();
  if (!ran) return std::move(ran).take_error();
  return {};
}

}  // namespace

Result<std::vector<records::TransferSession>> get_history_sessions(DbState& db) {
  auto locked = db.lock();
  auto statement = locked->prepare(HISTORY_LIST_SQL);
  if (!statement) return std::move(statement).take_error();
  std::vector<records::TransferSession> rows;
  for (;;) {
    auto next = statement->step();
    if (!next) {
      log::get(log::DB)->warn("Failed to map a TransferSession row, skipping.");
      break;
    }
    if (!*next) break;
    rows.push_back(read_session(*statement));
  }
  return rows;
}

Result<std::vector<records::FileRecord>> get_session_files(DbState& db, const std::string& session_id) {
  auto locked = db.lock();
  auto statement = locked->prepare(SESSION_FILES_SQL);
  if (!statement) return std::move(statement).take_error();
  if (auto bound = statement->bind_text(1, session_id); !bound) return std::move(bound).take_error();
  std::vector<records::FileRecord> rows;
  for (;;) {
    auto next = statement->step();
    // Unlike the history list, a step failure here fails the whole call and the rows read so far
    // are dropped.
    if (!next) return std::move(next).take_error();
    if (!*next) break;
    rows.push_back(read_file(*statement));
  }
  return rows;
}

Result<records::LifetimeStats> get_lifetime_stats(DbState& db) {
  auto locked = db.lock();
  auto statement = locked->prepare(TOTALS_SQL);
  if (!statement) return std::move(statement).take_error();
  records::LifetimeStats stats;
  for (;;) {
    auto next = statement->step();
    if (!next || !*next) break;  // a failure ends the reading; the totals so far stand
    auto direction = statement->read_text(0);
    auto total = statement->read_int32(1);
    // A row is skipped when its direction is not text or its total is not an int32. Directions
    // other than exactly "Sent" or "Received" count toward neither total.
    if (!direction || !total) continue;
    if (*direction == "Sent") {
      stats.files_sent = saturating_add(stats.files_sent, *total);
    } else if (*direction == "Received") {
      stats.files_received = saturating_add(stats.files_received, *total);
    }
  }
  return stats;
}

Status delete_history_session(DbState& db, const std::string& session_id) {
  return delete_with_cascade(db, session_id);
}

Status clear_history_sessions(DbState& db) { return delete_with_cascade(db, std::nullopt); }

}  // namespace quillet::storage
