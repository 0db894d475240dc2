#include "storage/legacy_import.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/safe_file.h"
#include "storage/app_database.h"
#include "storage/db_test_util.h"
#include "storage/secret_column.h"

namespace quillon::storage {
namespace {

namespace fs = std::filesystem;

constexpr char kLegacySchema[] = R"sql(
  CREATE TABLE __EFMigrationsHistory (MigrationId TEXT NOT NULL PRIMARY KEY,ProductVersion TEXT NOT NULL);
  INSERT INTO __EFMigrationsHistory VALUES ('1','6.0'),('2','6.0'),('3','6.0');
  CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT NULL DEFAULT 0,
    Username TEXT NOT NULL DEFAULT '',Password TEXT NOT NULL DEFAULT '',Authuser TEXT NOT NULL DEFAULT '',
    Domain TEXT NOT NULL DEFAULT '',Subdomain TEXT NOT NULL DEFAULT '',Proxy TEXT NOT NULL DEFAULT '',
    Transport TEXT NOT NULL DEFAULT 'TLS',SipInstance TEXT,RegCallId TEXT NOT NULL DEFAULT '',
    RegFromTag TEXT NOT NULL DEFAULT '',SipPort INTEGER NOT NULL DEFAULT 5061,LocalSipPort INTEGER NOT NULL DEFAULT 0,
    RegExpiry INTEGER NOT NULL DEFAULT 600,registerCseq INTEGER NOT NULL DEFAULT 1,
    AccountName TEXT NOT NULL DEFAULT '',AccountEnabled INTEGER NOT NULL DEFAULT 1,
    Config INTEGER NOT NULL DEFAULT 0,active INTEGER NOT NULL DEFAULT 0);
  INSERT INTO SIPAccounts(Username,Password,Domain) VALUES ('1001','legacy-secret','pbx.example');
  CREATE TABLE Config (Id INTEGER PRIMARY KEY AUTOINCREMENT,operatorcode TEXT NOT NULL DEFAULT '');
  CREATE TABLE Preferences (Id INTEGER PRIMARY KEY AUTOINCREMENT,siplog INTEGER NOT NULL DEFAULT 0,
    playRingtone INTEGER NOT NULL DEFAULT 1);
  CREATE TABLE Filler (Data BLOB);
  PRAGMA user_version=7;
)sql";

class LegacyImportTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    legacy_ = root_ + "/roaming/Brevant/sqlite.db";
    fs::create_directories(fs::path(legacy_).parent_path());
  }
  int32_t import(qv_migration_report& report) { return import_legacy_database(legacy_.c_str(), db_.c_str(), &report); }
  static std::string bytes(const std::string& path) {
    std::string out;
    platform::read_file(path, out);
    return out;
  }
  size_t recovery_folders() const {
    size_t n = 0;
    if (!fs::exists(root_ + "/local/quillon")) return 0;
    for (const auto& entry : fs::directory_iterator(root_ + "/local/quillon")) {
      n += entry.path().filename().string().rfind("ostrel-recovery-", 0) == 0 ? 1 : 0;
    }
    return n;
  }
  std::string legacy_;
};

TEST_F(LegacyImportTest, ImportsOnceWithMarker) {
  testing::run_sql(legacy_, kLegacySchema);
  const std::string source_before = bytes(legacy_);
  qv_migration_report report{};
  ASSERT_EQ(import(report), 2) << report.message;
  EXPECT_EQ(report.status, 2);
  EXPECT_EQ(report.size, sizeof report);
  EXPECT_EQ(report.version, 20u);
  EXPECT_EQ(report.source_user_version, 7);
  EXPECT_EQ(report.source_migration_count, 3);
  EXPECT_EQ(report.source_bytes, source_before.size());
  EXPECT_EQ(report.target_bytes, fs::file_size(db_));
  EXPECT_STREQ(report.message, "Ostrel database imported successfully.");
  EXPECT_EQ(q("SELECT Id,TargetSchemaVersion,SourceUserVersion,SourceMigrationCount,Status FROM __QuillonMigration"),
            "1|1|7|3|complete");
  EXPECT_FALSE(fs::exists(db_ + ".migrating"));
  EXPECT_EQ(bytes(legacy_), source_before);

  ASSERT_EQ(import(report), 3);
  EXPECT_EQ(report.status, 3);
  EXPECT_STREQ(report.message, "Ostrel database was already imported.");

  // The first open upgrades the imported file and protects its password.
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  const std::string stored = q("SELECT Password FROM SIPAccounts");
  EXPECT_TRUE(is_protected_secret(stored));
  EXPECT_EQ(unprotect_secret(stored), "legacy-secret");
  EXPECT_EQ(q("SELECT playRingtone,SpeakerMode FROM Preferences"), "1|0");
  EXPECT_TRUE(legacy_import_done(db_));
}

TEST_F(LegacyImportTest, PathChecks) {
  qv_migration_report report{};
  EXPECT_EQ(import_legacy_database(nullptr, db_.c_str(), &report), -2);
  EXPECT_STREQ(report.message, "Source and target database paths are required.");
  EXPECT_EQ(import_legacy_database("", db_.c_str(), nullptr), -2);
  EXPECT_EQ(import(report), 1);
  EXPECT_EQ(report.status, 1);
  EXPECT_STREQ(report.message, "No Ostrel database was found; this is a fresh install.");
  testing::run_sql(legacy_, kLegacySchema);
  const std::string other_spelling = root_ + "/roaming/Brevant/../Brevant/./sqlite.db";
  EXPECT_EQ(import_legacy_database(legacy_.c_str(), other_spelling.c_str(), &report), -2);
  EXPECT_EQ(report.status, 4);
  EXPECT_STREQ(report.message, "Source and target database paths must differ.");
}

TEST_F(LegacyImportTest, ExistingApplicationDatabaseIsKeptAndStartGoesOn) {
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  exec("INSERT INTO Config(operatorcode) VALUES('MINE')");
  const std::string before = testing::dump(db_);
  testing::run_sql(legacy_, kLegacySchema);
  qv_migration_report report{};
  EXPECT_EQ(import(report), 3);
  EXPECT_EQ(report.status, 3);  // the bootstrap creates the engine
  EXPECT_STREQ(report.message, "A target database exists but is not a completed migration; it was preserved.");
  EXPECT_EQ(testing::dump(db_), before);
}

TEST_F(LegacyImportTest, RefusesAForeignDatabaseAndReplacesALeftover) {
  testing::run_sql(legacy_, "CREATE TABLE __EFMigrationsHistory (MigrationId TEXT);CREATE TABLE SIPAccounts (Id);"
                            "CREATE TABLE Config (Id);");
  qv_migration_report report{};
  EXPECT_EQ(import(report), -1);
  EXPECT_EQ(report.status, 4);
  EXPECT_STREQ(report.message, "Source is not a Quillon Ostrel database.");
  EXPECT_FALSE(fs::exists(db_));
  EXPECT_FALSE(fs::exists(db_ + ".migrating"));

  fs::remove(legacy_);
  testing::run_sql(legacy_, kLegacySchema);
  fs::create_directories(fs::path(db_).parent_path());
  std::ofstream(db_ + ".migrating") << "left by a crash";
  ASSERT_EQ(import(report), 2) << report.message;
  EXPECT_FALSE(fs::exists(db_ + ".migrating"));
  EXPECT_EQ(q("SELECT Username FROM SIPAccounts"), "1001");
}

// A crashed earlier edition: the database file holds half-written pages and
// its hot journal holds what they were.
void make_hot_journal(const std::string& scratch, const std::string& legacy) {
  testing::run_sql(scratch, kLegacySchema);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(scratch.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA cache_size=1; BEGIN; UPDATE SIPAccounts SET Username='crashed';"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                         "INSERT INTO Filler SELECT randomblob(4000) FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(fs::exists(scratch + "-journal"));
  fs::copy_file(scratch, legacy);
  fs::copy_file(scratch + "-journal", legacy + "-journal");
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

TEST_F(LegacyImportTest, RollsBackAHotJournalInAPrivateCopy) {
  make_hot_journal(root_ + "/scratch.db", legacy_);
  const std::string db_before = bytes(legacy_);
  const std::string journal_before = bytes(legacy_ + "-journal");
  ASSERT_FALSE(journal_before.empty());
  qv_migration_report report{};
  ASSERT_EQ(import(report), 2) << report.message;
  EXPECT_EQ(q("SELECT Username FROM SIPAccounts"), "1001");
  EXPECT_EQ(q("SELECT count(*) FROM Filler"), "0");
  EXPECT_EQ(recovery_folders(), 0u);
  EXPECT_EQ(bytes(legacy_), db_before);
  EXPECT_EQ(bytes(legacy_ + "-journal"), journal_before);
}

TEST_F(LegacyImportTest, RecoveryCopyRefusesADatabaseBeingWritten) {
  testing::run_sql(legacy_, kLegacySchema);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(legacy_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(legacy_.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string folder, error;
  EXPECT_FALSE(copy_legacy_database(reader, legacy_, db_, folder, error));
  EXPECT_EQ(error, "The Ostrel database is still being written; retry after it closes.");
  EXPECT_EQ(folder, "");
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  // Without the writer the copy goes into a folder only we can enter; here
  // the journal it needs is missing.
  EXPECT_FALSE(copy_legacy_database(reader, legacy_, db_, folder, error));
  EXPECT_EQ(error, "Unable to copy the Ostrel database and recovery journal.");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(folder + "/sqlite.db"));
  sqlite3_close(reader);
}

}  // namespace
}  // namespace quillon::storage
