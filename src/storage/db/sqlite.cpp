/*
 * Implements the SQLite wrapper. Connection and Statement each own one raw handle and release it
 * in the destructor. A move leaves the source null, so only one object closes or finalizes the
 * handle. prepare wraps a new handle in a Statement and refuses trailing text, and execute is
 * prepare followed by run. Errors carry the connection's sqlite3_errmsg, which describes only its
 * most recent failure, so each message is read right after the failing call.
 */
#include "storage/db/sqlite.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace quillet::storage::sqlite {

Connection::~Connection() {
  // sqlite3_close_v2 defers the real close until every statement of the connection is finalized,
  // so a Connection may be destroyed before its Statements.
  if (db_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite hands back a handle that carries the message even when opening
    // fails (except when it could not allocate one at all).
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // sqlite3_close_v2 on a null handle does nothing, so the case where no handle was allocated
    // needs no branch.
    sqlite3_close_v2(db);
    return fail(std::move(message));
  }
  return Connection(db);
}

Status Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return fail(last_error());
  return {};
}

std::string Connection::last_error() const {
  return db_ ? sqlite3_errmsg(db_) : "not open";
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!db_) return fail("not open");
  // prepare_v2 takes the length as an int, so longer text is refused rather than cut short by the
  // cast.
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("statement too long");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(last_error());
  }
  // Text holding only white space or comments prepares with SQLITE_OK and a null handle. The
  // Statement made here then finalizes nothing when it is dropped.
  Statement statement(db_, stmt);
  if (!stmt) return fail("empty statement");
  // One statement per call: anything but white space after it would be
  // silently skipped by SQLite, so it is refused here.
  for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
    // Only space, newline, tab and carriage return may follow the statement. For example, "SELECT
    // 1; " passes, but "SELECT 1; SELECT 2" or a trailing SQL comment fails, and the dropped
    // Statement finalizes the handle.
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') return fail("more than one statement");
  }
  return statement;
}

Status Connection::execute(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::move(statement).take_error();
  auto ran = statement->run();
  if (!ran) return std::move(ran).take_error();
  return {};
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

std::string Statement::last_error() const { return db_ ? sqlite3_errmsg(db_) : "not prepared"; }

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as a fresh
  // UUID string may be destroyed right after binding.
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    return fail(last_error());
  }
  return {};
}

Status Statement::bind_int64(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(last_error());
  return {};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(last_error());
  return {};
}

Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  if (!stmt_) return fail("not prepared");
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(last_error());
}

Result<int> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
  }
  // sqlite3_changes counts the rows changed by the connection's most recent INSERT, UPDATE or
  // DELETE. After a SELECT or CREATE it repeats an earlier count.
  return sqlite3_changes(db_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::optional<std::string> Statement::read_text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
  // The type is asked before the value, so SQLite converts nothing here.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data) return std::string();  // an empty text (or out of memory; treated alike)
  std::string text(data, static_cast<size_t>(size));
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<int64_t> Statement::read_int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::nullopt;
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

std::optional<int32_t> Statement::read_int32(int column) const {
  auto value = read_int64(column);
  // A stored 3000000000, for example, fits int64 but reads as absent here.
  if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*value);
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length;
    uint32_t min;
    uint32_t code;
    if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      // A lone continuation byte (10xxxxxx) or any byte from 0xF8 up cannot start a sequence.
      return false;
    }
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // All three of these are refused. C0 80 decodes to 0, below its minimum of 0x80, so it is an
    // overlong form. ED A0 80 gives the surrogate 0xD800. F4 90 80 80 gives 0x110000, above
    // U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

}  // namespace quillet::storage::sqlite
