/*
 * Builds one JSON text from the app's database for the user interface and keeps it until it has to
 * be built again. The exported functions go through copy_ui_snapshot, which holds a mutex, keeps
 * one text with and one without images, and calls load_ui_snapshot when the wanted text is empty.
 * The loader opens a read-only connection and appends one section after another to a single
 * string, with row writers that take columns by position, so a query and its writer must change
 * together. Child rows of contacts and calls are first gathered into maps by owner id. A failing
 * list query fails the build, while branding and preferences fall back to null.
 */
#include "engine/core/ui_snapshot.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/import_sources.h"
#include "engine/core/json_text.h"
#include "engines/media/recordings/call_recordings.h"
#include "storage/storage_helpers.h"

namespace quillon::engine {
namespace {

// The view points into memory owned by SQLite and lasts only until the statement is stepped or
// finalized, so it must be used or copied before that. NULL gives an empty view.
std::string_view column_text(sqlite3_stmt* row, int i) {
  const unsigned char* text = sqlite3_column_text(row, i);
  if (text == nullptr) return {};
  // The size is asked for after the text, so it counts the bytes of the UTF-8 form just fetched.
  // Using it keeps text after an embedded zero byte.
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(row, i))};
}

// Writes one JSON object: the constructor opens it and the destructor closes it. The writer must
// therefore go out of scope before anything that belongs after the object is appended.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out, sqlite3_stmt* row) : out_(out), row_(row) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }

  void int64(const char* key, int i) { name(key); out_ += std::to_string(sqlite3_column_int64(row_, i)); }
  void int32(const char* key, int i) { name(key); out_ += std::to_string(sqlite3_column_int(row_, i)); }
  // Any number other than 0 is true. NULL reads as 0 and so becomes false.
  void boolean(const char* key, int i) { name(key); out_ += sqlite3_column_int64(row_, i) != 0 ? "true" : "false"; }
  void text(const char* key, int i) { text_value(key, column_text(row_, i)); }
  void text_value(const char* key, std::string_view value) { name(key); append_json_string(out_, value); }
  // Keeps NULL apart from 0, which int64() would not: a NULL duration becomes null, a stored 0
  // stays 0.
  void nullable_int64(const char* key, int i) {
    if (sqlite3_column_type(row_, i) == SQLITE_NULL) {
      name(key);
      out_ += "null";
    } else {
      int64(key, i);
    }
  }
  // Puts the comma in front of every member but the first. A caller that uses it directly has to
  // append exactly one value to the output next.
  void name(const char* key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_json_string(out_, key);
    out_.push_back(':');
  }

 private:
  std::string& out_;
  sqlite3_stmt* row_;
  bool first_ = true;
};

// Finalizes on every way out. SQLite accepts a null statement here, so a failed prepare needs no
// special case.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// SQLite wants a handle closed even when opening it failed. sqlite3_close refuses while statements
// are open, so every Statement has to be gone before its Connection.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
};

// On success the caller's Statement owns the result; on failure the message is copied at once,
// before another call on the connection can replace it.
bool prepare(sqlite3* db, const std::string& sql, Statement& statement, std::string& error) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement.stmt, nullptr) == SQLITE_OK) return true;
  error = sqlite3_errmsg(db);
  return false;
}

// Steps the statement and hands every row to `take` until it returns
// false; false with SQLite's message when a step fails.
template <typename Take>
bool step_rows(sqlite3_stmt* stmt, std::string& error, Take&& take) {
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      error = sqlite3_errmsg(sqlite3_db_handle(stmt));
      return false;
    }
    // When `take` itself gives up, the error is left as `take` set it; SQLite's message is used
    // only for a failed step.
    if (!take(stmt)) return false;
  }
}

// Writes every row with `write`, a comma between two rows.
template <typename Write>
bool append_rows(sqlite3_stmt* stmt, std::string& out, std::string& error, Write&& write) {
  // The comma goes out before the row is written, so after a failure the output can end in half a
  // list and must be thrown away.
  bool first = true;
  return step_rows(stmt, error, [&](sqlite3_stmt* row) {
    if (!first) out.push_back(',');
    first = false;
    return write(row);
  });
}

// Runs `sql` and hands every row to `take`.
template <typename Take>
bool for_each_row(sqlite3* db, const std::string& sql, std::string& error, Take&& take) {
  // Unlike append_rows, the callback cannot stop the loop: its result is ignored and true is
  // returned for it.
  Statement s;
  return prepare(db, sql, s, error) && step_rows(s.stmt, error, [&](sqlite3_stmt* row) {
           take(row);
           return true;
         });
}

// The optional column when the table has it, else the fallback expression.
std::string column_or(sqlite3* db, const char* table, const char* column, const std::string& use,
                      const std::string& fallback) {
  // Naming a column that does not exist would make the whole statement fail to prepare. The choice
  // is made while the SQL text is built, so the number and order of the result columns stay the
  // same either way.
  return storage::column_exists(db, table, column) ? use : fallback;
}

// Steps a one-row query; false when it fails or yields no row.
bool first_row(sqlite3* db, const std::string& sql, Statement& statement) {
  // Gives no error text, so callers treat a failed query and an empty table alike. The statement
  // stays on its row, and the columns can be read as long as the Statement lives.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement.stmt, nullptr) != SQLITE_OK) return false;
  return sqlite3_step(statement.stmt) == SQLITE_ROW;
}

// Columns 0 and 1 are the colours, 2 to 5 the appearance object. With no Config table, no row or a
// failed query, the value is null.
void append_branding(sqlite3* db, std::string& out) {
  Statement s;
  if (!storage::table_exists(db, "Config") ||
      !first_row(db,
                 "SELECT ThemeColor,CallBtnColor," + column_or(db, "Config", "operatorcode", "operatorcode", "''") +
                     "," + column_or(db, "Config", "version", "COALESCE(version,0)", "0") + "," +
                     column_or(db, "Config", "AppearanceMode", "COALESCE(AppearanceMode,'system')", "'system'") +
                     "," +
                     column_or(db, "Config", "AllowAppearanceOverride", "COALESCE(AllowAppearanceOverride,1)", "1") +
                     " FROM Config ORDER BY Id LIMIT 1",
                 s)) {
    out += "null";
    return;
  }
  ObjectWriter branding(out, s.stmt);
  branding.text("themeColor", 0);
  branding.text("buttonColor", 1);
  branding.name("appearance");
  // The nested object is written into the member just named. It is declared after `branding`, so
  // it is destroyed first and its brace closes before the outer one.
  ObjectWriter appearance(out, s.stmt);
  appearance.text("providerId", 2);
  appearance.int64("version", 3);
  appearance.text("mode", 4);
  appearance.boolean("allowOverride", 5);
}

// A failed query, no row, NULL and 0 all count as false.
bool query_flag(sqlite3* db, const std::string& sql) {
  Statement s;
  return first_row(db, sql, s) && sqlite3_column_int64(s.stmt, 0) != 0;
}

// Returns SQL, not a value: "COALESCE(xmppEnabled,0)<>0" when the column exists, and "0" when it
// does not. Both can stand in an OR chain.
std::string config_flag(sqlite3* db, const char* column) {
  return column_or(db, "Config", column, std::string("COALESCE(") + column + ",0)<>0", "0");
}

bool buddies_enabled(sqlite3* db) {
  if (!storage::table_exists(db, "Config")) return false;
  // This goes into the selected expression and not into a WHERE clause, so an active hosted
  // profile turns the result to 0. The caller's brackets around the OR are needed, since AND binds
  // tighter.
  const std::string no_hosted = storage::table_exists(db, "HostedProfiles")
                                    ? " AND NOT EXISTS(SELECT 1 FROM HostedProfiles WHERE Active=1)"
                                    : "";
  return query_flag(db, "SELECT (" + config_flag(db, "xmppEnabled") + " OR " + config_flag(db, "imPresenceEnabled") +
                            ")" + no_hosted + " FROM Config ORDER BY Id LIMIT 1");
}

// Messaging is on when any one of the collected terms holds. Each term is added only if its
// columns exist, so the query can be prepared on any of these table layouts.
bool messaging_enabled(sqlite3* db) {
  if (!storage::table_exists(db, "Config")) return false;
  const bool standalone = storage::column_exists(db, "SIPAccounts", "StandaloneSettings");
  const bool hosted = storage::table_exists(db, "HostedProfiles");
  const char* enabled_standalone = "a.Config=0 AND a.AccountEnabled=1";
  std::string terms;
  if (standalone && storage::column_exists(db, "SIPAccounts", "EnableSipSMS")) {
    // An account with EnableSipIM NULL follows its SMS setting: NULL and EnableSipSMS 1 give 1,
    // whereas a stored 0 stays 0.
    const std::string im = storage::column_exists(db, "SIPAccounts", "EnableSipIM")
                               ? "COALESCE(a.EnableSipIM,a.EnableSipSMS,0)"
                               : "a.EnableSipSMS";
    terms += std::string("EXISTS(SELECT 1 FROM SIPAccounts a WHERE ") + enabled_standalone +
             " AND a.StandaloneSettings=1 AND (a.EnableSipSMS=1 OR " + im + "=1)) OR ";
  }
  // SMS over HTTPS is set up on the account itself, whatever its
  // StandaloneSettings (a fresh database has no such column).
  if (storage::column_exists(db, "SIPAccounts", "HttpSmsSettings")) {
    // json_valid stands in front because json_extract raises an error on malformed JSON, and that
    // would turn the whole answer to false. With hosted profiles, an active one or one tied to
    // this account rules the term out.
    terms += std::string("EXISTS(SELECT 1 FROM SIPAccounts a WHERE ") + enabled_standalone +
             " AND json_valid(a.HttpSmsSettings) AND json_extract(a.HttpSmsSettings,'$.EnableSipSMS')=1 AND "
             "json_extract(a.HttpSmsSettings,'$.SmsTransport')='HTTPS'" +
             (hosted ? " AND NOT EXISTS(SELECT 1 FROM HostedProfiles h WHERE h.Active=1 OR h.SipProfileId=a.ProfileId)"
                     : "") +
             ") OR ";
  }
  // The optional terms above each end in " OR ". These three are always added, so the chain never
  // ends in a dangling OR.
  terms += config_flag(db, "xmppEnabled") + " OR " + config_flag(db, "imPresenceEnabled") + " OR " +
           config_flag(db, "useSMS");
  return query_flag(db, "SELECT " + terms + " FROM Config ORDER BY Id LIMIT 1");
}

// Starts at column 1, because in both queries that use it column 0 holds the enabled flag.
void write_custom_tab(sqlite3_stmt* row, std::string& out) {
  ObjectWriter tab(out, row);
  tab.text("title", 1);
  tab.text("icon", 2);
  tab.text("url", 3);
}

// Replaces the "null" at the end of `out` with the tab object when a tab
// is enabled; a provisioned account's word wins over Config's.
void apply_custom_tab(sqlite3* db, std::string& out) {
  Statement provisioned;
  // json_extract turns a JSON true into 1, which matches '1' in the list. A JSON null still counts
  // as a setting that is present, but compares as NULL and so reads as off. Active accounts come
  // first, then the lowest Id.
  if (storage::table_exists(db, "ProvisionedAccountSettings") &&
      first_row(db,
                "SELECT lower(CAST(json_extract(p.SettingsJson,'$.miscellaneous.customtabenabled') AS TEXT)) IN "
                "('enabled','true','1','on'),"
                "COALESCE(json_extract(p.SettingsJson,'$.miscellaneous.customtabtitle'),''),"
                "COALESCE(json_extract(p.SettingsJson,'$.miscellaneous.customtabicon'),'globe_regular'),"
                "COALESCE(json_extract(p.SettingsJson,'$.miscellaneous.customtaburl'),'') "
                "FROM SIPAccounts a JOIN ProvisionedAccountSettings p ON p.ProfileId=a.ProfileId WHERE a.Config=0 "
                "AND json_valid(p.SettingsJson) AND json_type(p.SettingsJson,'$.miscellaneous.customtabenabled') IS "
                "NOT NULL ORDER BY a.active DESC,a.Id LIMIT 1",
                provisioned)) {
    // A provisioned "off" ends the search here: the null stays, and Config is not asked even if it
    // enables a tab.
    if (sqlite3_column_int64(provisioned.stmt, 0) == 0) return;
    // Drops the four characters of "null". This works only while the caller has appended exactly
    // that, and nothing after it.
    out.resize(out.size() - 4);
    write_custom_tab(provisioned.stmt, out);
    return;
  }
  Statement config;
  if (!storage::table_exists(db, "Config")) return;
  const auto text = [db](const char* column) {
    return column_or(db, "Config", column, std::string("COALESCE(") + column + ",'')", "''");
  };
  // A Config without the CustomTabEnabled column selects 0 and so keeps the null; the other three
  // columns fall back to empty text.
  if (!first_row(db,
                 "SELECT " + column_or(db, "Config", "CustomTabEnabled", "COALESCE(CustomTabEnabled,0)", "0") + "," +
                     text("CustomTabTitle") + "," + text("CustomTabIcon") + "," + text("CustomTabUrl") +
                     " FROM Config ORDER BY Id LIMIT 1",
                 config) ||
      sqlite3_column_int64(config.stmt, 0) == 0) {
    return;
  }
  out.resize(out.size() - 4);
  write_custom_tab(config.stmt, out);
}

void append_preferences(sqlite3* db, std::string& out) {
  Statement s;
  // The columns are named outright, with no column_or, so if the table or one of the columns is
  // missing the prepare fails and the whole object becomes null.
  if (!first_row(db,
                 "SELECT siplog,ShowFullScreenNotif,language,videoQuality,TelecomMode,IncomingCallSounds,"
                 "MessageSounds,CallWaitingSounds FROM Preferences ORDER BY Id LIMIT 1",
                 s)) {
    out += "null";
    return;
  }
  ObjectWriter p(out, s.stmt);
  p.boolean("sipLog", 0);
  p.boolean("showFullScreen", 1);
  p.text("language", 2);
  p.text("videoQuality", 3);
  p.text("telecomMode", 4);
  p.boolean("incomingCallSounds", 5);
  p.boolean("messageSounds", 6);
  p.boolean("callWaitingSounds", 7);
}

// The column order is the one write_contact_detail_json expects. read_contact_details selects the
// same six first and adds the owner id behind them.
constexpr char kDetailsQuery[] =
    "SELECT Id,DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail FROM PersonDetail WHERE PersonModelId=?1 "
    "ORDER BY Id";

// The contact row's own columns; `number`, `groups` and the rendered detail
// objects come from elsewhere.
void write_contact(sqlite3_stmt* row, std::string& out, std::string_view number, std::string_view groups,
                   std::string_view details) {
  // Columns 3 and 4 are never read here. Their values come in as arguments, since the snapshot
  // selects NULL for them and write_contact_json takes them from its row.
  ObjectWriter c(out, row);
  c.int64("id", 0);
  c.text("firstName", 1);
  c.text("lastName", 2);
  c.text_value("number", number);
  c.text_value("groups", groups);
  c.text("imageHex", 5);
  c.boolean("favorite", 6);
  c.text("xmppJid", 7);
  c.boolean("presenceEnabled", 8);
  c.boolean("blf", 9);
  c.text("favoriteSource", 10);
  const std::string_view identifier = column_text(row, 11);
  // The key is left out, not set to empty, when import_prefix_of finds no prefix in the
  // identifier.
  if (!import_prefix_of(identifier).empty()) c.text("importIdentifier", 11);
  c.name("details");
  out.push_back('[');
  // `details` already holds finished objects with commas between them, so it only needs the
  // brackets; empty details give [].
  out += details;
  out.push_back(']');
}

// `missed` adds to the row's own missed term (column 10).
void write_recent(sqlite3_stmt* row, std::string& out, int count, bool missed,
                  const std::vector<std::string>& recordings) {
  // Column 5 is not read here, because the count comes in as an argument: from the row in
  // write_recent_json, from the map in the snapshot.
  ObjectWriter r(out, row);
  r.int64("id", 0);
  r.text("name", 1);
  r.text("number", 2);
  r.text("date", 3);
  r.int32("type", 4);
  r.name("count");
  out += std::to_string(count);
  r.int64("accountId", 6);
  r.int32("profileId", 7);
  r.text("lineLabel", 8);
  r.nullable_int64("duration", 9);
  r.name("hasMissed");
  // The conditional binds last, so this reads (missed || column 10 <> 0) ? "true" : "false". A
  // call whose own type is not 2 still counts as missed when one of its detail rows was.
  out += missed || sqlite3_column_int64(row, 10) != 0 ? "true" : "false";
  r.text("endReason", 11);
  r.name("hasRecording");
  out += recordings.empty() ? "false" : "true";
  r.name("recordings");
  out.push_back('[');
  for (size_t i = 0; i < recordings.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, recordings[i]);
  }
  out.push_back(']');
}

// PersonDetail, PersonGroup, CallDetail and CallRecordings have no index on
// the owner's id, so a query per contact or per call scans the whole table
// each time. The build reads each of them once, keyed by owner id, with the
// same rows and order the per-owner queries give. Only integer owner ids can
// equal a row id, hence the typeof filters.
using TextsById = std::unordered_map<int64_t, std::string>;

// The first phone detail (PrimaryDetail first, then lowest Id) per contact.
bool read_contact_numbers(sqlite3* db, TextsById& numbers, std::string& error) {
  return for_each_row(db,
                      "SELECT PersonModelId,Detail FROM PersonDetail WHERE DetailType=0 AND "
                      "typeof(PersonModelId)='integer' ORDER BY PersonModelId,PrimaryDetail DESC,Id",
                      error, [&](sqlite3_stmt* row) {
                        // try_emplace keeps the first entry and drops later ones, so the sort
                        // order makes the choice. With detail 4 not primary and detail 9 primary,
                        // 9 comes first and wins.
                        numbers.try_emplace(sqlite3_column_int64(row, 0), column_text(row, 1));
                      });
}

// Group identifiers per contact joined as group_concat joins them, in the
// table's row order (the order its scan gives).
bool read_contact_groups(sqlite3* db, TextsById& groups, std::string& error) {
  return for_each_row(db,
                      "SELECT GroupPersonModelId,GroupIdentifier FROM PersonGroup WHERE "
                      "typeof(GroupPersonModelId)='integer' AND GroupIdentifier IS NOT NULL ORDER BY Id",
                      error, [&](sqlite3_stmt* row) {
                        // `first` tells whether the contact is new. Testing the text for emptiness
                        // would not do: an empty identifier is a real entry, and the next one
                        // still needs its comma, as in ",g2".
                        const auto [it, first] = groups.try_emplace(sqlite3_column_int64(row, 0));
                        if (!first) it->second.push_back(',');
                        it->second += column_text(row, 1);
                      });
}

// The rendered detail objects per contact, in Id order.
bool read_contact_details(sqlite3* db, TextsById& details, std::string& error) {
  std::string ignored;
  return for_each_row(db,
                      "SELECT Id,DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail,PersonModelId FROM "
                      "PersonDetail WHERE typeof(PersonModelId)='integer' ORDER BY PersonModelId,Id",
                      error, [&](sqlite3_stmt* row) {
                        // The owner id is column 6, behind the six columns the detail writer
                        // reads. The objects are joined with commas here because append_rows works
                        // on one output and not on one per contact.
                        const auto [it, first] = details.try_emplace(sqlite3_column_int64(row, 6));
                        if (!first) it->second.push_back(',');
                        write_contact_detail_json(row, it->second, ignored);
                      });
}

// The defaults are what a call without any CallDetail rows gets: count 0 and not missed.
struct CallCounts {
  int64_t count = 0;
  bool missed = false;
};

bool read_call_counts(sqlite3* db, std::unordered_map<int64_t, CallCounts>& counts, std::string& error) {
  // Without the column the query selects 0. With it, MAX(callType=2) is 1 as soon as one row
  // matches: types 1, 2, 1 compare as 0, 1, 0. If all types are NULL the result is NULL, which
  // reads as 0.
  const bool call_type = storage::column_exists(db, "CallDetail", "callType");
  return for_each_row(db,
                      std::string("SELECT CallSummaryId,COUNT(*),") + (call_type ? "MAX(callType=2)" : "0") +
                          " FROM CallDetail WHERE typeof(CallSummaryId)='integer' GROUP BY CallSummaryId",
                      error, [&](sqlite3_stmt* row) {
                        counts[sqlite3_column_int64(row, 0)] = {sqlite3_column_int64(row, 1),
                                                                sqlite3_column_int64(row, 2) != 0};
                      });
}

// The two sources stay apart because call_recordings_from_rows takes them as separate lists.
struct RecordingRows {
  std::vector<std::string> recorded;
  std::vector<std::string> imported;
};

// The rows the recordings list is made of; a failing query leaves what it
// read, as the list itself does.
std::unordered_map<int64_t, RecordingRows> read_recording_rows(sqlite3* db) {
  std::unordered_map<int64_t, RecordingRows> rows;
  std::string ignored;
  // A NULL path becomes an empty string, so the row is kept in the list and not dropped here.
  const auto path = [](sqlite3_stmt* row) {
    const unsigned char* text = sqlite3_column_text(row, 1);
    return std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  };
  for_each_row(db,
               "SELECT CallSummaryId,Path FROM CallRecordings WHERE typeof(CallSummaryId)='integer' ORDER BY "
               "CallSummaryId,Id",
               ignored, [&](sqlite3_stmt* row) { rows[sqlite3_column_int64(row, 0)].recorded.push_back(path(row)); });
  // Runs even if the query before it failed, so recordings from one source still show when the
  // other table cannot be read.
  for_each_row(db,
               "SELECT CallSummaryId,recordFileName FROM CallDetail WHERE recordFile=1 AND "
               "typeof(CallSummaryId)='integer' ORDER BY CallSummaryId,Id",
               ignored, [&](sqlite3_stmt* row) { rows[sqlite3_column_int64(row, 0)].imported.push_back(path(row)); });
  return rows;
}

}  // namespace

// Prepares the text and passes it to the overload below; the statement is finalized on return. Use
// the other overload when values must be bound first.
bool append_json_rows(sqlite3* db, const char* sql, std::string& out, JsonRowWriter writer, std::string& error) {
  Statement s;
  if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  return append_json_rows(s.stmt, out, writer, error);
}

// Appends only the rows with the commas between them. The brackets around the list are up to the
// caller.
bool append_json_rows(sqlite3_stmt* stmt, std::string& out, JsonRowWriter writer, std::string& error) {
  return append_rows(stmt, out, error, [&](sqlite3_stmt* row) { return writer(row, out, error); });
}

// Renders one contact with a details query of its own, on the connection the row came from. That
// suits a few contacts; the snapshot reads all details in one pass instead.
bool write_contact_json(sqlite3_stmt* row, std::string& out, std::string& error) {
  sqlite3* db = sqlite3_db_handle(row);
  Statement statement;
  if (!prepare(db, kDetailsQuery, statement, error)) return false;
  sqlite3_bind_int64(statement.stmt, 1, sqlite3_column_int64(row, 0));
  // Collected in a string of its own, so a failing details query leaves `out` without half a
  // contact.
  std::string details;
  if (!append_json_rows(statement.stmt, details, write_contact_detail_json, error)) return false;
  write_contact(row, out, column_text(row, 3), column_text(row, 4), details);
  return true;
}

bool write_contact_detail_json(sqlite3_stmt* row, std::string& out, std::string&) {
  ObjectWriter d(out, row);
  d.int64("id", 0);
  d.int32("label", 1);
  d.text("value", 2);
  d.int32("type", 3);
  d.boolean("primary", 4);
  d.boolean("favorite", 5);
  return true;
}

bool write_group_json(sqlite3_stmt* row, std::string& out, std::string&) {
  ObjectWriter g(out, row);
  g.int64("id", 0);
  g.text("name", 1);
  g.text("identifier", 2);
  return true;
}

bool write_recent_json(sqlite3_stmt* row, std::string& out, std::string&) {
  // The row has to bring the count in column 5 and the full missed term in column 10, as nothing
  // is added to it here. The recordings are looked up for each call.
  write_recent(row, out, sqlite3_column_int(row, 5), false,
               media::list_call_recordings(sqlite3_db_handle(row), sqlite3_column_int64(row, 0)));
  return true;
}

bool write_message_summary_json(sqlite3_stmt* row, std::string& out, std::string&) {
  ObjectWriter m(out, row);
  m.int64("id", 0);
  m.text("name", 1);
  m.text("date", 2);
  m.text("text", 3);
  m.int32("unread", 4);
  m.int32("xmppProfileId", 5);
  m.text("xmppJid", 6);
  m.boolean("isGroupChat", 7);
  return true;
}

bool write_account_json(sqlite3_stmt* row, std::string& out, std::string&) {
  ObjectWriter a(out, row);
  a.int64("id", 0);
  a.text("name", 1);
  a.text("username", 2);
  a.text("domain", 3);
  a.text("transport", 4);
  a.int32("sipPort", 5);
  a.boolean("enabled", 6);
  a.boolean("active", 7);
  a.text("voicemailNumber", 8);
  // The messaging commands and hosted profiles name an account by it.
  a.int64("profileId", 9);
  return true;
}

bool write_hosted_profile_json(sqlite3_stmt* row, std::string& out, std::string&) {
  ObjectWriter h(out, row);
  h.int64("id", 0);
  h.boolean("active", 1);
  h.text("extensionId", 2);
  h.text("extension", 3);
  h.text("displayName", 4);
  h.text("apiUrl", 5);
  h.text("realtimeUrl", 6);
  h.boolean("teamChat", 7);
  h.boolean("cxInbox", 8);
  h.int64("sipProfileId", 9);
  return true;
}

bool load_ui_snapshot(const std::string& database_path, std::string& out, std::string& error, bool include_images) {
  // Sections are appended as they are read, so after a false return `out` holds broken JSON and
  // must not be used.
  out.clear();
  Connection c;
  // Read-only, so a missing file is an error and is not created. NOMUTEX turns off SQLite's own
  // locking, which is fine because this connection never leaves the function.
  if (sqlite3_open_v2(database_path.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open normally still yields a handle that carries the message; it is null only when
    // SQLite could not allocate one.
    error = c.db != nullptr ? sqlite3_errmsg(c.db) : "Unable to open the app database.";
    return false;
  }
  sqlite3* db = c.db;
  // Waits up to about 100 ms for a lock held by a writer; after that the read fails and so does
  // the build.
  sqlite3_busy_timeout(db, 100);
  // One read transaction: the separate reads below see one state of the file.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);

  // For XmppJid this gives "COALESCE(p.XmppJid,'')" when the column exists and "''" when it does
  // not. The p. prefix matches the alias in the query below.
  const auto person = [db](const char* column, const char* fallback) {
    return column_or(db, "PersonModels", column, std::string("COALESCE(p.") + column + "," + fallback + ")",
                     fallback);
  };
  // Columns 3 and 4 (number, groups) come from the one-pass reads.
  const std::string contacts = "SELECT p.Id,p.FirstName,p.LastName,NULL,NULL," +
                               std::string(include_images ? "hex(p.Image)" : "''") + ",p.Favorite," +
                               person("XmppJid", "''") + "," + person("PresenceEnabled", "0") + "," +
                               person("BusyLamp", "0") +
                               ",p.FavoriteSource,p.ContactIdentifier FROM PersonModels p ORDER BY "
                               "p.FirstName,p.LastName,p.Id";
  out += "{\"contacts\":[";
  {
    TextsById numbers;
    TextsById groups;
    TextsById details;
    bool details_read = false;
    Statement statement;
    // Any of the three failing ends the build with its message in `error`. The maps must be filled
    // before the rows are written, because the writer only looks values up.
    if (!read_contact_numbers(db, numbers, error) || !read_contact_groups(db, groups, error) ||
        !prepare(db, contacts, statement, error)) {
      return false;
    }
    // Returns a view into the map's own string, so no text is copied. It holds because the maps do
    // not change while a contact is being written.
    const auto text_of = [](const TextsById& texts, int64_t id) {
      const auto it = texts.find(id);
      return it != texts.end() ? std::string_view(it->second) : std::string_view();
    };
    // Details are read with the first contact: no contacts, no details query.
    if (!append_rows(statement.stmt, out, error, [&](sqlite3_stmt* row) {
          if (!details_read && !read_contact_details(db, details, error)) return false;
          details_read = true;
          const int64_t id = sqlite3_column_int64(row, 0);
          write_contact(row, out, text_of(numbers, id), text_of(groups, id), text_of(details, id));
          return true;
        })) {
      return false;
    }
  }

  // Each section's closing bracket is written together with the name of the next one, so sections
  // cannot be moved without adjusting both ends.
  out += "],\"groups\":[";
  if (!append_json_rows(db, "SELECT Id,Name,GroupIdentifier FROM Groups ORDER BY Name,Id", out, write_group_json,
                        error)) {
    return false;
  }

  // Column 5 (count) and the CallDetail part of the missed term (10) come
  // from the one-pass reads.
  const std::string recents =
      "SELECT s.Id,s.Name,s.Number,s.Date,s.Type,NULL,s.SipAccountId,s.SipProfileId,"
      "CASE WHEN a.Id IS NOT NULL AND a.AccountName<>'' AND s.LineLabel=a.AccountName||' \xC2\xB7 '||a.Username "
      "THEN a.AccountName ELSE s.LineLabel END,"
      "s.DurationSeconds,s.Type=2,s.EndReason FROM CallSummaries s LEFT JOIN SIPAccounts a ON a.Id=s.SipAccountId "
      "AND a.ProfileId=s.SipProfileId AND a.Config=0 ORDER BY s.Date DESC,s.Id DESC";
  // The query above shortens a line label only if it is exactly the account's name, the separator
  // and its username; such a label becomes the bare account name. A label that differs, or a call
  // whose account is gone, keeps the stored text.
  out += "],\"recents\":[";
  {
    std::unordered_map<int64_t, CallCounts> counts;
    Statement statement;
    if (!read_call_counts(db, counts, error) || !prepare(db, recents, statement, error)) return false;
    // Rows and folder are fetched once, before the loop, so that a long call list does not repeat
    // these queries for every call. A failure in them is not an error; it only leaves recordings
    // out.
    const std::unordered_map<int64_t, RecordingRows> recording_rows = read_recording_rows(db);
    const std::string folder = media::call_recordings_folder(db);
    if (!append_rows(statement.stmt, out, error, [&](sqlite3_stmt* row) {
          const int64_t id = sqlite3_column_int64(row, 0);
          const auto count = counts.find(id);
          // A call without detail rows is written with count 0 and is missed only if its own type
          // says so.
          const CallCounts found = count != counts.end() ? count->second : CallCounts{};
          const auto rows = recording_rows.find(id);
          write_recent(row, out, static_cast<int>(found.count), found.missed,
                       rows != recording_rows.end()
                           ? media::call_recordings_from_rows(folder, rows->second.recorded, rows->second.imported)
                           : std::vector<std::string>());
          return true;
        })) {
      return false;
    }
  }

  out += "],\"messages\":[";
  // The XMPP profile id is given only for XMPP conversations and is 0 for the others, whatever the
  // table holds. Archived conversations are left out.
  if (!append_json_rows(db,
                        "SELECT Id,Name,Date,Text,newMsgCnt,CASE WHEN IsXmpp<>0 THEN XmppProfileId ELSE 0 END,Jid,"
                        "IsGroupChat FROM MessageSummaries WHERE IsArchived=0 ORDER BY Date DESC",
                        out, write_message_summary_json, error)) {
    return false;
  }

  const std::string accounts = "SELECT Id,AccountName,Username,Domain,Transport,SipPort,AccountEnabled,active," +
                               column_or(db, "SIPAccounts", "VoicemailNo", "VoicemailNo", "''") +
                               ",ProfileId FROM SIPAccounts WHERE Config=0 ORDER BY active DESC,Id";
  out += "],\"accounts\":[";
  if (!append_json_rows(db, accounts.c_str(), out, write_account_json, error)) return false;

  out += "],\"hostedProfiles\":[";
  // A missing table is not an error here: the query is skipped and the list stays empty, as [].
  if (storage::table_exists(db, "HostedProfiles") &&
      !append_json_rows(db,
                        "SELECT Id,Active,ExtensionId,Extension,DisplayName,ApiUrl,RealtimeUrl,TeamChat,CxInbox,"
                        "SipProfileId FROM HostedProfiles ORDER BY Active DESC,Id",
                        out, write_hosted_profile_json, error)) {
    return false;
  }

  out += "],\"branding\":";
  append_branding(db, out);
  out += ",\"buddiesEnabled\":";
  out += buddies_enabled(db) ? "true" : "false";
  out += ",\"messagingEnabled\":";
  out += messaging_enabled(db) ? "true" : "false";
  // The null is put down first and then replaced if a tab is enabled. The two lines must stay
  // together, because apply_custom_tab cuts the last four characters of the text.
  out += ",\"customTab\":null";
  apply_custom_tab(db, out);
  out += ",\"preferences\":";
  append_preferences(db, out);
  out.push_back('}');
  return true;
}

}  // namespace quillon::engine

namespace {

size_t copy_ui_snapshot(qv_engine* engine, char* buffer, size_t capacity, bool images) {
  using namespace quillon::engine;
  if (engine == nullptr || engine->database_path.empty()) return 0;
  try {
    // Held through the build and the copy, so callers that arrive together build the text once,
    // and the text cannot change while it is copied out.
    std::lock_guard lock(engine->ui_snapshot_mutex);
    std::string& kept = images ? engine->ui_snapshot_with_images : engine->ui_snapshot_without_images;
    // Empty means that the text has to be built. A finished snapshot is never empty, since it
    // holds at least its braces.
    if (kept.empty()) {
      std::string text;
      std::string error;
      if (!load_ui_snapshot(engine->database_path, text, error, images)) {
        // Leaves a valid empty string behind for callers that ignore the return value. `kept`
        // stays empty, so the next call tries again.
        if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
        return 0;
      }
      // Only a complete text is kept. Half a snapshot stays in the local string and goes away with
      // it.
      kept = std::move(text);
    }
    return copy_text_out(kept, buffer, capacity);
  } catch (...) {
    // Exceptions, such as a failed allocation while the text grows, end here because the exported
    // functions are called through a C interface. The caller sees the same result as for a failed
    // build.
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
}

}  // namespace

extern "C" {

// The contacts carry an empty imageHex in this variant, which keeps the text small.
size_t qv_engine_copy_ui_snapshot(qv_engine* engine, char* buf, size_t cap) {
  return copy_ui_snapshot(engine, buf, cap, false);
}

// Images are written in hex, two characters for each byte, so a picture of 10,000 bytes adds
// 20,000 characters. The buffer has to be sized for this variant separately.
size_t qv_engine_copy_ui_snapshot_with_images(qv_engine* engine, char* buf, size_t cap) {
  return copy_ui_snapshot(engine, buf, cap, true);
}

}  // extern "C"
