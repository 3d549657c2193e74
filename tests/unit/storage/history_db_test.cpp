// The history database file: opening, the stored schema, the column additions
// on an older layout, the two inserts and the row timestamp.

#include "storage/db/history_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <regex>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillet::storage {
namespace {

using quillet::test::LogCapture;
using quillet::test::TempDir;

// Read-write with create, so the helper can open a new file or ":memory:" as well as an existing
// database.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Returns the opened connection; a failed open is reported through the EXPECT.
sqlite::Connection open_raw(const std::filesystem::path& path) {
  auto opened = sqlite::Connection::open(path, kOpenFlags);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
  return std::move(opened).value();
}

void exec(sqlite::Connection& c, const std::string& sql) {
  auto done = c.execute(sql);
  ASSERT_TRUE(done.ok()) << sql << ": " << done.error();
}

// sqlite_master keeps each table's CREATE text in the form SQLite rewrote it. "<missing>" marks a
// table that does not exist.
std::string stored_sql(sqlite::Connection& c, const std::string& table) {
  auto s = c.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
  EXPECT_TRUE(s.ok());
  EXPECT_TRUE(s->bind_text(1, table).ok());
  auto row = s->step();
  EXPECT_TRUE(row.ok() && *row) << table;
  return s->read_text(0).value_or("<missing>");
}

std::vector<std::string> columns(sqlite::Connection& c, const std::string& table) {
  // Ordering by cid gives the columns in declaration order, with columns added by ALTER TABLE at
  // the end.
  auto s = c.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(s.ok());
  EXPECT_TRUE(s->bind_text(1, table).ok());
  std::vector<std::string> names;
  // The loop stops when step fails or when it reports that no row is left.
  while (auto row = s->step()) {
    if (!*row) break;
    names.push_back(*s->read_text(0));
  }
  return names;
}

// One text column of one row of a query; "<null>" for NULL.
std::string single_text(sqlite::Connection& c, const std::string& sql) {
  auto s = c.prepare(sql);
  EXPECT_TRUE(s.ok()) << sql;
  auto row = s->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  // NULL is checked first, so a NULL value is never mistaken for empty text.
  if (s->is_null(0)) return "<null>";
  return s->read_text(0).value_or("<not text>");
}

int64_t single_int(sqlite::Connection& c, const std::string& sql) {
  auto s = c.prepare(sql);
  EXPECT_TRUE(s.ok()) << sql;
  auto row = s->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  // -999 marks a value that could not be read as an integer.
  return s->read_int64(0).value_or(-999);
}

TEST(HistoryDbOpen, FirstStartCreatesFolderTablesAndStoredSchema) {
  TempDir dir;
  auto folder = dir.path() / "roaming" / "Quillet";
  LogCapture log(log::DB);
  auto db = init_history_db(folder);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(std::filesystem::exists(folder / "history.db"));
  EXPECT_NE(log.text().find("info Quillet local database initialized successfully."), std::string::npos)
      << log.text();

  // What SQLite itself stores from the statements as written: it drops
  // "IF NOT EXISTS" and appends each added column before the closing bracket.
  auto reference = open_raw(":memory:");
  // The reference schema is built by SQLite itself from the same statements, so the expected text
  // carries SQLite's own rewriting instead of a hand-written guess.
  exec(reference,
       "CREATE TABLE IF NOT EXISTS transfers (\n"
       "            id TEXT PRIMARY KEY,\n"
       "            target_device TEXT NOT NULL,\n"
       "            direction TEXT NOT NULL,\n"
       "            timestamp TEXT NOT NULL,\n"
       "            total_files INTEGER NOT NULL,\n"
       "            status TEXT NOT NULL DEFAULT 'In Progress'\n"
       "        )");
  exec(reference,
       "CREATE TABLE IF NOT EXISTS files (\n"
       "            id TEXT PRIMARY KEY,\n"
       "            transfer_id TEXT NOT NULL,\n"
       "            filename TEXT NOT NULL,\n"
       "            size INTEGER,\n"
       "            status TEXT NOT NULL,\n"
       "            FOREIGN KEY(transfer_id) REFERENCES transfers(id) ON DELETE CASCADE\n"
       "        )");
  for (const char* sql : {"ALTER TABLE transfers ADD COLUMN device_ip TEXT",
                          "ALTER TABLE transfers ADD COLUMN device_mac TEXT",
                          "ALTER TABLE transfers ADD COLUMN device_name TEXT", "ALTER TABLE files ADD COLUMN path TEXT",
                          "ALTER TABLE files ADD COLUMN duration TEXT"}) {
    exec(reference, sql);
  }
  auto check = open_raw(folder / "history.db");
  EXPECT_EQ(stored_sql(check, "transfers"), stored_sql(reference, "transfers"));
  EXPECT_EQ(stored_sql(check, "files"), stored_sql(reference, "files"));
  // The stored text must begin with the original line breaks and indentation, with only the IF NOT
  // EXISTS removed.
  EXPECT_EQ(stored_sql(check, "transfers").rfind("CREATE TABLE transfers (\n            id TEXT PRIMARY KEY,\n", 0), 0u);
  EXPECT_EQ(columns(check, "transfers"),
            (std::vector<std::string>{"id", "target_device", "direction", "timestamp", "total_files", "status",
                                      "device_ip", "device_mac", "device_name"}));
  EXPECT_EQ(columns(check, "files"),
            (std::vector<std::string>{"id", "transfer_id", "filename", "size", "status", "path", "duration"}));
}

TEST(HistoryDbOpen, SecondStartChangesNothing) {
  TempDir dir;
  {
    auto db = init_history_db(dir.path());
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(insert_transfer(*db, "peer", "Sent", 1, "Completed", "10.0.0.2", std::nullopt, "peer").ok());
  }
  auto before = open_raw(dir.path() / "history.db");
  std::string transfers_sql = stored_sql(before, "transfers");
  std::string files_sql = stored_sql(before, "files");

  // The first connection has closed at the end of the block above, but `before` stays open during
  // the second init, and the schema is read again through it afterwards.
  auto again = init_history_db(dir.path());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(stored_sql(before, "transfers"), transfers_sql);
  EXPECT_EQ(stored_sql(before, "files"), files_sql);
  // The row written before the second init must survive it.
  EXPECT_EQ(single_int(before, "SELECT COUNT(*) FROM transfers"), 1);
}

TEST(HistoryDbOpen, OlderLayoutGainsColumnsWithTheirDefaults) {
  TempDir dir;
  {
    auto old = open_raw(dir.path() / "history.db");
    exec(old, "CREATE TABLE transfers (id TEXT PRIMARY KEY, direction TEXT NOT NULL, timestamp TEXT NOT NULL, "
              "total_files INTEGER NOT NULL)");
    exec(old, "CREATE TABLE files (id TEXT PRIMARY KEY, transfer_id TEXT NOT NULL, filename TEXT NOT NULL, "
              "size INTEGER, status TEXT NOT NULL)");
    exec(old, "INSERT INTO transfers VALUES ('t1', 'Sent', 'Dec 11, 01:44 PM', 2)");
    exec(old, "INSERT INTO files VALUES ('f1', 't1', 'a.txt', 10, 'Success')");
  }
  auto db = init_history_db(dir.path());
  ASSERT_TRUE(db.ok()) << db.error();
  auto check = open_raw(dir.path() / "history.db");
  // Columns missing from the old layout are appended after the existing ones, so target_device and
  // status follow total_files.
  EXPECT_EQ(columns(check, "transfers"),
            (std::vector<std::string>{"id", "direction", "timestamp", "total_files", "target_device", "status",
                                      "device_ip", "device_mac", "device_name"}));
  // The existing row gets the added columns' defaults. A NOT NULL column can only be added with a
  // non-null default, so it reads "Unknown" and "In Progress", while device_ip is NULL.
  EXPECT_EQ(single_text(check, "SELECT target_device FROM transfers WHERE id = 't1'"), "Unknown");
  EXPECT_EQ(single_text(check, "SELECT status FROM transfers WHERE id = 't1'"), "In Progress");
  EXPECT_EQ(single_text(check, "SELECT device_ip FROM transfers WHERE id = 't1'"), "<null>");
  EXPECT_EQ(single_text(check, "SELECT path FROM files WHERE id = 'f1'"), "<null>");
  // The old layout's rows stay writable through the program's own insert.
  EXPECT_TRUE(insert_file_record(*db, "t1", "b.txt", 5, "Success", "/x/b.txt", "2m").ok());
}

TEST(HistoryDbOpen, FailuresCarrySqliteMessage) {
  TempDir dir;
  // A regular file where the data folder should be: the folder cannot be
  // made and the open fails.
  std::ofstream(dir.path() / "blocker") << "x";
  // Creating the folder fails because a regular file stands in its place, and the error text is
  // SQLite's own message.
  auto unopenable = init_history_db(dir.path() / "blocker" / "Quillet");
  ASSERT_FALSE(unopenable.ok());
  EXPECT_EQ(unopenable.error(), "unable to open database file");

  // A file that is not a database opens lazily and fails at the first CREATE.
  std::ofstream(dir.path() / "history.db") << std::string(4096, 'z');
  // SQLite opens the file without reading it, so the 4096 bytes of filler are only rejected when
  // the first CREATE reads the header.
  auto garbage = init_history_db(dir.path());
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error(), "file is not a database");
}

TEST(HistoryDbInsert, TransferRowHoldsUuidTimestampAndNulls) {
  TempDir dir;
  auto db = init_history_db(dir.path());
  ASSERT_TRUE(db.ok());
  // A negative file count is stored as given, to check that the value is neither clamped nor
  // rejected.
  auto id = insert_transfer(*db, "Pixel", "Received", -7, "Completed", "10.0.0.9", std::nullopt, std::nullopt);
  ASSERT_TRUE(id.ok()) << id.error();
  // The id must have the shape of a random UUID: version digit 4 and a variant digit from 8 to b.
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *id;
  auto other = insert_transfer(*db, "Pixel", "Received", 1, "Completed", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*id, *other);

  auto check = open_raw(dir.path() / "history.db");
  std::string where = " FROM transfers WHERE id = '" + *id + "'";
  EXPECT_EQ(single_text(check, "SELECT target_device" + where), "Pixel");
  EXPECT_EQ(single_text(check, "SELECT direction" + where), "Received");
  EXPECT_EQ(single_int(check, "SELECT total_files" + where), -7);
  EXPECT_EQ(single_text(check, "SELECT typeof(total_files)" + where), "integer");
  EXPECT_EQ(single_text(check, "SELECT device_ip" + where), "10.0.0.9");
  EXPECT_EQ(single_text(check, "SELECT device_mac" + where), "<null>");
  EXPECT_EQ(single_text(check, "SELECT device_name" + where), "<null>");
  std::string stamp = single_text(check, "SELECT timestamp" + where);
  // The pattern expects a three-letter English month, the day padded with a space, then a
  // two-digit hour on a 12-hour clock with AM or PM.
  EXPECT_TRUE(std::regex_match(stamp, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9], "
                                                 "(0[1-9]|1[0-2]):[0-5][0-9] (AM|PM)")))
      << '"' << stamp << '"';
}

TEST(HistoryDbInsert, FileRowKeepsSizeAndOptionalTexts) {
  TempDir dir;
  auto db = init_history_db(dir.path());
  ASSERT_TRUE(db.ok());
  auto id = insert_transfer(*db, "p", "Sent", 1, "Completed", "10.0.0.2", "aa:bb", "p");
  ASSERT_TRUE(id.ok());
  // INT64_MAX must come back unchanged, which shows that the size is bound as a 64-bit integer.
  ASSERT_TRUE(insert_file_record(*db, *id, "big.iso", INT64_MAX, "Success", std::nullopt, std::nullopt).ok());
  auto check = open_raw(dir.path() / "history.db");
  EXPECT_EQ(single_int(check, "SELECT size FROM files"), INT64_MAX);
  EXPECT_EQ(single_text(check, "SELECT path FROM files"), "<null>");
  EXPECT_EQ(single_text(check, "SELECT duration FROM files"), "<null>");
  EXPECT_EQ(single_text(check, "SELECT transfer_id FROM files"), *id);
}

TEST(HistoryDbInsert, ValuesAreBoundNotSpliced) {
  TempDir dir;
  auto db = init_history_db(dir.path());
  ASSERT_TRUE(db.ok());
  // The string would end the statement if it were spliced into the SQL. Reading it back verbatim,
  // with both tables intact, shows the values were bound.
  const std::string hostile = "x'); DROP TABLE files; --";
  auto id = insert_transfer(*db, hostile, "Sent", 1, "Completed", hostile, hostile, hostile);
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(insert_file_record(*db, *id, hostile, 1, "Success", hostile, hostile).ok());
  auto check = open_raw(dir.path() / "history.db");
  EXPECT_EQ(single_text(check, "SELECT target_device FROM transfers"), hostile);
  EXPECT_EQ(single_text(check, "SELECT filename FROM files"), hostile);
}

TEST(HistoryDbInsert, ForeignKeyActsOnlyOnceEnforcementIsOn) {
  TempDir dir;
  auto db = init_history_db(dir.path());
  ASSERT_TRUE(db.ok());
  // Enforcement is off on a fresh connection: an orphan row is accepted.
  EXPECT_TRUE(insert_file_record(*db, "no-such-transfer", "a", 1, "Success", std::nullopt, std::nullopt).ok());
  ASSERT_TRUE(db->execute("PRAGMA foreign_keys = ON").ok());
  auto refused = insert_file_record(*db, "no-such-transfer", "b", 1, "Success", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "FOREIGN KEY constraint failed");
}

TEST(HistoryTimestamp, TwelveHourClockPaddedDayEnglishMonth) {
  struct Case {
    int month, day, hour, minute;
    const char* expected;
  };
  const Case cases[] = {
      {11, 11, 13, 44, "Dec 11, 01:44 PM"}, {2, 5, 9, 7, "Mar  5, 09:07 AM"}, {0, 1, 0, 30, "Jan  1, 12:30 AM"},
      {6, 3, 0, 5, "Jul  3, 12:05 AM"},    {6, 3, 12, 0, "Jul  3, 12:00 PM"}, {8, 30, 23, 59, "Sep 30, 11:59 PM"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    // tm_mon counts from 0, so a month value of 2 gives "Mar". mktime normalises the struct before
    // it is formatted.
    t.tm_year = 125, t.tm_mon = c.month, t.tm_mday = c.day, t.tm_hour = c.hour, t.tm_min = c.minute;
    std::mktime(&t);
    std::string text = format_history_timestamp(t);
    // Traced from the cases: hour 13 gives "01 PM", hour 0 gives "12 AM" and hour 12 gives "12
    // PM".
    EXPECT_EQ(text, c.expected);
    // Single-digit days are padded with a space, so every result has the same length: for "Mar  5,
    // 09:07 AM" that is 3 + 1 + 2 + 2 + 5 + 1 + 2 = 16.
    EXPECT_EQ(text.size(), 16u);
  }
}

}  // namespace
}  // namespace quillet::storage
