/*
 * Sets up the history database and writes its transfer and file rows. init_history_db makes the
 * data folder and passes history.db inside it to init_database. init_database opens the file, sets
 * the busy timeout, creates both tables and then tries every column addition. insert_transfer and
 * insert_file_record each prepare a new statement, bind all of its parameters through `all` and
 * run it on a connection the caller has already locked.
 */
#include "storage/db/history_db.h"

#include <sqlite3.h>

#include <clocale>
#include <locale.h>
#include <system_error>

#include "platform/log.h"
#include "common/uuid.h"

namespace quillet::storage {

// The CREATE text already has target_device and status, so on a new file the first two additions
// fail as duplicates. They only take effect on a transfers table that was created without those
// columns.
const char* const CREATE_TRANSFERS_SQL =
    "CREATE TABLE IF NOT EXISTS transfers (\n"
    "            id TEXT PRIMARY KEY,\n"
    "            target_device TEXT NOT NULL,\n"
    "            direction TEXT NOT NULL,\n"
    "            timestamp TEXT NOT NULL,\n"
    "            total_files INTEGER NOT NULL,\n"
    "            status TEXT NOT NULL DEFAULT 'In Progress'\n"
    "        )";

const char* const CREATE_FILES_SQL =
    "CREATE TABLE IF NOT EXISTS files (\n"
    "            id TEXT PRIMARY KEY,\n"
    "            transfer_id TEXT NOT NULL,\n"
    "            filename TEXT NOT NULL,\n"
    "            size INTEGER,\n"
    "            status TEXT NOT NULL,\n"
    "            FOREIGN KEY(transfer_id) REFERENCES transfers(id) ON DELETE CASCADE\n"
    "        )";

// The NOT NULL additions carry a DEFAULT because SQLite refuses to add a NOT NULL column without
// one. The other columns allow NULL, which the optional binds store for absent values.
const char* const MIGRATIONS_SQL[7] = {
    "ALTER TABLE transfers ADD COLUMN target_device TEXT NOT NULL DEFAULT 'Unknown'",
    "ALTER TABLE transfers ADD COLUMN status TEXT NOT NULL DEFAULT 'In Progress'",
    "ALTER TABLE transfers ADD COLUMN device_ip TEXT",
    "ALTER TABLE transfers ADD COLUMN device_mac TEXT",
    "ALTER TABLE transfers ADD COLUMN device_name TEXT",
    "ALTER TABLE files ADD COLUMN path TEXT",
    "ALTER TABLE files ADD COLUMN duration TEXT",
};

namespace {

// insert_transfer binds the ?N numbers by position, so the column list and those indexes must
// change together. The last three columns exist only after the migrations have run.
constexpr const char* INSERT_TRANSFER_SQL =
    "INSERT INTO transfers (id, target_device, direction, timestamp, total_files, status, device_ip, "
    "device_mac, device_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr const char* INSERT_FILE_SQL =
    "INSERT INTO files (id, transfer_id, filename, size, status, path, duration) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7)";

// Runs the statements in order and stops at the first failure.
template <class... Steps>
Status all(Steps&&... steps) {
  // A default Status counts as success, so the first step runs. Once a step fails, the
  // left-to-right comma fold skips every later step and that first error is returned. For example,
  // a failing bind 3 leaves binds 4 to 9 unrun.
  Status result;
  ((result.ok() ? (void)(result = steps()) : (void)0), ...);
  return result;
}

std::string now_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a caller-owned struct rather than a shared static one. Its result is not
  // checked, so on failure the zeroed `local` is formatted.
  localtime_r(&now, &local);
  return format_history_timestamp(local);
}

}  // namespace

std::string format_history_timestamp(const std::tm& local_time) {
  // The page shows and sorts this text as it stands, so the month names and
  // AM/PM must not follow the user's locale (the GTK shell sets LC_ALL from
  // the environment).
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char buffer[64];
  size_t length = strftime_l(buffer, sizeof buffer, "%b %e, %I:%M %p", &local_time, c_locale);
  return std::string(buffer, length);
}

Result<sqlite::Connection> init_database(const std::filesystem::path& db_path) {
  // NOMUTEX leaves serialization to the caller, and DbState's lock provides it. The URI flag lets
  // a "file:" name carry options.
  constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  auto opened = sqlite::Connection::open(db_path, flags);
  if (!opened) return opened;
  sqlite::Connection connection = std::move(opened).value();
  // For 5000 ms, a lock held by another connection is retried before a call fails with "database
  // is locked".
  if (auto timeout = connection.set_busy_timeout(5000); !timeout) return std::move(timeout).take_error();

  // On an error the connection closes as it goes out of scope here.
  if (auto created = connection.execute(CREATE_TRANSFERS_SQL); !created) return std::move(created).take_error();
  if (auto created = connection.execute(CREATE_FILES_SQL); !created) return std::move(created).take_error();

  // Existing columns make these fail as duplicates; that is the normal case.
  for (const char* migration : MIGRATIONS_SQL) (void)connection.execute(migration);

  log::get(log::DB)->info("Quillet local database initialized successfully.");
  return connection;
}

Result<sqlite::Connection> init_history_db(const std::filesystem::path& data_folder) {
  std::error_code ignored;
  std::filesystem::create_directories(data_folder, ignored);
  return init_database(data_folder / "history.db");
}

Result<std::string> insert_transfer(sqlite::Connection& connection, const std::string& target_device,
                                    const std::string& direction, int32_t total_files,
                                    const std::string& status, const std::optional<std::string>& device_ip,
                                    const std::optional<std::string>& device_mac,
                                    const std::optional<std::string>& device_name) {
  // The id is generated before binding, so the value stored in the row is the one returned to the
  // caller.
  std::string id = new_uuid_v4();
  std::string timestamp = now_timestamp();
  auto statement = connection.prepare(INSERT_TRANSFER_SQL);
  if (!statement) return std::move(statement).take_error();
  auto& s = *statement;
  Status bound = all([&] { return s.bind_text(1, id); }, [&] { return s.bind_text(2, target_device); },
                     [&] { return s.bind_text(3, direction); }, [&] { return s.bind_text(4, timestamp); },
                     [&] { return s.bind_int64(5, total_files); }, [&] { return s.bind_text(6, status); },
                     [&] { return s.bind_optional_text(7, device_ip); },
                     [&] { return s.bind_optional_text(8, device_mac); },
                     [&] { return s.bind_optional_text(9, device_name); });
  if (!bound) return std::move(bound).take_error();
  auto ran = s.run();
  if (!ran) return std::move(ran).take_error();
  return id;
}

Status insert_file_record(sqlite::Connection& connection, const std::string& transfer_id,
                          const std::string& filename, int64_t size, const std::string& status,
                          const std::optional<std::string>& path, const std::optional<std::string>& duration) {
  auto statement = connection.prepare(INSERT_FILE_SQL);
  if (!statement) return std::move(statement).take_error();
  auto& s = *statement;
  Status bound = all([&] { return s.bind_text(1, new_uuid_v4()); }, [&] { return s.bind_text(2, transfer_id); },
                     [&] { return s.bind_text(3, filename); }, [&] { return s.bind_int64(4, size); },
                     [&] { return s.bind_text(5, status); }, [&] { return s.bind_optional_text(6, path); },
                     [&] { return s.bind_optional_text(7, duration); });
  if (!bound) return std::move(bound).take_error();
  auto ran = s.run();
  if (!ran) return std::move(ran).take_error();
  return {};
}

}  // namespace quillet::storage
