#include "storage/sqlite_db.h"

namespace quillon::storage {

namespace {

struct OpenBatch {
  std::string path;
  sqlite3* db = nullptr;
};
thread_local OpenBatch t_batch;

Db open_plain(const std::string& path, int flags, int busy_ms, const std::string& fallback, std::string& error) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    error = raw != nullptr ? std::string(sqlite3_errmsg(raw)) : fallback;
    return nullptr;
  }
  if (raw == nullptr) {
    error = fallback;
    return nullptr;
  }
  if (busy_ms > 0) sqlite3_busy_timeout(raw, busy_ms);
  return db;
}

}  // namespace

void DbCloser::operator()(sqlite3* db) const {
  if (db != t_batch.db) sqlite3_close_v2(db);
}

Db open_db(const std::string& path, int flags, int busy_ms, const std::string& fallback, std::string& error) {
  if (sqlite3* batch = batch_connection(path)) return Db(batch);
  return open_plain(path, flags, busy_ms, fallback, error);
}

sqlite3* batch_connection(const std::string& path) {
  return t_batch.db != nullptr && t_batch.path == path ? t_batch.db : nullptr;
}

std::string batch_statement(sqlite3* db, const std::string& sql) {
  if (db == nullptr || db != t_batch.db) return sql;
  // After a store rolled the batch back, a later store must not commit on
  // its own: its begin fails (there is no transaction to roll back).
  if (sql == "BEGIN IMMEDIATE" || sql == "BEGIN") {
    return sqlite3_get_autocommit(db) != 0 ? "ROLLBACK" : "SAVEPOINT store_step";
  }
  if (sql == "COMMIT") return "RELEASE store_step";
  return sql;
}

StorageBatch::StorageBatch(const std::string& path, std::string& error) {
  if (t_batch.db != nullptr) {
    error = "Another batch is open.";
    return;
  }
  Db db = open_plain(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 3000, "Unable to open the app database.",
                     error);
  if (!db) return;
  char* message = nullptr;
  if (sqlite3_exec(db.get(), "PRAGMA foreign_keys=ON; BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK) {
    error = message != nullptr ? std::string(message) : db_error(db.get());
    sqlite3_free(message);
    return;
  }
  db_ = db.release();
  t_batch = {path, db_};
}

StorageBatch::~StorageBatch() { end(); }

bool StorageBatch::commit(std::string& error) {
  if (db_ == nullptr) {
    error = "The batch is not open.";
    return false;
  }
  // A store that rolled back ended the transaction: nothing of the batch
  // is kept.
  const bool ok = sqlite3_get_autocommit(db_) == 0 && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) error = sqlite3_get_autocommit(db_) != 0 ? "A step of the batch failed." : db_error(db_);
  end();
  return ok;
}

void StorageBatch::end() {
  if (db_ == nullptr) return;
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  t_batch = {};
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3* KeptConnection::db(const std::string& path) {
  if (db_ != nullptr && path == path_) return db_;
  close();
  std::string ignored;
  Db opened = open_plain(path, flags_, busy_ms_, "", ignored);
  if (!opened) return nullptr;
  db_ = opened.release();
  path_ = path;
  return db_;
}

sqlite3_stmt* KeptConnection::statement(const std::string& path, const std::string& sql) {
  sqlite3* connection = db(path);
  if (connection == nullptr) return nullptr;
  const auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(connection, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

void KeptConnection::end_transaction() {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void KeptConnection::close() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  path_.clear();
}

std::string db_error(sqlite3* db) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return message != nullptr ? std::string(message) : std::string("SQLite error.");
}

Statement::Statement(sqlite3* db, const std::string& sql) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, const std::string& value) {
  if (stmt_ != nullptr) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (stmt_ != nullptr) sqlite3_bind_null(stmt_, index);
  return *this;
}

int Statement::step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

void Statement::reset() {
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
}

std::string Statement::text(int column) const {
  const unsigned char* value = sqlite3_column_text(stmt_, column);
  if (value == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(value), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

bool run_statement(sqlite3* db, const std::string& sql, std::string& error) {
  Statement statement(db, sql);
  if (!statement.ok()) {
    error = db_error(db);
    return false;
  }
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    error = db_error(db);
    return false;
  }
  return true;
}

}  // namespace quillon::storage
