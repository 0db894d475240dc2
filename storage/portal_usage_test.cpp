#include "storage/portal_usage.h"

#include <gtest/gtest.h>

#include "storage/app_database.h"
#include "storage/db_test_util.h"

namespace quillon::storage {
namespace {

class PortalUsageTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    std::string error;
    ASSERT_TRUE(open_app_database(db_, error)) << error;
  }
};

TEST_F(PortalUsageTest, PendingAndAcknowledge) {
  EXPECT_EQ(portal_usage_command(db_, R"({"op":"portalUsagePending"})"), R"({"reports":[]})");
  std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<150) "
                     "INSERT INTO PortalUsageOutbox(ProviderId,Username,ObservedAt) SELECT 'ACME','u',i FROM n;";
  exec(rows);
  const std::string pending = portal_usage_command(db_, R"({"op":"portalUsagePending"})");
  EXPECT_EQ(testing::query(db_, "SELECT json_array_length('" + pending + "','$.reports'),json_extract('" + pending +
                                    "','$.reports[99].id'),json_extract('" + pending + "','$.reports[0].classtype')"),
            "100|100|Brevant");
  EXPECT_EQ(portal_usage_command(db_, R"({"op":"portalUsageAck","id":"7"})"), R"({"saved":true})");
  EXPECT_EQ(q("SELECT Acknowledged FROM PortalUsageOutbox WHERE Id=7"), "0");
  EXPECT_EQ(portal_usage_command(db_, R"({"op":"portalUsageAck","id":7})"), R"({"saved":true})");
  // Record 7 was observed in 1970: acknowledged and old, so it is gone.
  EXPECT_EQ(q("SELECT count(*) FROM PortalUsageOutbox WHERE Id=7"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM PortalUsageOutbox"), "149");
}

TEST_F(PortalUsageTest, OtherCommandsPassThrough) {
  EXPECT_EQ(portal_usage_command(root_ + "/nothing.db", R"({"op":"presence"})"), "");
  EXPECT_EQ(portal_usage_command(db_, R"({"op":"presence","note":"portalUsageAck"})"), "");
  EXPECT_EQ(portal_usage_command(root_ + "/nothing.db", R"({"op":"portalUsagePending"})"),
            R"({"error":"Usage storage unavailable"})");
}

TEST_F(PortalUsageTest, UpgradesTheOlderTable) {
  exec("CREATE TABLE PortalUsageOutbox(Id INTEGER PRIMARY KEY AUTOINCREMENT,ProviderId TEXT NOT NULL,Username TEXT "
       "NOT NULL,ObservedAt INTEGER NOT NULL,Acknowledged INTEGER NOT NULL DEFAULT 0);"
       "INSERT INTO PortalUsageOutbox VALUES(41,'ACME','u',5,0);");
  EXPECT_NE(portal_usage_command(db_, R"({"op":"portalUsagePending"})").find(R"("id":41,"classtype":"Brevant")"),
            std::string::npos);
  EXPECT_EQ(q("SELECT count(*) FROM sqlite_master WHERE name='PortalUsageOutboxLegacy'"), "0");
}

TEST_F(PortalUsageTest, OperatorCodeRules) {
  exec("INSERT INTO Config(operatorcode,initialised) VALUES('ACME',1);"
       "INSERT INTO SIPAccounts(ProfileId,Username) VALUES(5,'a'),(6,'b'),(7,'c');"
       "CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);"
       "INSERT INTO ProvisionedAccountSettings VALUES(6,'{\"operatorCode\":\"OWN\"}'),"
       "(7,'{\"operatorCode\":\"kxro_9\"}');"
       "INSERT INTO HostedProfiles(ApiUrl,ExtensionId,SipProfileId) VALUES('u','e',8);"
       "INSERT INTO SIPAccounts(ProfileId,Username) VALUES(8,'d');");
  EXPECT_EQ(usage_operator_code(db_, 5), "ACME");
  EXPECT_EQ(usage_operator_code(db_, 6), "OWN");
  EXPECT_EQ(usage_operator_code(db_, 7), "");
  EXPECT_EQ(usage_operator_code(db_, 8), "");
  EXPECT_EQ(usage_operator_code(db_, 99), "");
}

TEST_F(PortalUsageTest, MessageWaitingAccount) {
  EXPECT_EQ(message_waiting_account_id(root_ + "/nothing.db"), 0);
  EXPECT_EQ(message_waiting_account_id(db_), 0);
  exec("INSERT INTO SIPAccounts(Id,active,AccountEnabled) VALUES(3,0,1),(4,1,1),(6,0,1),(2,0,1);"
       "INSERT INTO SIPAccounts(Id,Config) VALUES(1,1);");
  EXPECT_EQ(message_waiting_account_id(db_), 4);
  // The account that would be chosen is switched off: no summary at all.
  exec("UPDATE SIPAccounts SET AccountEnabled=0 WHERE Id=4");
  EXPECT_EQ(message_waiting_account_id(db_), 0);
  exec("UPDATE SIPAccounts SET active=0");
  EXPECT_EQ(message_waiting_account_id(db_), 2);
  exec("INSERT INTO HostedProfiles(ApiUrl,ExtensionId,SipProfileId) VALUES('u','e',0)");
  EXPECT_EQ(message_waiting_account_id(db_), 0);
}

}  // namespace
}  // namespace quillon::storage
