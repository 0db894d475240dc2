#include "storage/storage_helpers.h"

#include <climits>
#include <stdexcept>
#include <system_error>

#include "storage/sqlite_db.h"

namespace quillon {

std::u16string utf8_to_wide(const std::string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    throw std::system_error(std::make_error_code(std::errc::value_too_large), "utf8_to_wide");
  }
  std::u16string out;
  out.reserve(text.size());
  const auto invalid = [] {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), "utf8_to_wide");
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    size_t extra = 0;
    if (c < 0x80) {
      code = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      code = c & 0x1F;
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      code = c & 0x0F;
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      code = c & 0x07;
      extra = 3;
    } else {
      invalid();
    }
    if (i + extra >= text.size()) invalid();
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) invalid();
      code = (code << 6) | (next & 0x3F);
    }
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      invalid();
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace quillon

namespace quillon::storage {

bool table_exists(sqlite3* db, const std::string& table) {
  Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=? LIMIT 1");
  statement.bind(1, table);
  return statement.step() == SQLITE_ROW;
}

bool column_exists(sqlite3* db, const std::string& table, const std::string& column) {
  Statement statement(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name=?2 COLLATE NOCASE");
  statement.bind(1, table).bind(2, column);
  return statement.step() == SQLITE_ROW;
}

bool has_column(sqlite3* db, const std::string& table, const std::string& column) {
  Statement statement(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name=?2");
  statement.bind(1, table).bind(2, column);
  return statement.step() == SQLITE_ROW;
}

void ensure_columns(sqlite3* db, const std::string& table, const std::string& column, const std::string& declaration) {
  {
    Statement info(db, "PRAGMA table_info(" + table + ")");
    if (!info.ok()) throw std::runtime_error(db_error(db));
    int rc;
    while ((rc = info.step()) == SQLITE_ROW) {
      if (sqlite3_stricmp(info.text(1).c_str(), column.c_str()) == 0) return;
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(db_error(db));
  }
  Statement alter(db, "ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration);
  if (!alter.ok()) throw std::runtime_error(db_error(db));
  int rc;
  while ((rc = alter.step()) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw std::runtime_error(db_error(db));
}

std::string sqlite_error_text(sqlite3* db, const std::string& prefix) {
  return prefix + " SQLite code=" + std::to_string(sqlite3_errcode(db)) +
         " extended=" + std::to_string(sqlite3_extended_errcode(db)) + " os=" + std::to_string(sqlite3_system_errno(db));
}

bool is_clean_text(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool read_enabled_account_ids(const std::string& path, std::vector<int64_t>& ids, std::string& error) {
  Db db = open_db(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, 3000, "Unable to open account database.", error);
  if (!db) return false;
  Statement select(db.get(), "SELECT Id FROM SIPAccounts WHERE Config=0 AND AccountEnabled=1 ORDER BY active DESC,Id");
  if (!select.ok()) {
    error = db_error(db.get());
    return false;
  }
  std::vector<int64_t> found;
  int rc;
  while ((rc = select.step()) == SQLITE_ROW) found.push_back(select.int64(0));
  if (rc != SQLITE_DONE) {
    error = db_error(db.get());
    return false;
  }
  ids.swap(found);
  return true;
}

std::vector<std::string> device_preference_columns() {
  std::vector<std::string> columns = {"videoQuality", "SpeakerMode"};
  for (const char* prefix : {"HeadsetPlayoutSelection", "HeadsetRecordSelection", "SpeakerPlayoutSelection",
                             "SpeakerRecordSelection", "OnRingPlayoutSelection", "CameraDeviceSelection"}) {
    for (const char* suffix : {"_UniqueId", "_DeviceName", "_MediaIndex"}) columns.push_back(std::string(prefix) + suffix);
  }
  return columns;
}

}  // namespace quillon::storage
