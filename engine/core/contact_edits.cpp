// Contact, group and call history edits of the C interface. Each opens its
// own read-write connection, and empties the kept UI snapshot on success.

#include <chrono>
#include <string>

#include <sqlite3.h>

#include "engine/core/engine.h"

namespace {

using quillon::engine::invalidate_ui_snapshot;
using quillon::engine::set_engine_last_error;

// The store's busy timeout: the messaging writer, the XMPP worker and the
// history writer hold the database for short writes.
constexpr int kEditBusyMs = 3000;

constexpr char kContactDb[] = "Unable to open the contact database.";
constexpr char kHistoryDb[] = "Unable to open the call history database.";

class Edit {
 public:
  Edit(qv_engine& engine, const char* open_error, int busy_ms) : engine_(engine) {
    if (sqlite3_open_v2(engine.database_path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      set_engine_last_error(engine, db_ != nullptr ? sqlite3_errmsg(db_) : open_error);
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, busy_ms);
  }
  ~Edit() {
    if (in_transaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

  bool open() const { return db_ != nullptr; }
  sqlite3* db() const { return db_; }

  bool exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    fail(message != nullptr ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
  }
  bool begin() {
    if (!exec("BEGIN IMMEDIATE")) return false;
    in_transaction_ = true;
    return true;
  }
  bool commit() {
    if (!exec("COMMIT")) return false;
    in_transaction_ = false;
    return true;
  }

  // Runs one statement with int64 / text parameters bound in order; the
  // number of changed rows goes to `changes`.
  template <typename... Args>
  bool run(const char* sql, int* changes, Args... args) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      fail(sqlite3_errmsg(db_));
      return false;
    }
    int index = 0;
    (bind(stmt, ++index, args), ...);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    if (!ok) fail(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    if (ok && changes != nullptr) *changes = sqlite3_changes(db_);
    return ok;
  }

  void fail(const std::string& message) { set_engine_last_error(engine_, message); }

 private:
  static void bind(sqlite3_stmt* stmt, int index, int64_t value) { sqlite3_bind_int64(stmt, index, value); }
  static void bind(sqlite3_stmt* stmt, int index, const std::string& value) {
    sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }

  qv_engine& engine_;
  sqlite3* db_ = nullptr;
  bool in_transaction_ = false;
};

bool usable(qv_engine* engine) { return engine != nullptr && !engine->database_path.empty(); }

std::string new_group_identifier() {
  // 100-nanosecond intervals since 1970-01-01 UTC.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return "veltro-group-" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
}

}  // namespace

extern "C" {

int qv_engine_delete_contact(qv_engine* engine, int64_t contact_id) {
  if (!usable(engine) || contact_id <= 0) return -1;
  try {
    Edit edit(*engine, kContactDb, kEditBusyMs);
    if (!edit.open()) return -2;
    if (!edit.exec("PRAGMA foreign_keys=ON") ||
        !edit.run("DELETE FROM PersonModels WHERE Id=?1", nullptr, contact_id)) {
      return -3;
    }
  } catch (...) {
    return -3;
  }
  invalidate_ui_snapshot(*engine);
  return 0;
}

int64_t qv_engine_save_group(qv_engine* engine, int64_t group_id, const char* name) {
  if (!usable(engine) || name == nullptr) return -1;
  try {
    Edit edit(*engine, kContactDb, kEditBusyMs);
    if (!edit.open()) return -2;
    int changes = 0;
    if (group_id <= 0) {
      if (!edit.run("INSERT INTO Groups(Name,GroupIdentifier) VALUES(?1,?2)", &changes, std::string(name),
                    new_group_identifier())) {
        return -4;
      }
      group_id = sqlite3_last_insert_rowid(edit.db());
    } else {
      if (!edit.run("UPDATE Groups SET Name=?1 WHERE Id=?2", &changes, std::string(name), group_id)) return -4;
      if (changes != 1) {
        edit.fail("The contact group no longer exists.");
        return -4;
      }
    }
    if (group_id <= 0) {
      edit.fail("The contact group could not be saved.");
      return -4;
    }
  } catch (...) {
    return -4;
  }
  invalidate_ui_snapshot(*engine);
  return group_id;
}

int qv_engine_delete_group(qv_engine* engine, int64_t group_id) {
  if (!usable(engine) || group_id <= 0) return -1;
  try {
    Edit edit(*engine, kContactDb, kEditBusyMs);
    if (!edit.open()) return -2;
    if (!edit.begin()) return -3;
    if (!edit.run("DELETE FROM PersonGroup WHERE GroupIdentifier=(SELECT GroupIdentifier FROM Groups WHERE Id=?1)",
                  nullptr, group_id) ||
        !edit.run("DELETE FROM Groups WHERE Id=?1", nullptr, group_id) || !edit.commit()) {
      return -4;
    }
  } catch (...) {
    return -4;
  }
  invalidate_ui_snapshot(*engine);
  return 0;
}

int qv_engine_set_contact_groups(qv_engine* engine, int64_t contact_id, const char* identifiers) {
  if (!usable(engine) || contact_id <= 0) return -1;
  try {
    Edit edit(*engine, kContactDb, kEditBusyMs);
    if (!edit.open()) return -2;
    if (!edit.begin()) return -3;
    if (!edit.run("DELETE FROM PersonGroup WHERE GroupPersonModelId=?1", nullptr, contact_id)) return -4;
    const std::string text = identifiers != nullptr ? identifiers : "";
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      const std::string piece = text.substr(start, end - start);
      if (!piece.empty() &&
          !edit.run("INSERT OR IGNORE INTO PersonGroup(GroupIdentifier,GroupPersonModelId) VALUES(?1,?2)", nullptr,
                    piece, contact_id)) {
        return -4;
      }
      start = end + 1;
    }
    if (!edit.commit()) return -4;
  } catch (...) {
    return -4;
  }
  invalidate_ui_snapshot(*engine);
  return 0;
}

int qv_engine_delete_recent_call(qv_engine* engine, int64_t call_summary_id) {
  if (!usable(engine) || call_summary_id <= 0) return -1;
  try {
    Edit edit(*engine, kHistoryDb, 3000);
    if (!edit.open()) return -2;
    if (!edit.begin()) return -3;
    int changes = 0;
    if (!edit.run("DELETE FROM CallDetail WHERE CallSummaryId=?1", nullptr, call_summary_id) ||
        !edit.run("DELETE FROM CallSummaries WHERE Id=?1", &changes, call_summary_id)) {
      return -4;
    }
    if (changes != 1) {
      edit.fail("The call history entry no longer exists.");
      return -4;
    }
    if (!edit.commit()) return -4;
  } catch (...) {
    return -4;
  }
  invalidate_ui_snapshot(*engine);
  return 0;
}

}  // extern "C"
