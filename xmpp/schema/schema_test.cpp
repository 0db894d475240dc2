/*
 * Runs ensure_schema on an in-memory database that starts with the base tables and checks the
 * resulting layout and data through query_value. The migration tests call ensure first to get the
 * XMPP columns, then reset the flag and insert old-style rows before running it again. The last
 * test covers the statement helpers themselves.
 */
#include "xmpp/schema/schema.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// The subsystem-2 tables the XMPP step extends, in their current form.
constexpr char kBaseTables[] = R"sql(
  CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY,ProfileId INTEGER NOT NULL DEFAULT 0,
    Config INTEGER NOT NULL DEFAULT 0,active INTEGER NOT NULL DEFAULT 0);
  CREATE TABLE Config (Id INTEGER PRIMARY KEY AUTOINCREMENT,operatorcode TEXT NOT NULL DEFAULT '');
  INSERT INTO Config(operatorcode) VALUES('');
  CREATE TABLE PersonModels (Id INTEGER PRIMARY KEY,FirstName TEXT,LastName TEXT);
  CREATE TABLE MessageSummaries (Id INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT NOT NULL DEFAULT '',
    Date TEXT NOT NULL DEFAULT '',Text TEXT NOT NULL DEFAULT '',newMsgCnt INTEGER NOT NULL DEFAULT 0,
    IsArchived INTEGER NOT NULL DEFAULT 0);
  CREATE TABLE TextMessage (Id INTEGER PRIMARY KEY AUTOINCREMENT,Text TEXT NOT NULL DEFAULT '',
    RemoteUser TEXT NOT NULL DEFAULT '',Date TEXT NOT NULL DEFAULT '',Incoming INTEGER NOT NULL DEFAULT 0,
    Delivered INTEGER NOT NULL DEFAULT 0,Read INTEGER NOT NULL DEFAULT 0,
    MessageSummaryId INTEGER NOT NULL REFERENCES MessageSummaries(Id) ON DELETE CASCADE);
)sql";

// Every test gets its own connection, so flags and rows set in one cannot reach another.
class XmppSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    run(kBaseTables);
  }
  void TearDown() override { sqlite3_close(db_); }
  // sqlite3_exec runs all statements of a semicolon-separated text, which the layer's own exec
  // does not: it prepares only the first.
  void run(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }
  std::string value(const std::string& sql) { return query_value(db_, sql); }
  void ensure() {
    std::string error;
    ASSERT_TRUE(ensure_schema(db_, error)) << error;
  }
  // Joins the stored SQL of all schema objects in name order, so two snapshots can be compared as
  // one text.
  std::string schema_text() {
    return value("SELECT group_concat(sql,';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
  }
  sqlite3* db_ = nullptr;
};

TEST_F(XmppSchemaTest, CreatesTablesColumnsAndFlagsIdempotently) {
  ensure();
  // Five tables and the partial index XmppInvitationPending.
  EXPECT_EQ(value("SELECT count(*) FROM sqlite_master WHERE name IN ('XmppProfiles','XmppRoster','XmppRooms',"
                  "'XmppInvitations','XmppInvitationPending','XmppInvitationDeliveries')"),
            "6");
  // CREATE TABLE lists 14 columns, cid 0 to 13, so those from 14 on were added by add_column.
  EXPECT_EQ(value("SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info('XmppProfiles') WHERE cid>=14)"),
            "PushEnabled,InvitationArchiveSince");
  // The third digit is 0 because PersonModels has no XmppJid column here, so the buddy step is
  // still waiting. The final 1 is the default of lastPresenceState.
  EXPECT_EQ(value("SELECT xmppInvitationsMigrated||xmppRoomHistoryMigrated||xmppBuddiesMigrated||lastPresenceState "
                  "FROM Config"),
            "1101");
  EXPECT_EQ(value("SELECT count(*) FROM pragma_table_info('TextMessage') WHERE name IN ('StanzaId','LocalDeleted')"),
            "2");
  const std::string before = schema_text();
  // A repeated ALTER or CREATE would fail or change the stored SQL, so equal snapshots show that
  // the second run added nothing.
  ensure();
  EXPECT_EQ(schema_text(), before);
}

TEST_F(XmppSchemaTest, SwitchesFollowTheProvisionedSettings) {
  // Config and active default to 0, which makes this the account the provisioning queries pick.
  run("CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);"
      "INSERT INTO SIPAccounts(Id,ProfileId) VALUES(1,5);");
  // The order of the cases matters: null expects 1 only because the case before it left the switch
  // at 1.
  struct Case {
    const char* value;
    const char* expected;
  } kCases[] = {{"\"TRUE\"", "1"}, {"null", "1"}, {"\"false\"", "0"}, {"1", "1"}, {"\"yes\"", "0"}, {"true", "1"}};
  for (const Case& c : kCases) {
    run(std::string("INSERT OR REPLACE INTO ProvisionedAccountSettings VALUES(5,'{\"provisioning\":{\"xmppenabled\":") +
        c.value + ",\"xmppdomain\":\"chat.example\"}}')");
    ensure();
    EXPECT_EQ(value("SELECT xmppEnabled FROM Config"), c.expected) << c.value;
  }
  EXPECT_EQ(value("SELECT xmppDomain FROM Config"), "chat.example");
}

TEST_F(XmppSchemaTest, MovesOldRoomHistoryIntoTheRoomConversation) {
  ensure();
  // The flag is reset because the first ensure already set it. Message 1 has a bar in its body,
  // message 2 has no stamp and comes from the user's own nick, message 3 has only three bars, and
  // message 4 names another room than conversation 10.
  run("UPDATE Config SET xmppRoomHistoryMigrated=0;"
      "INSERT INTO XmppProfiles(Id,Jid) VALUES(3,'me@chat.example');"
      "INSERT INTO MessageSummaries(Id,Name,newMsgCnt,IsXmpp,XmppProfileId,Jid) VALUES(10,'r',4,1,3,'room@muc');"
      "INSERT INTO TextMessage(Id,Text,Date,MessageSummaryId) VALUES"
      "(1,'GROUP_MSG:room@muc|alice|s1|2025-03-01T17:04:09.123Z|hello|world','d',10),"
      "(2,'GROUP_MSG:room@muc|me|s2||mine','old-date',10),"
      "(3,'GROUP_MSG:room@muc|bob|s3|only three','d',10),"
      "(4,'GROUP_MSG:other@muc|bob|s4|t|x','d',10);");
  ensure();
  const std::string room = value("SELECT Id FROM MessageSummaries WHERE IsGroupChat=1 AND Jid='room@muc'");
  ASSERT_FALSE(room.empty());
  // The name comes from the room's Jid, not from the old name 'r', and the unread count 4 is
  // carried over.
  EXPECT_EQ(value("SELECT Name||'|'||newMsgCnt FROM MessageSummaries WHERE Id=" + room), "room|4");
  EXPECT_EQ(value("SELECT group_concat(Id||':'||Text||':'||RemoteUser||':'||Incoming,';') FROM (SELECT * FROM "
                  "TextMessage WHERE MessageSummaryId=" + room + " ORDER BY Id)"),
            "1:hello|world:alice:1;2:mine:me:0");
  // Messages 3 and 4 stay in the old conversation.
  EXPECT_EQ(value("SELECT count(*) FROM TextMessage WHERE MessageSummaryId=10"), "2");
  EXPECT_EQ(value("SELECT xmppRoomHistoryMigrated FROM Config"), "1");
  EXPECT_EQ(value("SELECT Name FROM XmppRooms WHERE Jid='room@muc'"), "room");
}

TEST_F(XmppSchemaTest, FailedHistoryMoveLeavesEverythingAndTheFlag) {
  ensure();
  // The trigger aborts the update of message 3. The room conversation is inserted before any
  // message is updated, so the rollback has at least that row to undo.
  run("UPDATE Config SET xmppRoomHistoryMigrated=0;"
      "INSERT INTO MessageSummaries(Id,IsXmpp,XmppProfileId,Jid) VALUES(10,1,3,'room@muc');"
      "INSERT INTO TextMessage(Id,Text,MessageSummaryId) VALUES(1,'GROUP_MSG:room@muc|a|s|t|1',10),"
      "(2,'GROUP_MSG:room@muc|a|s|t|2',10),(3,'GROUP_MSG:room@muc|a|s|t|3',10),(4,'GROUP_MSG:room@muc|a|s|t|4',10),"
      "(5,'GROUP_MSG:room@muc|a|s|t|5',10);"
      "CREATE TRIGGER stop BEFORE UPDATE ON TextMessage WHEN OLD.Id=3 BEGIN SELECT RAISE(ABORT,'stop'); END;");
  std::string error;
  EXPECT_FALSE(ensure_schema(db_, error));
  // The trigger's own text arrives here, since the message was copied before the rollback ran on
  // the same connection.
  EXPECT_EQ(error, "stop");
  EXPECT_EQ(value("SELECT count(*) FROM TextMessage WHERE MessageSummaryId=10"), "5");
  // Only conversation 10 is left; the new room conversation was rolled back.
  EXPECT_EQ(value("SELECT count(*) FROM MessageSummaries"), "1");
  EXPECT_EQ(value("SELECT xmppRoomHistoryMigrated FROM Config"), "0");
}

TEST_F(XmppSchemaTest, StatementLayer) {
  ensure();
  // The column is declared as Jid, so this checks that case is ignored.
  EXPECT_TRUE(has_column(db_, "XmppProfiles", "jid"));
  run("CREATE TABLE Strict (Id INTEGER PRIMARY KEY,Name TEXT NOT NULL,Count INTEGER NOT NULL,Note TEXT)");
  const int64_t id = insert_row(db_, "Strict", {{"Note", "n"}});
  // quote shows the filled-in values by type: an empty text as '' and a number as a bare 0,
  // followed by the note n.
  EXPECT_EQ(value("SELECT quote(Name)||quote(Count)||Note FROM Strict WHERE Id=" + std::to_string(id)), "''0n");
  EXPECT_THROW(exec(db_, "SELECT * FROM Missing"), std::runtime_error);
  std::string line;
  set_thread_log_sink([&](const std::string& text) { line = text; });
  // Id 1 is taken by the row inserted above, so the statement compiles and fails only when
  // stepped. 1555 is SQLite's extended code for a primary key conflict.
  EXPECT_THROW(query_value(db_, "INSERT INTO Strict(Id,Name,Count) VALUES(1,'a',1)"), std::runtime_error);
  // The sink holds a reference to the local line and lives as long as the thread, so it must be
  // cleared before the test returns.
  set_thread_log_sink(nullptr);
  EXPECT_EQ(line, "XMPP database step code=1555 os=0");
}

}  // namespace
}  // namespace quillon::xmpp
