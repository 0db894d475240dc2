/*
 * Keeps the LiveCalls table in step with a set of live call ids held in memory. Opening a call
 * adds its id, writes its row and makes sure one background thread is running, which renews
 * LastSeen for the live ids until none is left. Ending a call removes only the id; the row stays
 * until delete_journal_row removes it within the history transaction, so rows without a live id
 * are those still owed a history entry. mutex_ guards the set and the flags, start_mutex_ the
 * starting and joining of the thread; where both are held, start_mutex_ is taken first.
 */
#include "engine/core/call_journal.h"

#include "storage/sqlite_db.h"

namespace quillon::engine {
namespace {

// ConnectedAt is the only column declared to be empty at times: NULL there means the call was not
// answered.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS LiveCalls (CallId TEXT PRIMARY KEY,Name TEXT NOT NULL,Number TEXT NOT NULL,"
    "Incoming INTEGER NOT NULL,SipAccountId INTEGER NOT NULL,SipProfileId INTEGER NOT NULL,LineLabel TEXT NOT "
    "NULL,ConnectedAt INTEGER,LastSeen INTEGER NOT NULL)";

int64_t seconds_since_epoch() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
  bool open(const std::string& path, int busy_ms) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
      return false;
    }
    sqlite3_busy_timeout(db, busy_ms);
    return true;
  }
  // Valid only while the connection is open, as the text comes from the handle. A null handle
  // means that SQLite gave none to ask.
  std::string error() const {
    return db != nullptr ? std::string(sqlite3_errmsg(db)) + " (" + std::to_string(sqlite3_extended_errcode(db)) + ")"
                         : "storage unavailable";
  }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
  bool prepare(sqlite3* db, const char* text) { return sqlite3_prepare_v2(db, text, -1, &stmt, nullptr) == SQLITE_OK; }
  void text(int index, const std::string& value) {
    sqlite3_bind_text(stmt, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  // The pointer from SQLite lasts only until the next step, so the text is returned as a copy;
  // NULL becomes an empty string.
  std::string column(int index) {
    const unsigned char* t = sqlite3_column_text(stmt, index);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
  }
};

}  // namespace

CallJournal::~CallJournal() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the beat cannot check the flag, miss the change and then sleep
    // through the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  std::lock_guard start(start_mutex_);
  // mutex_ is free again by now: the beat needs it to leave its wait, and joining while holding it
  // would never end. Destroying a thread that is still joinable would terminate the program.
  if (thread_.joinable()) thread_.join();
}

// If the row cannot be written, the id stays live until ended() and the failure is logged, but
// this call starts no beat. Calls with an empty name are not journaled, just as write_call_history
// gives them no row.
void CallJournal::open(const std::string& path, const JournalCall& call, const Log& log) {
  if (path.empty() || call.name.empty()) return;
  // Live before its row exists: a catch-up of ended calls never takes it.
  {
    std::lock_guard lock(mutex_);
    live_.insert(call.call_id);
  }
  Connection connection;
  Statement insert;
  // The table is created on demand here, so the other functions must cope with files that lack it.
  // Opening the same id again renews name, number and LastSeen and leaves the connect time as it
  // was.
  bool stored = connection.open(path, 3000) && sqlite3_exec(connection.db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                insert.prepare(connection.db,
                               "INSERT INTO LiveCalls(CallId,Name,Number,Incoming,SipAccountId,SipProfileId,"
                               "LineLabel,LastSeen) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) ON CONFLICT(CallId) DO UPDATE SET "
                               "Name=excluded.Name,Number=excluded.Number,LastSeen=excluded.LastSeen");
  if (stored) {
    insert.text(1, call.call_id);
    insert.text(2, call.name);
    insert.text(3, call.number);
    sqlite3_bind_int(insert.stmt, 4, call.incoming ? 1 : 0);
    sqlite3_bind_int64(insert.stmt, 5, call.account_id);
    sqlite3_bind_int(insert.stmt, 6, call.profile_id);
    insert.text(7, call.line_label);
    sqlite3_bind_int64(insert.stmt, 8, seconds_since_epoch());
    stored = sqlite3_step(insert.stmt) == SQLITE_DONE;
  }
  if (!stored) {
    log("Call journal write failed: " + connection.error());
    return;
  }
  std::lock_guard start(start_mutex_);
  {
    std::lock_guard lock(mutex_);
    // A running beat picks up the new id by itself on its next round.
    if (running_ || stopping_) return;
  }
  // The last beat saw no live call and ended; a new one starts.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  // The mutex was released for the join, so a stop may have been requested meanwhile.
  if (stopping_) return;
  running_ = true;
  // The new thread first waits for mutex_, which is held until this function returns. The old one
  // had to be joined, since assigning over a joinable thread terminates the program.
  thread_ = std::thread(&CallJournal::beat, this, path);
}

void CallJournal::answered(const std::string& path, const std::string& call_id, int64_t connected_at,
                           const Log& log) {
  {
    std::lock_guard lock(mutex_);
    // Covers calls that open() skipped and calls that have already ended.
    if (live_.count(call_id) == 0) return;
  }
  Connection connection;
  Statement update;
  bool stored = connection.open(path, 3000) &&
                update.prepare(connection.db, "UPDATE LiveCalls SET ConnectedAt=?1,LastSeen=?1 WHERE CallId=?2");
  if (stored) {
    sqlite3_bind_int64(update.stmt, 1, connected_at);
    update.text(2, call_id);
    stored = sqlite3_step(update.stmt) == SQLITE_DONE;
  }
  if (!stored) log("Call journal write failed: " + connection.error());
}

void CallJournal::ended(const std::string& call_id) {
  std::lock_guard lock(mutex_);
  live_.erase(call_id);
  // Wakes the beat only when it has nothing left to renew, so it ends at once and does not sit out
  // its interval.
  if (live_.empty()) wake_.notify_all();
}

// Drops the ids but not their rows, which then count as ended for whoever reads the journal next.
void CallJournal::forget_live() {
  std::lock_guard lock(mutex_);
  live_.clear();
  wake_.notify_all();
}

std::set<std::string> CallJournal::live_ids() {
  std::lock_guard lock(mutex_);
  return live_;
}

void CallJournal::beat(std::string path) {
  storage::KeptConnection connection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 1000);
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_for(lock, heartbeat, [this] { return stopping_ || live_.empty(); });
    if (stopping_ || live_.empty()) break;
    // The ids are copied so that the mutex can be released during file access; otherwise a busy
    // database would hold up open() and ended().
    const std::vector<std::string> ids(live_.begin(), live_.end());
    lock.unlock();
    // A busy file skips one beat; the next one catches up. One connection
    // serves the whole call.
    sqlite3* db = connection.db(path);
    // One transaction covers all ids, so a beat costs a single commit. An id that ended since the
    // copy does no harm: if its row is gone, the UPDATE matches nothing and does not bring it
    // back.
    if (db != nullptr && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      if (sqlite3_stmt* update = connection.statement(path, "UPDATE LiveCalls SET LastSeen=?1 WHERE CallId=?2")) {
        const int64_t now = seconds_since_epoch();
        for (const std::string& id : ids) {
          storage::KeptStatement kept(update);
          sqlite3_bind_int64(update, 1, now);
          sqlite3_bind_text(update, 2, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
          sqlite3_step(update);
        }
      }
      // A failed COMMIT can leave the transaction open, and on a connection kept for the next beat
      // the following BEGIN would then fail.
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) connection.end_transaction();
    }
    lock.lock();
  }
  // Cleared under the same lock that saw the empty set. A call opened at this moment is therefore
  // either seen by this beat or finds running_ false and starts a new one.
  running_ = false;
}

bool delete_journal_row(sqlite3* db, const std::string& call_id) {
  Statement remove;
  // No journal table: nothing was journaled on this file.
  if (!remove.prepare(db, "DELETE FROM LiveCalls WHERE CallId=?")) {
    // SQLite reports a missing table with its general error code, so only the message tells it
    // apart from real failures. Deleting an id that has no row also succeeds.
    return std::string(sqlite3_errmsg(db)).starts_with("no such table");
  }
  remove.text(1, call_id);
  return sqlite3_step(remove.stmt) == SQLITE_DONE;
}

bool read_journal(sqlite3* db, std::vector<JournaledCall>& out) {
  out.clear();
  Statement select;
  // Oldest LastSeen first, so that history rows are added in the order the calls broke off; the id
  // settles ties.
  if (!select.prepare(db,
                      "SELECT CallId,Name,Number,Incoming,SipAccountId,SipProfileId,LineLabel,ConnectedAt,LastSeen "
                      "FROM LiveCalls ORDER BY LastSeen,CallId")) {
    return std::string(sqlite3_errmsg(db)).starts_with("no such table");
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
    JournaledCall row;
    row.call.call_id = select.column(0);
    row.call.name = select.column(1);
    row.call.number = select.column(2);
    row.call.incoming = sqlite3_column_int(select.stmt, 3) != 0;
    row.call.account_id = sqlite3_column_int64(select.stmt, 4);
    row.call.profile_id = sqlite3_column_int(select.stmt, 5);
    row.call.line_label = select.column(6);
    // Read as an integer, NULL would turn into 0, and an unanswered call would seem connected
    // since 1970.
    if (sqlite3_column_type(select.stmt, 7) != SQLITE_NULL) row.connected_at = sqlite3_column_int64(select.stmt, 7);
    row.last_seen = sqlite3_column_int64(select.stmt, 8);
    out.push_back(std::move(row));
  }
  // An error midway also ends the loop; out may then hold some rows, which the caller must not
  // use.
  return rc == SQLITE_DONE;
}

}  // namespace quillon::engine
