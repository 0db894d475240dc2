#pragma once

// Statement helpers of the messaging store: every parameter is bound as
// text, every SQLite failure becomes an exception with SQLite's message.

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::sip {

// A failure of SQLite, with its primary result code (SQLITE_BUSY...).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  // Busy or locked: another connection held the file; a retry may pass.
  bool transient() const { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }

 private:
  int code_;
};

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

using SqlParams = std::vector<std::string>;

// Prepares `sql` and binds each parameter text in order (copied).
PreparedStatement prepare_statement(sqlite3* db, const std::string& sql, const SqlParams& params = {});
// True on a row, false when done; throws on anything else.
bool next_row(sqlite3_stmt* statement);
// The column as text; NULL reads as "".
std::string column_text(sqlite3_stmt* statement, int column);
// Throws SqliteError with the connection's message and code.
[[noreturn]] void throw_sqlite(sqlite3* db);

// Runs one statement to completion; rows are ignored.
void execute_sql(sqlite3* db, const std::string& sql, const SqlParams& params = {});
// First column of the first row as text; "" without a row or for NULL.
std::string query_sql(sqlite3* db, const std::string& sql, const SqlParams& params = {});

// BEGIN IMMEDIATE ... COMMIT; ROLLBACK when left without commit().
class ImmediateTransaction {
 public:
  explicit ImmediateTransaction(sqlite3* db);
  ~ImmediateTransaction();
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  void commit();

 private:
  sqlite3* db_;
  bool open_ = true;
};

}  // namespace quillon::sip
