#include "storage/provisioning_state.h"

#include <vector>

#include "storage/app_database.h"
#include "storage/provisioned_settings.h"
#include "storage/secret_column.h"
#include "storage/sqlite_db.h"
#include "storage/storage_helpers.h"

namespace quillon::storage {
namespace {

constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

// The operator row: initialised, not of the reserved class, and no hosted
// profile anywhere.
const char kOperatorRow[] =
    "initialised=1 AND operatorcode NOT LIKE 'kxro\\_%' ESCAPE '\\' AND NOT EXISTS(SELECT 1 FROM HostedProfiles)";

const char kChanged[] = "Provisioning changed while checking the portal; retry with the current account.";
const char kInvalidPortal[] = "Invalid or outdated portal configuration.";

void rollback(sqlite3* db) { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }

std::string account_column_or(sqlite3* db, const char* column, const char* fallback) {
  return column_exists(db, "SIPAccounts", column) ? std::string("a.\"") + column + "\"" : std::string(fallback);
}

// Runs a query that yields one JSON text; "{}" when there is no row.
std::string single_json(sqlite3* db, const std::string& sql, std::string& error, const char* failure) {
  Statement query(db, sql);
  if (!query.ok()) {
    error = failure != nullptr ? failure : db_error(db);
    return "{}";
  }
  const int rc = query.step();
  if (rc == SQLITE_ROW) return query.text(0);
  if (rc != SQLITE_DONE) error = failure != nullptr ? failure : db_error(db);
  return "{}";
}

}  // namespace

std::string provisioning_snapshot(sqlite3* db, std::string& error) {
  {
    Statement probe(db, std::string("SELECT 1 FROM Config WHERE operatorcode<>'' AND ") + kOperatorRow + " LIMIT 1");
    if (!probe.ok()) {
      error = db_error(db);
      return "{}";
    }
    const int rc = probe.step();
    if (rc == SQLITE_DONE) return "{}";
    if (rc != SQLITE_ROW) {
      error = db_error(db);
      return "{}";
    }
  }
  const bool provisioned = table_exists(db, "ProvisionedAccountSettings");
  const std::string operator_code =
      std::string("(SELECT operatorcode FROM Config WHERE operatorcode<>'' AND ") + kOperatorRow + " LIMIT 1)";
  const std::string policy =
      provisioned ? "coalesce((SELECT p.SettingsJson FROM ProvisionedAccountSettings p WHERE p.ProfileId=a.ProfileId),'{}')"
                  : "'{}'";
  const std::string filter =
      provisioned ? " AND coalesce((SELECT json_extract(p.SettingsJson,'$.operatorCode') FROM ProvisionedAccountSettings "
                    "p WHERE p.ProfileId=a.ProfileId)," +
                        operator_code + ")=" + operator_code
                  : "";
  const std::string sql =
      "SELECT json_object('operatorCode',c.operatorcode,'version',c.version,'privatePush',c.privatePush,'pushHost',"
      "c.pushserverIP,'accounts',(SELECT json_group_array(json_object('profileId',ProfileId,'domain',Domain,'proxy',"
      "Proxy,'transport',Transport,'sipPort',SipPort,'pushMode',pushMode,'incomingCalls',incomingCalls,"
      "'pushPrivateIp',pushPrivateIp,'policy',policy)) FROM (SELECT a.ProfileId,a.Domain,a.Proxy,a.Transport,"
      "a.SipPort," +
      account_column_or(db, "PushRegistrationMode", "'PushSynchronous'") + " AS pushMode," +
      account_column_or(db, "IncomingCalls", "1") + " AS incomingCalls," + account_column_or(db, "privateip", "0") +
      " AS pushPrivateIp," + policy + " AS policy FROM SIPAccounts a WHERE a.Config=0" + filter +
      " ORDER BY a.ProfileId))) FROM Config c WHERE c.operatorcode<>'' AND " + kOperatorRow + " LIMIT 1";
  return single_json(db, sql, error, nullptr);
}

std::string read_provisioning_identity(const std::string& path, std::string& error) {
  std::string ignored;
  Db db = open_db(path, kReadFlags, 3000, "", ignored);
  if (!db) {
    error = "Unable to read provisioning identity.";
    return "{}";
  }
  return provisioning_snapshot(db.get(), error);
}

bool apply_portal_accounts_policy(const std::string& path, const std::string& expected_snapshot,
                                  const std::string& portal_accounts, std::string& error) {
  Db db = open_app_db_connection(path, error);
  if (!db) return false;
  sqlite3* c = db.get();
  if (!exec_sql(c, "BEGIN IMMEDIATE", error)) return false;
  std::string failure;
  const auto fail = [&](const std::string& text) {
    error = text.empty() ? db_error(c) : text;
    rollback(c);
    return false;
  };
  // Compared inside the write lock, so no other writer can come between.
  std::string snapshot_error;
  const std::string current = provisioning_snapshot(c, snapshot_error);
  if (expected_snapshot == "{}" || expected_snapshot != current) return fail(kChanged);
  const std::string policy_version =
      "coalesce(CASE json_type(e.value,'$.policy') WHEN 'object' THEN json_extract(e.value,'$.policy.version') WHEN "
      "'text' THEN json_extract(json_extract(e.value,'$.policy'),'$.version') END,0)";
  {
    Statement valid(c,
                    "SELECT json_type(?1)='array' AND json_array_length(?1)>=1 AND "
                    "json_array_length(?1)=json_array_length(?2,'$.accounts') AND (SELECT "
                    "count(DISTINCT json_extract(value,'$.profileId')) FROM json_each(?1))=json_array_length(?1) AND "
                    "NOT EXISTS(SELECT 1 FROM json_each(?1) e WHERE coalesce(json_extract(e.value,'$.profileId'),0) "
                    "NOT IN (SELECT json_extract(s.value,'$.profileId') FROM json_each(?2,'$.accounts') s)) AND NOT "
                    "EXISTS(SELECT 1 FROM json_each(?1) e WHERE coalesce(json_extract(e.value,'$.domain'),'')='') AND "
                    "NOT EXISTS(SELECT 1 FROM json_each(?1) e WHERE json_type(e.value,'$.transport') IS NOT 'text' OR "
                    "json_extract(e.value,'$.transport') NOT IN ('TLS','TCP','UDP')) AND NOT EXISTS(SELECT 1 FROM "
                    "json_each(?1) e WHERE json_type(e.value,'$.sipPort') IS NOT 'integer' OR "
                    "json_extract(e.value,'$.sipPort') NOT BETWEEN 0 AND 65535) AND NOT EXISTS(SELECT 1 FROM "
                    "json_each(?1) e WHERE " +
                        policy_version + "<=(SELECT version FROM Config WHERE " + kOperatorRow +
                        " LIMIT 1)) AND (SELECT count(DISTINCT " + policy_version + ") FROM json_each(?1) e)=1");
    if (!valid.ok()) return fail(kInvalidPortal);
    valid.bind(1, portal_accounts).bind(2, expected_snapshot);
    if (valid.step() != SQLITE_ROW || valid.int64(0) != 1) return fail(kInvalidPortal);
  }
  struct Element {
    int64_t profile_id;
    std::string policy;
    std::string text;
  };
  std::vector<Element> elements;
  {
    Statement read(c,
                   "SELECT json_extract(value,'$.profileId'),CASE json_type(value,'$.policy') WHEN 'text' THEN "
                   "json_extract(value,'$.policy') ELSE json(json_extract(value,'$.policy')) END,value FROM "
                   "json_each(?1) ORDER BY key");
    read.bind(1, portal_accounts);
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) elements.push_back({read.int64(0), read.text(1), read.text(2)});
    if (rc != SQLITE_DONE) return fail("");
  }
  for (const Element& element : elements) {
    if (!store_provisioned_account_settings(c, element.profile_id, element.policy, failure)) return fail(failure);
    Statement update(c,
                     "UPDATE SIPAccounts SET Domain=json_extract(?1,'$.domain'),Subdomain='',Proxy=json_extract(?1,'$."
                     "proxy'),Transport=json_extract(?1,'$.transport'),SipPort=json_extract(?1,'$.sipPort') WHERE "
                     "ProfileId=?2 AND Config=0");
    update.bind(1, element.text).bind(2, element.profile_id);
    if (update.step() != SQLITE_DONE || sqlite3_changes(c) != 1) return fail("");
  }
  if (!exec_sql(c, "COMMIT", failure)) return fail(failure);
  return true;
}

std::string remote_phonebook_settings(const std::string& path, std::string& error) {
  const char kFailure[] = "Unable to read remote phonebook settings.";
  std::string ignored;
  Db db = open_db(path, kReadFlags, 3000, "", ignored);
  if (!db || !register_secret_functions(db.get())) {
    error = kFailure;
    return "{}";
  }
  sqlite3* c = db.get();
  const bool provisioned = table_exists(c, "ProvisionedAccountSettings");
  const std::string config_row = std::string("(SELECT %s FROM Config WHERE ") + kOperatorRow + " LIMIT 1)";
  const auto config_value = [&](const char* column, const char* fallback) {
    if (!column_exists(c, "Config", column)) return std::string(fallback);
    std::string sql = config_row;
    sql.replace(sql.find("%s"), 2, std::string("\"") + column + "\"");
    return sql;
  };
  const std::string doc =
      provisioned ? "coalesce((SELECT p.SettingsJson FROM ProvisionedAccountSettings p WHERE p.ProfileId=a.ProfileId),'{}')"
                  : "'{}'";
  const std::string sql =
      std::string("SELECT json_object('operatorCode',c.operatorcode,'username',coalesce(c.provisioningusername,''),"
                  "'password',coalesce(quillon_plain_secret(c.provisioningpassword),''),'accounts',(SELECT "
                  "json_group_array(json_object('profileId',ProfileId,'username',Username,'password',pw,'domain',"
                  "Domain,'displayName',dn,'source',src,'enabled',json(CASE WHEN en THEN 'true' ELSE 'false' "
                  "END),'managedSource',ms)) FROM (SELECT ProfileId,Username,coalesce(quillon_plain_secret(Password),"
                  "'') AS pw,Domain,CASE WHEN json_type(doc,'$.provisioning.remotephonebookdisplayname')='text' AND "
                  "json_extract(doc,'$.provisioning.remotephonebookdisplayname')<>'' THEN "
                  "json_extract(doc,'$.provisioning.remotephonebookdisplayname') ELSE ") +
      config_value("remotePhoneBookDisplayName", "''") +
      " END AS dn,coalesce(json_extract(doc,'$.provisioning.remotephonebookurl'),'') AS "
      "src,lower(cast(coalesce(json_extract(doc,'$.provisioning.remotephonebookenabled')," +
      config_value("remotePhoneBookEnabled", "0") +
      ") as text)) IN ('enabled','true','1') AS en,coalesce(json_extract(doc,'$.provisioning.managedcontactsurl'),'') "
      "AS ms FROM (SELECT a.Id,a.ProfileId,a.Username,a.Password,a.Domain," +
      doc + " AS doc FROM SIPAccounts a WHERE a.Config=0 ORDER BY a.Id)) WHERE en OR ms<>'')) FROM Config c WHERE " +
      kOperatorRow + " LIMIT 1";
  return single_json(c, sql, error, kFailure);
}

bool save_remote_phonebook_identity(const std::string& path, const std::string& operator_code,
                                    const std::string& username, const std::string& password, std::string& error) {
  std::string stored;
  if (!protect_secret(password, stored)) {
    error = "Unable to save remote phonebook identity: the password could not be protected.";
    return false;
  }
  Db db = open_app_db_connection(path, error);
  if (!db) return false;
  Statement update(db.get(), std::string("UPDATE Config SET provisioningusername=?1,provisioningpassword=?2 WHERE "
                                         "operatorcode=?3 AND ") +
                                 kOperatorRow);
  if (!update.ok()) {
    error = "Unable to save remote phonebook identity: " + db_error(db.get());
    return false;
  }
  update.bind(1, username).bind(2, stored).bind(3, operator_code);
  if (update.step() != SQLITE_DONE) {
    error = "Unable to save remote phonebook identity: " + db_error(db.get());
    return false;
  }
  if (sqlite3_changes(db.get()) != 1) {
    error = "Remote phonebook identity does not match the active BYO provider.";
    return false;
  }
  return true;
}

bool save_operator_config(const std::string& path, const std::string& operator_code, std::string& error) {
  Db db = open_app_db_connection(path, error);
  if (!db) return false;
  sqlite3* c = db.get();
  if (!exec_sql(c, kCreateConfigTable, error)) return false;
  {
    Statement update(c,
                     "UPDATE Config SET provisioningusername=CASE WHEN operatorcode=?1 THEN provisioningusername ELSE "
                     "'' END,provisioningpassword=CASE WHEN operatorcode=?1 THEN provisioningpassword ELSE '' "
                     "END,operatorcode=?1,initialised=1");
    update.bind(1, operator_code);
    if (update.step() != SQLITE_DONE) {
      error = db_error(c);
      return false;
    }
    if (sqlite3_changes(c) > 0) return true;
  }
  Statement insert(c, "INSERT INTO Config (operatorcode,initialised) VALUES (?,1)");
  insert.bind(1, operator_code);
  if (insert.step() != SQLITE_DONE) {
    error = db_error(c);
    return false;
  }
  return true;
}

bool save_hosted_profiles(const std::string& path, const HostedProfile& profile, std::string& error) {
  if (profile.ApiUrl.empty() || profile.ExtensionId.empty()) {
    error = "The hosted profile is missing its API URL or extension.";
    return false;
  }
  Db db = open_app_db_connection(path, error);
  if (!db) return false;
  sqlite3* c = db.get();
  if (!exec_sql(c, kCreateHostedProfilesTable, error) || !exec_sql(c, "BEGIN IMMEDIATE", error)) return false;
  const auto fail = [&](const std::string& text) {
    error = text.empty() ? db_error(c) : text;
    rollback(c);
    return false;
  };
  std::string failure;
  if (!exec_sql(c, "DELETE FROM HostedProfiles", failure)) return fail(failure);
  {
    Statement insert(c,
                     "INSERT INTO HostedProfiles "
                     "(Active,ApiUrl,RealtimeUrl,ExtensionId,Extension,DisplayName,TeamChat,CxInbox,SipProfileId) "
                     "VALUES (1,?,?,?,?,?,?,?,?)");
    insert.bind(1, profile.ApiUrl)
        .bind(2, profile.RealtimeUrl)
        .bind(3, profile.ExtensionId)
        .bind(4, profile.Extension)
        .bind(5, profile.DisplayName)
        .bind(6, int64_t{profile.TeamChat ? 1 : 0})
        .bind(7, int64_t{profile.CxInbox ? 1 : 0})
        .bind(8, profile.SipProfileId);
    if (insert.step() != SQLITE_DONE) return fail("");
  }
  if (profile.SipProfileId >= 1) {
    Statement activate(c,
                       "UPDATE SIPAccounts SET active=(ProfileId=?1) WHERE EXISTS(SELECT 1 FROM SIPAccounts WHERE "
                       "ProfileId=?1)");
    activate.bind(1, profile.SipProfileId);
    if (activate.step() != SQLITE_DONE || sqlite3_changes(c) == 0) {
      return fail("The hosted SIP account could not be activated.");
    }
  }
  if (!exec_sql(c, "COMMIT", failure)) return fail(failure);
  return true;
}

}  // namespace quillon::storage
