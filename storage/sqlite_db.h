#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace quillon::storage {

struct DbCloser {
  // The connection of a batch stays open for the batch.
  void operator()(sqlite3* db) const;
};
// One connection, closed when it goes out of scope.
using Db = std::unique_ptr<sqlite3, DbCloser>;

// Opens `path` with `flags`. On failure `error` is SQLite's message for the
// half-opened handle, or `fallback` when SQLite gave no handle at all, and
// the result is empty. A busy timeout is set when `busy_ms` > 0.
Db open_db(const std::string& path, int flags, int busy_ms, const std::string& fallback, std::string& error);

// Several store calls made one transaction, so that a kill or a failure
// between them leaves the file as it was before the first. While a batch is
// open on this thread, every connection a store opens to its file is the
// batch's, and the stores' own transactions become savepoints inside it (a
// store's rollback ends the whole batch, and its commit then fails).
class StorageBatch {
 public:
  StorageBatch(const std::string& path, std::string& error);
  ~StorageBatch();  // rolls back what was not committed
  StorageBatch(const StorageBatch&) = delete;
  StorageBatch& operator=(const StorageBatch&) = delete;

  bool ok() const { return db_ != nullptr; }
  bool commit(std::string& error);

 private:
  void end();
  sqlite3* db_ = nullptr;
};
// The open batch's connection to `path` on this thread, or null.
sqlite3* batch_connection(const std::string& path);
// A store's own transaction statement as it runs inside an open batch.
std::string batch_statement(sqlite3* db, const std::string& sql);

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

// One connection held open for work that recurs many times a second (the
// call poll, the calls push), with its statements prepared once. Opened on
// first use and again after `close()` or for another path; not locked: the
// owner serialises its callers. Every statement handed out must be reset
// after use (`KeptStatement` does), so that no read holds the file.
class KeptConnection {
 public:
  KeptConnection(int flags, int busy_ms) : flags_(flags), busy_ms_(busy_ms) {}
  ~KeptConnection() { close(); }
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // The connection to `path`, or null when it cannot be opened.
  sqlite3* db(const std::string& path);
  // The statement for `sql` on the connection to `path`, prepared on first
  // use; null when either fails.
  sqlite3_stmt* statement(const std::string& path, const std::string& sql);
  // Ends any transaction a failed caller left open.
  void end_transaction();
  void close();

 private:
  int flags_;
  int busy_ms_;
  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// Resets a kept statement and clears its bindings when it goes out of scope.
class KeptStatement {
 public:
  explicit KeptStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~KeptStatement() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  KeptStatement(const KeptStatement&) = delete;
  KeptStatement& operator=(const KeptStatement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// Runs one statement that returns no rows it needs; true on SQLITE_DONE.
bool run_statement(sqlite3* db, const std::string& sql, std::string& error);

}  // namespace quillon::storage
