#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quillon::storage {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// One connection, closed when it goes out of scope.
using Db = std::unique_ptr<sqlite3, DbCloser>;

// Opens `path` with `flags`. On failure `error` is SQLite's message for the
// half-opened handle, or `fallback` when SQLite gave no handle at all, and
// the result is empty. A busy timeout is set when `busy_ms` > 0.
Db open_db(const std::string& path, int flags, int busy_ms, const std::string& fallback, std::string& error);

// SQLite's message for the connection.
std::string db_error(sqlite3* db);

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  Statement& bind(int index, const std::string& value);
  Statement& bind(int index, int64_t value);
  Statement& bind_null(int index);
  int step();
  void reset();
  // Column readers; NULL reads as "" or 0.
  std::string text(int column) const;
  int64_t int64(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs one statement that returns no rows it needs; true on SQLITE_DONE.
bool run_statement(sqlite3* db, const std::string& sql, std::string& error);

}  // namespace quillon::storage
