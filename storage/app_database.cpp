#include "storage/app_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "platform/known_folders.h"
#include "platform/safe_file.h"
#include "storage/provisioned_settings.h"
#include "storage/secret_column.h"
#include "xmpp/schema/schema.h"

namespace quillon::storage {

const char kCreateConfigTable[] =
    "CREATE TABLE IF NOT EXISTS Config (Id INTEGER PRIMARY KEY AUTOINCREMENT,operatorcode TEXT NOT NULL DEFAULT "
    "'',provisioningpassword TEXT NOT NULL DEFAULT '',provisioningusername TEXT NOT NULL DEFAULT '',version INTEGER "
    "NOT NULL DEFAULT 0,initialised INTEGER NOT NULL DEFAULT 0,ThemeColor TEXT,CallBtnColor TEXT,privatePush INTEGER "
    "NOT NULL DEFAULT 0,pushserverIP TEXT NOT NULL DEFAULT '')";

const char kCreateHostedProfilesTable[] =
    "CREATE TABLE IF NOT EXISTS HostedProfiles (Id INTEGER PRIMARY KEY AUTOINCREMENT,Active INTEGER NOT NULL DEFAULT "
    "1,ApiUrl TEXT NOT NULL DEFAULT '',RealtimeUrl TEXT NOT NULL DEFAULT '',ExtensionId TEXT NOT NULL DEFAULT "
    "'',Extension TEXT NOT NULL DEFAULT '',DisplayName TEXT NOT NULL DEFAULT '',TeamChat INTEGER NOT NULL DEFAULT "
    "1,CxInbox INTEGER NOT NULL DEFAULT 0,SipProfileId INTEGER NOT NULL DEFAULT 0)";

namespace {

std::string schema_script() {
  return std::string(
             "PRAGMA foreign_keys=ON;"
             "CREATE TABLE IF NOT EXISTS SIPAccounts (Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT NULL "
             "DEFAULT 0,Username TEXT NOT NULL DEFAULT '',Password TEXT NOT NULL DEFAULT '',Authuser TEXT NOT NULL "
             "DEFAULT '',Domain TEXT NOT NULL DEFAULT '',Subdomain TEXT NOT NULL DEFAULT '',Proxy TEXT NOT NULL DEFAULT "
             "'',Transport TEXT NOT NULL DEFAULT 'TLS',SipInstance TEXT,RegCallId TEXT NOT NULL DEFAULT '',RegFromTag "
             "TEXT NOT NULL DEFAULT '',SipPort INTEGER NOT NULL DEFAULT 5061,LocalSipPort INTEGER NOT NULL DEFAULT "
             "0,RegExpiry INTEGER NOT NULL DEFAULT 600,registerCseq INTEGER NOT NULL DEFAULT 1,AccountName TEXT NOT "
             "NULL DEFAULT '',AccountEnabled INTEGER NOT NULL DEFAULT 1,Config INTEGER NOT NULL DEFAULT 0,active "
             "INTEGER NOT NULL DEFAULT 0);"
             "CREATE TABLE IF NOT EXISTS Preferences (Id INTEGER PRIMARY KEY AUTOINCREMENT,siplog INTEGER NOT NULL "
             "DEFAULT 0,ShowFullScreenNotif INTEGER NOT NULL DEFAULT 0,language TEXT NOT NULL DEFAULT "
             "'English',videoQuality TEXT NOT NULL DEFAULT 'HD720',TelecomMode TEXT NOT NULL DEFAULT "
             "'SystemUI',IncomingCallSounds INTEGER NOT NULL DEFAULT 1,MessageSounds INTEGER NOT NULL DEFAULT "
             "1,CallWaitingSounds INTEGER NOT NULL DEFAULT 1);"
             "CREATE TABLE IF NOT EXISTS PersonModels (Id INTEGER PRIMARY KEY AUTOINCREMENT,FirstName TEXT,LastName "
             "TEXT,ContactIdentifier TEXT NOT NULL,Favorite INTEGER NOT NULL DEFAULT 0);"
             "CREATE TABLE IF NOT EXISTS PersonDetail (Id INTEGER PRIMARY KEY AUTOINCREMENT,DetailName INTEGER NOT "
             "NULL DEFAULT 1,Detail TEXT NOT NULL DEFAULT '',DetailType INTEGER NOT NULL DEFAULT 0,PrimaryDetail "
             "INTEGER NOT NULL DEFAULT 1,PersonModelId INTEGER NOT NULL REFERENCES PersonModels(Id) ON DELETE "
             "CASCADE);"
             "CREATE TABLE IF NOT EXISTS Groups (Id INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT NOT NULL,"
             "GroupIdentifier TEXT NOT NULL UNIQUE);"
             "CREATE TABLE IF NOT EXISTS PersonGroup (Id INTEGER PRIMARY KEY AUTOINCREMENT,GroupIdentifier TEXT NOT "
             "NULL,GroupPersonModelId INTEGER NOT NULL REFERENCES PersonModels(Id) ON DELETE "
             "CASCADE,UNIQUE(GroupIdentifier,GroupPersonModelId));"
             // Deleting a contact looks up its details and groups; without these
             // a deletion of many contacts reads both tables once per contact.
             "CREATE INDEX IF NOT EXISTS PersonDetailByPerson ON PersonDetail(PersonModelId);"
             "CREATE INDEX IF NOT EXISTS PersonGroupByPerson ON PersonGroup(GroupPersonModelId);"
             "CREATE TABLE IF NOT EXISTS CallSummaries (Id INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT,Number "
             "TEXT,Date TEXT,Type INTEGER);"
             "CREATE TABLE IF NOT EXISTS CallDetail (Id INTEGER PRIMARY KEY AUTOINCREMENT,CallSummaryId INTEGER NOT "
             "NULL REFERENCES CallSummaries(Id) ON DELETE CASCADE);"
             "CREATE TABLE IF NOT EXISTS CallRecordings (Id INTEGER PRIMARY KEY AUTOINCREMENT,CallSummaryId INTEGER "
             "REFERENCES CallSummaries(Id) ON DELETE CASCADE,CallId TEXT NOT NULL,Path TEXT NOT NULL UNIQUE);") +
         kCreateConfigTable + ";" + kCreateHostedProfilesTable + ";" +
         // A binding stored by account id becomes a binding by profile id.
         "UPDATE HostedProfiles SET SipProfileId=(SELECT a.ProfileId FROM SIPAccounts a WHERE "
         "a.Id=HostedProfiles.SipProfileId) WHERE SipProfileId<>0 AND NOT EXISTS(SELECT 1 FROM SIPAccounts WHERE "
         "ProfileId=HostedProfiles.SipProfileId) AND EXISTS(SELECT 1 FROM SIPAccounts a WHERE "
         "a.Id=HostedProfiles.SipProfileId AND a.ProfileId<>0);"
         "UPDATE SIPAccounts SET AccountName=Username WHERE AccountName LIKE 'kxro\\_%' ESCAPE '\\';"
         "CREATE TABLE IF NOT EXISTS MessageSummaries (Id INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT NOT NULL "
         "DEFAULT '',Date TEXT NOT NULL DEFAULT '',Text TEXT NOT NULL DEFAULT '',newMsgCnt INTEGER NOT NULL DEFAULT "
         "0,IsArchived INTEGER NOT NULL DEFAULT 0);"
         "CREATE TABLE IF NOT EXISTS TextMessage (Id INTEGER PRIMARY KEY AUTOINCREMENT,Text TEXT NOT NULL DEFAULT "
         "'',RemoteUser TEXT NOT NULL DEFAULT '',Date TEXT NOT NULL DEFAULT '',Incoming INTEGER NOT NULL DEFAULT "
         "0,Delivered INTEGER NOT NULL DEFAULT 0,Read INTEGER NOT NULL DEFAULT 0,Type INTEGER NOT NULL DEFAULT "
         "0,ImageUrl TEXT,ThumbnailUrl TEXT,ImageMimeType TEXT,FileUrl TEXT,FileName TEXT,FileSize "
         "INTEGER,MessageSummaryId INTEGER NOT NULL REFERENCES MessageSummaries(Id) ON DELETE CASCADE);";
}

constexpr char kQosScript[] =
    "CREATE TABLE IF NOT EXISTS QosSettings (Id INTEGER PRIMARY KEY CHECK(Id=1),AudioRtp INTEGER NOT NULL DEFAULT 184 "
    "CHECK(AudioRtp BETWEEN 0 AND 255),VideoRtp INTEGER NOT NULL DEFAULT 136 CHECK(VideoRtp BETWEEN 0 AND 255),Rtcp "
    "INTEGER NOT NULL DEFAULT 104 CHECK(Rtcp BETWEEN 0 AND 255),SipIpv6 INTEGER NOT NULL DEFAULT 0 CHECK(SipIpv6 "
    "BETWEEN 0 AND 255));"
    "INSERT OR IGNORE INTO QosSettings(Id) VALUES(1);";

std::string quote_identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Column names of a table, or an empty set when they cannot be read.
std::set<std::string> column_names(sqlite3* db, const std::string& table) {
  std::set<std::string> names;
  Statement info(db, "PRAGMA table_info(" + table + ")");
  while (info.ok() && info.step() == SQLITE_ROW) names.insert(info.text(1));
  return names;
}

bool add_column(sqlite3* db, const std::string& table, const std::string& column, const std::string& declaration,
                std::string& error) {
  return exec_sql(db, "ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration, error);
}

bool pragma_has_column(sqlite3* db, const std::string& table, const std::string& column) {
  Statement probe(db, "SELECT 1 FROM pragma_table_info('" + table + "') WHERE name='" + column + "'");
  return probe.ok() && probe.step() == SQLITE_ROW;
}

bool upgrade(sqlite3* db, std::string& error) {
  if (!exec_sql(db, schema_script(), error)) return false;
  if (!exec_sql(db, kQosScript, error)) return false;
  {
    const std::set<std::string> preferences = column_names(db, "Preferences");
    for (const char* prefix : {"HeadsetPlayoutSelection", "HeadsetRecordSelection", "SpeakerPlayoutSelection",
                               "SpeakerRecordSelection", "OnRingPlayoutSelection", "CameraDeviceSelection"}) {
      for (const char* suffix : {"_UniqueId", "_DeviceName", "_MediaIndex"}) {
        const std::string column = std::string(prefix) + suffix;
        if (preferences.count(column) != 0) continue;
        const char* declaration =
            std::string(suffix) == "_MediaIndex" ? "INTEGER NOT NULL DEFAULT 0" : "TEXT NOT NULL DEFAULT ''";
        if (!add_column(db, "Preferences", column, declaration, error)) return false;
      }
    }
    if (preferences.count("SpeakerMode") == 0 &&
        !add_column(db, "Preferences", "SpeakerMode", "INTEGER NOT NULL DEFAULT 0", error)) {
      return false;
    }
  }
  if (!ensure_preferences_row(db, error)) return false;
  if (!xmpp::ensure_schema(db, error)) return false;
  struct Added {
    const char* table;
    const char* column;
    const char* declaration;
  };
  for (const Added& added : {Added{"MessageSummaries", "IsArchived", "INTEGER NOT NULL DEFAULT 0"},
                             Added{"PersonDetail", "FavoriteDetail", "INTEGER NOT NULL DEFAULT 0"},
                             Added{"PersonModels", "FavoriteSource", "TEXT NOT NULL DEFAULT ''"},
                             Added{"PersonModels", "Image", "BLOB"}}) {
    if (column_names(db, added.table).count(added.column) == 0 &&
        !add_column(db, added.table, added.column, added.declaration, error)) {
      return false;
    }
  }
  for (const Added& added : {Added{"CallSummaries", "DurationSeconds", "INTEGER"},
                             Added{"CallSummaries", "EndReason", "TEXT NOT NULL DEFAULT ''"},
                             Added{"CallSummaries", "LineLabel", "TEXT NOT NULL DEFAULT ''"},
                             Added{"CallSummaries", "SipAccountId", "INTEGER NOT NULL DEFAULT 0"},
                             Added{"CallSummaries", "SipProfileId", "INTEGER NOT NULL DEFAULT 0"},
                             Added{"Config", "StandaloneZrtpEnabled", "INTEGER NOT NULL DEFAULT 1"}}) {
    if (!pragma_has_column(db, added.table, added.column) &&
        !add_column(db, added.table, added.column, added.declaration, error)) {
      return false;
    }
  }
  if (!repair_sms_flags(db, error)) return false;
  if (!sync_provisioned_account_column(db, error, "VerifyTlsCert", "tlsverify", "INTEGER NOT NULL DEFAULT 1",
                                       json_flag_not_disabled("json_extract(p.SettingsJson,'$.provisioning.tlsverify')"))) {
    return false;
  }
  if (!sync_provisioned_account_column(db, error, "AllowLegacyTls", "allowlegacytls", "INTEGER NOT NULL DEFAULT 0",
                                       json_flag_enabled("json_extract(p.SettingsJson,'$.provisioning.allowlegacytls')"))) {
    return false;
  }
  if (!sync_provisioned_account_column(db, error, "privateip", "push_simulate_nat", "INTEGER NOT NULL DEFAULT 0",
                                       "coalesce(lower(cast(json_extract(p.SettingsJson,'$.provisioning.push_simulate_nat') "
                                       "as text)) IN ('enabled','true','1'),0)")) {
    return false;
  }
  // Passwords brought in by the import or written by an earlier edition
  // are stored in the clear; protect them now.
  return protect_plain_password_columns(db, error);
}

// Drops the group and other bits of a folder or file that is ours; one an
// earlier edition or a loose umask left readable stays so otherwise.
void tighten(const std::string& path, mode_t mode, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
}

// The database and the journals SQLite makes beside it are the user's alone.
// SQLite gives a new journal, WAL or shared-memory file the database file's
// mode, so a database made 0600 keeps them 0600 too.
void make_private_database_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600) {
      ::fchmod(fd, 0600);
    }
    ::close(fd);
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) tighten(path + suffix, 0600, false);
}

}  // namespace

std::string app_database_path() {
  const std::string base = platform::local_app_data_folder();
  if (base.empty()) return "";
  std::string ignored;
  platform::make_folders(base + "/quillon", 0700, ignored);
  tighten(base + "/quillon", 0700, true);
  return base + "/quillon/quillon-v2.sqlite3";
}

bool exec_sql(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, batch_statement(db, sql).c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? std::string(message) : db_error(db);
  sqlite3_free(message);
  return false;
}

Db open_app_db_connection(const std::string& path, std::string& error) {
  return open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, 3000,
                 "Unable to open the app database.", error);
}

bool ensure_preferences_row(sqlite3* db, std::string& error) {
  struct Default {
    const char* name;
    const char* value;
  } kDefaults[] = {
      {"siplog", "0"},           {"playRingtone", "1"},      {"EchoCancellation", "1"},
      {"SpeakerMode", "0"},      {"verifytls", "1"},         {"language", "'English'"},
      {"videoQuality", "'HD720'"}, {"TelecomMode", "'SystemUI'"}, {"ShowFullScreenNotif", "0"},
      {"IncomingCallSounds", "1"}, {"MessageSounds", "1"},   {"CallWaitingSounds", "1"},
  };
  Statement info(db, "PRAGMA table_info(Preferences)");
  if (!info.ok()) {
    error = db_error(db);
    return false;
  }
  std::string columns, values;
  int rc;
  while ((rc = info.step()) == SQLITE_ROW) {
    if (info.int64(5) != 0) continue;
    const std::string name = info.text(1);
    const char* value = nullptr;
    for (const Default& d : kDefaults) {
      if (name == d.name) value = d.value;
    }
    if (value == nullptr) {
      if (info.int64(3) == 0 || !info.is_null(4)) continue;
      value = info.text(2).find("TEXT") != std::string::npos ? "''" : "0";
    }
    if (!columns.empty()) {
      columns += ",";
      values += ",";
    }
    columns += quote_identifier(name);
    values += value;
  }
  if (rc != SQLITE_DONE || columns.empty()) {
    error = db_error(db);
    return false;
  }
  return exec_sql(db,
                  "INSERT INTO Preferences (" + columns + ") SELECT " + values +
                      " WHERE NOT EXISTS (SELECT 1 FROM Preferences)",
                  error);
}

bool open_app_database(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "An application database path is required.";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    std::string ignored;
    if (!platform::make_folders(path.substr(0, slash), 0700, ignored)) {
      error = "Unable to create the application database directory.";
      return false;
    }
  }
  make_private_database_file(path);  // what stops it stops SQLite too, which says why
  Db db = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, 3000,
                  "Unable to create application database.", error);
  if (!db) return false;
  return upgrade(db.get(), error);
}

}  // namespace quillon::storage
