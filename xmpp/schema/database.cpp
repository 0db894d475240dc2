/*
 * Compiles and runs SQL on a SQLite connection, turning prepare and step failures into exceptions.
 * Work flows from prepare, which compiles and binds, through step_row, which advances the
 * statement, to column_text, which reads the current row; the column and insert helpers are built
 * from these. Failures meet in throw_database_error, which also writes a line to the calling
 * thread's log sink if one is set.
 */
#include "xmpp/schema/database.h"

#include <stdexcept>

namespace quillon::xmpp {
namespace {

thread_local std::function<void(const std::string&)> thread_log_sink;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

void set_thread_log_sink(std::function<void(const std::string&)> sink) { thread_log_sink = std::move(sink); }

bool has_thread_log_sink() { return static_cast<bool>(thread_log_sink); }

void write_thread_log(const std::string& line) {
  if (thread_log_sink) thread_log_sink(line);
}

void throw_database_error(sqlite3* db, const std::string& what) {
  if (thread_log_sink) {
    thread_log_sink("XMPP database " + what + " code=" + std::to_string(sqlite3_extended_errcode(db)) +
                    " os=" + std::to_string(sqlite3_system_errno(db)));
  }
  // The exception copies the message, so it survives later calls on the connection. The sink has
  // already run by now and must not use this connection, or the message would belong to another
  // call.
  throw std::runtime_error(sqlite3_errmsg(db));
}

Statement prepare(sqlite3* db, const std::string& sql, const Parameters& parameters) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw_database_error(db, "prepare");
  }
  Statement statement(raw);
  for (size_t i = 0; i < parameters.size(); ++i) {
    // Placeholders count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass
    // temporaries.
    sqlite3_bind_text(raw, static_cast<int>(i + 1), parameters[i].data(), static_cast<int>(parameters[i].size()),
                      SQLITE_TRANSIENT);
  }
  return statement;
}

bool step_row(sqlite3* db, const Statement& statement) {
  const int rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_database_error(db, "step");
}

void exec(sqlite3* db, const std::string& sql, const Parameters& parameters) {
  Statement statement = prepare(db, sql, parameters);
  while (step_row(db, statement)) {
  }
}

std::string column_text(const Statement& statement, int column) {
  const unsigned char* value = sqlite3_column_text(statement.get(), column);
  if (value == nullptr) return "";
  // The byte count is asked for after sqlite3_column_text, when the value is already in its text
  // form, and it keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(value),
                     static_cast<size_t>(sqlite3_column_bytes(statement.get(), column)));
}

std::string query_value(sqlite3* db, const std::string& sql, const Parameters& parameters) {
  Statement statement = prepare(db, sql, parameters);
  // No row, NULL and '' all come back as an empty string.
  return step_row(db, statement) ? column_text(statement, 0) : std::string();
}

bool has_column(sqlite3* db, const std::string& table, const std::string& column) {
  Statement statement = prepare(db, "PRAGMA table_info(" + quoted(table) + ")");
  while (step_row(db, statement)) {
    // SQLite column names ignore case, so an exact compare would let add_column try a duplicate
    // and fail. A missing table yields no rows and so false.
    if (sqlite3_stricmp(column_text(statement, 1).c_str(), column.c_str()) == 0) return true;
  }
  return false;
}

void add_column(sqlite3* db, const std::string& table, const std::string& column, const std::string& declaration) {
  if (has_column(db, table, column)) return;
  exec(db, "ALTER TABLE " + quoted(table) + " ADD COLUMN " + quoted(column) + " " + declaration);
}

int64_t insert_row(sqlite3* db, const std::string& table, std::map<std::string, std::string> values) {
  {
    Statement info = prepare(db, "PRAGMA table_info(" + quoted(table) + ")");
    while (step_row(db, info)) {
      const std::string name = column_text(info, 1);
      const std::string type = column_text(info, 2);
      const bool not_null = sqlite3_column_int(info.get(), 3) != 0;
      const bool no_default = sqlite3_column_type(info.get(), 4) == SQLITE_NULL;
      const bool key = sqlite3_column_int(info.get(), 5) != 0;
      // Key columns the caller did not name stay out, so an INTEGER PRIMARY KEY gets its id from
      // SQLite. With Name TEXT NOT NULL, Count INTEGER NOT NULL and a nullable Note, passing only
      // Note adds Name='' and Count=0.
      if (key || !not_null || !no_default || values.count(name) != 0) continue;
      values[name] = type.find("TEXT") != std::string::npos ? "" : "0";
    }
  }
  std::string columns, marks;
  Parameters parameters;
  for (const auto& [name, value] : values) {
    if (!columns.empty()) {
      columns += ",";
      marks += ",";
    }
    columns += quoted(name);
    marks += "?";
    parameters.push_back(value);
  }
  exec(db, "INSERT INTO " + quoted(table) + " (" + columns + ") VALUES (" + marks + ")", parameters);
  return sqlite3_last_insert_rowid(db);
}

}  // namespace quillon::xmpp
