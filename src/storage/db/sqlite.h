#pragma once
// A thin RAII wrapper over the SQLite C API: one owning Connection, prepared
// Statements that finalize themselves, bound parameters only, and strict typed
// column reads (the stored type must match; nothing is converted).
//
// A Connection is not thread-safe: it is opened without SQLite's own mutex and
// every user serializes access itself (the history keeps it behind DbState).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillet::storage::sqlite {

class Statement;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `path` with the given sqlite3_open_v2 flags. The error is SQLite's
  // message for the failure (for example "unable to open database file").
  static Result<Connection> open(const std::filesystem::path& path, int flags);

  bool is_open() const { return db_ != nullptr; }
  Status set_busy_timeout(int milliseconds);

  // Prepares one statement (text after the first statement is refused).
  Result<Statement> prepare(std::string_view sql);
  // Prepares and runs one statement without parameters to its end.
  Status execute(std::string_view sql);

  // SQLite's message for the last failure on this connection.
  std::string last_error() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A column value read strictly: present only when the stored value has exactly
// the asked type (and, for text, is valid UTF-8; for integers, fits the width).
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as ?1, ?2 ... in the statement text.
  Status bind_text(int index, std::string_view value);
  Status bind_int64(int index, int64_t value);
  Status bind_null(int index);
  Status bind_optional_text(int index, const std::optional<std::string>& value);

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end; answers the number of rows the statement changed.
  Result<int> run();

  std::optional<std::string> read_text(int column) const;
  std::optional<int64_t> read_int64(int column) const;
  std::optional<int32_t> read_int32(int column) const;
  bool is_null(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  std::string last_error() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace quillet::storage::sqlite
