#include "storage/provisioned_settings.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "storage/app_database.h"
#include "storage/sqlite_db.h"
#include "storage/storage_helpers.h"

namespace quillon::storage {
namespace {

std::mutex policy_check_mutex;
std::shared_ptr<const ManagedPolicyCheck> policy_check;

std::shared_ptr<const ManagedPolicyCheck> current_policy_check() {
  std::lock_guard lock(policy_check_mutex);
  return policy_check;
}

const char kReservedOperator[] = "operatorcode LIKE 'kxro\\_%' ESCAPE '\\'";

std::string video_flag() {
  return "(lower(cast(coalesce(json_extract(?1,'$.provisioning.video'),json_extract(?1,'$.provisioning.autovideo'),"
         "'Disabled') as text)) IN ('enabled','true','1','always'))";
}

std::string push_mode_expression() {
  return "(CASE WHEN lower(coalesce(json_extract(?1,'$.provisioning.pushregistrationmode'),'')) IN "
         "('nopushregistration','no push registration') THEN 'NoPushRegistration' WHEN "
         "lower(coalesce(json_extract(?1,'$.provisioning.pushregistrationmode'),'')) IN ('single','single "
         "register','pushsingleregister') THEN 'PushSingleRegister' WHEN "
         "lower(coalesce(json_extract(?1,'$.provisioning.pushregistrationmode'),'')) IN "
         "('standard','continuous','multiple','multipleregistrations') THEN 'MultipleRegistrations' WHEN " +
         json_flag_or_default("provisioning.pushsingleregister", false) +
         " THEN 'PushSingleRegister' ELSE 'PushSynchronous' END)";
}

struct ColumnWrite {
  const char* table;
  const char* column;
  const char* declaration;
  std::string value;
};

std::vector<ColumnWrite> column_writes() {
  const auto T = json_text_or_default;
  const auto F = json_flag_or_default;
  const char* kInt0 = "INTEGER NOT NULL DEFAULT 0";
  const char* kText = "TEXT NOT NULL DEFAULT ''";
  return {
      {"SIPAccounts", "NativeIOSSettings", kInt0, "0"},
      {"SIPAccounts", "NativeAndroidSettings", kInt0, "0"},
      {"SIPAccounts", "RegExpiry", "INTEGER NOT NULL DEFAULT 600", T("provisioning.expiry", "600")},
      {"SIPAccounts", "VerifyTlsCert", "INTEGER NOT NULL DEFAULT 1",
       json_flag_not_disabled("json_extract(?1,'$.provisioning.tlsverify')")},
      {"SIPAccounts", "AllowLegacyTls", kInt0, json_flag_enabled("json_extract(?1,'$.provisioning.allowlegacytls')")},
      {"SIPAccounts", "EncryptAudio", "TEXT NOT NULL DEFAULT 'Disabled'",
       "(CASE WHEN " + F("provisioning.srtp", false) + " THEN 'Always' ELSE 'Disabled' END)"},
      {"SIPAccounts", "MediaKeyExchange", "TEXT NOT NULL DEFAULT 'SDES'", T("provisioning.mediakeyexchange", "'SDES'")},
      {"SIPAccounts", "IceEnabled", kInt0, F("provisioning.ice", false)},
      {"SIPAccounts", "OfferRtcpMux", kInt0, F("provisioning.rtcpmux", false)},
      {"SIPAccounts", "SubscribeMWI", kInt0, F("provisioning.subscribevm", false)},
      {"SIPAccounts", "EnableUdpKeepalives", kInt0, F("provisioning.udpkeepalive", false)},
      {"SIPAccounts", "StunEnabled", kInt0, F("provisioning.stunwifi", false)},
      {"SIPAccounts", "Stun3GEnabled", kInt0, F("provisioning.stun3g", false)},
      {"SIPAccounts", "EnableSipVideo", kInt0, video_flag()},
      {"SIPAccounts", "OfferSipVideo", kInt0, video_flag()},
      {"SIPAccounts", "EnableSipSMS", kInt0, F("provisioning.messaging", false)},
      {"SIPAccounts", "CallRecording", kInt0, F("provisioning.callrecording", false)},
      {"SIPAccounts", "RecordAllCalls", kInt0, F("provisioning.recordallcalls", false)},
      {"SIPAccounts", "ProxyRequireNortel", kInt0, F("provisioning.proxyrequirenortel", false)},
      {"SIPAccounts", "EnableTunnel", kInt0, F("provisioning.usetunnel", false)},
      {"SIPAccounts", "NAT64", kInt0, F("provisioning.usenat64", false)},
      {"SIPAccounts", "ignoreDisplayName", kInt0, F("provisioning.ignoredisplayname", false)},
      {"SIPAccounts", "stripDomain", kInt0, F("provisioning.stripdomain", false)},
      {"SIPAccounts", "blockregpushcall", kInt0, F("provisioning.blockregpushcall", false)},
      {"SIPAccounts", "privateip", kInt0, F("provisioning.push_simulate_nat", false)},
      {"SIPAccounts", "IncomingCalls", "INTEGER NOT NULL DEFAULT 1", F("provisioning.incomingcalls", true)},
      {"SIPAccounts", "AutoSendVideo", kInt0, "(" + video_flag() + " AND " + F("provisioning.autovideo", false) + ")"},
      {"SIPAccounts", "DTMFMode", kText, T("provisioning.dtmfmode", "'RFC2833'")},
      {"SIPAccounts", "StunServer", kText, T("provisioning.stun", "''")},
      {"SIPAccounts", "VoicemailNo", kText, T("provisioning.voicemail", "''")},
      {"SIPAccounts", "IPVersion", kText, T("provisioning.ipversion", "'PreferIPV4'")},
      {"SIPAccounts", "SipTraversal", kText, T("provisioning.siptraversal", "'Private'")},
      {"SIPAccounts", "OutboundDomain", kText, T("provisioning.outbounddomain", "''")},
      {"SIPAccounts", "OutboundTransport", kText, T("provisioning.outboundtransport", "''")},
      {"SIPAccounts", "StaticIP", kText, T("provisioning.staticip", "''")},
      {"SIPAccounts", "PushProxy", kText, T("provisioning.pushproxy", "''")},
      {"SIPAccounts", "TunnelIP", kText, T("provisioning.remotetunnelip", "''")},
      {"SIPAccounts", "IncomingCallerId", kText, T("provisioning.incomingcallerid", "'FromUsername'")},
      {"SIPAccounts", "CallerIdMethod", kText, T("provisioning.calleridmethod", "'FromUsername'")},
      {"SIPAccounts", "PushRegistrationMode", "TEXT NOT NULL DEFAULT 'PushSynchronous'", push_mode_expression()},
      {"Config", "ThemeColor", "TEXT", T("miscellaneous.themecolor", "''")},
      {"Config", "CallBtnColor", "TEXT", T("miscellaneous.callbtncolor", "''")},
      {"Config", "contactemail", "TEXT", T("miscellaneous.contactemail", "''")},
      {"Config", "customTabIcon", "TEXT", T("miscellaneous.customtabicon", "''")},
      {"Config", "customTabTitle", "TEXT", T("miscellaneous.customtabtitle", "''")},
      {"Config", "customTabUrl", "TEXT", T("miscellaneous.customtaburl", "''")},
      {"Config", "CustomTabEnabled", kInt0, F("miscellaneous.customtabenabled", false)},
      {"Config", "AppearanceMode", "TEXT NOT NULL DEFAULT 'system'",
       "(CASE lower(" + T("miscellaneous.appearancemode", "'system'") +
           ") WHEN 'dark' THEN 'dark' WHEN 'light' THEN 'light' ELSE 'system' END)"},
      {"Config", "AllowAppearanceOverride", "INTEGER NOT NULL DEFAULT 1",
       F("miscellaneous.allowappearanceoverride", true)},
      {"Config", "remotePhoneBookEnabled", kInt0, F("provisioning.remotephonebookenabled", false)},
      {"Config", "remotePhoneBookDisplayName", kText, T("provisioning.remotephonebookdisplayname", "''")},
      {"Config", "version", "INTEGER", T("version", "0")},
      {"Config", "initialised", "INTEGER", "1"},
      {"Config", "privatePush", "INTEGER", F("provisioning.privatepush", false)},
      {"Config", "pushserverIP", "TEXT", T("provisioning.pushserverv2", "''")},
      {"Config", "allowVideo", "INTEGER", F("provisioning.enablevideo", true)},
      {"Config", "allowRecording", "INTEGER", F("provisioning.callrecording", false)},
      {"Config", "xmppEnabled", kInt0, F("provisioning.xmppenabled", false)},
      {"Config", "imPresenceEnabled", kInt0, F("provisioning.impresenceenabled", false)},
      {"Config", "xmppDomain", kText, T("provisioning.xmppdomain", "''")},
      {"Config", "busylampEnabled", kInt0, F("provisioning.busylamp", false)},
      {"Config", "useSMS", "INTEGER", F("provisioning.messaging", false)},
      {"Config", "recordAllCalls", "INTEGER",
       "(" + F("provisioning.callrecording", false) + " AND " + F("provisioning.recordallcalls", false) + ")"},
      {"Preferences", "language", "TEXT", T("miscellaneous.language", "'English'")},
      {"Preferences", "siplog", "INTEGER",
       "(CASE WHEN json_type(?1,'$.provisioning.uselog') IS NULL THEN siplog ELSE " +
           F("provisioning.uselog", false) + " END)"},
      {"Preferences", "enableGlobalVideo", "INTEGER", video_flag()},
      {"Preferences", "enableGlobalSMS", "INTEGER", F("provisioning.messaging", false)},
      {"Preferences", "customdns", "INTEGER", F("provisioning.customdns", false)},
      {"Preferences", "nameserver1", "TEXT", T("provisioning.dns1", "''")},
      {"Preferences", "nameserver2", "TEXT", T("provisioning.dns2", "''")},
  };
}

// Column names compared without regard to ASCII case; false when the list
// cannot be read.
bool find_column(sqlite3* db, const std::string& table, const std::string& column, bool& found, std::string& error) {
  found = false;
  Statement info(db, "PRAGMA table_info(" + table + ")");
  if (!info.ok()) {
    error = db_error(db);
    return false;
  }
  int rc;
  while ((rc = info.step()) == SQLITE_ROW) {
    if (sqlite3_stricmp(info.text(1).c_str(), column.c_str()) == 0) found = true;
  }
  if (rc != SQLITE_DONE) {
    error = db_error(db);
    return false;
  }
  return true;
}

bool run_bound(sqlite3* db, const std::string& sql, const std::string& document, int64_t profile_id,
               std::string& error) {
  Statement statement(db, sql);
  if (!statement.ok()) {
    error = db_error(db);
    return false;
  }
  if (sqlite3_bind_parameter_count(statement.get()) >= 1) statement.bind(1, document);
  if (sqlite3_bind_parameter_count(statement.get()) >= 2) statement.bind(2, profile_id);
  if (statement.step() != SQLITE_DONE) {
    error = db_error(db);
    return false;
  }
  return true;
}

bool store_document(sqlite3* db, int64_t profile_id, const std::string& document, std::string& error) {
  Statement insert(db, "INSERT OR REPLACE INTO ProvisionedAccountSettings VALUES (?1,json(?2))");
  if (!insert.ok()) {
    error = db_error(db);
    return false;
  }
  insert.bind(1, profile_id).bind(2, document);
  if (insert.step() != SQLITE_DONE) {
    error = db_error(db);
    return false;
  }
  return true;
}

bool ensure_config_row(sqlite3* db, std::string& error) {
  std::string columns, values;
  {
    Statement info(db, "PRAGMA table_info(Config)");
    if (!info.ok()) {
      error = db_error(db);
      return false;
    }
    while (info.step() == SQLITE_ROW) {
      if (info.int64(5) != 0 || info.int64(3) == 0 || !info.is_null(4)) continue;
      if (!columns.empty()) {
        columns += ",";
        values += ",";
      }
      std::string name = info.text(1);
      std::string quoted = "\"";
      for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
      }
      columns += quoted + "\"";
      values += info.text(2).find("TEXT") != std::string::npos ? "''" : "0";
    }
  }
  if (columns.empty()) {
    return exec_sql(db, "INSERT INTO Config (Id) SELECT NULL WHERE NOT EXISTS(SELECT 1 FROM Config)", error);
  }
  return exec_sql(db,
                  "INSERT INTO Config (" + columns + ") SELECT " + values + " WHERE NOT EXISTS(SELECT 1 FROM Config)",
                  error);
}

// Whether `query` yields a row; false with `error` when it cannot run.
bool any_row(sqlite3* db, const std::string& query, bool& found, std::string& error) {
  Statement probe(db, query + " LIMIT 1");
  const int rc = probe.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    error = db_error(db);
    return false;
  }
  found = rc == SQLITE_ROW;
  return true;
}

}  // namespace

std::string json_text_or_default(const std::string& path, const std::string& default_literal) {
  return "coalesce(json_extract(?1,'$." + path + "')," + default_literal + ")";
}

std::string json_flag_or_default(const std::string& path, bool default_on) {
  return "(lower(cast(coalesce(json_extract(?1,'$." + path + "'),'" + (default_on ? "Enabled" : "Disabled") +
         "') as text)) IN ('enabled','true','1','always'))";
}

std::string json_flag_enabled(const std::string& expression) {
  return "(lower(trim(cast(coalesce(" + expression + ",'Disabled') as text))) IN ('enabled','true','1','on'))";
}

std::string json_flag_not_disabled(const std::string& expression) {
  return "(CASE WHEN lower(trim(cast(coalesce(" + expression +
         ",'Enabled') as text))) IN ('disabled','false','0','off') THEN 0 ELSE 1 END)";
}

void set_managed_policy_check(ManagedPolicyCheck check) {
  auto installed = check ? std::make_shared<const ManagedPolicyCheck>(std::move(check)) : nullptr;
  std::lock_guard lock(policy_check_mutex);
  policy_check = std::move(installed);
}

bool validate_call_handling_policy(sqlite3* db, const std::string& document, std::string& error) {
  auto check = current_policy_check();
  if (!check) return true;
  // A document that is not JSON at all is reported by the store with
  // SQLite's own text.
  {
    Statement valid(db, "SELECT json_valid(?1)");
    valid.bind(1, document);
    if (valid.step() == SQLITE_ROW && valid.int64(0) == 0) return true;
  }
  try {
    (*check)(db, document);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool store_provisioned_account_settings(sqlite3* db, int64_t profile_id, const std::string& document,
                                        std::string& error) {
  bool ok = validate_call_handling_policy(db, document, error) &&
            exec_sql(db,
                     "CREATE TABLE IF NOT EXISTS ProvisionedAccountSettings (ProfileId INTEGER PRIMARY KEY,SettingsJson "
                     "TEXT NOT NULL)",
                     error) &&
            store_document(db, profile_id, document, error) &&
            ensure_config_row(db, error);
  int64_t preserve = 0;
  if (ok) {
    Statement flag(db, "SELECT coalesce(json_extract(?1,'$.preserveProject'),0)");
    flag.bind(1, document);
    if (flag.step() == SQLITE_ROW) {
      preserve = flag.int64(0);
    } else {
      error = db_error(db);
      ok = false;
    }
  }
  for (const ColumnWrite& write : column_writes()) {
    if (!ok) break;
    const std::string table = write.table;
    const bool accounts = table == "SIPAccounts";
    if (preserve != 0 && !accounts) continue;
    bool found = false;
    ok = find_column(db, table, write.column, found, error);
    if (ok && !found) {
      ok = exec_sql(db, "ALTER TABLE " + table + " ADD COLUMN \"" + write.column + "\" " + write.declaration, error);
      const std::string column = write.column;
      if (ok && accounts && (column == "EncryptAudio" || column == "EnableSipVideo" || column == "CallRecording")) {
        // Hosted PBX accounts always had these on.
        ok = exec_sql(db,
                      "UPDATE SIPAccounts SET " + column + "=" + (column == "EncryptAudio" ? "'Always'" : "1") +
                          " WHERE ProfileId IN (SELECT SipProfileId FROM HostedProfiles)",
                      error);
      }
    }
    if (ok) {
      ok = run_bound(db,
                     "UPDATE " + table + " SET \"" + write.column + "\"=" + write.value +
                         (accounts ? " WHERE ProfileId=?2" : ""),
                     document, profile_id, error);
    }
  }
  if (!ok && error.empty()) error = db_error(db);
  return ok;
}

bool apply_provisioned_settings(const std::string& path, int64_t profile_id, const std::string& document,
                                std::string& error) {
  Db db = open_app_db_connection(path, error);
  if (!db) return false;
  if (!exec_sql(db.get(), "BEGIN IMMEDIATE", error)) return false;
  if (store_provisioned_account_settings(db.get(), profile_id, document, error) &&
      exec_sql(db.get(), "COMMIT", error)) {
    return true;
  }
  sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

bool sync_provisioned_account_column(sqlite3* db, std::string& error, const std::string& column,
                                     const std::string& key, const std::string& declaration,
                                     const std::string& expression) {
  if (!table_exists(db, "ProvisionedAccountSettings")) return true;
  std::string selection =
      "SELECT a.Id FROM SIPAccounts a JOIN ProvisionedAccountSettings p ON p.ProfileId=a.ProfileId WHERE a.Config=0 "
      "AND json_type(p.SettingsJson,'$.provisioning." +
      key +
      "') IS NOT NULL AND NOT EXISTS(SELECT 1 FROM HostedProfiles h WHERE h.SipProfileId=a.ProfileId OR "
      "(coalesce(h.SipProfileId,0)=0 AND h.Extension=a.Username)) AND NOT EXISTS(SELECT 1 FROM Config WHERE " +
      kReservedOperator + ")";
  // Accounts whose settings the user manages are left alone.
  for (const char* managed : {"StandaloneSettings", "NativeIOSSettings", "NativeAndroidSettings"}) {
    if (has_column(db, "SIPAccounts", managed)) selection += std::string(" AND coalesce(a.") + managed + ",0)=0";
  }
  bool found = false;
  if (!any_row(db, selection, found, error)) return false;
  if (!found) return true;
  if (!exec_sql(db, "SAVEPOINT repair_byo_account", error)) return false;
  const std::string value =
      "(SELECT " + expression + " FROM ProvisionedAccountSettings p WHERE p.ProfileId=SIPAccounts.ProfileId)";
  const bool ok = (has_column(db, "SIPAccounts", column) ||
                   exec_sql(db, "ALTER TABLE SIPAccounts ADD COLUMN " + column + " " + declaration, error)) &&
                  exec_sql(db,
                           "UPDATE SIPAccounts SET " + column + "=" + value + " WHERE Id IN (" + selection + ") AND " +
                               column + " IS NOT " + value,
                           error) &&
                  exec_sql(db, "RELEASE repair_byo_account", error);
  if (ok) return true;
  sqlite3_exec(db, "ROLLBACK TO repair_byo_account; RELEASE repair_byo_account", nullptr, nullptr, nullptr);
  return false;
}

bool repair_sms_flags(sqlite3* db, std::string& error) {
  if (!table_exists(db, "ProvisionedAccountSettings")) return true;
  const std::string affected =
      std::string(
          "SELECT p.ProfileId FROM ProvisionedAccountSettings p JOIN SIPAccounts a ON a.ProfileId=p.ProfileId WHERE "
          "a.Config=0 AND EXISTS(SELECT 1 FROM Config WHERE initialised=1 AND operatorcode<>'' AND NOT ") +
      kReservedOperator +
      ") AND NOT EXISTS(SELECT 1 FROM HostedProfiles) AND json_extract(p.SettingsJson,'$.provisioning.sms') IS NOT "
      "NULL AND json_extract(p.SettingsJson,'$.provisioning.sms') IS NOT "
      "json_extract(p.SettingsJson,'$.provisioning.messaging')";
  bool found = false;
  if (!any_row(db, affected, found, error)) return false;
  if (!found) return true;
  if (!exec_sql(db, "SAVEPOINT repair_byo_sms", error)) return false;
  bool ok = true;
  for (const char* table : {"Config", "Preferences", "SIPAccounts"}) {
    const std::string t = table;
    const std::string column = t == "Config" ? "useSMS" : t == "Preferences" ? "enableGlobalSMS" : "EnableSipSMS";
    bool found = false;
    ok = ok && find_column(db, t, column, found, error) &&
         (found || exec_sql(db, "ALTER TABLE " + t + " ADD COLUMN " + column + " INTEGER NOT NULL DEFAULT 0", error));
  }
  // The sms update must come before the messaging copy: both re-run the
  // selection, and the copy empties it.
  ok = ok &&
       exec_sql(db,
                "UPDATE SIPAccounts SET EnableSipSMS=(SELECT "
                "lower(cast(json_extract(p.SettingsJson,'$.provisioning.sms') as text)) IN "
                "('enabled','true','1','always') FROM ProvisionedAccountSettings p WHERE "
                "p.ProfileId=SIPAccounts.ProfileId) WHERE ProfileId IN (" +
                    affected + ")",
                error) &&
       exec_sql(db,
                "UPDATE ProvisionedAccountSettings SET "
                "SettingsJson=json_set(SettingsJson,'$.provisioning.messaging',json_extract(SettingsJson,'$."
                "provisioning.sms')) WHERE ProfileId IN (" +
                    affected + ")",
                error) &&
       exec_sql(db,
                "UPDATE Config SET useSMS=EXISTS(SELECT 1 FROM SIPAccounts WHERE Config=0 AND EnableSipSMS=1);"
                "UPDATE Preferences SET enableGlobalSMS=EXISTS(SELECT 1 FROM SIPAccounts WHERE Config=0 AND "
                "EnableSipSMS=1)",
                error) &&
       exec_sql(db, "RELEASE repair_byo_sms", error);
  if (ok) return true;
  sqlite3_exec(db, "ROLLBACK TO repair_byo_sms; RELEASE repair_byo_sms", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace quillon::storage
