/*
 * Turns finished calls into CallSummaries rows, and stores recording paths and portal usage
 * observations, on a short-lived SQLite connection per operation. A call that just ended and calls
 * left in the journal share one path: insert_history_row writes the row, links recordings and
 * deletes the journal entry in a single immediate transaction, so a call is either still journaled
 * or in the history. When a write fails, a flag on the call journal remembers it, and the next
 * write that succeeds also picks up the rows left behind. Once rows are committed, the connection
 * is closed and the UI snapshot invalidated.
 */
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "engine/core/call_journal.h"
#include "engine/core/calls.h"
#include "storage/portal_usage.h"

namespace quillon::engine {
namespace {

// Other writers hold the write lock for up to seconds; a call's row must
// not be lost to them.
constexpr int kBusyTimeoutMs = 3000;

// Owns one handle. Without SQLITE_OPEN_CREATE a missing file is an error and no empty database
// appears in its place. SQLite can hand back a handle even when opening fails, so the destructor
// closes it in both cases. Declare it before any Statement that uses it: destructors run in
// reverse, and sqlite3_close refuses while statements are unfinalized.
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
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone by the time the
    // statement runs. Indexes start at 1.
    sqlite3_bind_text(stmt, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  // Fits only statements that return no rows; a row counts as failure here just like an error.
  bool done() { return sqlite3_step(stmt) == SQLITE_DONE; }
};

std::string local_date(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Reads the codes of the connection's latest failure, so call it before any further statement runs
// there.
std::string failure_text(sqlite3* db) {
  return "Call history write failed SQLite code=" + std::to_string(sqlite3_errcode(db)) +
         " extended=" + std::to_string(sqlite3_extended_errcode(db)) + " os=" + std::to_string(sqlite3_system_errno(db));
}

// Outgoing calls are 0 whether answered or not; incoming ones are 1 when answered and 2 when
// missed or refused.
int history_type(const CallHistoryValues& values) { return !values.incoming ? 0 : (values.answered ? 1 : 2); }

// The row, its recordings' link and the end of its journal entry, in the
// caller's transaction; false when the row or the journal's end failed.
bool insert_history_row(qv_engine& engine, sqlite3* db, const std::string& call_id, const CallHistoryValues& values,
                        const std::string& date) {
  Statement insert;
  if (!insert.prepare(db,
                      "INSERT INTO CallSummaries (Name,Number,Date,Type,SipAccountId,SipProfileId,"
                      "LineLabel,DurationSeconds,EndReason) VALUES (?,?,?,?,?,?,?,?,?)")) {
    return false;
  }
  insert.text(1, values.name);
  insert.text(2, values.number);
  insert.text(3, date);
  sqlite3_bind_int(insert.stmt, 4, history_type(values));
  sqlite3_bind_int64(insert.stmt, 5, values.account_id);
  sqlite3_bind_int(insert.stmt, 6, values.profile_id);
  insert.text(7, values.line_label);
  // NULL marks a call that never connected, which keeps it apart from one that connected and
  // lasted 0 seconds.
  if (values.duration_seconds) {
    sqlite3_bind_int64(insert.stmt, 8, *values.duration_seconds);
  } else {
    sqlite3_bind_null(insert.stmt, 8);
  }
  insert.text(9, values.end_reason);
  if (!insert.done()) return false;
  // Must be read before another insert on this connection replaces it.
  const sqlite3_int64 row = sqlite3_last_insert_rowid(db);
  Statement link;
  // Recordings are stored under the call id before a history row exists, and get its row id here.
  // A failure is only logged, because losing the link is better than losing the call's row.
  // Recordings that already have a link keep it.
  if (!link.prepare(db, "UPDATE CallRecordings SET CallSummaryId=? WHERE CallId=? AND CallSummaryId IS NULL")) {
    engine.app_log.write("APP", "Call saved; recording metadata could not be linked");
  } else {
    sqlite3_bind_int64(link.stmt, 1, row);
    link.text(2, call_id);
    if (!link.done()) engine.app_log.write("APP", "Call saved; recording metadata could not be linked");
  }
  // Returning false makes the caller roll back the row just inserted; otherwise the entry left in
  // the journal would give the same call a second row later.
  return delete_journal_row(db, call_id);
}

bool run(sqlite3* db, const char* text) { return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Runs `body` in one immediate transaction; the failure's text (taken
// before the rollback) when any step fails.
template <typename Body>
bool in_transaction(sqlite3* db, std::string& failure, Body body) {
  // BEGIN IMMEDIATE takes the write lock at once, so waiting for other writers happens here and
  // not halfway through the body. The chain stops at the first step that fails.
  if (run(db, "BEGIN IMMEDIATE") && body() && run(db, "COMMIT")) return true;
  failure = failure_text(db);
  // Autocommit is on when BEGIN failed or SQLite has already rolled back by itself; a ROLLBACK
  // would then only be an error.
  if (!sqlite3_get_autocommit(db)) run(db, "ROLLBACK");
  return false;
}

}  // namespace

namespace {

// The history rows of the journaled calls that are not live, in one
// transaction; their number, or -1 with the failure's text.
int close_ended_journal_rows(qv_engine& engine, sqlite3* db, std::string& failure) {
  std::vector<JournaledCall> rows;
  if (!read_journal(db, rows)) {
    failure = "Call journal could not be read";
    return -1;
  }
  // Taken after the rows are read. A call enters the live set before its row is written, so one
  // opened in between is still recognized as live; with the order reversed it would be closed
  // while under way.
  const std::set<std::string> live = engine.call_journal.live_ids();
  std::erase_if(rows, [&](const JournaledCall& row) { return live.count(row.call.call_id) != 0; });
  if (rows.empty()) return 0;
  const bool written = in_transaction(db, failure, [&] {
    for (const JournaledCall& row : rows) {
      CallHistoryValues values;
      values.name = row.call.name;
      values.number = row.call.number;
      values.incoming = row.call.incoming;
      values.answered = row.connected_at.has_value();
      // The last beat stands in for the unknown end: connected at 1000 and last seen at 1042 gives
      // 42 seconds. A clock set back during the call would give a negative number, which becomes
      // 0. An unanswered call keeps no duration.
      if (row.connected_at) values.duration_seconds = std::max<int64_t>(0, row.last_seen - *row.connected_at);
      values.account_id = row.call.account_id;
      values.profile_id = row.call.profile_id;
      values.line_label = row.call.line_label;
      if (!insert_history_row(engine, db, row.call.call_id, values,
                              local_date(static_cast<std::time_t>(row.last_seen)))) {
        // One failed row undoes the whole batch, and all its entries stay in the journal for
        // another try.
        return false;
      }
    }
    return true;
  });
  return written ? static_cast<int>(rows.size()) : -1;
}

}  // namespace

void write_call_history(qv_engine& engine, const std::string& call_id, const CallHistoryValues& values) {
  // Comes first, even when nothing is written: the heartbeat can stop, and if the row fails below,
  // the entry no longer counts as live, so a catch-up may take it.
  engine.call_journal.ended(call_id);
  if (engine.database_path.empty() || values.name.empty()) return;
  const int type = history_type(values);
  Connection connection;
  if (!connection.open(engine.database_path, true)) {
    engine.call_journal.history_failed();
    engine.app_log.write("APP", "Call history write failed: storage unavailable");
    return;
  }
  std::string failure;
  // The journal's entry goes with the row: a later start never writes the
  // call a second time.
  if (!in_transaction(connection.db, failure, [&] {
        return insert_history_row(engine, connection.db, call_id, values, local_date(std::time(nullptr)));
      })) {
    engine.call_journal.history_failed();
    std::fprintf(stderr, "QV_HISTORY account=%lld %s\n", static_cast<long long>(values.account_id), failure.c_str());
    engine.app_log.write("APP", failure);
    probe_storage(engine, std::chrono::seconds(5));
    return;
  }
  std::fprintf(stderr, "QV_HISTORY recorded type=%d remote=%s\n", type, values.name.c_str());
  // Storage is back: the calls whose rows failed before get theirs now.
  if (engine.call_journal.take_history_failed()) {
    const int caught_up = close_ended_journal_rows(engine, connection.db, failure);
    if (caught_up < 0) {
      engine.call_journal.history_failed();
    } else if (caught_up > 0) {
      engine.app_log.write("APP", "Calls whose history could not be written before: " + std::to_string(caught_up));
    }
  }
  // Closed before the UI snapshot is rebuilt from the file.
  sqlite3_close(connection.db);
  // The destructor would otherwise close the same handle twice; closing null does nothing.
  connection.db = nullptr;
  invalidate_ui_snapshot(engine);
}

// Meant for the start of a run, when no call is live yet and each journal entry therefore belongs
// to a call that was cut off. With nothing to close, the UI snapshot is left alone.
void close_journaled_calls(qv_engine& engine) {
  if (engine.database_path.empty()) return;
  Connection connection;
  std::string failure;
  const int closed =
      connection.open(engine.database_path, true) ? close_ended_journal_rows(engine, connection.db, failure) : -1;
  if (closed < 0) {
    // The text is empty when the file could not even be opened, so a general message takes its
    // place.
    engine.app_log.write("APP", failure.empty() ? "Call journal could not be read" : failure);
    return;
  }
  if (closed == 0) return;
  engine.app_log.write("APP", "Calls left open by the last run written to history: " + std::to_string(closed));
  sqlite3_close(connection.db);
  connection.db = nullptr;
  invalidate_ui_snapshot(engine);
}

// Leaves CallSummaryId unset; insert_history_row fills it in by call id, which works only for
// recordings stored before the history row.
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

// Returns true when there is nothing to store (no provider, user or database) as well as after a
// write, so false means that storing was tried and failed.
bool store_usage_observation(qv_engine& engine, const SessionCallContext& session, int64_t observed_at) {
  if (session.provider_id.empty() || session.username.empty()) return true;
  if (engine.database_path.empty()) return true;
  Connection connection;
  Statement insert;
  // The outbox is seen to before the insert is prepared, since preparing a statement against a
  // missing table fails.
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
  // OR IGNORE skips a row that breaks a uniqueness constraint and still finishes as done, so
  // repeating an observation is no failure.
  if (insert.done()) return true;
  engine.app_log.write("APP", "Unable to persist portal usage observation");
  return false;
}

}  // namespace quillon::engine
