/*
 * Prepares a statement, binds its texts, steps it and reads columns back; execute_sql and
 * query_sql join those steps for callers. A failed call goes to throw_sqlite, which reads the
 * error from the connection and so has to run before later calls replace it. ImmediateTransaction
 * builds on execute_sql and rolls back from its destructor.
 */
#include "sip/simple/simple_sql.h"

namespace quillon::sip {

void throw_sqlite(sqlite3* db) {
  // Drops the extended part: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY, which transient()
  // recognises.
  const int code = sqlite3_errcode(db) & 0xff;
  throw SqliteError(sqlite3_errmsg(db), code == SQLITE_OK ? SQLITE_ERROR : code);
}

PreparedStatement prepare_statement(sqlite3* db, const std::string& sql, const SqlParams& params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw_sqlite(db);
  }
  PreparedStatement statement(raw);
  // SQLite counts parameters from 1, so params[0] goes to index 1.
  for (size_t i = 0; i < params.size(); ++i) {
    if (sqlite3_bind_text64(raw, static_cast<int>(i + 1), params[i].data(), params[i].size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
      throw_sqlite(db);
    }
  }
  return statement;
}

bool next_row(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_sqlite(sqlite3_db_handle(statement));
}

std::string column_text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  // The length is asked for after the text, whose conversion can change it.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

void execute_sql(sqlite3* db, const std::string& sql, const SqlParams& params) {
  PreparedStatement statement = prepare_statement(db, sql, params);
  while (next_row(statement.get())) {
  }
}

std::string query_sql(sqlite3* db, const std::string& sql, const SqlParams& params) {
  PreparedStatement statement = prepare_statement(db, sql, params);
  return next_row(statement.get()) ? column_text(statement.get(), 0) : std::string();
}

ImmediateTransaction::ImmediateTransaction(sqlite3* db) : db_(db) { execute_sql(db_, "BEGIN IMMEDIATE"); }

ImmediateTransaction::~ImmediateTransaction() {
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void ImmediateTransaction::commit() {
  execute_sql(db_, "COMMIT");
  // Reached only after COMMIT succeeded; if it throws, the destructor still rolls back.
  open_ = false;
}

}  // namespace quillon::sip
