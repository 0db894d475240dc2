// The Preferences row: the general app preferences and the device choices,
// the latter as one JSON object keyed by the Preferences column names.

#include <string>
#include <vector>

#include <sqlite3.h>

#include "engine/core/engine.h"
#include "storage/storage_helpers.h"

namespace {

using quillon::engine::invalidate_ui_snapshot;
using quillon::engine::set_engine_last_error;

// Reads and writes the lowest-Id row of Preferences through SQLite, with each save on a connection
// of its own and the device read on the engine's shared poll connection. The device columns come
// from one list, which drives the generated SELECT, the generated UPDATE and the check of incoming
// JSON, so the three agree on the keys. A device save is measured against this limit, checked
// member by member, then applied in one statement. Saves that succeed end by invalidating the UI
// snapshot.
constexpr size_t kMaxDeviceJson = 65536;

// Decides the JSON type of a key for both directions: the reader's fallback for NULL and the type
// the validator demands. "_MediaIndex" may stand anywhere in the name; other keys are text.
bool integer_key(const std::string& key) {
  return key == "SpeakerMode" || key.find("_MediaIndex") != std::string::npos;
}

// Returns an SQL literal, quotes included, because the result is spliced into the SELECT:
// SpeakerMode gives 0, videoQuality gives 'HD720', another text key gives ''.
std::string null_value(const std::string& key) {
  if (key == "videoQuality") return "'HD720'";
  return integer_key(key) ? "0" : "''";
}

struct Connection {
  sqlite3* db = nullptr;
  // Closing a null handle does nothing, so this also serves a failed open.
  ~Connection() { sqlite3_close(db); }
};

// Declare it after its Connection: locals are destroyed in reverse order, and sqlite3_close
// refuses to close while a statement is still unfinalized.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Every listed member of the object has its key's JSON type, and
// SpeakerMode is 0 or 1.
bool device_members_valid(sqlite3* db, const std::string& json) {
  Statement type;
  if (sqlite3_prepare_v2(db, "SELECT json_type(?1)", -1, &type.stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(type.stmt, 1, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
  // Malformed JSON makes json_type fail, so the step gives no row and the text is refused here, as
  // are arrays and bare values.
  if (sqlite3_step(type.stmt) != SQLITE_ROW || sqlite3_column_text(type.stmt, 0) == nullptr ||
      std::string(reinterpret_cast<const char*>(sqlite3_column_text(type.stmt, 0))) != "object") {
    return false;
  }
  const std::vector<std::string> columns = quillon::storage::device_preference_columns();
  Statement members;
  if (sqlite3_prepare_v2(db, "SELECT key,type,atom FROM json_each(?1)", -1, &members.stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_bind_text(members.stmt, 1, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
  bool valid = true;
  int rc;
  // rc outlives the loop so that the return can tell the normal end, SQLITE_DONE, from an error
  // that cut the walk short with members still unchecked.
  while ((rc = sqlite3_step(members.stmt)) == SQLITE_ROW) {
    const unsigned char* key_text = sqlite3_column_text(members.stmt, 0);
    const unsigned char* type_text = sqlite3_column_text(members.stmt, 1);
    if (key_text == nullptr || type_text == nullptr) continue;
    const std::string key(reinterpret_cast<const char*>(key_text));
    bool listed = false;
    for (const std::string& c : columns) listed = listed || c == key;
    if (!listed) continue;
    const std::string kind(reinterpret_cast<const char*>(type_text));
    // The match is exact: for SpeakerMode, 1 is "integer" and passes, while true, 1.0, "1" and
    // null are refused. One bad listed member refuses the whole object.
    if (kind != (integer_key(key) ? "integer" : "text")) valid = false;
    if (key == "SpeakerMode" && kind == "integer") {
      const int64_t v = sqlite3_column_int64(members.stmt, 2);
      if (v != 0 && v != 1) valid = false;
    }
  }
  return valid && rc == SQLITE_DONE;
}

// JSON paths quote the key so that no key can reach another member.
std::string json_path(const std::string& key) { return "'$.\"" + key + "\"'"; }

}  // namespace

extern "C" {

int qv_engine_save_preferences(qv_engine* engine, int sip_log, int show_full_screen, const char* language,
                               const char* video_quality, const char* telecom_mode, int incoming_call_sounds,
                               int message_sounds, int call_waiting_sounds) {
  // The texts must be present because binding a null pointer would store SQL NULL in the column.
  if (engine == nullptr || engine->database_path.empty() || language == nullptr || video_quality == nullptr ||
      telecom_mode == nullptr) {
    return -1;
  }
  try {
    {
      Connection c;
      if (sqlite3_open_v2(engine->database_path.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                          nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message; it is null only
        // when SQLite could not allocate one.
        set_engine_last_error(*engine,
                              c.db != nullptr ? sqlite3_errmsg(c.db) : "Unable to open the preferences database.");
        return -2;
      }
      // The messaging writer and the XMPP worker hold the file for short writes.
      sqlite3_busy_timeout(c.db, 3000);
      Statement s;
      if (sqlite3_prepare_v2(c.db,
                             "UPDATE Preferences SET siplog=?1,ShowFullScreenNotif=?2,language=?3,videoQuality=?4,"
                             "TelecomMode=?5,IncomingCallSounds=?6,MessageSounds=?7,CallWaitingSounds=?8 WHERE "
                             "Id=(SELECT MIN(Id) FROM Preferences)",
                             -1, &s.stmt, nullptr) != SQLITE_OK) {
        set_engine_last_error(*engine, sqlite3_errmsg(c.db));
        return -3;
      }
      // Flags are stored as exactly 0 or 1, whatever nonzero value the caller passes.
      sqlite3_bind_int(s.stmt, 1, sip_log != 0 ? 1 : 0);
      sqlite3_bind_int(s.stmt, 2, show_full_screen != 0 ? 1 : 0);
      sqlite3_bind_text(s.stmt, 3, language, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s.stmt, 4, video_quality, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s.stmt, 5, telecom_mode, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s.stmt, 6, incoming_call_sounds != 0 ? 1 : 0);
      sqlite3_bind_int(s.stmt, 7, message_sounds != 0 ? 1 : 0);
      sqlite3_bind_int(s.stmt, 8, call_waiting_sounds != 0 ? 1 : 0);
      if (sqlite3_step(s.stmt) != SQLITE_DONE) {
        set_engine_last_error(*engine, sqlite3_errmsg(c.db));
        return -3;
      }
      // An UPDATE that matches no row still ends in SQLITE_DONE, so an empty table shows only in
      // the change count.
      if (sqlite3_changes(c.db) == 0) {
        set_engine_last_error(*engine, "No preferences record is available.");
        return -3;
      }
    }
    // The log switch moves only after the row is stored, so a refused save leaves it alone. The
    // notice about disabling is written before the switch goes off.
    if (sip_log == 0) engine->app_log.write("APP", "Logging disabled in Preferences");
    engine->app_log.enabled.store(sip_log != 0);
    engine->app_log.write("APP", "Preferences saved; logging enabled");
    engine->app_log.write("APP", "Current registration status=" +
                                     std::to_string(qv_engine_registration_status_code(engine)));
  } catch (...) {
    return -3;
  }
  invalidate_ui_snapshot(*engine);
  return 0;
}

size_t qv_engine_copy_device_preferences(qv_engine* engine, char* buffer, size_t capacity) {
  if (engine == nullptr || engine->database_path.empty()) return 0;
  try {
    // Built once per process, on the first call, and then reused. Each column adds a pair such as
    // 'SpeakerMode',COALESCE("SpeakerMode",0), so a NULL column is reported with a value of its
    // key's type.
    static const std::string sql = [] {
      std::string text = "SELECT json_object(";
      bool first = true;
      for (const std::string& key : quillon::storage::device_preference_columns()) {
        if (!first) text += ",";
        first = false;
        text += "'" + key + "',COALESCE(\"" + key + "\"," + null_value(key) + ")";
      }
      return text + ") FROM Preferences ORDER BY Id LIMIT 1";
    }();
    std::string text;
    {
      // The lock is declared before the statement and therefore released after it, covering the
      // step and the copying of the text.
      std::lock_guard lock(engine->poll_database_mutex);
      const quillon::storage::KeptStatement s(engine->poll_database.statement(engine->database_path, sql));
      if (s.get() == nullptr || sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_text(s.get(), 0) == nullptr) {
        return 0;
      }
      // SQLite owns the column text and it lasts only as long as the statement's current row,
      // hence the copy before the block ends.
      text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    }
    if (text.empty()) return 0;
    return quillon::engine::copy_text_out(text, buffer, capacity);
  } catch (...) {
    return 0;
  }
}

int qv_engine_save_device_preferences(qv_engine* engine, const char* json) {
  if (engine == nullptr || json == nullptr || engine->database_path.empty()) return -1;
  try {
    const std::string text(json);
    if (text.size() > kMaxDeviceJson) return -1;
    Connection c;
    if (sqlite3_open_v2(engine->database_path.c_str(), &c.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      return -2;
    }
    sqlite3_busy_timeout(c.db, 1000);
    // Validation runs on SQLite's own JSON functions, which is why the database is opened before
    // the text is checked.
    if (!device_members_valid(c.db, text)) return -1;
    std::string sql = "UPDATE Preferences SET ";
    bool first = true;
    for (const std::string& key : quillon::storage::device_preference_columns()) {
      if (!first) sql += ",";
      first = false;
      // A key absent from the object extracts as NULL, and COALESCE then writes the column's
      // present value back. Sending only {"SpeakerMode":1} therefore changes that one column.
      sql += "\"" + key + "\"=COALESCE(json_extract(?1," + json_path(key) + "),\"" + key + "\")";
    }
    sql += " WHERE Id=(SELECT MIN(Id) FROM Preferences) AND json_valid(?1)";
    Statement s;
    if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return -3;
    // Every ?1 in the statement shares this one binding. SQLITE_STATIC makes no copy; text is
    // declared before s and so outlives it.
    sqlite3_bind_text(s.stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    // Rows count as changed even when the new values equal the old, so anything but 1 means there
    // was no row to update.
    if (sqlite3_step(s.stmt) != SQLITE_DONE || sqlite3_changes(c.db) != 1) return -3;
  } catch (...) {
    return -3;
  }
  invalidate_ui_snapshot(*engine);
  return 0;
}

}  // extern "C"
