/*
 * Checks the UI snapshot, a JSON text built from the app database, and the engine's C calls that
 * edit the same tables. The first tests fill the tables with SQL and call load_ui_snapshot
 * directly, so each sees a fresh build. Later ones go through an engine, which keeps the text it
 * built until an edit invalidates it; SQL run beside the engine therefore stays invisible to it.
 * The edit tests call the engine, then read the result back over a separate SQLite connection. The
 * copy calls are used in two steps: ask for the size with a null buffer, then fetch the text.
 */
#include "engine/core/ui_snapshot.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/app_reset.h"
#include "engine/core/engine_test_util.h"
#include "engine/core/engine_runtimes.h"
#include "storage/storage_helpers.h"

namespace quillon::engine {
namespace {

using nlohmann::ordered_json;
using testing::sql;

// ordered_json keeps members in the order they were parsed, so the returned list shows the order
// in the snapshot text. Comparing it with an expected list catches a moved key as well as an added
// or lost one.
std::vector<std::string> keys(const ordered_json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Builds snapshots straight from a prepared database; an engine is created only by the tests that
// need one.
class UiSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.prepare(false); }

  // Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. After a failed
  // load the parse still runs, and it throws if the text is not valid JSON.
  ordered_json build(bool images = false) {
    std::string text;
    std::string error;
    EXPECT_TRUE(load_ui_snapshot(folder_.db(), text, error, images)) << error;
    return ordered_json::parse(text);
  }

  testing::EngineFolder folder_;
};

TEST_F(UiSnapshotTest, EmptyTablesGiveEveryKeyInOrder) {
  // Both deletes matter for the text below: a Config row would fill branding and a Preferences row
  // would fill preferences, where this test wants null for each.
  sql(folder_.db(), "DELETE FROM Preferences; DELETE FROM Config;");
  std::string text;
  std::string error;
  ASSERT_TRUE(load_ui_snapshot(folder_.db(), text, error, true)) << error;
  // Compares the raw text, which fixes the key order and the lack of spaces. Lists without rows
  // are empty arrays, while branding, customTab and preferences become null.
  EXPECT_EQ(text,
            "{\"contacts\":[],\"groups\":[],\"recents\":[],\"messages\":[],\"accounts\":[],\"hostedProfiles\":[],"
            "\"branding\":null,\"buddiesEnabled\":false,\"messagingEnabled\":false,\"customTab\":null,"
            "\"preferences\":null}");
}

TEST_F(UiSnapshotTest, ContactsCarryTheirFieldsInOrder) {
  // Contact 1 has a quote, a backslash, a newline and a control character in its name, and a NULL
  // last name. Its primary detail is a mail address with DetailName 1, which must not be taken for
  // a phone number. Contact 2 has a primary phone with a higher Id than its other one, and contact
  // 3 has no details at all.
  sql(folder_.db(),
      "INSERT INTO PersonModels(Id,FirstName,LastName,ContactIdentifier,Favorite,Image) VALUES"
      "(1,'a\"b\\c' || char(10) || char(1),NULL,'mac-contacts:',1,x'00ff1a'),"
      "(2,'b','x','veltro-12',0,NULL),(3,'c','y','mac-contacts:AB',0,NULL);"
      "INSERT INTO PersonDetail(Id,DetailName,Detail,DetailType,PrimaryDetail,PersonModelId) VALUES"
      "(10,1,'mail@x',1,1,1),(11,2,'100',0,0,1),(12,2,'101',0,0,1),(13,2,'200',0,0,2),(14,2,'201',0,1,2);"
      "INSERT INTO Groups(Id,Name,GroupIdentifier) VALUES(1,'Work','g1');"
      "INSERT INTO PersonGroup(GroupIdentifier,GroupPersonModelId) VALUES('g1',1);");
  std::string text;
  std::string error;
  ASSERT_TRUE(load_ui_snapshot(folder_.db(), text, error, false)) << error;
  EXPECT_NE(text.find(R"("firstName":"a\"b\\c\n\u0001","lastName":"")"), std::string::npos) << text;

  const ordered_json plain = ordered_json::parse(text);
  ASSERT_EQ(plain["contacts"].size(), 3u);
  // Refers into plain, which has to stay alive while first is used. On a const object operator[]
  // cannot add a missing key, so every key read through it must exist.
  const ordered_json& first = plain["contacts"][0];
  // Contact 1 shows the full key list, because its identifier starts with "mac-contacts:" and so
  // importIdentifier is written too.
  EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "firstName", "lastName", "number", "groups", "imageHex",
                                                   "favorite", "xmppJid", "presenceEnabled", "blf", "favoriteSource",
                                                   "importIdentifier", "details"}));
  EXPECT_EQ(first["number"], "100");  // no primary phone: lowest Id
  EXPECT_EQ(first["groups"], "g1");
  // The contact has an image, but this build was asked to leave images out; the key stays, with an
  // empty value.
  EXPECT_EQ(first["imageHex"], "");
  // The bare prefix with nothing after it is enough for the key to appear.
  EXPECT_EQ(first["importIdentifier"], "mac-contacts:");
  ASSERT_EQ(first["details"].size(), 3u);
  EXPECT_EQ(keys(first["details"][0]),
            (std::vector<std::string>{"id", "label", "value", "type", "primary", "favorite"}));
  EXPECT_EQ(first["details"][0]["id"], 10);
  EXPECT_EQ(plain["contacts"][1]["number"], "201");  // the primary phone wins
  // "veltro-12" lacks the prefix, so the key is left out altogether instead of being written
  // empty.
  EXPECT_FALSE(plain["contacts"][1].contains("importIdentifier"));
  EXPECT_EQ(plain["contacts"][2]["importIdentifier"], "mac-contacts:AB");
  EXPECT_EQ(plain["contacts"][2]["number"], "");
  // ordered_json compares objects member by member in order, so this equality also fails if the
  // keys are swapped.
  EXPECT_EQ(plain["groups"][0], (ordered_json{{"id", 1}, {"name", "Work"}, {"identifier", "g1"}}));

  // The blob x'00ff1a' becomes two uppercase digits per byte, and the leading zero byte is kept.
  EXPECT_EQ(build(true)["contacts"][0]["imageHex"], "00FF1A");
}

// The rule: a stored label such as "Office · 1001" is cut to the account name, but only while the
// account row exists and has a name. Otherwise the stored label is shown as it is.
TEST_F(UiSnapshotTest, RecentsFollowTheLineLabelRule) {
  const int64_t office = folder_.add_account("1001", "pw", 5060, "UDP");
  // The UPDATE has no WHERE and must run before the INSERT. In the other order account 90 would
  // also be named Office and get profile 5.
  sql(folder_.db(), "UPDATE SIPAccounts SET AccountName='Office', ProfileId=5;"
                    "INSERT INTO SIPAccounts(Id,ProfileId,Username,AccountName) VALUES(90,6,'1002','');");
  // The separator is a middle dot in UTF-8 with a space on each side. The space after \xB7 also
  // ends the hex escape, which would otherwise swallow any hex digits that follow it.
  const std::string dot = " \xC2\xB7 ";
  // Call 1 belongs to a named account, call 2 to an account with an empty name, and call 3 to
  // account 77, which has no row. Call 3 still carries profile 5, the profile of the Office
  // account.
  sql(folder_.db(),
      "INSERT INTO CallSummaries(Id,Name,Number,Date,Type,DurationSeconds,LineLabel,SipAccountId,SipProfileId) VALUES"
      "(1,'n','1','2026-01-03',2,NULL,'Office" + dot + "1001'," + std::to_string(office) + ",5),"
      "(2,NULL,NULL,'2026-01-02',1,42,'" + dot + "1002',90,6),"
      "(3,'n','3','2026-01-01',1,7,'Office" + dot + "1001',77,5);"
      "INSERT INTO CallDetail(CallSummaryId) VALUES(1),(1);");
  // Takes a copy: build() returns a temporary, and a reference to its "recents" member would
  // dangle after this statement.
  const ordered_json recents = build()["recents"];
  ASSERT_EQ(recents.size(), 3u);
  EXPECT_EQ(keys(recents[0]), (std::vector<std::string>{"id", "name", "number", "date", "type", "count", "accountId",
                                                        "profileId", "lineLabel", "duration", "hasMissed",
                                                        "endReason", "hasRecording", "recordings"}));
  EXPECT_EQ(recents[0]["lineLabel"], "Office");
  // A NULL duration stays null in the JSON, unlike a NULL name or number, which has to come out as
  // text.
  EXPECT_TRUE(recents[0]["duration"].is_null());
  // The count comes from the two CallDetail rows of call 1.
  EXPECT_EQ(recents[0]["count"], 2);
  EXPECT_EQ(recents[0]["hasMissed"], true);
  EXPECT_EQ(recents[0]["hasRecording"], false);
  EXPECT_EQ(recents[1]["lineLabel"], dot + "1002");  // empty account name
  EXPECT_EQ(recents[1]["name"], "");
  EXPECT_EQ(recents[1]["duration"], 42);
  // Profile 5 still names an Office account, yet the label is not cut, so the match goes by
  // account row id and not by profile.
  EXPECT_EQ(recents[2]["lineLabel"], "Office" + dot + "1001");  // account row gone
  // An account carries its profile id beside its row id.
  const ordered_json accounts = build()["accounts"];
  std::map<int64_t, int64_t> profiles;
  // Collected in a map so that the check does not depend on the order of the accounts.
  for (const auto& a : accounts) profiles[a["id"].get<int64_t>()] = a["profileId"].get<int64_t>();
  EXPECT_EQ(profiles, (std::map<int64_t, int64_t>{{office, 5}, {90, 6}}));
}

// Walks through who decides on the custom tab: Config alone, then provisioned settings that
// override it, then provisioned settings that switch it off. ProfileId 5 ties the account to the
// settings row added later.
TEST_F(UiSnapshotTest, CustomTabCases) {
  folder_.add_account("1001", "pw", 5060, "UDP");
  sql(folder_.db(),
      "UPDATE SIPAccounts SET ProfileId=5;"
      "CREATE TABLE IF NOT EXISTS ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT "
      "NULL);"
      "INSERT INTO Config(Id) VALUES(1);");
  // Adds just the columns the prepared schema lacks, because ALTER TABLE ADD COLUMN fails on one
  // that already exists.
  for (const char* column : {"CustomTabEnabled INTEGER", "CustomTabTitle TEXT", "CustomTabIcon TEXT",
                             "CustomTabUrl TEXT"}) {
    std::string c(column);
    std::string error;
    sqlite3* db = nullptr;
    sqlite3_open(folder_.db().c_str(), &db);
    // The column name is the part before the first space: "CustomTabTitle TEXT" gives
    // "CustomTabTitle".
    const bool exists = storage::column_exists(db, "Config", c.substr(0, c.find(' ')));
    sqlite3_close(db);
    if (!exists) sql(folder_.db(), "ALTER TABLE Config ADD COLUMN " + c);
  }
  sql(folder_.db(), "UPDATE Config SET CustomTabEnabled=1,CustomTabTitle='Cfg',CustomTabIcon='i',CustomTabUrl='u'");
  // No provisioned value: Config decides.
  EXPECT_EQ(build()["customTab"], (ordered_json{{"title", "Cfg"}, {"icon", "i"}, {"url", "u"}}));

  // The enabling value is text and is written "On" here, with a capital letter. No icon is given,
  // on purpose.
  sql(folder_.db(), "INSERT INTO ProvisionedAccountSettings VALUES(5,'{\"miscellaneous\":{\"customtabenabled\":"
                    "\"On\",\"customtabtitle\":\"T\",\"customtaburl\":\"https://x\"}}')");
  const ordered_json tab = build()["customTab"];
  EXPECT_EQ(keys(tab), (std::vector<std::string>{"title", "icon", "url"}));
  // The missing icon becomes "globe_regular", not the 'i' still stored in Config: once provisioned
  // values apply, the two sources are not mixed.
  EXPECT_EQ(tab, (ordered_json{{"title", "T"}, {"icon", "globe_regular"}, {"url", "https://x"}}));

  sql(folder_.db(), "UPDATE ProvisionedAccountSettings SET "
                    "SettingsJson='{\"miscellaneous\":{\"customtabenabled\":\"disabled\"}}'");
  // Config still says enabled with a title and a URL, but the provisioned "disabled" wins and the
  // whole tab is null.
  EXPECT_TRUE(build()["customTab"].is_null());
}

// The schema has no StandaloneSettings column; the SMS settings op adds
// HttpSmsSettings on its own.
TEST_F(UiSnapshotTest, MessagingEnabledBySmsOverHttps) {
  folder_.add_account("1001", "pw", 5060, "UDP");
  sql(folder_.db(),
      "INSERT INTO Config(Id) VALUES(1);"
      "ALTER TABLE SIPAccounts ADD COLUMN HttpSmsSettings TEXT NOT NULL DEFAULT '{}';"
      "UPDATE SIPAccounts SET ProfileId=5");
  // Used inside single-quoted SQL below, so neither this text nor the other settings may contain a
  // single quote.
  const std::string https = R"({"EnableSipSMS":true,"SmsTransport":"HTTPS","HttpSmsUrl":"https://gw.example/s"})";
  // One row of the table: settings goes into HttpSmsSettings, change is extra SQL run after the
  // reset, and enabled is the expected messagingEnabled.
  struct Case {
    const char* name;
    std::string settings;
    const char* change;
    bool enabled;
  } cases[] = {
      {"HTTPS on an enabled standalone account", https, "", true},
      {"over SIP", R"({"EnableSipSMS":true,"SmsTransport":"SIP"})", "", false},
      {"switched off", R"({"EnableSipSMS":false,"SmsTransport":"HTTPS"})", "", false},
      {"no settings", "{}", "", false},
      {"not JSON", "{", "", false},
      {"account disabled", https, "UPDATE SIPAccounts SET AccountEnabled=0", false},
      {"provisioned account", https, "UPDATE SIPAccounts SET Config=1", false},
      {"a hosted profile active", https, "INSERT INTO HostedProfiles(Active,SipProfileId) VALUES(1,9)", false},
      {"an inactive hosted profile elsewhere", https, "INSERT INTO HostedProfiles(Active,SipProfileId) VALUES(0,9)",
       true},
      {"a hosted profile over the account", https, "INSERT INTO HostedProfiles(Active,SipProfileId) VALUES(0,5)",
       false},
  };
  // Each round first removes the hosted profiles and restores the account flags, so a change from
  // one case cannot leak into the next. The account has profile 5. An active hosted profile turns
  // messaging off even for another profile (9), while an inactive one does so only when it points
  // at profile 5.
  for (const Case& c : cases) {
    sql(folder_.db(), "DELETE FROM HostedProfiles; UPDATE SIPAccounts SET AccountEnabled=1,Config=0,HttpSmsSettings='" +
                          c.settings + "';" + c.change);
    EXPECT_EQ(build()["messagingEnabled"], c.enabled) << c.name;
  }

  // SIP messaging needs the account's own StandaloneSettings; HTTPS does not.
  sql(folder_.db(),
      "DELETE FROM HostedProfiles;"
      "ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE SIPAccounts ADD COLUMN EnableSipSMS INTEGER;"
      "UPDATE SIPAccounts SET AccountEnabled=1,Config=0,EnableSipSMS=1,HttpSmsSettings='{}'");
  // EnableSipSMS is 1, but StandaloneSettings is still 0, so the SIP switch does not count. These
  // two columns are added only now, which leaves the cases above running without them.
  EXPECT_EQ(build()["messagingEnabled"], false);
  sql(folder_.db(), "UPDATE SIPAccounts SET StandaloneSettings=1");
  EXPECT_EQ(build()["messagingEnabled"], true);
  sql(folder_.db(), "UPDATE SIPAccounts SET StandaloneSettings=0,EnableSipSMS=0,HttpSmsSettings='" + https + "'");
  // Both SIP columns are 0 again, so the HTTPS settings alone give true.
  EXPECT_EQ(build()["messagingEnabled"], true);
}

// Runs on a hand-made database with a smaller schema, to show that missing optional columns, and
// even a missing HostedProfiles table, give default values instead of a failed build.
TEST(UiSnapshotSchemaTest, BuildsWithoutTheOptionalColumns) {
  quillon::testing::TempDir dir{"quillon-snapshot"};
  const std::string db = (dir.path() / "bare.sqlite3").string();
  // The rows leave most columns NULL, so the defaults for NULL values are covered too. There is
  // one archived message among the two, and Preferences is created without a row.
  sql(db,
      "CREATE TABLE PersonModels(Id INTEGER PRIMARY KEY,FirstName TEXT,LastName TEXT,ContactIdentifier TEXT,"
      "Favorite INTEGER,FavoriteSource TEXT,Image BLOB);"
      "CREATE TABLE PersonDetail(Id INTEGER PRIMARY KEY,DetailName INTEGER,Detail TEXT,DetailType INTEGER,"
      "PrimaryDetail INTEGER,FavoriteDetail INTEGER,PersonModelId INTEGER);"
      "CREATE TABLE Groups(Id INTEGER PRIMARY KEY,Name TEXT,GroupIdentifier TEXT);"
      "CREATE TABLE PersonGroup(Id INTEGER PRIMARY KEY,GroupIdentifier TEXT,GroupPersonModelId INTEGER);"
      "CREATE TABLE CallSummaries(Id INTEGER PRIMARY KEY,Name TEXT,Number TEXT,Date TEXT,Type INTEGER,"
      "DurationSeconds INTEGER,EndReason TEXT,LineLabel TEXT,SipAccountId INTEGER,SipProfileId INTEGER);"
      "CREATE TABLE CallDetail(Id INTEGER PRIMARY KEY,CallSummaryId INTEGER);"
      "CREATE TABLE CallRecordings(Id INTEGER PRIMARY KEY,CallSummaryId INTEGER,CallId TEXT,Path TEXT);"
      "CREATE TABLE MessageSummaries(Id INTEGER PRIMARY KEY,Name TEXT,Date TEXT,Text TEXT,newMsgCnt INTEGER,"
      "IsArchived INTEGER,IsXmpp INTEGER,XmppProfileId INTEGER,Jid TEXT,IsGroupChat INTEGER);"
      "CREATE TABLE SIPAccounts(Id INTEGER PRIMARY KEY,ProfileId INTEGER,Username TEXT,Domain TEXT,Transport TEXT,"
      "SipPort INTEGER,AccountName TEXT,AccountEnabled INTEGER,Config INTEGER,active INTEGER);"
      "CREATE TABLE Config(Id INTEGER PRIMARY KEY,ThemeColor TEXT,CallBtnColor TEXT);"
      "CREATE TABLE Preferences(Id INTEGER PRIMARY KEY,siplog INTEGER,ShowFullScreenNotif INTEGER,language TEXT,"
      "videoQuality TEXT,TelecomMode TEXT,IncomingCallSounds INTEGER,MessageSounds INTEGER,CallWaitingSounds "
      "INTEGER);"
      "INSERT INTO PersonModels(Id,FirstName) VALUES(1,'a');"
      "INSERT INTO CallSummaries(Id,Date,Type) VALUES(1,'d',1);"
      "INSERT INTO SIPAccounts(Id,Username,Config,active) VALUES(1,'u',0,1);"
      "INSERT INTO Config(Id,ThemeColor) VALUES(1,'#fff');"
      "INSERT INTO MessageSummaries(Id,Name,IsArchived,IsXmpp,XmppProfileId) VALUES(1,'m',0,1,4),(2,'n',1,0,0);");
  std::string text;
  std::string error;
  ASSERT_TRUE(load_ui_snapshot(db, text, error, true)) << error;
  const ordered_json doc = ordered_json::parse(text);
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"contacts", "groups", "recents", "messages", "accounts",
                                                 "hostedProfiles", "branding", "buddiesEnabled", "messagingEnabled",
                                                 "customTab", "preferences"}));
  // PersonModels has no column here for the XMPP address or for blf, so the values fall back to an
  // empty string and false; voicemailNumber of the account does likewise.
  EXPECT_EQ(doc["contacts"][0]["xmppJid"], "");
  EXPECT_EQ(doc["contacts"][0]["blf"], false);
  EXPECT_EQ(doc["accounts"][0]["voicemailNumber"], "");
  // themeColor comes from the row, buttonColor from a NULL CallBtnColor, and the appearance block
  // consists of defaults, since Config has no columns for it.
  EXPECT_EQ(doc["branding"], (ordered_json{{"themeColor", "#fff"},
                                           {"buttonColor", ""},
                                           {"appearance",
                                            {{"providerId", ""}, {"version", 0}, {"mode", "system"},
                                             {"allowOverride", true}}}}));
  // Message 2 is archived and is left out.
  ASSERT_EQ(doc["messages"].size(), 1u);
  EXPECT_EQ(doc["messages"][0]["xmppProfileId"], 4);
  EXPECT_TRUE(doc["hostedProfiles"].empty());
  // The table exists but is empty, which also gives null.
  EXPECT_TRUE(doc["preferences"].is_null());

  // Without the XMPP columns of MessageSummaries every build fails.
  sql(db, "ALTER TABLE MessageSummaries DROP COLUMN Jid");
  EXPECT_FALSE(load_ui_snapshot(db, text, error, false));
  // The error has to name the column, so that a failed build can be traced to the schema.
  EXPECT_NE(error.find("Jid"), std::string::npos) << error;
}

// Covers the kept text and the rules of the copy call: it returns the size needed including the
// final NUL, whatever the buffer holds, and 0 for a null engine.
TEST_F(UiSnapshotTest, EngineKeepsTheTextUntilAnEdit) {
  testing::EnginePtr engine = folder_.create();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(qv_engine_copy_ui_snapshot(nullptr, nullptr, 0), 0u);

  const size_t size = qv_engine_copy_ui_snapshot(engine.get(), nullptr, 0);
  ASSERT_GT(size, 2u);
  std::string text(size, '\0');
  EXPECT_EQ(qv_engine_copy_ui_snapshot(engine.get(), text.data(), text.size()), size);
  // Drops the NUL that the copy wrote as the last of the size bytes, so that only the JSON remains
  // for the comparison.
  text.resize(size - 1);

  // Kept: a row written behind the engine's back does not show until an edit.
  sql(folder_.db(), "INSERT INTO Groups(Name,GroupIdentifier) VALUES('" + std::string(600, 'x') + "','g')");
  std::string again(size, '\0');
  EXPECT_EQ(qv_engine_copy_ui_snapshot(engine.get(), again.data(), again.size()), size);
  again.resize(size - 1);
  EXPECT_EQ(again, text);
  // Marks the kept text as stale, as an edit does; the next request builds a new one.
  invalidate_ui_snapshot(*engine);
  const size_t bigger = qv_engine_copy_ui_snapshot(engine.get(), nullptr, 0);
  // The new group adds its 600-character name plus its keys and punctuation, so the growth is more
  // than 600.
  EXPECT_GT(bigger, size + 600);

  char small[10];
  // Filled with a visible character, so that a missing terminator would show up in the string
  // check.
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(qv_engine_copy_ui_snapshot(engine.get(), small, sizeof small), bigger);
  // Ten bytes hold nine characters and the NUL, while the return value above still gives the full
  // size.
  EXPECT_EQ(std::string(small), "{\"contact");
}

// A build that fails must not be remembered: the error result is 0, and the same engine succeeds
// once the lock is gone.
TEST_F(UiSnapshotTest, BusyDatabaseFailsTheBuildAndTheNextRequestRetries) {
  testing::EnginePtr engine = folder_.create();
  ASSERT_NE(engine, nullptr);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(folder_.db().c_str(), &writer), SQLITE_OK);
  // Taken after the engine was created, so the lock meets the snapshot request and not the
  // engine's start.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  char buffer[8] = "abc";
  EXPECT_EQ(qv_engine_copy_ui_snapshot_with_images(engine.get(), buffer, sizeof buffer), 0u);
  // The buffer held "abc"; a failure empties it, so a caller cannot mistake old contents for a
  // snapshot.
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  EXPECT_GT(qv_engine_copy_ui_snapshot_with_images(engine.get(), nullptr, 0), 2u);
}

}  // namespace
}  // namespace quillon::engine

namespace quillon::engine {
namespace {

// Runs the edits against a live engine on its own prepared database. The later blocks of this file
// can use the class because all unnamed namespaces at the same level of one file are the same
// namespace.
class ContactEditsTest : public ::testing::Test {
 protected:
  // The folder has to be prepared before the engine opens its database. ASSERT works here since
  // SetUp returns void, and a failure skips the test body.
  void SetUp() override {
    folder_.prepare(false);
    engine_ = folder_.create();
    ASSERT_NE(engine_, nullptr);
  }

  // Returns the first column of the first row as text. No row, a NULL and a query that does not
  // compile all give an empty string, so a mistyped query looks like an empty result.
  std::string scalar(const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open(folder_.db().c_str(), &db);
    // Waits up to three seconds if the engine holds a lock, instead of failing at once.
    sqlite3_busy_timeout(db, 3000);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_text(stmt, 0) != nullptr) {
      // Copied before the statement is finalized, because SQLite owns the text and frees it then.
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    // Must come before the close, which refuses while a statement is open. Finalizing a null
    // statement does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  size_t snapshot_size() { return qv_engine_copy_ui_snapshot(engine_.get(), nullptr, 0); }

  testing::EngineFolder folder_;
  // Declared after folder_, so it is destroyed first and the engine is gone before its folder is.
  testing::EnginePtr engine_;
};

TEST_F(ContactEditsTest, GroupsAndMemberships) {
  // Id 0 creates a group and returns its new id; a positive id renames that group.
  const int64_t group = qv_engine_save_group(engine_.get(), 0, "Team");
  ASSERT_GT(group, 0) << engine_last_error(*engine_);
  EXPECT_EQ(scalar("SELECT GroupIdentifier LIKE 'veltro-group-%' FROM Groups"), "1");
  const size_t before = snapshot_size();
  EXPECT_EQ(qv_engine_save_group(engine_.get(), group, "Team two"), group);
  // "Team two" is four characters longer than "Team", and nothing else in the text may change.
  EXPECT_EQ(snapshot_size(), before + 4);  // the edit invalidated the kept text

  sql(folder_.db(), "INSERT INTO PersonModels(Id,FirstName,ContactIdentifier) VALUES(5,'a','x')");
  // Empty parts and duplicates are dropped, so "a,,b,a" leaves the two memberships a and b.
  EXPECT_EQ(qv_engine_set_contact_groups(engine_.get(), 5, "a,,b,a"), 0);
  EXPECT_EQ(scalar("SELECT group_concat(GroupIdentifier,'|') FROM (SELECT GroupIdentifier FROM PersonGroup "
                   "WHERE GroupPersonModelId=5 ORDER BY GroupIdentifier)"),
            "a|b");
  // A null list means no groups and removes every membership of the contact.
  EXPECT_EQ(qv_engine_set_contact_groups(engine_.get(), 5, nullptr), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PersonGroup"), "0");

  EXPECT_EQ(qv_engine_delete_group(engine_.get(), group), 0);
  EXPECT_EQ(qv_engine_delete_group(engine_.get(), group), 0);  // gone already: no error
  // A rename of a group deleted meanwhile writes nothing.
  EXPECT_EQ(qv_engine_save_group(engine_.get(), group, "Ghost"), -4);
  EXPECT_EQ(engine_last_error(*engine_), "The contact group no longer exists.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Groups"), "0");

  EXPECT_EQ(qv_engine_delete_contact(engine_.get(), 5), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PersonModels"), "0");
  EXPECT_EQ(qv_engine_save_group(engine_.get(), 0, nullptr), -1);
  EXPECT_EQ(qv_engine_delete_contact(engine_.get(), 0), -1);
}

// Deleting a call takes its CallDetail rows along. Unlike deleting a group, a second delete is an
// error (-4), while id 0 or a null engine gives -1.
TEST_F(ContactEditsTest, DeleteRecentCall) {
  sql(folder_.db(), "INSERT INTO CallSummaries(Id,Name,Number,Date,Type) VALUES(3,'n','1','d',1);"
                    "INSERT INTO CallDetail(CallSummaryId) VALUES(3),(3);");
  EXPECT_EQ(qv_engine_delete_recent_call(engine_.get(), 3), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CallDetail"), "0");
  EXPECT_EQ(qv_engine_delete_recent_call(engine_.get(), 3), -4);
  EXPECT_EQ(engine_last_error(*engine_), "The call history entry no longer exists.");
  EXPECT_EQ(qv_engine_delete_recent_call(engine_.get(), 0), -1);
  EXPECT_EQ(qv_engine_delete_recent_call(nullptr, 3), -1);
}

}  // namespace
}  // namespace quillon::engine

namespace quillon::engine {
namespace {

// Saving preferences also switches the app log. The test checks the row, the log text and the flag
// in memory, then the errors: -1 for a null text and -3 when there is no row to update.
TEST_F(ContactEditsTest, SavePreferencesAndTheLog) {
  EXPECT_EQ(qv_engine_save_preferences(engine_.get(), 1, 1, "German", "HD1080", "App", 0, 1, 0), 0)
      << engine_last_error(*engine_);
  // Joins the columns into one value: 1, German, HD1080, App and 0.
  EXPECT_EQ(scalar("SELECT siplog||language||videoQuality||TelecomMode||IncomingCallSounds FROM Preferences"),
            "1GermanHD1080App0");
  // Switching the log on writes the current registration status, so a new log starts with it.
  EXPECT_NE(folder_.log_text().find("Current registration status="), std::string::npos);
  EXPECT_EQ(qv_engine_save_preferences(engine_.get(), 0, 1, "German", "HD1080", "App", 0, 1, 0), 0);
  const std::string log = folder_.log_text();
  const size_t last = log.rfind("Logging disabled in Preferences");
  ASSERT_NE(last, std::string::npos) << log;
  // After the last notice only spaces and line ends may follow, so nothing was logged once the log
  // was off.
  EXPECT_EQ(log.find_first_not_of(" \r\n", last + std::strlen("Logging disabled in Preferences")), std::string::npos)
      << log;
  EXPECT_FALSE(engine_->app_log.enabled.load());
  EXPECT_EQ(qv_engine_save_preferences(engine_.get(), 0, 1, nullptr, "HD1080", "App", 0, 1, 0), -1);

  sql(folder_.db(), "DELETE FROM Preferences");
  EXPECT_EQ(qv_engine_save_preferences(engine_.get(), 0, 1, "German", "HD1080", "App", 0, 1, 0), -3);
  EXPECT_EQ(engine_last_error(*engine_), "No preferences record is available.");
  EXPECT_EQ(qv_engine_save_device_preferences(engine_.get(), "{\"SpeakerMode\":1}"), -3);
  EXPECT_EQ(qv_engine_copy_device_preferences(engine_.get(), nullptr, 0), 0u);
}

// Device preferences travel as one JSON object. A save may name just some keys; it is applied as a
// whole or not at all.
TEST_F(ContactEditsTest, DevicePreferences) {
  const size_t size = qv_engine_copy_device_preferences(engine_.get(), nullptr, 0);
  ASSERT_GT(size, 2u);
  std::string text(size, '\0');
  qv_engine_copy_device_preferences(engine_.get(), text.data(), text.size());
  text.resize(size - 1);
  const ordered_json before = ordered_json::parse(text);
  std::vector<std::string> expected = storage::device_preference_columns();
  // The keys must match the storage layer's column list in number and order.
  EXPECT_EQ(keys(before), expected);
  EXPECT_EQ(before["videoQuality"], "HD720");
  EXPECT_EQ(before["SpeakerMode"], 0);
  EXPECT_EQ(before["CameraDeviceSelection_MediaIndex"], 0);

  // Covers a value out of range, wrong types, a valid key next to a bad one, documents that are
  // not objects, cut-off JSON and an oversized text. The wrapper {"x":""} is 8 characters, so the
  // last text is exactly 65537 long.
  for (const std::string& bad :
       {std::string("{\"SpeakerMode\":2}"), std::string("{\"SpeakerMode\":true}"),
        std::string("{\"SpeakerMode\":1,\"HeadsetPlayoutSelection_MediaIndex\":1.5}"),
        std::string("{\"HeadsetPlayoutSelection_UniqueId\":7}"), std::string("[1]"), std::string("\"x\""),
        std::string("{\"SpeakerMode\":"), "{\"x\":\"" + std::string(65537 - 8, 'a') + "\"}"}) {
    EXPECT_EQ(qv_engine_save_device_preferences(engine_.get(), bad.c_str()), -1) << bad.substr(0, 60);
  }
  std::string unchanged(size, '\0');
  qv_engine_copy_device_preferences(engine_.get(), unchanged.data(), unchanged.size());
  unchanged.resize(size - 1);
  // The third bad document had a valid SpeakerMode of 1; equal text shows that it was not saved in
  // part.
  EXPECT_EQ(unchanged, text);

  // The unknown key "x" is ignored, even with an array as its value, and does not make the save
  // fail.
  EXPECT_EQ(qv_engine_save_device_preferences(
                engine_.get(), "{\"SpeakerMode\":1,\"CameraDeviceSelection_DeviceName\":\"Cam \\\"1\\\"\",\"x\":[1]}"),
            0);
  // The size is asked for again, since the new device name changes the length of the text.
  const size_t after_size = qv_engine_copy_device_preferences(engine_.get(), nullptr, 0);
  std::string after(after_size, '\0');
  qv_engine_copy_device_preferences(engine_.get(), after.data(), after.size());
  after.resize(after_size - 1);
  const ordered_json saved = ordered_json::parse(after);
  EXPECT_EQ(saved["SpeakerMode"], 1);
  EXPECT_EQ(saved["CameraDeviceSelection_DeviceName"], "Cam \"1\"");
  // A key that the document did not name keeps its value.
  EXPECT_EQ(saved["videoQuality"], before["videoQuality"]);
}

}  // namespace
}  // namespace quillon::engine

namespace quillon::engine {
namespace {

TEST_F(ContactEditsTest, AccountOperations) {
  const int64_t id = folder_.add_account("1001", "pw", 5060, "UDP");
  // The last argument is the enabled flag: 2 is refused, and -1 in the next call leaves the stored
  // value as it is, hence "Renamed1" below.
  EXPECT_EQ(qv_engine_update_sip_account(engine_.get(), id, "n", "1001", "", "127.0.0.1", "UDP", 5060, 2), -1);
  EXPECT_EQ(qv_engine_update_sip_account(engine_.get(), id, "Renamed", "1001", "", "127.0.0.1", "UDP", 5060, -1), id)
      << engine_last_error(*engine_);
  EXPECT_EQ(scalar("SELECT AccountName||AccountEnabled FROM SIPAccounts WHERE Id=" + std::to_string(id)), "Renamed1");
  EXPECT_EQ(qv_engine_set_sip_account_enabled(engine_.get(), id, 2), -1);
  EXPECT_EQ(qv_engine_set_sip_account_enabled(engine_.get(), id, 0), 0);
  EXPECT_EQ(qv_engine_get_sip_video_allowed(engine_.get(), 0), -1);

  sql(folder_.db(), "UPDATE SIPAccounts SET ProfileId=4711 WHERE Id=" + std::to_string(id));
  const int64_t profile = qv_engine_save_provisioned_account(engine_.get(), "P", "2002", "pw", "127.0.0.1", "", "",
                                                             "UDP", 5060);
  ASSERT_GT(profile, 0) << engine_last_error(*engine_);
  // The call returns the ProfileId of the account it saved, which the hosted profile below uses as
  // its link.
  EXPECT_EQ(scalar("SELECT ProfileId FROM SIPAccounts WHERE Username='2002'"), std::to_string(profile));

  // The portal project policy applies only with SIP stopped and a current context.
  engine_->run_state.store(QV_ENGINE_RUNNING);
  // The state is set by hand, without starting SIP, to reach the refusal for a running engine
  // (-1). Once it is stopped, the outdated context is what fails (-2).
  EXPECT_EQ(qv_engine_apply_portal_project_setting(engine_.get(), "{}", "[]"), -1);
  engine_->run_state.store(QV_ENGINE_STOPPED);
  EXPECT_EQ(qv_engine_apply_portal_project_setting(engine_.get(), "{\"stale\":1}", "[]"), -2);
  EXPECT_EQ(engine_last_error(*engine_),
            "Provisioning changed while checking the portal; retry with the current account.");

  EXPECT_EQ(qv_engine_save_hosted_profile(engine_.get(), "https://api", "wss://rt", "ext-1", "101", "Desk", 1, 0,
                                          static_cast<uint64_t>(profile)),
            0)
      << engine_last_error(*engine_);
  EXPECT_EQ(qv_engine_save_hosted_profile(engine_.get(), "https://api", "wss://rt", "", "102", "Desk", 1, 0, 0), -2);
  EXPECT_EQ(engine_last_error(*engine_), "The hosted profile is missing its API URL or extension.");
  // The refused save with the empty extension left no row behind.
  EXPECT_EQ(scalar("SELECT group_concat(ExtensionId) FROM HostedProfiles"), "ext-1");

  const size_t before = qv_engine_copy_ui_snapshot(engine_.get(), nullptr, 0);
  sql(folder_.db(), "DELETE FROM HostedProfiles");
  EXPECT_GT(qv_engine_copy_provisioning_refresh_context(engine_.get(), nullptr, 0), 1u);
  // The hosted profile was deleted with plain SQL. Had reading the refresh context dropped the
  // kept text, a rebuild without that profile would give a smaller size.
  EXPECT_EQ(qv_engine_copy_ui_snapshot(engine_.get(), nullptr, 0), before);  // reads keep the kept text
  EXPECT_EQ(qv_engine_delete_sip_account(engine_.get(), static_cast<uint64_t>(id)), 0);
}

}  // namespace
}  // namespace quillon::engine

namespace quillon::engine {
namespace {

// Does no work of its own: it answers commands with an empty object. The reset test recognises it
// by its type.
struct CountingRuntime : sip::SimpleRuntime {
  void attach_session(const storage::SipAccount&) override {}
  void command(std::string& reply, const std::string&, const sip::MessageWaitingLookup&, bool) override {
    reply = "{}";
  }
  bool refresh_presence() override { return true; }
};

// A reset empties the data tables, including ones the app does not know, restores default settings
// and removes the data folders. The migration marker and the usage outbox keep their rows.
TEST_F(ContactEditsTest, ResetEmptiesTheDataAndKeepsTheMarkers) {
  int events = 0;
  // The lambda captures nothing, so it converts to a plain function pointer; the counter is
  // reached through the user value. The comma expression counts the event and then returns 0.
  qv_engine_set_event_callback(
      engine_.get(), [](uintptr_t user) { return ++*reinterpret_cast<int*>(user), 0; },
      reinterpret_cast<uintptr_t>(&events));
  const int64_t old_account = folder_.add_account("1001", "pw", 5060, "UDP");
  // One table has a double quote in its name, so the wipe works only if it quotes names properly.
  sql(folder_.db(),
      "CREATE TABLE \"odd\"\"name\"(x); INSERT INTO \"odd\"\"name\" VALUES(1);"
      "CREATE TABLE IF NOT EXISTS __QuillonMigration(Id INTEGER); INSERT INTO __QuillonMigration VALUES(1);"
      "CREATE TABLE IF NOT EXISTS PortalUsageOutbox(Id INTEGER PRIMARY KEY AUTOINCREMENT,ProviderId TEXT NOT NULL "
      "DEFAULT '');"
      "INSERT INTO PortalUsageOutbox(ProviderId) VALUES('p');"
      "INSERT INTO PersonModels(FirstName,ContactIdentifier) VALUES('a','x');"
      "UPDATE Preferences SET siplog=1,language='German';");
  const std::filesystem::path folder = std::filesystem::path(folder_.db()).parent_path();
  for (const char* name : {"logs", "recordings", "zrtp"}) {
    std::filesystem::create_directories(folder / name);
    // The temporary stream closes the file at the end of the statement, so each folder really
    // contains something to remove.
    std::ofstream(folder / name / "f") << "x";
  }
  engine_->app_log.enabled.store(true);
  // Gives the engine a registered state first, so the cleared state checked after the reset means
  // something.
  record_engine_registration(*engine_, 4, 200, "Registered", old_account);

  // A wipe that cannot begin leaves every row in place.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(folder_.db().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Another connection holds the exclusive lock, so the wipe fails with -2 before it deletes
  // anything.
  EXPECT_EQ(qv_engine_reset_app(engine_.get()), -2);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PersonModels"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM SIPAccounts"), "1");

  // Lets the test tell whether the reset made a new runtime: only one made from here on has this
  // type.
  set_simple_runtime_factory([](const std::string&, RuntimeLog) -> std::unique_ptr<sip::SimpleRuntime> {
    return std::make_unique<CountingRuntime>();
  });
  // Drops events counted so far, so that the check below sees exactly those of the successful
  // reset.
  events = 0;
  EXPECT_EQ(qv_engine_reset_app(engine_.get()), 0) << engine_last_error(*engine_);
  // Cleared at once so that later engines do not get the test runtime; the one already made stays
  // in the engine.
  set_simple_runtime_factory(nullptr);
  EXPECT_NE(dynamic_cast<CountingRuntime*>(engine_->simple_runtime.get()), nullptr);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(qv_engine_state(engine_.get()), 0);
  EXPECT_EQ(testing::detail(engine_.get()), "Not configured");
  EXPECT_EQ(qv_engine_registration_state(engine_.get()), 0);
  for (const char* table : {"PersonModels", "SIPAccounts", "\"odd\"\"name\""}) {
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PortalUsageOutbox"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM __QuillonMigration"), "1");
  // The Preferences row is not just deleted but put back with default values, replacing the 1 and
  // German set above.
  EXPECT_EQ(scalar("SELECT siplog||language FROM Preferences"), "0English");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM QosSettings"), "1");
  // Account ids are not used again after a reset: the new id is higher than the old one although
  // the table was emptied.
  EXPECT_GT(folder_.add_account("2002", "pw", 5060, "UDP"), old_account);
  EXPECT_FALSE(engine_->app_log.enabled.load());
  for (const char* name : {"logs", "recordings", "zrtp"}) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  EXPECT_EQ(qv_engine_reset_app(nullptr), -1);
}

}  // namespace
}  // namespace quillon::engine
