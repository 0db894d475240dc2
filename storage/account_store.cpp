#include "storage/account_store.h"

#include <cctype>
#include <vector>

#include "storage/account/account_texts.h"
#include "storage/app_database.h"
#include "storage/secret_column.h"
#include "storage/sqlite_db.h"
#include "storage/storage_helpers.h"

namespace quillon::storage {
namespace {

const char kInvalidValues[] = "The SIP account contains missing or invalid values.";
const char kOpenFailed[] = "Unable to open account database.";
const char kGone[] = "The SIP account no longer exists.";
const char kIdRequired[] = "A SIP account identifier is required.";
const char kHostedAccount[] =
    "EXISTS(SELECT 1 FROM HostedProfiles WHERE Active=1 AND (SipProfileId=SIPAccounts.ProfileId OR "
    "(coalesce(SipProfileId,0)=0 AND Extension=SIPAccounts.Username)))";

constexpr int kWriteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

void rollback(sqlite3* db) { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }

struct ColumnInfo {
  std::string name;
  std::string type;
  bool not_null;
  bool has_default;
  bool key;
};

bool table_columns(sqlite3* db, const std::string& table, std::vector<ColumnInfo>& columns, std::string& error) {
  Statement info(db, "PRAGMA table_info(" + table + ")");
  if (!info.ok()) {
    error = db_error(db);
    return false;
  }
  int rc;
  while ((rc = info.step()) == SQLITE_ROW) {
    columns.push_back({info.text(1), info.text(2), info.int64(3) != 0, !info.is_null(4), info.int64(5) != 0});
  }
  if (rc != SQLITE_DONE) {
    error = db_error(db);
    return false;
  }
  return true;
}

// Steps 1-3 of the video questions: whether the account exists and video
// is allowed for it. -1 with `error` on failure.
int32_t video_allowed(sqlite3* db, int64_t account_id, std::string& error) {
  {
    Statement exists(db, "SELECT 1 FROM SIPAccounts WHERE Id=?1");
    exists.bind(1, account_id);
    if (exists.step() != SQLITE_ROW) {
      error = "Unable to read this SIP account's video availability.";
      return -1;
    }
  }
  Statement allowed(db,
                    "SELECT CASE WHEN EXISTS(SELECT 1 FROM HostedProfiles WHERE Active=1 AND "
                    "SipProfileId=ProvisionedAccountSettings.ProfileId) THEN 1 ELSE "
                    "lower(cast(coalesce(json_extract(SettingsJson,'$.provisioning.enablevideo'),'Enabled') as text)) "
                    "IN ('enabled','true','1','always') END FROM ProvisionedAccountSettings WHERE ProfileId=(SELECT "
                    "ProfileId FROM SIPAccounts WHERE Id=?1)");
  if (!allowed.ok()) return 1;
  allowed.bind(1, account_id);
  if (allowed.step() != SQLITE_ROW) return 1;
  return allowed.int64(0) != 0 ? 1 : 0;
}

int32_t video_allowed(const std::string& path, int64_t account_id, std::string& error) {
  std::string ignored;
  Db db = open_db(path, kReadFlags, 3000, "", ignored);
  if (!db) {
    error = "Unable to open account storage.";
    return -1;
  }
  return video_allowed(db.get(), account_id, error);
}

}  // namespace

bool insert_sip_account_row(sqlite3* db, int64_t& new_id, std::string& error) {
  int64_t template_id = 0;
  bool template_is_account = false;
  {
    Statement pick(db, "SELECT Id,Config FROM SIPAccounts ORDER BY Config DESC,active DESC,Id LIMIT 1");
    if (!pick.ok()) {
      error = db_error(db);
      return false;
    }
    const int rc = pick.step();
    if (rc == SQLITE_ROW) {
      template_id = pick.int64(0);
      template_is_account = pick.int64(1) == 0;
    } else if (rc != SQLITE_DONE) {
      error = db_error(db);
      return false;
    }
  }
  std::vector<ColumnInfo> columns;
  if (!table_columns(db, "SIPAccounts", columns, error)) return false;
  if (template_id != 0) {
    std::string list;
    for (const ColumnInfo& column : columns) {
      const std::string& n = column.name;
      if (n == "Id" || n == "LocalVideoEnabled" || n == "AllowLegacyTls" || n == "OfferRtcpMux" ||
          n == "MediaKeyExchange") {
        continue;
      }
      if (!list.empty()) list += ",";
      list += quote_sql_identifier(n);
    }
    if (list.empty()) {
      error = db_error(db);
      return false;
    }
    Statement copy(db, "INSERT INTO SIPAccounts (" + list + ") SELECT " + list + " FROM SIPAccounts WHERE Id=?");
    copy.bind(1, template_id);
    if (!copy.ok() || copy.step() != SQLITE_DONE) {
      error = db_error(db);
      return false;
    }
    new_id = sqlite3_last_insert_rowid(db);
    // Copying a real account must not hand its credentials to the new one:
    // Digest answers for the new server would use the other account's secret.
    if (template_is_account) {
      Statement clear(db, "UPDATE SIPAccounts SET Password='',Authuser='' WHERE Id=?");
      clear.bind(1, new_id);
      if (clear.step() != SQLITE_DONE) {
        error = db_error(db);
        return false;
      }
    }
    return true;
  }
  struct Default {
    const char* name;
    const char* value;
  } kDefaults[] = {
      {"AccountEnabled", "1"},          {"Transport", "'TLS'"},
      {"SipPort", "5061"},              {"RegExpiry", "600"},
      {"registerCseq", "1"},            {"DTMFMode", "'rfc2833'"},
      {"OutboundTransport", "'UDP'"},   {"EncryptAudio", "'Disabled'"},
      {"IPVersion", "'PreferIPV4'"},    {"IncomingCallerId", "'FromUsername'"},
      {"CallerIdMethod", "'FromUsername'"}, {"SipTraversal", "'Private'"},
      {"StaticIP", "'192.168.0.250:22222'"}, {"UdpInterval", "30"},
      {"IncomingCalls", "1"},           {"NewAccount", "1"},
      {"PushRegistrationMode", "'PushSynchronous'"},
  };
  std::string names, values;
  for (const ColumnInfo& column : columns) {
    if (column.key) continue;
    std::string value;
    for (const Default& d : kDefaults) {
      if (column.name == d.name) value = d.value;
    }
    if (value.empty()) {
      if (!column.not_null || column.has_default) continue;
      std::string type = column.type;
      for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const bool text = type.find("TEXT") != std::string::npos || type.find("CHAR") != std::string::npos ||
                        type.find("CLOB") != std::string::npos;
      value = text ? "''" : "0";
    }
    if (!names.empty()) {
      names += ",";
      values += ",";
    }
    names += quote_sql_identifier(column.name);
    values += value;
  }
  const std::string sql = names.empty() ? "INSERT INTO SIPAccounts DEFAULT VALUES"
                                        : "INSERT INTO SIPAccounts (" + names + ") VALUES (" + values + ")";
  if (!exec_sql(db, sql, error)) return false;
  new_id = sqlite3_last_insert_rowid(db);
  return true;
}

int64_t save_sip_account(const std::string& path, const SipAccountUpdate& update, std::string& error) {
  const std::string transport = update.transport.empty() ? "TLS" : update.transport;
  const std::string auth_user = update.auth_user.empty() ? update.username : update.auth_user;
  if (update.account_name.empty() || update.username.empty() || update.domain.empty() ||
      !is_clean_text(update.account_name) || !is_clean_text(update.username) || !is_clean_text(update.password) ||
      !is_clean_text(update.domain) || !is_clean_text(auth_user) || !is_clean_text(update.proxy) ||
      (transport != "TLS" && transport != "TCP" && transport != "UDP")) {
    error = kInvalidValues;
    return -1;
  }
  std::string protected_password;
  if (!protect_secret(update.password, protected_password)) {
    error = "Unable to protect the SIP account password.";
    return -1;
  }
  Db db = open_db(path, kWriteFlags, 3000, kOpenFailed, error);
  if (!db) return -2;
  sqlite3* c = db.get();
  if (!exec_sql(c, "BEGIN IMMEDIATE", error)) return -3;
  int64_t id = update.id;
  if (id <= 0 && update.match_existing) {
    Statement find(c,
                   "SELECT Id FROM SIPAccounts WHERE Config=0 AND Username=?1 AND Transport=?2 COLLATE NOCASE AND "
                   "((Domain=?3 COLLATE NOCASE AND coalesce(SipPort,0)=?4) OR Domain=(?3||':'||?4) COLLATE NOCASE OR "
                   "(?4=0 AND ?3=(Domain||':'||SipPort) COLLATE NOCASE)) ORDER BY active DESC,Id LIMIT 1");
    find.bind(1, update.username).bind(2, transport).bind(3, update.domain).bind(4, int64_t{update.port});
    const int rc = find.step();
    if (rc == SQLITE_ROW) {
      id = find.int64(0);
    } else if (rc != SQLITE_DONE) {
      error = db_error(c);
      rollback(c);
      return -4;
    }
  }
  const bool is_new = id <= 0;
  if (is_new && !insert_sip_account_row(c, id, error)) {
    rollback(c);
    return -4;
  }
  {
    Statement write(c,
                    std::string("UPDATE SIPAccounts SET AccountName=?1,Username=?2,Authuser=CASE WHEN ?16 AND "
                                "Authuser<>Username THEN Authuser ELSE ?3 END,Domain=?4,Subdomain='',Proxy=CASE WHEN "
                                "?16 THEN Proxy ELSE ?5 END,Transport=?6,Password=CASE WHEN length(?7)>0 THEN ?8 ELSE "
                                "Password END,SipPort=CASE WHEN ?9>=0 THEN ?10 WHEN ?11='TLS' THEN 5061 ELSE 5060 "
                                "END,AccountEnabled=CASE WHEN ?12<0 OR ") +
                        kHostedAccount +
                        " THEN AccountEnabled ELSE ?13 END,Config=0,active=CASE WHEN EXISTS(SELECT 1 FROM "
                        "SIPAccounts WHERE Config=0 AND active=1 AND Id<>?14) THEN 0 ELSE 1 END WHERE Id=?15");
    const int64_t enabled = update.enabled_given ? (update.enabled ? 1 : 0) : (is_new ? 1 : -1);
    write.bind(1, update.account_name)
        .bind(2, update.username)
        .bind(3, auth_user)
        .bind(4, update.domain)
        .bind(5, update.proxy)
        .bind(6, transport)
        .bind(7, protected_password)
        .bind(8, protected_password)
        .bind(9, int64_t{update.port})
        .bind(10, int64_t{update.port})
        .bind(11, transport)
        .bind(12, enabled)
        .bind(13, enabled)
        .bind(14, id)
        .bind(15, id)
        .bind(16, int64_t{!is_new && !update.match_existing ? 1 : 0});
    if (!write.ok() || write.step() != SQLITE_DONE) {
      error = db_error(c);
      rollback(c);
      return -5;
    }
    if (sqlite3_changes(c) == 0) {
      error = kGone;
      rollback(c);
      return -5;
    }
  }
  if (is_new) {
    Statement identity(c,
                       "UPDATE SIPAccounts SET ProfileId=abs(random())%900000000+1,registerCseq=abs(random())%"
                       "900000000+1,RegCallId=lower(hex(randomblob(16))),RegFromTag=substr(lower(hex(randomblob(8))),"
                       "1,8),SipInstance='<urn:uuid:'||lower(hex(randomblob(16)))||'>' WHERE Id=?");
    identity.bind(1, id);
    if (!identity.ok() || identity.step() != SQLITE_DONE) {
      error = db_error(c);
      rollback(c);
      return -6;
    }
  }
  if (update.match_existing) {
    Statement activate(c, "UPDATE SIPAccounts SET active=(Id=?)");
    activate.bind(1, id);
    if (!activate.ok() || activate.step() != SQLITE_DONE) {
      error = db_error(c);
      rollback(c);
      return -7;
    }
  }
  if (!exec_sql(c, "COMMIT", error)) {
    rollback(c);
    return -7;
  }
  return id;
}

bool delete_sip_account(const std::string& path, int64_t account_id, std::string& error) {
  if (account_id <= 0) {
    error = kIdRequired;
    return false;
  }
  Db db = open_db(path, kWriteFlags, 3000, kOpenFailed, error);
  if (!db) return false;
  sqlite3* c = db.get();
  if (!exec_sql(c, "PRAGMA foreign_keys=ON", error) || !exec_sql(c, "BEGIN IMMEDIATE", error)) return false;
  {
    Statement remove(c, "DELETE FROM SIPAccounts WHERE Id=? AND Config=0");
    remove.bind(1, account_id);
    if (!remove.ok() || remove.step() != SQLITE_DONE) {
      error = db_error(c);
      rollback(c);
      return false;
    }
    if (sqlite3_changes(c) == 0) {
      error = kGone;
      rollback(c);
      return false;
    }
  }
  if (!exec_sql(c,
                "UPDATE SIPAccounts SET active=1 WHERE Id=(SELECT Id FROM SIPAccounts WHERE Config=0 AND "
                "AccountEnabled=1 ORDER BY Id LIMIT 1) AND NOT EXISTS (SELECT 1 FROM SIPAccounts WHERE Config=0 AND "
                "active=1)",
                error) ||
      !exec_sql(c, "COMMIT", error)) {
    rollback(c);
    return false;
  }
  return true;
}

bool set_active_sip_account(const std::string& path, int64_t account_id, std::string& error) {
  if (account_id <= 0) {
    error = kIdRequired;
    return false;
  }
  Db db = open_db(path, kWriteFlags, 3000, kOpenFailed, error);
  if (!db) return false;
  sqlite3* c = db.get();
  {
    Statement check(c, "SELECT 1 FROM SIPAccounts WHERE Id=? AND Config=0 AND AccountEnabled=1");
    check.bind(1, account_id);
    if (check.step() != SQLITE_ROW) {
      error = "The SIP account is unavailable.";
      return false;
    }
  }
  if (!exec_sql(c, "BEGIN IMMEDIATE", error)) return false;
  Statement activate(c, "UPDATE SIPAccounts SET active=CASE WHEN Id=? THEN 1 ELSE 0 END WHERE Config=0");
  activate.bind(1, account_id);
  if (!activate.ok() || activate.step() != SQLITE_DONE) {
    error = db_error(c);
    rollback(c);
    return false;
  }
  if (!exec_sql(c, "COMMIT", error)) {
    rollback(c);
    return false;
  }
  return true;
}

bool set_sip_account_enabled(const std::string& path, int64_t account_id, bool enabled, std::string& error) {
  std::string ignored;
  Db db = account_id > 0 ? open_db(path, kWriteFlags, 3000, "", ignored) : nullptr;
  if (!db) {
    error = "Unable to open SIP account storage.";
    return false;
  }
  Statement write(db.get(), std::string("UPDATE SIPAccounts SET AccountEnabled=CASE WHEN ") + kHostedAccount +
                                " THEN AccountEnabled ELSE ?1 END WHERE Id=?2 AND Config=0");
  write.bind(1, int64_t{enabled ? 1 : 0}).bind(2, account_id);
  if (write.ok() && write.step() == SQLITE_DONE && sqlite3_changes(db.get()) == 1) return true;
  error = sqlite_error_text(db.get(), "Unable to update SIP account enabled state.");
  return false;
}

int64_t sip_account_profile_id(const std::string& path, int64_t account_id, std::string& error) {
  if (account_id <= 0) {
    error = kIdRequired;
    return -1;
  }
  Db db = open_db(path, kReadFlags, 3000, kOpenFailed, error);
  if (!db) return -2;
  Statement read(db.get(), "SELECT ProfileId FROM SIPAccounts WHERE Id=?");
  read.bind(1, account_id);
  const int rc = read.step();
  if (rc == SQLITE_ROW && read.int64(0) > 0) return read.int64(0);
  error = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? "The SIP account has no profile identifier." : db_error(db.get());
  return -3;
}

int32_t sip_account_video_allowed(const std::string& path, int64_t account_id, std::string& error) {
  return video_allowed(path, account_id, error);
}

int32_t sip_account_video_enabled(const std::string& path, int64_t account_id, std::string& error) {
  std::string ignored;
  Db db = open_db(path, kReadFlags, 3000, "", ignored);
  if (!db) {
    error = "Unable to open account storage.";
    return -1;
  }
  return sip_account_video_enabled(db.get(), account_id, error);
}

int32_t sip_account_video_enabled(sqlite3* db, int64_t account_id, std::string& error) {
  const int32_t allowed = video_allowed(db, account_id, error);
  if (allowed <= 0) return allowed;
  std::string expression = "EXISTS(SELECT 1 FROM HostedProfiles WHERE Active=1 AND SipProfileId=SIPAccounts.ProfileId)";
  if (has_column(db, "SIPAccounts", "EnableSipVideo")) expression = "coalesce(EnableSipVideo,0)";
  if (has_column(db, "SIPAccounts", "LocalVideoEnabled")) {
    expression = "coalesce(LocalVideoEnabled," + expression + ")";
  }
  Statement read(db, "SELECT " + expression + " FROM SIPAccounts WHERE Id=?1");
  read.bind(1, account_id);
  if (!read.ok() || read.step() != SQLITE_ROW) {
    error = "Unable to read this SIP account's video setting.";
    return -1;
  }
  return read.int64(0) != 0 ? 1 : 0;
}

bool set_sip_account_local_video(const std::string& path, int64_t account_id, bool enabled, std::string& error) {
  Db db = open_db(path, kWriteFlags, 3000, "Unable to open account storage.", error);
  if (!db) return false;
  sqlite3* c = db.get();
  std::string failure;
  if (!exec_sql(c, "BEGIN IMMEDIATE", error)) return false;
  bool ok = has_column(c, "SIPAccounts", "LocalVideoEnabled") ||
            exec_sql(c,
                     "ALTER TABLE SIPAccounts ADD COLUMN LocalVideoEnabled INTEGER DEFAULT NULL CHECK(LocalVideoEnabled "
                     "IN (0,1))",
                     failure);
  if (ok) {
    Statement write(c, "UPDATE SIPAccounts SET LocalVideoEnabled=?1 WHERE Id=?2 AND Config=0");
    write.bind(1, int64_t{enabled ? 1 : 0}).bind(2, account_id);
    ok = write.ok() && write.step() == SQLITE_DONE && sqlite3_changes(c) == 1;
  }
  if (ok && exec_sql(c, "COMMIT", failure)) return true;
  error = failure.empty() ? "Unable to save this SIP account's video setting." : failure;
  rollback(c);
  return false;
}

}  // namespace quillon::storage
