#include "storage/app_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "storage/db_test_util.h"
#include "storage/secret_column.h"

namespace quillon::storage {
namespace {

using testing::StorageTest;

class AppDatabaseTest : public StorageTest {};

TEST_F(AppDatabaseTest, EmptyPathIsRefused) {
  std::string error;
  EXPECT_FALSE(open_app_database("", error));
  EXPECT_EQ(error, "An application database path is required.");
}

TEST_F(AppDatabaseTest, PathLivesInTheLocalDataFolder) {
  EXPECT_EQ(app_database_path(), db_);
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/local/quillon"));
}

TEST_F(AppDatabaseTest, CreatesFreshDatabaseInMissingFolders) {
  std::string error;
  ASSERT_FALSE(std::filesystem::exists(root_ + "/local/quillon"));
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(q("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('SIPAccounts','Preferences',"
              "'PersonModels','PersonDetail','Groups','PersonGroup','CallSummaries','CallDetail','CallRecordings',"
              "'Config','HostedProfiles','MessageSummaries','TextMessage','QosSettings','XmppProfiles','XmppRoster',"
              "'XmppRooms','XmppInvitations','XmppInvitationDeliveries')"),
            "19");
  EXPECT_EQ(q("SELECT * FROM QosSettings"), "1|184|136|104|0");
  EXPECT_EQ(q("SELECT siplog,ShowFullScreenNotif,language,videoQuality,TelecomMode,IncomingCallSounds,"
              "MessageSounds,CallWaitingSounds,SpeakerMode,HeadsetPlayoutSelection_UniqueId,"
              "CameraDeviceSelection_MediaIndex FROM Preferences"),
            "0|0|English|HD720|SystemUI|1|1|1|0||0");
  EXPECT_EQ(q("SELECT count(*) FROM pragma_table_info('Preferences') WHERE name LIKE '%Selection_%'"), "18");
  EXPECT_EQ(q("SELECT count(*) FROM Config"), "0");
  EXPECT_EQ(q("SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info('CallSummaries') WHERE cid>=5)"),
            "DurationSeconds,EndReason,LineLabel,SipAccountId,SipProfileId");
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Whatever the umask, the data folder is the user's alone and the database
// and every journal beside it are 0600; a folder and files an earlier run
// left readable by others are tightened at start.
TEST_F(AppDatabaseTest, DataFolderAndDatabaseFilesArePrivate) {
  const mode_t umask_before = ::umask(022);
  const std::string folder = root_ + "/local/quillon";
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(db_), 0600u);

  // Journals made while a write is open: the rollback journal, and the WAL
  // with its shared memory.
  const auto journals_while_writing = [&](const char* journal_mode, std::vector<std::string> files) {
    SCOPED_TRACE(journal_mode);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, (std::string("PRAGMA journal_mode=") + journal_mode).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE QosSettings SET AudioRtp=AudioRtp+1;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    for (const std::string& suffix : files) {
      ASSERT_TRUE(std::filesystem::exists(db_ + suffix)) << suffix;
      EXPECT_EQ(mode_of(db_ + suffix), 0600u) << suffix;
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };
  journals_while_writing("DELETE", {"-journal"});
  journals_while_writing("WAL", {"-wal", "-shm"});

  // Left readable by an earlier run: tightened when the program starts. A
  // connection in WAL mode keeps its journals while the program opens.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(db_.c_str(), 0644), 0);
  EXPECT_EQ(app_database_path(), db_);
  EXPECT_EQ(mode_of(folder), 0700u);
  sqlite3* held = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &held), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(held, "PRAGMA journal_mode=WAL; UPDATE QosSettings SET AudioRtp=1;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const char* suffix : {"-wal", "-shm"}) ASSERT_EQ(::chmod((db_ + suffix).c_str(), 0644), 0) << suffix;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(db_ + suffix), 0600u) << suffix;
  sqlite3_close(held);
  ::umask(umask_before);
}

TEST_F(AppDatabaseTest, SecondOpenChangesNothing) {
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  exec("UPDATE QosSettings SET AudioRtp=46; INSERT INTO Config(operatorcode,initialised) VALUES('ACME',1);");
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  const std::string before = testing::dump(db_);
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(testing::dump(db_), before);
  EXPECT_EQ(q("SELECT count(*) FROM Preferences"), "1");
  EXPECT_EQ(q("SELECT AudioRtp FROM QosSettings"), "46");
}

TEST_F(AppDatabaseTest, AContactsDetailsAndGroupsAreFoundByIndex) {
  // What deleting a contact looks up for its cascade; a scan per contact
  // made the end of a large import hold the database for seconds.
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  for (const char* lookup : {"SELECT Id FROM PersonDetail WHERE PersonModelId=1",
                             "SELECT Id FROM PersonGroup WHERE GroupPersonModelId=1"}) {
    const std::string plan = q(std::string("EXPLAIN QUERY PLAN ") + lookup);
    EXPECT_NE(plan.find("SEARCH"), std::string::npos) << lookup << ": " << plan;
  }
}

TEST_F(AppDatabaseTest, UpgradesAnOlderColumnSet) {
  std::filesystem::create_directories(root_ + "/local/quillon");
  // An older file: fewer columns, a Preferences column that needs a value,
  // a reserved account name and a hosted binding by account id.
  exec(R"sql(
    CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT NULL DEFAULT 0,
      Username TEXT NOT NULL DEFAULT '',Password TEXT NOT NULL DEFAULT '',AccountName TEXT NOT NULL DEFAULT '',
      Config INTEGER NOT NULL DEFAULT 0,active INTEGER NOT NULL DEFAULT 0);
    INSERT INTO SIPAccounts(Id,ProfileId,Username,Password,AccountName) VALUES
      (7,42,'1001','old-secret','kxro_1001'),(8,0,'1002','','KXRO_1002'),(9,0,'1003','','kxroA1003');
    CREATE TABLE Preferences (Id INTEGER PRIMARY KEY AUTOINCREMENT,siplog INTEGER NOT NULL DEFAULT 0,
      playRingtone INTEGER NOT NULL,Theme TEXT NOT NULL,Volume INTEGER NOT NULL);
    CREATE TABLE CallSummaries (Id INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT,Number TEXT,Date TEXT,Type INTEGER);
    INSERT INTO CallSummaries(Name) VALUES('old call');
    CREATE TABLE Config (Id INTEGER PRIMARY KEY AUTOINCREMENT,operatorcode TEXT NOT NULL DEFAULT '');
    INSERT INTO Config(operatorcode) VALUES('X');
    CREATE TABLE HostedProfiles (Id INTEGER PRIMARY KEY AUTOINCREMENT,SipProfileId INTEGER NOT NULL DEFAULT 0);
    INSERT INTO HostedProfiles(SipProfileId) VALUES(7),(8);
  )sql");
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(q("SELECT playRingtone,Theme,Volume,SpeakerMode FROM Preferences"), "1||0|0");
  EXPECT_EQ(q("SELECT Name,DurationSeconds,EndReason,LineLabel,SipAccountId,SipProfileId FROM CallSummaries"),
            "old call|NULL|||0|0");
  EXPECT_EQ(q("SELECT StandaloneZrtpEnabled FROM Config"), "1");
  EXPECT_EQ(q("SELECT AccountName FROM SIPAccounts ORDER BY Id"), "1001\n1002\nkxroA1003");
  // 7 is no profile but the account with Id 7 has profile 42; 8's account has none.
  EXPECT_EQ(q("SELECT SipProfileId FROM HostedProfiles ORDER BY Id"), "42\n8");
  // The password imported in the clear is protected now.
  const std::string stored = q("SELECT Password FROM SIPAccounts WHERE Id=7");
  EXPECT_TRUE(is_protected_secret(stored)) << stored;
  EXPECT_EQ(unprotect_secret(stored), "old-secret");
  // Nor is the clear text left behind in the file's free space.
  {
    std::ifstream file(db_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("old-secret"), std::string::npos);
  }
  EXPECT_EQ(q("SELECT count(*) FROM XmppProfiles"), "0");

  const std::string before = testing::dump(db_);
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(testing::dump(db_), before);
}

// A JSON null for a repaired flag takes the column's default: before, it
// wrote NULL into privateip and every later open failed.
TEST_F(AppDatabaseTest, NullProvisionedFlagsTakeTheirDefaults) {
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  exec("CREATE TABLE IF NOT EXISTS ProvisionedAccountSettings (ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT);"
       "INSERT INTO SIPAccounts(ProfileId,Username) VALUES(5,'1005');"
       "INSERT INTO ProvisionedAccountSettings VALUES(5,'{\"provisioning\":{\"push_simulate_nat\":null,"
       "\"tlsverify\":null,\"allowlegacytls\":null}}');");
  for (int open = 0; open < 2; ++open) {
    ASSERT_TRUE(open_app_database(db_, error)) << error;
  }
  EXPECT_EQ(q("SELECT privateip,VerifyTlsCert,AllowLegacyTls FROM SIPAccounts WHERE ProfileId=5"), "0|1|0");
}

TEST_F(AppDatabaseTest, KeepsAnExistingPreferencesRow) {
  std::filesystem::create_directories(root_ + "/local/quillon");
  exec("CREATE TABLE Preferences (Id INTEGER PRIMARY KEY AUTOINCREMENT,siplog INTEGER NOT NULL DEFAULT 0,"
       "language TEXT); INSERT INTO Preferences(siplog,language) VALUES(1,NULL);");
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(q("SELECT siplog,language FROM Preferences"), "1|NULL");
}

TEST_F(AppDatabaseTest, ReportsTheFailingStepAndKeepsEarlierWork) {
  std::filesystem::create_directories(root_ + "/local/quillon");
  // A view where a table is expected makes the column upgrade fail.
  exec("CREATE VIEW CallSummaries AS SELECT 1 AS Id;");
  std::string error;
  EXPECT_FALSE(open_app_database(db_, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(q("SELECT count(*) FROM QosSettings"), "1");
}

}  // namespace
}  // namespace quillon::storage
