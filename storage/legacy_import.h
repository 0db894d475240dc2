#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "storage/migration_report.h"

namespace quillon::storage {

// Carries the earlier edition's database over once: copied page by page
// into "<target>.migrating", stamped with the import marker, checked and
// moved into place. Never changes the source. Returns -2 (a path missing or
// both naming one file), -1 failure, 1 no earlier database, 2 imported,
// 3 imported earlier or an existing application database kept as it is.
int32_t import_legacy_database(const char* source_path, const char* target_path, qv_migration_report* report);

// True when the database holds the completed import marker and passes
// quick_check.
bool legacy_import_done(const std::string& path);

// Makes the private recovery copy of a source whose hot journal a read-only
// connection cannot roll back: the file and its journal, copied under a
// shared lock into a new 0700 folder beside the target.
bool copy_legacy_database(sqlite3* source, const std::string& source_path, const std::string& target_path,
                          std::string& recovery_folder, std::string& error);

// True when "PRAGMA quick_check" answers exactly "ok".
bool quick_check(sqlite3* db, std::string& error);

}  // namespace quillon::storage
