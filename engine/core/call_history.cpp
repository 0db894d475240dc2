#include <sqlite3.h>

#include <cstdio>
#include <ctime>

#include "engine/core/calls.h"
#include "storage/portal_usage.h"

namespace quillon::engine {
namespace {

// Other writers hold the write lock for up to seconds; a call's row must
// not be lost to them.
constexpr int kBusyTimeoutMs = 3000;

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
  bool open(const std::string& path, bool serialized) {
    int flags = SQLITE_OPEN_READWRITE;
    if (serialized) flags |= SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) return false;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return true;
  }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
  bool prepare(sqlite3* db, const char* text) { return sqlite3_prepare_v2(db, text, -1, &stmt, nullptr) == SQLITE_OK; }
  void text(int index, const std::string& value) {
    sqlite3_bind_text(stmt, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  bool done() { return sqlite3_step(stmt) == SQLITE_DONE; }
};

std::string local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

void write_call_history(qv_engine& engine, const std::string& call_id, const CallHistoryValues& values) {
  if (engine.database_path.empty() || values.name.empty()) return;
  const int type = !values.incoming ? 0 : (values.answered ? 1 : 2);
  Connection connection;
  if (!connection.open(engine.database_path, true)) {
    engine.app_log.write("APP", "Call history write failed: storage unavailable");
    return;
  }
  Statement insert;
  bool inserted = insert.prepare(connection.db,
                                 "INSERT INTO CallSummaries (Name,Number,Date,Type,SipAccountId,SipProfileId,"
                                 "LineLabel,DurationSeconds,EndReason) VALUES (?,?,?,?,?,?,?,?,?)");
  if (inserted) {
    insert.text(1, values.name);
    insert.text(2, values.number);
    insert.text(3, local_date());
    sqlite3_bind_int(insert.stmt, 4, type);
    sqlite3_bind_int64(insert.stmt, 5, values.account_id);
    sqlite3_bind_int(insert.stmt, 6, values.profile_id);
    insert.text(7, values.line_label);
    if (values.duration_seconds) {
      sqlite3_bind_int64(insert.stmt, 8, *values.duration_seconds);
    } else {
      sqlite3_bind_null(insert.stmt, 8);
    }
    insert.text(9, values.end_reason);
    inserted = insert.done();
  }
  if (!inserted) {
    const std::string text = "Call history write failed SQLite code=" + std::to_string(sqlite3_errcode(connection.db)) +
                             " extended=" + std::to_string(sqlite3_extended_errcode(connection.db)) +
                             " os=" + std::to_string(sqlite3_system_errno(connection.db));
    std::fprintf(stderr, "QV_HISTORY account=%lld %s\n", static_cast<long long>(values.account_id), text.c_str());
    engine.app_log.write("APP", text);
    return;
  }
  const sqlite3_int64 row = sqlite3_last_insert_rowid(connection.db);
  Statement link;
  if (!link.prepare(connection.db, "UPDATE CallRecordings SET CallSummaryId=? WHERE CallId=? AND CallSummaryId IS NULL")) {
    engine.app_log.write("APP", "Call saved; recording metadata could not be linked");
  } else {
    sqlite3_bind_int64(link.stmt, 1, row);
    link.text(2, call_id);
    if (!link.done()) engine.app_log.write("APP", "Call saved; recording metadata could not be linked");
  }
  std::fprintf(stderr, "QV_HISTORY recorded type=%d remote=%s\n", type, values.name.c_str());
  // Closed before the UI snapshot is rebuilt from the file.
  sqlite3_finalize(insert.stmt);
  insert.stmt = nullptr;
  sqlite3_finalize(link.stmt);
  link.stmt = nullptr;
  sqlite3_close(connection.db);
  connection.db = nullptr;
  invalidate_ui_snapshot(engine);
}

void store_call_recording(qv_engine& engine, const std::string& call_id, const std::string& path) {
  if (engine.database_path.empty()) return;
  Connection connection;
  Statement insert;
  if (!connection.open(engine.database_path, false) ||
      !insert.prepare(connection.db, "INSERT OR IGNORE INTO CallRecordings(CallId,Path) VALUES(?,?)")) {
    engine.app_log.write("APP", "Unable to save call recording metadata");
    return;
  }
  insert.text(1, call_id);
  insert.text(2, path);
  if (!insert.done()) engine.app_log.write("APP", "Unable to save call recording metadata");
}

bool store_usage_observation(qv_engine& engine, const SessionCallContext& session, int64_t observed_at) {
  if (session.provider_id.empty() || session.username.empty()) return true;
  if (engine.database_path.empty()) return true;
  Connection connection;
  Statement insert;
  if (!connection.open(engine.database_path, true) || !storage::ensure_portal_usage_outbox(connection.db) ||
      !insert.prepare(connection.db,
                      "INSERT OR IGNORE INTO PortalUsageOutbox(ProviderId,Username,ObservedAt,ClassType) "
                      "VALUES(?1,?2,?3,?4)")) {
    engine.app_log.write("APP", "Unable to persist portal usage observation");
    return false;
  }
  insert.text(1, session.provider_id);
  insert.text(2, session.username);
  sqlite3_bind_int64(insert.stmt, 3, observed_at);
  insert.text(4, "Brevant");
  if (insert.done()) return true;
  engine.app_log.write("APP", "Unable to persist portal usage observation");
  return false;
}

}  // namespace quillon::engine
