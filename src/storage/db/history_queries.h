#pragma once
// The history commands' bodies: the list of recorded transfers, the files of
// one transfer, the lifetime totals and the two deletions. Each takes the
// DbState lock for the whole command; an error is SQLite's message (such as
// "database is locked" after the 5 s busy timeout).

#include <string>
#include <vector>

#include "common/result.h"
#include "records/front_end_records.h"
#include "storage/db/history_db.h"

namespace quillet::storage {

// Every transfer, newest timestamp text first (a text order, not time order).
// Unreadable values take defaults; a failure while stepping is logged as a
// warning and the rows read so far are the answer.
Result<std::vector<records::TransferSession>> get_history_sessions(DbState& db);

// The file rows of one transfer in the order they were written; an unknown id
// gives an empty list.
Result<std::vector<records::FileRecord>> get_session_files(DbState& db, const std::string& session_id);

// files_sent and files_received summed over the transfer rows' total_files.
// The sums stop at the 32-bit limits rather than wrap.
Result<records::LifetimeStats> get_lifetime_stats(DbState& db);

// Deletes one transfer and, by the cascade, its file rows. An unknown id
// deletes nothing and succeeds.
Status delete_history_session(DbState& db, const std::string& session_id);

// Deletes every transfer and every file row.
Status clear_history_sessions(DbState& db);

}  // namespace quillet::storage
