/*
 * Keeps SIP messages, watches and publication results in SQLite and passes work between command
 * callers and registration sessions. Actions go out through one queue per profile, filled by
 * queue_action and emptied by take_action; results come back through post_event into a single
 * queue that the writer thread stores in order. db_mutex guards the connection and
 * current_profile, queue_mutex the queues, the attached profiles and the publication marks. Where
 * both are held, db_mutex is taken first, as for queue_action. The constructor finishes the tables
 * before it starts the writer, and the destructor joins the writer before it closes the
 * connection.
 */
#include "sip/simple/simple_store.h"

#include <cxxabi.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "sip/simple/message_peer.h"
#include "storage/storage_helpers.h"

namespace quillon::sip {
namespace {

constexpr const char* kThreadName = "sip-simple-runtime";
// Busy or locked stores are tried again this often, each after a longer
// pause without db_mutex, before the event is given up.
constexpr int kStoreRetries = 5;
constexpr std::chrono::milliseconds kFirstRetryPause{50};

struct AddedColumn {
  const char* table;
  const char* column;
  const char* declaration;
};

// SQLite adds a NOT NULL column only with a default other than NULL, so each declaration has one;
// rows already in the table read that value.
constexpr AddedColumn kAddedColumns[] = {
    {"Config", "imPresenceEnabled", "INTEGER NOT NULL DEFAULT 0"},
    {"Config", "busylampEnabled", "INTEGER NOT NULL DEFAULT 0"},
    {"Config", "useSMS", "INTEGER NOT NULL DEFAULT 0"},
    {"Config", "lastPresenceState", "INTEGER NOT NULL DEFAULT 1"},
    {"PersonModels", "BusyLamp", "INTEGER NOT NULL DEFAULT 0"},
    {"PersonModels", "PresenceEnabled", "INTEGER NOT NULL DEFAULT 0"},
    {"PersonModels", "BuddyProfileId", "INTEGER NOT NULL DEFAULT 0"},
    {"PersonModels", "XmppJid", "TEXT NOT NULL DEFAULT ''"},
    {"PersonModels", "FavoriteSource", "TEXT NOT NULL DEFAULT ''"},
    {"PersonDetail", "FavoriteDetail", "INTEGER NOT NULL DEFAULT 0"},
};

// Conversation queries call the function once per stored message, with one
// domain and port, over few distinct addresses: the keys are remembered
// for the last domain and port. Only statements of the store's connection
// call it, under db_mutex.
struct PeerKeys {
  // At this many keys the next call empties the map, even for an address it holds, so memory stays
  // bounded.
  static constexpr size_t kLimit = 20000;
  // is_transparent here and equal_to<> in the map let find() take a string_view, so a hit builds
  // no string.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::string domain;
  int64_t port = -1;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> keys;
};

std::string_view text_of(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text),
                                            static_cast<size_t>(sqlite3_value_bytes(value)));
}

// SQLite calls this from C code, which an exception must not pass through, so a throw becomes an
// SQL error of the running statement.
void message_peer_function(sqlite3_context* context, int, sqlite3_value** args) {
  try {
    PeerKeys& cache = *static_cast<PeerKeys*>(sqlite3_user_data(context));
    const std::string_view peer = text_of(args[0]);
    const std::string_view domain = text_of(args[1]);
    const int64_t port = sqlite3_value_int64(args[2]);
    if (domain != cache.domain || port != cache.port || cache.keys.size() >= PeerKeys::kLimit) {
      cache.keys.clear();
      cache.domain = domain;
      cache.port = port;
    }
    auto found = cache.keys.find(peer);
    if (found == cache.keys.end()) {
      std::string key = normalize_message_peer(std::string(peer), cache.domain, port);
      found = cache.keys.emplace(std::string(peer), std::move(key)).first;
    }
    sqlite3_result_text64(context, found->second.data(), found->second.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error(context, "Unable to match conversation", -1);
  }
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace

SimpleStore::SimpleStore(const std::string& database_path, SimpleLog log_function) : log(std::move(log_function)) {
  if (!log) throw std::invalid_argument("A log function is required");
  // Without SQLITE_OPEN_CREATE a missing file is an error and none is made.
  if (sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed.
    sqlite3_close(db);
    db = nullptr;
    throw std::runtime_error("Unable to open SIP messaging database");
  }
  try {
    sqlite3_busy_timeout(db, 3000);
    // Snapshots read the whole message history of a profile on every poll:
    // keep up to 16 MiB of it in this connection's cache.
    execute("PRAGMA cache_size=-16384");
    // SQLite owns the PeerKeys from here: it runs the deleter when the connection closes and also
    // when this registration fails, so a delete in the error path would free it twice.
    if (sqlite3_create_function_v2(db, "sip_message_peer", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new PeerKeys,
                                   message_peer_function, nullptr, nullptr,
                                   [](void* keys) { delete static_cast<PeerKeys*>(keys); }) != SQLITE_OK) {
      throw_sqlite(db);
    }
    for (const AddedColumn& added : kAddedColumns) {
      storage::ensure_columns(db, added.table, added.column, added.declaration);
    }
    // Needs the columns added above. On each start a contact with presence or an XmppJid loses its
    // favourite and busy lamp marks.
    execute("UPDATE PersonModels SET Favorite=0,BusyLamp=0 WHERE PresenceEnabled=1 OR coalesce(XmppJid,'')<>''");
    execute(
        "CREATE TABLE IF NOT EXISTS SipWatches(ProfileId INTEGER NOT NULL,Uri TEXT NOT NULL,Event TEXT NOT NULL,"
        "Name TEXT NOT NULL DEFAULT '',State TEXT NOT NULL DEFAULT 'Unavailable',Status INTEGER NOT NULL DEFAULT 0,"
        "PRIMARY KEY(ProfileId,Uri,Event))");
    execute(
        "CREATE TABLE IF NOT EXISTS SipMessages(Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT NULL,"
        "Uri TEXT NOT NULL,Body TEXT NOT NULL,Outgoing INTEGER NOT NULL,Status INTEGER NOT NULL DEFAULT 0,"
        "Detail TEXT NOT NULL DEFAULT '',WireId TEXT NOT NULL DEFAULT '',"
        "Date TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),Read INTEGER NOT NULL DEFAULT 0)");
    // Only rows with a WireId take part: one profile can hold many messages with an empty WireId,
    // while a second 'w1' for it conflicts, which the INSERT OR IGNORE of persist_event turns into
    // a skip.
    execute("CREATE UNIQUE INDEX IF NOT EXISTS SipMessageWireId ON SipMessages(ProfileId,WireId) WHERE WireId<>''");
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a later column is added
    // separately, once the table is sure to exist.
    storage::ensure_columns(db, "SipMessages", "ContentType", "TEXT NOT NULL DEFAULT 'text/plain'");
    // Conversation lists group a profile's messages by address: in this
    // order they need no sort, whatever the length of the history.
    execute("CREATE INDEX IF NOT EXISTS SipMessagePeer ON SipMessages(ProfileId,Uri,Outgoing,Read)");
    execute(
        "CREATE TABLE IF NOT EXISTS ByoMessageOutbox(ProfileId INTEGER NOT NULL,ClientId TEXT NOT NULL,"
        "Uri TEXT NOT NULL,Body TEXT NOT NULL,PRIMARY KEY(ProfileId,ClientId))");
    execute(
        "CREATE TABLE IF NOT EXISTS ByoMessageState(ProfileId INTEGER NOT NULL,MessageId TEXT NOT NULL,"
        "ClientId TEXT NOT NULL DEFAULT '',State TEXT NOT NULL,PRIMARY KEY(ProfileId,MessageId))");
    storage::ensure_columns(db, "ByoMessageOutbox", "MailboxId", "TEXT NOT NULL DEFAULT ''");
    storage::ensure_columns(db, "ByoMessageOutbox", "Attachments", "TEXT NOT NULL DEFAULT '[]'");
    storage::ensure_columns(db, "ByoMessageState", "MailboxId", "TEXT NOT NULL DEFAULT ''");
    execute("CREATE TABLE IF NOT EXISTS NotificationState(Key TEXT PRIMARY KEY,Value INTEGER NOT NULL DEFAULT 0)");
    execute("CREATE TABLE IF NOT EXISTS SipPublication(ProfileId INTEGER PRIMARY KEY,Status INTEGER,Detail TEXT)");
    // Outgoing messages still at Status 0 come from an earlier run, whose action queue is gone, so
    // they are closed as 408. 'http-sms:' is nine characters long, the length that substr
    // compares.
    execute(
        "UPDATE SipMessages SET Status=408,Detail=CASE WHEN substr(WireId,1,9)='http-sms:' THEN 'unknown' "
        "ELSE 'App closed before confirmation' END WHERE Outgoing=1 AND Status=0");
    execute("UPDATE SipWatches SET State='Unavailable',Status=0");
    // Comes last: if a step above throws, the catch can close the connection with no thread using
    // it. The destructor does not run for a constructor that throws.
    writer = std::thread([this] { run_event_writer(); });
  } catch (...) {
    sqlite3_close(db);
    db = nullptr;
    throw;
  }
}

SimpleStore::~SimpleStore() {
  {
    std::lock_guard lock(queue_mutex);
    // Set under the mutex so that the writer cannot miss it between its check and its wait.
    stopping = true;
  }
  writer_wake.notify_all();
  if (writer.joinable()) writer.join();
  data_version_statement.reset();
  sqlite3_close(db);
}

std::unique_ptr<SimpleRuntime> make_simple_runtime(const std::string& database_path, SimpleLog log) {
  return std::make_unique<SimpleStore>(database_path, std::move(log));
}

void SimpleStore::execute(const std::string& sql, const SqlParams& params) { execute_sql(db, sql, params); }

std::string SimpleStore::query_text(const std::string& sql, const SqlParams& params) {
  return query_sql(db, sql, params);
}

SimpleStore::DataVersion SimpleStore::data_version() {
  if (!data_version_statement) data_version_statement = prepare_statement(db, "PRAGMA data_version");
  sqlite3_stmt* statement = data_version_statement.get();
  DataVersion version;
  if (next_row(statement)) version.others = sqlite3_column_int64(statement, 0);
  sqlite3_reset(statement);
  version.own = sqlite3_total_changes64(db);
  return version;
}

std::string SimpleStore::database_file() const {
  const char* name = sqlite3_db_filename(db, "main");
  return name == nullptr ? std::string() : std::string(name);
}

void SimpleStore::require_queue_room() {
  std::lock_guard lock(queue_mutex);
  if (action_queues[current_profile].size() >= kQueueLimit) throw std::runtime_error("Too many pending SIP actions");
}

bool SimpleStore::queue_action(SimpleEvent action) {
  std::lock_guard lock(queue_mutex);
  // Tested before the limit, so an unsupported presence is refused with false even on a full
  // queue.
  if (action.kind == "presence" && publication_states[current_profile].unsupported) return false;
  std::deque<SimpleEvent>& queue = action_queues[current_profile];
  if (queue.size() >= kQueueLimit) throw std::runtime_error("Too many pending SIP actions");
  queue.push_back(std::move(action));
  // Runs with queue_mutex held, which is not recursive: the listener must not call take_action,
  // post_event or other functions that lock it.
  if (action_listener) action_listener();
  return true;
}

void SimpleStore::set_action_listener(std::function<void()> listener) {
  std::lock_guard lock(queue_mutex);
  action_listener = std::move(listener);
}

std::optional<SimpleEvent> SimpleStore::take_action(int32_t profile_id) {
  std::lock_guard lock(queue_mutex);
  // Profile 0 stands for the one attached profile; with none or several attached it names queue 0
  // itself.
  if (profile_id == 0 && attached_profiles.size() == 1) profile_id = *attached_profiles.begin();
  auto found = action_queues.find(profile_id);
  if (found == action_queues.end() || found->second.empty()) return std::nullopt;
  SimpleEvent action = std::move(found->second.front());
  found->second.pop_front();
  return action;
}

bool SimpleStore::attached(int32_t profile_id) {
  std::lock_guard lock(queue_mutex);
  return attached_profiles.count(profile_id) != 0;
}

void SimpleStore::clear_publication_unsupported(int32_t profile_id) {
  std::lock_guard lock(queue_mutex);
  publication_states[profile_id].unsupported = false;
}

void SimpleStore::post_event(int32_t profile_id, const SimpleEvent& event) {
  {
    std::lock_guard lock(queue_mutex);
    // Acted on here and not in the writer, so presence stops at once even while the database is
    // busy. A later 200 does not lift the mark; clear_publication_unsupported does.
    if (event.kind == "publication" && event.status == 489) {
      publication_states[profile_id].unsupported = true;
      auto found = action_queues.find(profile_id);
      if (found != action_queues.end()) {
        std::erase_if(found->second, [](const SimpleEvent& action) { return action.kind == "presence"; });
      }
    }
    events.emplace_back(profile_id, event);
  }
  writer_wake.notify_one();
}

bool SimpleStore::fail_queue(int32_t profile_id, std::deque<SimpleEvent>& queue) {
  bool failed = false;
  for (const SimpleEvent& action : queue) {
    if (action.kind != "message") continue;
    SimpleEvent delivery;
    delivery.kind = "delivery";
    delivery.uri = action.uri;
    // The delivery UPDATE looks for the message row whose Id equals wire_id, so the action's value
    // is passed on unchanged.
    delivery.wire_id = action.wire_id;
    delivery.status = 408;
    delivery.body = "Connection closed before sending";
    events.emplace_back(profile_id, std::move(delivery));
    failed = true;
  }
  queue.clear();
  return failed;
}

void SimpleStore::fail_pending_messages(int32_t profile_id) {
  {
    std::lock_guard lock(queue_mutex);
    if (profile_id == 0 && attached_profiles.size() == 1) profile_id = *attached_profiles.begin();
    attached_profiles.erase(profile_id);
    fail_queue(profile_id, action_queues[profile_id]);
  }
  writer_wake.notify_one();
}

void SimpleStore::run_event_writer() {
  // Linux takes thread names of at most 15 characters and refuses longer ones; this one becomes
  // "sip-simple-runt".
  pthread_setname_np(pthread_self(), std::string(kThreadName).substr(0, 15).c_str());
  try {
    for (;;) {
      std::pair<int32_t, SimpleEvent> entry;
      {
        std::unique_lock lock(queue_mutex);
        writer_wake.wait(lock, [this] { return stopping || !events.empty(); });
        // With events left the loop goes on even when stopping is set, so a stop ends the thread
        // only once the queue is empty.
        if (events.empty()) return;
        entry = std::move(events.front());
        events.pop_front();
      }
      store_event(entry.first, entry.second);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon exception in %s: %s: %s\n", kThreadName, type_name(typeid(e)).c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "quillon exception in %s: %s: %s\n", kThreadName, "unknown", "non-std exception");
  }
}

void SimpleStore::store_event(int32_t profile_id, const SimpleEvent& event) {
  std::chrono::milliseconds pause = kFirstRetryPause;
  for (int attempt = 0;; ++attempt) {
    try {
      std::lock_guard lock(db_mutex);
      persist_event(profile_id, event);
      return;
    } catch (const SqliteError& e) {
      // A received message was already answered 200: a busy file must not
      // lose it. Later events wait behind it so the order holds.
      if (!e.transient() || attempt >= kStoreRetries) break;
    } catch (const std::exception&) {
      break;
    }
    // The lock went with the try block, so others can use the database meanwhile. The pauses are
    // 50, 100, 200, 400 and 800 ms, 1550 ms in all, before the sixth and last try.
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
  log("SIP event could not be saved");
}

// Each kind runs at most one statement, so a failed one stores nothing and store_event can repeat
// the call. Numbers are bound as text; the INTEGER columns convert them, in comparisons too, so a
// wire_id of "40" finds Id 40 and "40x" finds none.
void SimpleStore::persist_event(int32_t profile_id, const SimpleEvent& event) {
  const std::string profile = std::to_string(profile_id);
  const std::string status = std::to_string(event.status);
  if (event.kind == "message") {
    execute(
        "INSERT OR IGNORE INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,WireId,ContentType) "
        "VALUES(?,?,?,0,200,?,?)",
        {profile, event.uri, event.body, event.wire_id, event.content_type});
  } else if (event.kind == "delivery") {
    execute("UPDATE SipMessages SET Status=?,Detail=? WHERE Id=? AND ProfileId=? AND Outgoing=1",
            {status, event.body, event.wire_id, profile});
  } else if (event.kind == "presence" || event.kind == "dialog") {
    execute("UPDATE SipWatches SET State=?,Status=? WHERE ProfileId=? AND Uri=? AND Event=?",
            {event.body, status, profile, event.uri, event.kind});
  } else if (event.kind == "publication") {
    execute(
        "INSERT INTO SipPublication(ProfileId,Status,Detail) VALUES(?,?,?) ON CONFLICT(ProfileId) DO UPDATE SET "
        "Status=excluded.Status,Detail=excluded.Detail",
        {profile, status, event.body});
  }
  // Kinds without a branch above, such as "notification-rejected", are only logged.
  std::string line = "SIP " + event.kind + " status=" + status;
  if (event.kind == "presence" || event.kind == "dialog" || event.kind == "notification-rejected") {
    line += " state=" + event.body;
  }
  // Called with db_mutex held, so the log function must not take it.
  log(line);
}

}  // namespace quillon::sip
