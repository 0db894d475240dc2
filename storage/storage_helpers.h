#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// UTF-8 to UTF-16; throws std::system_error for invalid UTF-8 or a text
// above 2147483647 bytes.
std::u16string utf8_to_wide(const std::string& text);

}  // namespace quillon

namespace quillon::storage {

bool table_exists(sqlite3* db, const std::string& table);
// Column name compared without regard to ASCII case.
bool column_exists(sqlite3* db, const std::string& table, const std::string& column);
// Column name compared exactly.
bool has_column(sqlite3* db, const std::string& table, const std::string& column);
// Adds the column when missing (names compared without regard to case).
// Throws std::runtime_error with SQLite's message on failure. Callers pass
// only fixed names and declarations.
void ensure_columns(sqlite3* db, const std::string& table, const std::string& column, const std::string& declaration);
// prefix + " SQLite code=<rc> extended=<rc> os=<errno>".
std::string sqlite_error_text(sqlite3* db, const std::string& prefix);
// No byte below 0x20 and none 0x7F.
bool is_clean_text(const std::string& text);
// The twenty Preferences columns that hold device choices.
std::vector<std::string> device_preference_columns();

// The enabled accounts in the order the engine assigns them to its SIP
// worker slots: the active account first, then the others by Id. Opens
// the file read-only (serialized, 3000 ms busy timeout); false with
// `error` set when it cannot be read, and `ids` is then left alone.
bool read_enabled_account_ids(const std::string& path, std::vector<int64_t>& ids, std::string& error);

}  // namespace quillon::storage
