#pragma once

// The UI snapshot: one compact JSON text of every piece of app data the UI
// shows, built from the app database on a short-lived read-only connection.
// Free functions of a database path so they can be tested without an engine.

#include <sqlite3.h>

#include <string>

namespace quillon::engine {

// Appends one complete object for the statement's current row. False with
// `error` set when a query of its own fails.
using JsonRowWriter = bool (*)(sqlite3_stmt* row, std::string& out, std::string& error);

// Runs `sql` and writes every row with `writer`, a comma between two rows.
// False with SQLite's message when the statement cannot be prepared or a
// step fails.
bool append_json_rows(sqlite3* db, const char* sql, std::string& out, JsonRowWriter writer, std::string& error);
// The same for a prepared (and bound) statement the caller owns.
bool append_json_rows(sqlite3_stmt* statement, std::string& out, JsonRowWriter writer, std::string& error);

bool write_contact_json(sqlite3_stmt* row, std::string& out, std::string& error);
bool write_contact_detail_json(sqlite3_stmt* row, std::string& out, std::string& error);
bool write_group_json(sqlite3_stmt* row, std::string& out, std::string& error);
bool write_recent_json(sqlite3_stmt* row, std::string& out, std::string& error);
bool write_message_summary_json(sqlite3_stmt* row, std::string& out, std::string& error);
bool write_account_json(sqlite3_stmt* row, std::string& out, std::string& error);
bool write_hosted_profile_json(sqlite3_stmt* row, std::string& out, std::string& error);

// Builds the document into `out` (started anew). False with an English
// `error` when the database cannot be opened or one of the list queries
// fails; `out` is then unusable.
bool load_ui_snapshot(const std::string& database_path, std::string& out, std::string& error, bool include_images);

}  // namespace quillon::engine
