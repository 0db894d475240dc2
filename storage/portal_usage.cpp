#include "storage/portal_usage.h"

#include "storage/sqlite_db.h"

namespace quillon::storage {
namespace {

const char kCreateOutbox[] =
    "CREATE TABLE IF NOT EXISTS PortalUsageOutbox(Id INTEGER PRIMARY KEY AUTOINCREMENT,ProviderId TEXT NOT "
    "NULL,Username TEXT NOT NULL,ObservedAt INTEGER NOT NULL,Acknowledged INTEGER NOT NULL DEFAULT 0,ClassType TEXT "
    "NOT NULL DEFAULT 'Brevant',UNIQUE(ClassType,ProviderId,Username,ObservedAt))";

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool has_class_type(sqlite3* db) {
  return query_single_text(db, "SELECT count(*) FROM pragma_table_info('PortalUsageOutbox') WHERE name='ClassType'",
                           "") == "1";
}

}  // namespace

std::string query_single_text(sqlite3* db, const std::string& sql, const std::string& argument) {
  Statement statement(db, sql);
  if (!statement.ok()) return "";
  if (sqlite3_bind_parameter_count(statement.get()) > 0) statement.bind(1, argument);
  if (statement.step() != SQLITE_ROW || statement.is_null(0)) return "";
  return statement.text(0);
}

bool ensure_portal_usage_outbox(sqlite3* db) {
  if (!exec(db, kCreateOutbox)) return false;
  if (has_class_type(db)) return true;
  if (!exec(db, "BEGIN IMMEDIATE")) return false;
  // Another connection may have upgraded it while we waited for the lock.
  if (!has_class_type(db)) {
    if (!exec(db, "ALTER TABLE PortalUsageOutbox RENAME TO PortalUsageOutboxLegacy") || !exec(db, kCreateOutbox) ||
        !exec(db,
              "INSERT INTO PortalUsageOutbox(Id,ProviderId,Username,ObservedAt,Acknowledged) SELECT "
              "Id,ProviderId,Username,ObservedAt,Acknowledged FROM PortalUsageOutboxLegacy;DROP TABLE "
              "PortalUsageOutboxLegacy")) {
      exec(db, "ROLLBACK");
      return false;
    }
  }
  if (!exec(db, "COMMIT")) {
    exec(db, "ROLLBACK");
    return false;
  }
  return true;
}

std::string portal_usage_command(const std::string& path, const std::string& command) {
  if (command.find("portalUsagePending") == std::string::npos && command.find("portalUsageAck") == std::string::npos) {
    return "";
  }
  const char kUnavailable[] = "{\"error\":\"Usage storage unavailable\"}";
  std::string ignored;
  Db db = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 1000, "", ignored);
  if (!db) return kUnavailable;
  const std::string op = query_single_text(db.get(), "SELECT json_extract(?1,'$.op')", command);
  if (op != "portalUsagePending" && op != "portalUsageAck") return "";
  if (!ensure_portal_usage_outbox(db.get())) return kUnavailable;
  if (op == "portalUsageAck") {
    Statement ack(db.get(),
                  "UPDATE PortalUsageOutbox SET Acknowledged=1 WHERE Id=json_extract(?1,'$.id') AND "
                  "json_type(?1,'$.id')='integer'");
    ack.bind(1, command);
    if (ack.step() != SQLITE_DONE) return "{\"error\":\"Usage acknowledgement failed\"}";
    // Acknowledged records older than 90 days are of no further use.
    exec(db.get(), "DELETE FROM PortalUsageOutbox WHERE Acknowledged=1 AND ObservedAt<strftime('%s','now')-7776000");
    return "{\"saved\":true}";
  }
  return query_single_text(db.get(),
                           "SELECT json_object('reports',json(coalesce(json_group_array(json_object('id',Id,'classtype',"
                           "ClassType,'providerId',ProviderId,'username',Username,'observedAt',ObservedAt)),'[]'))) "
                           "FROM (SELECT * FROM PortalUsageOutbox WHERE Acknowledged=0 ORDER BY Id LIMIT 100)",
                           "");
}

std::string usage_operator_code(const std::string& path, int32_t profile_id) {
  std::string ignored;
  Db db = open_db(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, 1000, "", ignored);
  if (!db) return "";
  const bool provisioned =
      query_single_text(db.get(), "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name='ProvisionedAccountSettings')",
                        "") == "1";
  std::string sql = "SELECT coalesce(";
  if (provisioned) {
    sql += "(SELECT nullif(json_extract(SettingsJson,'$.operatorCode'),'') FROM ProvisionedAccountSettings WHERE "
           "ProfileId=?1),";
  }
  sql +=
      "(SELECT nullif(operatorcode,'') FROM Config WHERE initialised=1 LIMIT 1),'') WHERE EXISTS(SELECT 1 FROM "
      "SIPAccounts WHERE ProfileId=?1 AND Config=0) AND NOT EXISTS(SELECT 1 FROM HostedProfiles WHERE Active=1 AND "
      "SipProfileId=?1)";
  const std::string code = query_single_text(db.get(), sql, std::to_string(profile_id));
  return code.compare(0, 5, "kxro_") == 0 ? std::string() : code;
}

int64_t message_waiting_account_id(const std::string& path) {
  std::string ignored;
  Db db = open_db(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, 0, "", ignored);
  return db ? message_waiting_account_id(db.get()) : 0;
}

int64_t message_waiting_account_id(sqlite3* db) {
  if (db == nullptr) return 0;
  Statement select(db,
                   "SELECT Id,AccountEnabled FROM SIPAccounts WHERE Config=0 AND NOT EXISTS(SELECT 1 FROM "
                   "HostedProfiles WHERE Active=1) ORDER BY active DESC,Id LIMIT 1");
  if (select.step() != SQLITE_ROW || select.int64(1) == 0) return 0;
  return select.int64(0);
}

}  // namespace quillon::storage
