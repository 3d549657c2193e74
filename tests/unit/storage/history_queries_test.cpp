// The history commands' bodies against real database files: defaults for
// unreadable values, the text order of the list, the totals, the deletions
// with their cascade, a failure while stepping and a locked database.

#include "storage/db/history_queries.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>

#include "storage/db/history_rows.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillet::storage {
namespace {

using quillet::test::LogCapture;
using quillet::test::TempDir;

class HistoryQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = init_history_db(dir_.path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::make_unique<DbState>(std::move(opened).value());
    auto raw = sqlite::Connection::open(dir_.path() / "history.db", SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(raw.ok());
    raw_ = std::move(raw).value();
  }

  // Statements with literal values, to plant rows the program would never write.
  void exec(const std::string& sql) {
    auto done = raw_.execute(sql);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error();
  }
  void add_transfer(const std::string& id, const std::string& direction, const std::string& timestamp,
                    const std::string& total_files = "1") {
    exec("INSERT INTO transfers (id, target_device, direction, timestamp, total_files, status) VALUES ('" + id +
         "', 'dev', '" + direction + "', '" + timestamp + "', " + total_files + ", 'Completed')");
  }
  void add_file(const std::string& id, const std::string& transfer_id, const std::string& name,
                const std::string& size) {
    exec("INSERT INTO files (id, transfer_id, filename, size, status) VALUES ('" + id + "', '" + transfer_id +
         "', '" + name + "', " + size + ", 'Success')");
  }
  std::vector<std::string> listed_ids() {
    auto sessions = get_history_sessions(*db_);
    EXPECT_TRUE(sessions.ok());
    std::vector<std::string> ids;
    for (const auto& s : *sessions) ids.push_back(s.id);
    return ids;
  }
  int64_t count(const std::string& table) {
    auto s = raw_.prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(s.ok() && s->step().ok());
    return s->read_int64(0).value_or(-1);
  }

  TempDir dir_;
  std::unique_ptr<DbState> db_;
  sqlite::Connection raw_;
};

TEST_F(HistoryQueries, EmptyDatabase) {
  auto sessions = get_history_sessions(*db_);
  ASSERT_TRUE(sessions.ok());
  EXPECT_TRUE(sessions->empty());
  auto stats = get_lifetime_stats(*db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->files_sent, 0);
  EXPECT_EQ(stats->files_received, 0);
  auto files = get_session_files(*db_, "anything");
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(files->empty());
}

TEST_F(HistoryQueries, WrittenTransferReadsBackWithSizeSumAndFirstFile) {
  std::string id;
  {
    auto locked = db_->lock();
    auto made = insert_transfer(*locked, "Laptop", "Sent", 3, "Completed", "10.0.0.5", "Unknown MAC",
                                "Laptop");
    ASSERT_TRUE(made.ok());
    id = *made;
    ASSERT_TRUE(insert_file_record(*locked, id, "a.txt", 10, "Success", "/h/a.txt", "45s").ok());
    ASSERT_TRUE(insert_file_record(*locked, id, "b.txt", 20, "Success", "/h/b.txt", std::nullopt).ok());
  }
  exec("INSERT INTO files (id, transfer_id, filename, size, status) VALUES ('n', '" + id + "', 'c', NULL, 'Success')");
  add_transfer("bare", "Received", "Jan  1, 12:00 AM");

  auto sessions = get_history_sessions(*db_);
  ASSERT_TRUE(sessions.ok());
  ASSERT_EQ(sessions->size(), 2u);
  const auto& sent = (*sessions)[0].id == id ? (*sessions)[0] : (*sessions)[1];
  const auto& bare = (*sessions)[0].id == id ? (*sessions)[1] : (*sessions)[0];
  EXPECT_EQ(sent.target_device, "Laptop");
  EXPECT_EQ(sent.direction, "Sent");
  EXPECT_EQ(sent.timestamp.size(), 16u);
  EXPECT_EQ(sent.total_files, 3);
  EXPECT_EQ(sent.status, "Completed");
  EXPECT_EQ(sent.device_ip, "10.0.0.5");
  EXPECT_EQ(sent.device_mac, "Unknown MAC");
  EXPECT_EQ(sent.device_name, "Laptop");
  EXPECT_EQ(sent.total_size, 30);  // the NULL size is left out
  EXPECT_EQ(sent.first_filename, "a.txt");
  // A transfer without file rows: size 0, no first file.
  EXPECT_EQ(bare.total_size, 0);
  EXPECT_EQ(bare.first_filename, std::nullopt);
  EXPECT_EQ(bare.device_ip, std::nullopt);

  auto files = get_session_files(*db_, id);
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].filename, "a.txt");
  EXPECT_EQ((*files)[0].size, 10);
  EXPECT_EQ((*files)[0].transfer_id, id);
  EXPECT_EQ((*files)[0].path, "/h/a.txt");
  EXPECT_EQ((*files)[0].duration, "45s");
  EXPECT_EQ((*files)[1].filename, "b.txt");
  EXPECT_EQ((*files)[1].duration, std::nullopt);
  EXPECT_EQ((*files)[2].filename, "c");
  EXPECT_EQ((*files)[2].size, 0);  // NULL size reads as 0
}

TEST_F(HistoryQueries, UnreadableSessionValuesTakeDefaults) {
  // Values of the wrong kind (the columns' affinity turns numbers into texts
  // in TEXT columns, so blobs and ill-formed UTF-8 stand in there).
  exec("INSERT INTO transfers (id, target_device, direction, timestamp, total_files, status, device_ip, "
       "device_mac, device_name) VALUES (X'C328', X'00', CAST(X'C0AF' AS TEXT), X'01', 3000000000, "
       "CAST(X'FF' AS TEXT), X'02', CAST(X'F4908080' AS TEXT), CAST(X'EDA080' AS TEXT))");
  exec("INSERT INTO transfers (id, target_device, direction, timestamp, total_files, status) VALUES "
       "('r', 'd', 'Sent', 'Dec  1, 01:00 AM', 2.5, 'Completed')");
  exec("INSERT INTO transfers (id, target_device, direction, timestamp, total_files, status) VALUES "
       "('s', 'd', 'Sent', 'Dec  1, 01:00 AM', 'seven', 'Completed')");
  auto sessions = get_history_sessions(*db_);
  ASSERT_TRUE(sessions.ok());
  ASSERT_EQ(sessions->size(), 3u);
  // A blob timestamp sorts above every text, so the damaged row comes first.
  const auto& s = (*sessions)[0];
  EXPECT_EQ(s.id, "");
  EXPECT_EQ(s.target_device, "Unknown");
  EXPECT_EQ(s.direction, "Unknown");  // an overlong form is not UTF-8
  EXPECT_EQ(s.timestamp, "");
  EXPECT_EQ(s.total_files, 0);  // 3000000000 does not fit 32 bits
  EXPECT_EQ(s.status, "Unknown");
  EXPECT_EQ(s.device_ip, std::nullopt);
  EXPECT_EQ(s.device_mac, std::nullopt);   // above U+10FFFF
  EXPECT_EQ(s.device_name, std::nullopt);  // an encoded surrogate
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ((*sessions)[i].total_files, 0) << (*sessions)[i].id;  // a REAL and a text
    EXPECT_EQ((*sessions)[i].target_device, "d");
  }
}

TEST_F(HistoryQueries, RealSizesAndBadTextsInFilesTakeDefaults) {
  add_transfer("t", "Sent", "Dec 11, 01:44 PM");
  exec("INSERT INTO files (id, transfer_id, filename, size, status, path, duration) VALUES "
       "(CAST(X'FF' AS TEXT), 't', X'00', 12.5, X'01', X'02', CAST(X'80' AS TEXT))");
  auto files = get_session_files(*db_, "t");
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 1u);
  const auto& f = (*files)[0];
  EXPECT_EQ(f.id, "");
  EXPECT_EQ(f.transfer_id, "t");
  EXPECT_EQ(f.filename, "");
  EXPECT_EQ(f.size, 0);
  EXPECT_EQ(f.status, "Unknown");
  EXPECT_EQ(f.path, std::nullopt);
  EXPECT_EQ(f.duration, std::nullopt);

  // A REAL size makes the list's size sum REAL, which is unreadable too.
  auto sessions = get_history_sessions(*db_);
  ASSERT_TRUE(sessions.ok());
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].total_size, std::nullopt);
  EXPECT_EQ((*sessions)[0].first_filename, std::nullopt);  // a blob name
}

TEST_F(HistoryQueries, ListIsInDescendingTextOrderNotTimeOrder) {
  // Planted in scrambled order; the expected order is that of the texts.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sep", "Sep  1, 10:00 AM"},        {"oct", "Oct  1, 10:00 AM"},      {"nov", "Nov  1, 10:00 AM"},
      {"may", "May  1, 10:00 AM"},        {"mar", "Mar  1, 10:00 AM"},      {"jun", "Jun  1, 10:00 AM"},
      {"jul", "Jul  1, 10:00 AM"},        {"jan", "Jan  1, 10:00 AM"},      {"feb", "Feb  1, 10:00 AM"},
      {"dec-12am", "Dec 11, 12:10 AM"},   {"dec-9am", "Dec 11, 09:00 AM"},  {"dec-1pm", "Dec 11, 01:44 PM"},
      {"dec-5", "Dec  5, 11:00 PM"},      {"aug", "Aug  1, 10:00 AM"},      {"apr", "Apr 30, 10:00 AM"},
  };
  for (size_t i : {3u, 11u, 0u, 14u, 7u, 9u, 1u, 12u, 5u, 2u, 10u, 13u, 4u, 8u, 6u}) {
    add_transfer(expected[i].first, "Sent", expected[i].second);
  }
  std::vector<std::string> want;
  for (const auto& [id, stamp] : expected) want.push_back(id);
  EXPECT_EQ(listed_ids(), want);
}

TEST_F(HistoryQueries, TotalsCountOnlyExactDirectionsAndSkipUnreadableRows) {
  add_transfer("a", "Sent", "x", "3");
  add_transfer("b", "Sent", "x", "4");
  add_transfer("c", "Received", "x", "5");
  add_transfer("d", "sent", "x", "100");          // another case: neither total
  add_transfer("e", "Sent", "x", "3000000000");   // out of range: skipped
  add_transfer("f", "Received", "x", "'seven'");  // a text: skipped
  add_transfer("h", "Received", "x", "1.5");      // a REAL: skipped
  add_transfer("g", "Sent", "x", "-2");           // negative counts are still counts
  auto stats = get_lifetime_stats(*db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->files_sent, 5);
  EXPECT_EQ(stats->files_received, 5);
}

TEST_F(HistoryQueries, TotalsStopAtTheLimitsInsteadOfWrapping) {
  add_transfer("a", "Sent", "x", "2147483647");
  add_transfer("b", "Sent", "x", "1");
  add_transfer("c", "Received", "x", "-2147483648");
  add_transfer("d", "Received", "x", "-1");
  auto stats = get_lifetime_stats(*db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->files_sent, 2147483647);
  EXPECT_EQ(stats->files_received, -2147483647 - 1);
  // Saturation does not stick: later rows still move the sum back.
  add_transfer("e", "Sent", "x", "-10");
  stats = get_lifetime_stats(*db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_GE(stats->files_sent, 2147483637);
}

TEST_F(HistoryQueries, DeleteOneCascadesToItsFilesOnly) {
  add_transfer("keep", "Sent", "x");
  add_transfer("gone", "Sent", "x");
  add_file("k1", "keep", "k", "1");
  add_file("g1", "gone", "g", "1");
  add_file("g2", "gone", "g", "2");
  ASSERT_TRUE(delete_history_session(*db_, "gone").ok());
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"keep"});
  EXPECT_TRUE(get_session_files(*db_, "gone")->empty());
  EXPECT_EQ(get_session_files(*db_, "keep")->size(), 1u);
  EXPECT_EQ(count("files"), 1);
  // An unknown id deletes nothing and succeeds.
  ASSERT_TRUE(delete_history_session(*db_, "no-such-id").ok());
  EXPECT_EQ(count("transfers"), 1);
  // Enforcement stays on for the connection: an orphan file row is refused now.
  auto locked = db_->lock();
  EXPECT_FALSE(insert_file_record(*locked, "nope", "n", 1, "Success", std::nullopt, std::nullopt).ok());
}

TEST_F(HistoryQueries, ClearRemovesEveryRowOfBothTables) {
  add_transfer("a", "Sent", "x", "2");
  add_transfer("b", "Received", "x", "3");
  add_file("f1", "a", "f", "1");
  add_file("f2", "b", "f", "1");
  ASSERT_TRUE(clear_history_sessions(*db_).ok());
  EXPECT_EQ(count("transfers"), 0);
  EXPECT_EQ(count("files"), 0);
  auto stats = get_lifetime_stats(*db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->files_sent, 0);
  EXPECT_EQ(stats->files_received, 0);
}

TEST_F(HistoryQueries, MissingTableIsTheCommandsError) {
  exec("DROP TABLE files");
  auto files = get_session_files(*db_, "t");
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error(), "no such table: files");
  auto sessions = get_history_sessions(*db_);
  ASSERT_FALSE(sessions.ok());
  EXPECT_EQ(sessions.error(), "no such table: files");
}

// A failure part way through stepping: interrupt the statement at every point
// of its run in turn. The list command must always succeed with a prefix of
// the full list and warn whenever it stops early; the files command must fail
// outright; the totals must be those of the rows read so far.
TEST_F(HistoryQueries, FailureWhileSteppingEndsReadingAsEachCommandSays) {
  for (int i = 0; i < 5; ++i) {
    std::string id = "t" + std::to_string(i);
    add_transfer(id, "Sent", "Dec 1" + std::to_string(i) + ", 01:00 PM", "1");
    add_file("f" + std::to_string(i) + "a", "t0", "x", "1");
  }
  auto full = listed_ids();
  ASSERT_EQ(full.size(), 5u);

  struct Budget {
    int remaining = 0;
  } budget;
  auto* handle = db_->lock()->handle();
  auto interrupt_after = [&](int ops) {
    budget.remaining = ops;
    sqlite3_progress_handler(
        handle, 1, [](void* p) { return --static_cast<Budget*>(p)->remaining < 0 ? 1 : 0; }, &budget);
  };

  // An interruption may also hit the final step, after every row was read.
  bool saw_partial = false;
  bool finished = false;
  for (int ops = 0; ops < 5000 && !finished; ++ops) {
    interrupt_after(ops);
    LogCapture log(log::DB);
    auto sessions = get_history_sessions(*db_);
    ASSERT_TRUE(sessions.ok()) << "at " << ops << ": " << sessions.error();
    std::vector<std::string> ids;
    for (const auto& s : *sessions) ids.push_back(s.id);
    ASSERT_LE(ids.size(), full.size());
    EXPECT_TRUE(std::equal(ids.begin(), ids.end(), full.begin())) << "not a prefix at " << ops;
    bool warned = log.text().find("warning Failed to map a TransferSession row, skipping.") != std::string::npos;
    if (ids.size() < full.size()) {
      EXPECT_TRUE(warned) << "at " << ops;
    }
    if (!ids.empty() && ids.size() < full.size()) saw_partial = true;
    finished = !warned;
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(saw_partial);

  interrupt_after(40);
  auto files = get_session_files(*db_, "t0");
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error(), "interrupted");

  interrupt_after(0);
  auto stats = get_lifetime_stats(*db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->files_sent, 0);
  sqlite3_progress_handler(handle, 0, nullptr, nullptr);
}

// Another connection to the same file (a second start of the program, say)
// holds an exclusive lock past the 5 s busy timeout. Each command is a case of
// its own so that the waits run side by side.
struct LockedCase {
  const char* name;
  // Runs the command; answers its error text, or "ok:" and what it read.
  std::function<std::string(DbState&)> run;
  const char* expected;
  bool warns;
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

class LockedDatabase : public HistoryQueries, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedDatabase, WaitsOutTheBusyTimeoutThenAnswersAsTheCommandSays) {
  add_transfer("a", "Sent", "x", "2");
  add_file("f", "a", "f", "1");
  ASSERT_TRUE(raw_.execute("BEGIN EXCLUSIVE").ok());
  LogCapture log(log::DB);
  auto started = std::chrono::steady_clock::now();
  std::string answer = GetParam().run(*db_);
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer, GetParam().expected);
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  EXPECT_EQ(log.text().find("Failed to map a TransferSession row") != std::string::npos, GetParam().warns);
  ASSERT_TRUE(raw_.execute("COMMIT").ok());
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"a"});  // nothing was deleted
}

template <class T>
std::string answer_of(const Result<T>& result, std::string (*show)(const T&)) {
  return result.ok() ? "ok:" + show(*result) : result.error();
}
std::string answer_of(const Status& status) { return status.ok() ? "ok:" : status.error(); }

INSTANTIATE_TEST_SUITE_P(
    HistoryQueries, LockedDatabase,
    ::testing::Values(
        LockedCase{"files",
                   [](DbState& db) {
                     return answer_of<std::vector<records::FileRecord>>(
                         get_session_files(db, "a"), [](const auto& v) { return std::to_string(v.size()); });
                   },
                   "database is locked", false},
        LockedCase{"delete", [](DbState& db) { return answer_of(delete_history_session(db, "a")); },
                   "database is locked", false},
        LockedCase{"clear", [](DbState& db) { return answer_of(clear_history_sessions(db)); }, "database is locked",
                   false},
        // The list and the totals treat a failure while stepping as the end
        // of the rows: an empty answer, the list with its warning.
        LockedCase{"list",
                   [](DbState& db) {
                     return answer_of<std::vector<records::TransferSession>>(
                         get_history_sessions(db), [](const auto& v) { return std::to_string(v.size()); });
                   },
                   "ok:0", true},
        LockedCase{"totals",
                   [](DbState& db) {
                     return answer_of<records::LifetimeStats>(
                         get_lifetime_stats(db), [](const auto& s) { return std::to_string(s.files_sent); });
                   },
                   "ok:0", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::storage
