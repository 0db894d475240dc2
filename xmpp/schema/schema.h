#pragma once

#include <sqlite3.h>

#include <string>

namespace quillon::xmpp {

// Creates and upgrades the XMPP tables and columns of the application
// database on an open connection, and runs the one-time data migrations.
// Runs on every open; every step is idempotent. False with SQLite's message
// when a step fails; earlier steps stay done.
bool ensure_schema(sqlite3* db, std::string& error);

}  // namespace quillon::xmpp
