#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillon::xmpp {

// The statement layer every XMPP table access goes through. Each call
// prepares, runs and finalizes its own statement; parameters are texts
// bound in order to the `?` placeholders. Failures throw std::runtime_error
// with SQLite's message.
using Parameters = std::vector<std::string>;

// Owns one prepared statement.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

Statement prepare(sqlite3* db, const std::string& sql, const Parameters& parameters = {});
void exec(sqlite3* db, const std::string& sql, const Parameters& parameters = {});
std::string query_value(sqlite3* db, const std::string& sql, const Parameters& parameters = {});
std::string column_text(const Statement& statement, int column);
bool step_row(sqlite3* db, const Statement& statement);
bool has_column(sqlite3* db, const std::string& table, const std::string& column);
void add_column(sqlite3* db, const std::string& table, const std::string& column, const std::string& declaration);
// Inserts one row, filling NOT NULL columns without a default that
// `values` does not name with '' (TEXT) or 0.
int64_t insert_row(sqlite3* db, const std::string& table, std::map<std::string, std::string> values);
[[noreturn]] void throw_database_error(sqlite3* db, const std::string& what);

// The log sink of the XMPP worker thread; other threads leave it empty and
// their database errors write no line.
void set_thread_log_sink(std::function<void(const std::string&)> sink);
// Whether this thread has a log sink, and one line to it (nothing without).
bool has_thread_log_sink();
void write_thread_log(const std::string& line);

}  // namespace quillon::xmpp
