#pragma once

#include <sqlite3.h>

#include <string>

#include "storage/sqlite_db.h"

namespace quillon::storage {

// <local application data>/quillon/quillon-v2.sqlite3, creating the
// "quillon" folder when missing (a failure to create it is ignored); empty
// when the data folder is unknown.
std::string app_database_path();

// Creates or upgrades the application database at `path`: the core tables,
// QosSettings row 1, the Preferences default row, the XMPP tables, missing
// columns and the repairs. Idempotent: a second run changes nothing.
bool open_app_database(const std::string& path, std::string& error);

// Read-write connection (created when missing, serialized) with the 3000 ms
// busy timeout; empty with `error` set on failure.
Db open_app_db_connection(const std::string& path, std::string& error);

// Runs one or more statements until the first failure.
bool exec_sql(sqlite3* db, const std::string& sql, std::string& error);

// Inserts the default Preferences row when the table has no row at all.
bool ensure_preferences_row(sqlite3* db, std::string& error);

// The CREATE TABLE IF NOT EXISTS statements of single tables, for the
// writers that make sure of their table before they use it.
extern const char kCreateConfigTable[];
extern const char kCreateHostedProfilesTable[];

}  // namespace quillon::storage
