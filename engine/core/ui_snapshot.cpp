#include "engine/core/ui_snapshot.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/json_text.h"
#include "engines/media/recordings/call_recordings.h"
#include "storage/storage_helpers.h"

namespace quillon::engine {
namespace {

std::string_view column_text(sqlite3_stmt* row, int i) {
  const unsigned char* text = sqlite3_column_text(row, i);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(row, i))};
}

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out, sqlite3_stmt* row) : out_(out), row_(row) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }

  void int64(const char* key, int i) { name(key); out_ += std::to_string(sqlite3_column_int64(row_, i)); }
  void int32(const char* key, int i) { name(key); out_ += std::to_string(sqlite3_column_int(row_, i)); }
  void boolean(const char* key, int i) { name(key); out_ += sqlite3_column_int64(row_, i) != 0 ? "true" : "false"; }
  void text(const char* key, int i) { name(key); append_json_string(out_, column_text(row_, i)); }
  void nullable_int64(const char* key, int i) {
    if (sqlite3_column_type(row_, i) == SQLITE_NULL) {
      name(key);
      out_ += "null";
    } else {
      int64(key, i);
    }
  }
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

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
};

// The optional column when the table has it, else the fallback expression.
std::string column_or(sqlite3* db, const char* table, const char* column, const std::string& use,
                      const std::string& fallback) {
  return storage::column_exists(db, table, column) ? use : fallback;
}

// Steps a one-row query; false when it fails or yields no row.
bool first_row(sqlite3* db, const std::string& sql, Statement& statement) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement.stmt, nullptr) != SQLITE_OK) return false;
  return sqlite3_step(statement.stmt) == SQLITE_ROW;
}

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
  ObjectWriter appearance(out, s.stmt);
  appearance.text("providerId", 2);
  appearance.int64("version", 3);
  appearance.text("mode", 4);
  appearance.boolean("allowOverride", 5);
}

bool query_flag(sqlite3* db, const std::string& sql) {
  Statement s;
  return first_row(db, sql, s) && sqlite3_column_int64(s.stmt, 0) != 0;
}

std::string config_flag(sqlite3* db, const char* column) {
  return column_or(db, "Config", column, std::string("COALESCE(") + column + ",0)<>0", "0");
}

bool buddies_enabled(sqlite3* db) {
  if (!storage::table_exists(db, "Config")) return false;
  const std::string no_hosted = storage::table_exists(db, "HostedProfiles")
                                    ? " AND NOT EXISTS(SELECT 1 FROM HostedProfiles WHERE Active=1)"
                                    : "";
  return query_flag(db, "SELECT (" + config_flag(db, "xmppEnabled") + " OR " + config_flag(db, "imPresenceEnabled") +
                            ")" + no_hosted + " FROM Config ORDER BY Id LIMIT 1");
}

bool messaging_enabled(sqlite3* db) {
  if (!storage::table_exists(db, "Config")) return false;
  const bool standalone = storage::column_exists(db, "SIPAccounts", "StandaloneSettings");
  const bool hosted = storage::table_exists(db, "HostedProfiles");
  const char* enabled_standalone = "a.Config=0 AND a.AccountEnabled=1 AND a.StandaloneSettings=1";
  std::string terms;
  if (standalone && storage::column_exists(db, "SIPAccounts", "EnableSipSMS")) {
    const std::string im = storage::column_exists(db, "SIPAccounts", "EnableSipIM")
                               ? "COALESCE(a.EnableSipIM,a.EnableSipSMS,0)"
                               : "a.EnableSipSMS";
    terms += std::string("EXISTS(SELECT 1 FROM SIPAccounts a WHERE ") + enabled_standalone +
             " AND (a.EnableSipSMS=1 OR " + im + "=1)) OR ";
  }
  if (standalone && storage::column_exists(db, "SIPAccounts", "HttpSmsSettings")) {
    terms += std::string("EXISTS(SELECT 1 FROM SIPAccounts a WHERE ") + enabled_standalone +
             " AND json_valid(a.HttpSmsSettings) AND json_extract(a.HttpSmsSettings,'$.EnableSipSMS')=1 AND "
             "json_extract(a.HttpSmsSettings,'$.SmsTransport')='HTTPS'" +
             (hosted ? " AND NOT EXISTS(SELECT 1 FROM HostedProfiles h WHERE h.Active=1 OR h.SipProfileId=a.ProfileId)"
                     : "") +
             ") OR ";
  }
  terms += config_flag(db, "xmppEnabled") + " OR " + config_flag(db, "imPresenceEnabled") + " OR " +
           config_flag(db, "useSMS");
  return query_flag(db, "SELECT " + terms + " FROM Config ORDER BY Id LIMIT 1");
}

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
    if (sqlite3_column_int64(provisioned.stmt, 0) == 0) return;
    out.resize(out.size() - 4);
    write_custom_tab(provisioned.stmt, out);
    return;
  }
  Statement config;
  if (!storage::table_exists(db, "Config")) return;
  const auto text = [db](const char* column) {
    return column_or(db, "Config", column, std::string("COALESCE(") + column + ",'')", "''");
  };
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

constexpr char kDetailsQuery[] =
    "SELECT Id,DetailName,Detail,DetailType,PrimaryDetail,FavoriteDetail FROM PersonDetail WHERE PersonModelId=?1 "
    "ORDER BY Id";

}  // namespace

bool append_json_rows(sqlite3* db, const char* sql, std::string& out, JsonRowWriter writer, std::string& error) {
  Statement s;
  if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  return append_json_rows(s.stmt, out, writer, error);
}

bool append_json_rows(sqlite3_stmt* stmt, std::string& out, JsonRowWriter writer, std::string& error) {
  bool first = true;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      error = sqlite3_errmsg(sqlite3_db_handle(stmt));
      return false;
    }
    if (!first) out.push_back(',');
    first = false;
    if (!writer(stmt, out, error)) return false;
  }
}

bool write_contact_json(sqlite3_stmt* row, std::string& out, std::string& error) {
  ObjectWriter c(out, row);
  c.int64("id", 0);
  c.text("firstName", 1);
  c.text("lastName", 2);
  c.text("number", 3);
  c.text("groups", 4);
  c.text("imageHex", 5);
  c.boolean("favorite", 6);
  c.text("xmppJid", 7);
  c.boolean("presenceEnabled", 8);
  c.boolean("blf", 9);
  c.text("favoriteSource", 10);
  const std::string_view identifier = column_text(row, 11);
  if (identifier.size() >= 13 && identifier.substr(0, 13) == "mac-contacts:") c.text("importIdentifier", 11);
  c.name("details");
  out.push_back('[');
  sqlite3* db = sqlite3_db_handle(row);
  Statement details;
  if (sqlite3_prepare_v2(db, kDetailsQuery, -1, &details.stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  sqlite3_bind_int64(details.stmt, 1, sqlite3_column_int64(row, 0));
  const bool ok = append_json_rows(details.stmt, out, write_contact_detail_json, error);
  out.push_back(']');
  return ok;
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
  const std::vector<std::string> recordings =
      media::list_call_recordings(sqlite3_db_handle(row), sqlite3_column_int64(row, 0));
  ObjectWriter r(out, row);
  r.int64("id", 0);
  r.text("name", 1);
  r.text("number", 2);
  r.text("date", 3);
  r.int32("type", 4);
  r.int32("count", 5);
  r.int64("accountId", 6);
  r.int32("profileId", 7);
  r.text("lineLabel", 8);
  r.nullable_int64("duration", 9);
  r.boolean("hasMissed", 10);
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
  out.clear();
  Connection c;
  if (sqlite3_open_v2(database_path.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    error = c.db != nullptr ? sqlite3_errmsg(c.db) : "Unable to open the app database.";
    return false;
  }
  sqlite3* db = c.db;
  sqlite3_busy_timeout(db, 100);

  const auto person = [db](const char* column, const char* fallback) {
    return column_or(db, "PersonModels", column, std::string("COALESCE(p.") + column + "," + fallback + ")",
                     fallback);
  };
  const std::string contacts =
      "SELECT p.Id,p.FirstName,p.LastName,"
      "(SELECT d.Detail FROM PersonDetail d WHERE d.PersonModelId=p.Id AND d.DetailType=0 "
      "ORDER BY d.PrimaryDetail DESC,d.Id LIMIT 1),"
      "(SELECT group_concat(g.GroupIdentifier,',') FROM PersonGroup g WHERE g.GroupPersonModelId=p.Id)," +
      std::string(include_images ? "hex(p.Image)" : "''") + ",p.Favorite," + person("XmppJid", "''") + "," +
      person("PresenceEnabled", "0") + "," + person("BusyLamp", "0") +
      ",p.FavoriteSource,p.ContactIdentifier FROM PersonModels p ORDER BY p.FirstName,p.LastName,p.Id";
  out += "{\"contacts\":[";
  if (!append_json_rows(db, contacts.c_str(), out, write_contact_json, error)) return false;

  out += "],\"groups\":[";
  if (!append_json_rows(db, "SELECT Id,Name,GroupIdentifier FROM Groups ORDER BY Name,Id", out, write_group_json,
                        error)) {
    return false;
  }

  const std::string missed_detail = storage::column_exists(db, "CallDetail", "callType")
                                        ? " OR EXISTS(SELECT 1 FROM CallDetail c WHERE c.CallSummaryId=s.Id AND "
                                          "c.callType=2)"
                                        : "";
  const std::string recents =
      "SELECT s.Id,s.Name,s.Number,s.Date,s.Type,(SELECT COUNT(*) FROM CallDetail c WHERE c.CallSummaryId=s.Id),"
      "s.SipAccountId,s.SipProfileId,"
      "CASE WHEN a.Id IS NOT NULL AND a.AccountName<>'' AND s.LineLabel=a.AccountName||' \xC2\xB7 '||a.Username "
      "THEN a.AccountName ELSE s.LineLabel END,"
      "s.DurationSeconds,(s.Type=2" +
      missed_detail +
      "),s.EndReason FROM CallSummaries s LEFT JOIN SIPAccounts a ON a.Id=s.SipAccountId AND "
      "a.ProfileId=s.SipProfileId AND a.Config=0 ORDER BY s.Date DESC,s.Id DESC";
  out += "],\"recents\":[";
  if (!append_json_rows(db, recents.c_str(), out, write_recent_json, error)) return false;

  out += "],\"messages\":[";
  if (!append_json_rows(db,
                        "SELECT Id,Name,Date,Text,newMsgCnt,CASE WHEN IsXmpp<>0 THEN XmppProfileId ELSE 0 END,Jid,"
                        "IsGroupChat FROM MessageSummaries WHERE IsArchived=0 ORDER BY Date DESC",
                        out, write_message_summary_json, error)) {
    return false;
  }

  const std::string accounts = "SELECT Id,AccountName,Username,Domain,Transport,SipPort,AccountEnabled,active," +
                               column_or(db, "SIPAccounts", "VoicemailNo", "VoicemailNo", "''") +
                               " FROM SIPAccounts WHERE Config=0 ORDER BY active DESC,Id";
  out += "],\"accounts\":[";
  if (!append_json_rows(db, accounts.c_str(), out, write_account_json, error)) return false;

  out += "],\"hostedProfiles\":[";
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
    std::lock_guard lock(engine->ui_snapshot_mutex);
    std::string& kept = images ? engine->ui_snapshot_with_images : engine->ui_snapshot_without_images;
    if (kept.empty()) {
      std::string text;
      std::string error;
      if (!load_ui_snapshot(engine->database_path, text, error, images)) {
        if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
        return 0;
      }
      kept = std::move(text);
    }
    return copy_text_out(kept, buffer, capacity);
  } catch (...) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
}

}  // namespace

extern "C" {

size_t qv_engine_copy_ui_snapshot(qv_engine* engine, char* buf, size_t cap) {
  return copy_ui_snapshot(engine, buf, cap, false);
}

size_t qv_engine_copy_ui_snapshot_with_images(qv_engine* engine, char* buf, size_t cap) {
  return copy_ui_snapshot(engine, buf, cap, true);
}

}  // extern "C"
