// Contact, group and call history edits of the C interface. Each opens its
// own read-write connection, and empties the kept UI snapshot on success.

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "engine/core/engine.h"
#include "engine/core/import_sources.h"
#include "storage/storage_helpers.h"

namespace {

using quillon::engine::invalidate_ui_snapshot;
using quillon::engine::set_engine_last_error;
using quillon::engine::import_prefix_of;

// The store's busy timeout: the messaging writer, the XMPP worker and the
// history writer hold the database for short writes.
constexpr int kEditBusyMs = 3000;

constexpr char kContactDb[] = "Unable to open the contact database.";
constexpr char kHistoryDb[] = "Unable to open the call history database.";

// One connection for one edit, closed on leaving the scope. Callers check open() first, then run
// statements, with begin() and commit() around those that must succeed together. Failing
// statements store SQLite's message as the engine's last error, so callers need only return their
// code.
class Edit {
 public:
  // A null `open_error` stores no last error when the open fails.
  Edit(qv_engine& engine, const char* open_error, int busy_ms) : engine_(engine) {
    // Without SQLITE_OPEN_CREATE a missing database is an error, not a new empty file. A failed
    // open can still leave a handle, which holds the message and must be closed, so the message is
    // read before the close.
    if (sqlite3_open_v2(engine.database_path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      if (open_error != nullptr) set_engine_last_error(engine, db_ != nullptr ? sqlite3_errmsg(db_) : open_error);
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, busy_ms);
  }
  ~Edit() {
    // Any return or exception between begin() and a successful commit() ends here, which is why
    // the functions below can leave early without undoing their writes.
    if (in_transaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

  bool open() const { return db_ != nullptr; }
  sqlite3* db() const { return db_; }

  bool exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message belongs to SQLite and is freed only after fail() has received its text;
    // sqlite3_free accepts null.
    fail(message != nullptr ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
  }
  bool begin() {
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway through, and what the transaction reads cannot be changed by another connection
    // before its writes.
    if (!exec("BEGIN IMMEDIATE")) return false;
    in_transaction_ = true;
    return true;
  }
  bool commit() {
    // A COMMIT that fails, for instance because the database is busy, leaves the flag set, so the
    // destructor still rolls back.
    if (!exec("COMMIT")) return false;
    in_transaction_ = false;
    return true;
  }

  // Runs one statement with int64 / text parameters bound in order; the
  // number of changed rows goes to `changes`.
  template <typename... Args>
  bool run(const char* sql, int* changes, Args... args) {
    if (!rows(sql, nullptr, args...)) return false;
    // Counts the rows changed by the statement itself, not those removed through foreign key
    // actions. An UPDATE counts matching rows even if their values stay the same, so 0 means that
    // no row matched.
    if (changes != nullptr) *changes = sqlite3_changes(db_);
    return true;
  }

  // Runs one statement and hands every result row to `row` (which may be
  // empty); false with SQLite's message as the last error.
  template <typename... Args>
  bool rows(const char* sql, const std::function<void(sqlite3_stmt*)>& row, Args... args) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      fail(sqlite3_errmsg(db_));
      return false;
    }
    // The fold over the comma operator runs from left to right, so the first argument becomes ?1,
    // the second ?2 and so on.
    int index = 0;
    (bind(stmt, ++index, args), ...);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (row) row(stmt);
    }
    const bool ok = rc == SQLITE_DONE;
    // The message is fetched before any further call on the connection can replace it.
    if (!ok) fail(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return ok;
  }

  void fail(const std::string& message) { set_engine_last_error(engine_, message); }

 private:
  static void bind(sqlite3_stmt* stmt, int index, int64_t value) { sqlite3_bind_int64(stmt, index, value); }
  static void bind(sqlite3_stmt* stmt, int index, std::nullptr_t) { sqlite3_bind_null(stmt, index); }
  static void bind(sqlite3_stmt* stmt, int index, const std::vector<unsigned char>& value) {
    // An empty image is stored as NULL, not as a blob of length zero.
    if (value.empty()) {
      sqlite3_bind_null(stmt, index);
    } else {
      sqlite3_bind_blob(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
  }
  static void bind(sqlite3_stmt* stmt, int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the value need not live until the
    // statement has been stepped. The explicit length keeps text with a NUL byte whole.
    sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }

  qv_engine& engine_;
  sqlite3* db_ = nullptr;
  bool in_transaction_ = false;
};

bool usable(qv_engine* engine) { return engine != nullptr && !engine->database_path.empty(); }

// "veltro-" identifiers: 100-nanosecond intervals since 1970-01-01 UTC.
std::string new_identifier(const char* prefix) {
  // One second after the epoch is 1000000000 nanoseconds, which gives the prefix followed by
  // 10000000.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return prefix + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
}

std::string column_text(sqlite3_stmt* stmt, int column) {
  // sqlite3_column_text comes first, because sqlite3_column_bytes then gives the length of that
  // UTF-8 text. SQL NULL becomes an empty string, which save_full_contact reads as an absent JSON
  // key.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

bool only_blanks(const std::string& text, size_t from = 0) {
  // An empty text, or one that ends at `from`, counts as blank too.
  return text.find_first_not_of(" \t\r\n", from) == std::string::npos;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte: "1f" gives 1 * 16 + 15 = 31. An empty text succeeds with no bytes.
// After a failure `bytes` may hold the part decoded so far and must not be used.
bool decode_hex(const std::string& hex, std::vector<unsigned char>& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

// SQLite's JSON reader ends a text at an escaped NUL, so the escape is
// looked for in the JSON text itself.
bool escapes_nul(const std::string& json_text) {
  for (size_t i = 0; i + 1 < json_text.size(); ++i) {
    if (json_text[i] != '\\') continue;
    if (json_text.compare(i + 1, 5, "u0000") == 0) return true;
    ++i;  // the escaped character
  }
  return false;
}

// A new contact from a contact import: a text id of the import source.
bool valid_import_identifier(const std::string& type, const std::string& value) {
  // At least one character that is not blank must follow the prefix, so a bare prefix is refused,
  // as are values over 4096 bytes or with a NUL byte.
  const size_t prefix = import_prefix_of(value).size();
  return type == "text" && prefix > 0 && value.size() >= prefix + 1 && value.size() <= 4096 &&
         std::memchr(value.data(), 0, value.size()) == nullptr && !only_blanks(value, prefix);
}

struct ContactDetail {
  // An id of 0 marks a detail to insert, a positive one a stored detail to update.
  int64_t id = 0;
  int64_t label = 0;
  std::string value;
  int64_t type = 0;
  bool primary = false;
  // -1 means that the JSON gave no value: a stored detail then keeps its flag and a new one gets
  // 0.
  int64_t favorite = -1;
};

// Why a full save failed: the data (a fixed text) or a write (SQLite's).
enum class Failure { kInvalid, kWrite };

constexpr char kInvalidContact[] = "Invalid contact data.";

// The checks and writes of a full contact save inside the open transaction;
// the id of the saved contact, or a failure with its text already stored
// for writes.
int64_t save_full_contact(Edit& edit, const std::string& json, Failure& failure) {
  // Checks come first and nothing is written until they pass. A negative result leaves the
  // transaction open, to be rolled back when the caller's Edit goes out of scope.
  failure = Failure::kInvalid;
  std::string id_type;
  int64_t id = 0;
  std::string first_name;
  std::string last_name;
  std::string image_hex;
  std::string details_type;
  std::string groups_type;
  std::string import_type;
  std::string import_identifier;
  std::string import_raw;  // as written in the JSON, escapes included
  bool read = false;
  // SQLite parses the JSON, so malformed text makes the statement fail. json_type gives SQL NULL
  // for an absent key but 'null' for a JSON null, which lets the checks below tell the two apart.
  // The last column is the identifier as JSON text, for escapes_nul.
  if (!edit.rows("SELECT json_type(?1,'$.id'),json_extract(?1,'$.id'),"
                 "coalesce(json_extract(?1,'$.firstName'),''),coalesce(json_extract(?1,'$.lastName'),''),"
                 "coalesce(json_extract(?1,'$.imageHex'),''),json_type(?1,'$.details'),json_type(?1,'$.groups'),"
                 "json_type(?1,'$.importIdentifier'),json_extract(?1,'$.importIdentifier'),"
                 "?1->'$.importIdentifier'",
                 [&](sqlite3_stmt* s) {
                   read = true;
                   id_type = column_text(s, 0);
                   id = sqlite3_column_int64(s, 1);
                   first_name = column_text(s, 2);
                   last_name = column_text(s, 3);
                   image_hex = column_text(s, 4);
                   details_type = column_text(s, 5);
                   groups_type = column_text(s, 6);
                   import_type = column_text(s, 7);
                   import_identifier = column_text(s, 8);
                   import_raw = column_text(s, 9);
                 },
                 json) ||
      !read) {
    return -1;
  }
  // The key's presence alone makes this an import, so a JSON null as importIdentifier is refused
  // below and not taken for an ordinary save.
  const bool importing = !import_type.empty();
  // A true, a real or a text is no contact id.
  if ((!id_type.empty() && id_type != "integer" && id_type != "null") || id < 0 || details_type != "array" ||
      (!groups_type.empty() && groups_type != "array") ||
      (importing && (id != 0 || escapes_nul(import_raw) || !valid_import_identifier(import_type, import_identifier)))) {
    return -1;
  }
  std::vector<unsigned char> image;
  // Without imageHex the image is empty, so saving an existing contact that way sets its Image to
  // NULL.
  if (!decode_hex(image_hex, image)) return -1;

  std::vector<ContactDetail> details;
  // Ordering by key keeps the array's order, on which the choice of the primary detail depends.
  if (!edit.rows("SELECT json_extract(value,'$.id'),coalesce(json_extract(value,'$.label'),0),"
                 "coalesce(json_extract(value,'$.value'),''),coalesce(json_extract(value,'$.type'),0),"
                 "coalesce(json_extract(value,'$.primary'),0),coalesce(json_extract(value,'$.favorite'),-1) "
                 "FROM json_each(?1,'$.details') ORDER BY key",
                 [&](sqlite3_stmt* s) {
                   ContactDetail d;
                   d.id = sqlite3_column_int64(s, 0);
                   d.label = sqlite3_column_int64(s, 1);
                   d.value = column_text(s, 2);
                   d.type = sqlite3_column_int64(s, 3);
                   d.primary = sqlite3_column_int64(s, 4) != 0;
                   d.favorite = sqlite3_column_int64(s, 5);
                   details.push_back(std::move(d));
                 },
                 json)) {
    return -1;
  }
  if (first_name.empty() && last_name.empty() && details.empty()) return -1;

  // Index of the detail to store as primary, among those of type 0: the last one flagged, or the
  // first if none is. With three such details and flags on the second and third, index 2 wins;
  // without flags, index 0. It stays -1 if there is no detail of type 0.
  int primary = -1;
  int favorites = 0;
  std::set<int64_t> seen;
  for (size_t i = 0; i < details.size(); ++i) {
    ContactDetail& d = details[i];
    if (d.id < 0 || only_blanks(d.value)) return -1;
    if (d.type == 0 && (primary < 0 || d.primary)) primary = static_cast<int>(i);
    if (d.id > 0) {
      // The same stored detail listed twice would be updated twice, the later entry overwriting
      // the earlier, so it is refused.
      if (!seen.insert(d.id).second) return -1;
      bool mine = false;
      int64_t stored = 0;
      // A detail id must already belong to this contact; otherwise a save could refer to another
      // contact's row.
      if (!edit.rows("SELECT FavoriteDetail FROM PersonDetail WHERE Id=?1 AND PersonModelId=?2",
                     [&](sqlite3_stmt* s) {
                       mine = true;
                       stored = sqlite3_column_int64(s, 0);
                     },
                     d.id, id) ||
          !mine) {
        return -1;
      }
      // Filled in before the limit is tested, so a stored favorite counts: if it is kept and
      // another detail is given as favorite, the count reaches 2 and the save is refused.
      if (d.favorite < 0) d.favorite = stored;
    }
    if (d.favorite < 0) d.favorite = 0;
    if (d.favorite > 1 || (d.favorite == 1 && (d.type != 0 || ++favorites > 1))) return -1;
  }

  // For imports an empty or non-text group name is refused before the lookup of an existing
  // contact, so bad data fails the same way whether or not the contact is there.
  if (importing) {
    bool bad_group = false;
    if (!edit.rows("SELECT 1 FROM json_each(?1,'$.groups') WHERE type<>'text' OR value=''",
                   [&](sqlite3_stmt*) { bad_group = true; }, json) ||
        bad_group) {
      return -1;
    }
    int64_t existing = 0;
    // Importing the same identifier again returns the contact already stored, unchanged, so a
    // repeated import adds no duplicate.
    if (!edit.rows("SELECT Id FROM PersonModels WHERE ContactIdentifier=?1 ORDER BY Id LIMIT 1",
                   [&](sqlite3_stmt* s) { existing = sqlite3_column_int64(s, 0); }, import_identifier)) {
      return -1;
    }
    if (existing > 0) {
      // Nothing was written, but the commit can still fail, and then SQLite's message is the one
      // to keep.
      failure = Failure::kWrite;
      return edit.commit() ? existing : -1;
    }
  }

  failure = Failure::kWrite;
  if (id > 0) {
    int changes = 0;
    if (!edit.run("UPDATE PersonModels SET FirstName=?1,LastName=?2,Image=?3 WHERE Id=?4", &changes, first_name,
                  last_name, image, id)) {
      return -1;
    }
    // No row has this id, perhaps because the contact was deleted meanwhile. That counts as
    // invalid data, since SQLite itself reported no error.
    if (changes != 1) {
      failure = Failure::kInvalid;
      return -1;
    }
  } else {
    // An import keeps its identifier, so a later import can find the contact; otherwise 16 random
    // bytes give 32 lowercase hex digits.
    const bool ok =
        importing ? edit.run("INSERT INTO PersonModels(FirstName,LastName,Image,ContactIdentifier,Favorite) "
                             "VALUES(?1,?2,?3,?4,0)",
                             nullptr, first_name, last_name, image, import_identifier)
                  : edit.run("INSERT INTO PersonModels(FirstName,LastName,Image,ContactIdentifier,Favorite) "
                             "VALUES(?1,?2,?3,lower(hex(randomblob(16))),0)",
                             nullptr, first_name, last_name, image);
    if (!ok) return -1;
    // Read before the details are inserted, as those inserts would replace the connection's last
    // row id.
    id = sqlite3_last_insert_rowid(edit.db());
  }

  // The flags keep their stored value unless given. Databases the
  // messaging store has not upgraded yet have no buddy columns.
  const bool busy_lamp = quillon::storage::column_exists(edit.db(), "PersonModels", "BusyLamp");
  const bool presence = quillon::storage::column_exists(edit.db(), "PersonModels", "PresenceEnabled");
  const bool xmpp = quillon::storage::column_exists(edit.db(), "PersonModels", "XmppJid");
  // A missing or null key makes the comparison NULL, and coalesce then falls back to the column. A
  // favorite of true is extracted as 1, and 1<>0 stores 1.
  if (!edit.run("UPDATE PersonModels SET Favorite=coalesce(json_extract(?1,'$.favorite')<>0,Favorite),"
                "FavoriteSource=coalesce(json_extract(?1,'$.favoriteSource'),FavoriteSource) WHERE Id=?2",
                nullptr, json, id) ||
      (busy_lamp && !edit.run("UPDATE PersonModels SET BusyLamp=coalesce(json_extract(?1,'$.blf')<>0,BusyLamp) "
                              "WHERE Id=?2",
                              nullptr, json, id))) {
    return -1;
  }
  // A presence or XMPP buddy is never a favorite; the busy lamp is for
  // favorites that are not presence buddies.
  std::string buddy;
  if (presence) buddy = "PresenceEnabled=1";
  // With both columns present the condition reads PresenceEnabled=1 OR coalesce(XmppJid,'')<>''; a
  // column that does not exist must not be named, or the statement would not compile.
  if (xmpp) buddy += std::string(buddy.empty() ? "" : " OR ") + "coalesce(XmppJid,'')<>''";
  if (!buddy.empty() &&
      !edit.run(("UPDATE PersonModels SET Favorite=0 WHERE Id=?1 AND (" + buddy + ")").c_str(), nullptr, id)) {
    return -1;
  }
  // Runs after the favorite reset, because it relies on the final value of Favorite.
  if (busy_lamp && !edit.run(presence ? "UPDATE PersonModels SET BusyLamp=0 WHERE Id=?1 AND (Favorite=0 OR "
                                        "PresenceEnabled=1)"
                                      : "UPDATE PersonModels SET BusyLamp=0 WHERE Id=?1 AND Favorite=0",
                             nullptr, id)) {
    return -1;
  }

  // Lists the details to keep as a JSON array: stored details 12 and 15 with a new one between
  // them give [12,0,15]. An empty list gives [], which deletes the contact's details. The delete
  // must precede the inserts, whose new ids are not in the list.
  std::string kept = "[";
  for (const ContactDetail& d : details) kept += (kept.size() > 1 ? "," : "") + std::to_string(d.id);
  kept += "]";
  if (!edit.run("DELETE FROM PersonDetail WHERE PersonModelId=?1 AND Id NOT IN (SELECT value FROM json_each(?2))",
                nullptr, id, kept)) {
    return -1;
  }
  for (size_t i = 0; i < details.size(); ++i) {
    const ContactDetail& d = details[i];
    // Set on each detail written, so a former primary loses its flag when another is chosen.
    const int64_t is_primary = static_cast<int>(i) == primary ? 1 : 0;
    const bool ok =
        d.id > 0 ? edit.run("UPDATE PersonDetail SET DetailName=?1,Detail=?2,DetailType=?3,PrimaryDetail=?4,"
                            "FavoriteDetail=?5 WHERE Id=?6 AND PersonModelId=?7",
                            nullptr, d.label, d.value, d.type, is_primary, d.favorite, d.id, id)
                 : edit.run("INSERT INTO PersonDetail(DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail,"
                            "PersonModelId) VALUES(?1,?2,?3,?4,?5,?6)",
                            nullptr, d.label, d.value, d.type, is_primary, d.favorite, id);
    if (!ok) return -1;
  }
  // Without a groups key the memberships stay as they are, while an empty array removes them.
  if (groups_type == "array" &&
      (!edit.run("DELETE FROM PersonGroup WHERE GroupPersonModelId=?1", nullptr, id) ||
       !edit.run("INSERT OR IGNORE INTO PersonGroup(GroupIdentifier,GroupPersonModelId) "
                 "SELECT DISTINCT value,?2 FROM json_each(?1,'$.groups')",
                 nullptr, json, id))) {
    return -1;
  }
  return edit.commit() ? id : -1;
}

}  // namespace

namespace quillon::engine {

// Deletes contacts whose identifier still starts with kFileImportPrefix.
// qv_engine_finish_contact_import replaces that identifier at the end of an import, so the ones
// found here were never finished.
bool discard_unfinished_file_imports(const std::string& database_path, std::string& error) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) ==
            SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, kEditBusyMs);
    // foreign_keys is a setting of the connection and must be on before the delete for the
    // schema's foreign key actions to apply. Comparing with substr matches the prefix exactly,
    // where LIKE would ignore the case of ASCII letters.
    const std::string sql = "PRAGMA foreign_keys=ON;DELETE FROM PersonModels WHERE substr(ContactIdentifier,1," +
                            std::to_string(kFileImportPrefix.size()) + ")='" + std::string(kFileImportPrefix) + "'";
    ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (!ok) error = db != nullptr ? sqlite3_errmsg(db) : kContactDb;
  sqlite3_close(db);
  return ok;
}

}  // namespace quillon::engine

extern "C" {

// An id of 0 or less creates a contact. Returns the contact id, or -1 for unusable arguments, -2
// if the database cannot be opened, -3 if no transaction starts and -4 if a write fails.
// Exceptions become -4, as they must not cross the C interface.
int64_t qv_engine_save_contact(qv_engine* engine, int64_t contact_id, const char* first_name, const char* last_name,
                               const char* number) {
  if (!usable(engine) || first_name == nullptr || last_name == nullptr || number == nullptr) return -1;
  try {
    Edit edit(*engine, kContactDb, kEditBusyMs);
    if (!edit.open()) return -2;
    if (!edit.begin()) return -3;
    int changes = 0;
    if (contact_id <= 0) {
      if (!edit.run("INSERT INTO PersonModels(FirstName,LastName,ContactIdentifier,Favorite) VALUES(?1,?2,?3,0)",
                    nullptr, std::string(first_name), std::string(last_name), new_identifier("veltro-"))) {
        return -4;
      }
      contact_id = sqlite3_last_insert_rowid(edit.db());
    } else {
      if (!edit.run("UPDATE PersonModels SET FirstName=?1,LastName=?2 WHERE Id=?3", &changes, std::string(first_name),
                    std::string(last_name), contact_id)) {
        return -4;
      }
      // A contact deleted meanwhile gets no detail row of its own.
      if (changes != 1) {
        edit.fail("The contact no longer exists.");
        return -4;
      }
    }
    // Changes one detail of type 0, preferring the primary and then the lowest Id: of Id 7
    // unflagged and Id 9 primary, 9 is updated. If none exists, as for a new contact, changes is 0
    // and the insert adds a primary one.
    if (!edit.run("UPDATE PersonDetail SET Detail=?1 WHERE Id=(SELECT Id FROM PersonDetail WHERE PersonModelId=?2 AND "
                  "DetailType=0 ORDER BY PrimaryDetail DESC,Id LIMIT 1)",
                  &changes, std::string(number), contact_id) ||
        (changes == 0 && !edit.run("INSERT INTO PersonDetail(DetailName,Detail,DetailType,PrimaryDetail,PersonModelId) "
                                   "VALUES(1,?1,0,1,?2)",
                                   nullptr, std::string(number), contact_id)) ||
        !edit.commit()) {
      return -4;
    }
  } catch (...) {
    return -4;
  }
  // Reached only after the commit, with the connection closed, so a rebuilt snapshot reads the new
  // data.
  invalidate_ui_snapshot(*engine);
  return contact_id;
}

int64_t qv_engine_save_contact_full(qv_engine* engine, const char* contact_json) {
  if (!usable(engine) || contact_json == nullptr) return -1;
  int64_t id = -1;
  try {
    Edit edit(*engine, nullptr, 5000);
    if (!edit.open()) return -2;
    if (!edit.exec("PRAGMA foreign_keys=ON") || !edit.begin()) return -3;
    Failure failure = Failure::kInvalid;
    id = save_full_contact(edit, contact_json, failure);
    if (id <= 0) {
      if (failure == Failure::kInvalid) edit.fail(kInvalidContact);
      return -3;
    }
  } catch (...) {
    return -3;
  }
  invalidate_ui_snapshot(*engine);
  return id;
}

// A single statement needs no explicit transaction. An id that matches no contact also returns 0,
// unlike the deletion of a recent call.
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

int qv_engine_finish_contact_import(qv_engine* engine, const char* import_prefix, const char* replaced) {
  if (!usable(engine) || import_prefix == nullptr || replaced == nullptr) return -1;
  const std::string prefix = import_prefix;
  // The prefix must go on beyond kFileImportPrefix, so that one call cannot finish the file
  // imports as a whole.
  if (prefix.size() <= quillon::engine::kFileImportPrefix.size() ||
      !prefix.starts_with(quillon::engine::kFileImportPrefix)) {
    return -1;
  }
  try {
    Edit edit(*engine, kContactDb, kEditBusyMs);
    if (!edit.open()) return -2;
    if (!edit.exec("PRAGMA foreign_keys=ON") || !edit.begin()) return -3;
    // `replaced` is a JSON array of contact ids; elements that are not integers are skipped. The
    // old contacts go in the same transaction that keeps the new ones, so a failure leaves both
    // sets as they were.
    if (!edit.run("DELETE FROM PersonModels WHERE Id IN (SELECT value FROM json_each(?1) WHERE type='integer')",
                  nullptr, std::string(replaced)) ||
        !edit.run("UPDATE PersonModels SET ContactIdentifier=lower(hex(randomblob(16))) WHERE "
                  "substr(ContactIdentifier,1,length(?1))=?1",
                  nullptr, prefix) ||
        !edit.commit()) {
      return -4;
    }
  } catch (...) {
    return -4;
  }
  invalidate_ui_snapshot(*engine);
  return 0;
}

// Either branch writes with one statement, which SQLite commits by itself, so there is no begin()
// here.
int64_t qv_engine_save_group(qv_engine* engine, int64_t group_id, const char* name) {
  if (!usable(engine) || name == nullptr) return -1;
  try {
    Edit edit(*engine, kContactDb, kEditBusyMs);
    if (!edit.open()) return -2;
    int changes = 0;
    if (group_id <= 0) {
      if (!edit.run("INSERT INTO Groups(Name,GroupIdentifier) VALUES(?1,?2)", &changes, std::string(name),
                    new_identifier("veltro-group-"))) {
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
    // Memberships refer to the group's identifier, not its Id, so they must go first: once the
    // Groups row is deleted, the subquery finds nothing and no membership would match.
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
    // The list replaces the memberships as a whole, so a null or empty list leaves the contact in
    // no group.
    if (!edit.run("DELETE FROM PersonGroup WHERE GroupPersonModelId=?1", nullptr, contact_id)) return -4;
    const std::string text = identifiers != nullptr ? identifiers : "";
    size_t start = 0;
    // For "a,b" the pieces start at 0 and 2, then start becomes 4, past the size of 3, and the
    // loop ends. Empty pieces, as in "a,,b", are skipped; blanks around a name are kept as part of
    // it.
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
    // A missing summary returns before the commit, so any detail rows deleted above come back with
    // the rollback.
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
