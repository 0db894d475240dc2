#include "storage/provisioning_state.h"

#include <gtest/gtest.h>

#include "storage/app_database.h"
#include "storage/db_test_util.h"
#include "storage/provisioned_settings.h"
#include "storage/secret_column.h"

namespace quillon::storage {
namespace {

class ProvisioningStateTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    std::string error;
    ASSERT_TRUE(open_app_database(db_, error)) << error;
  }
  std::string snapshot() {
    std::string error;
    const std::string text = read_provisioning_identity(db_, error);
    EXPECT_EQ(error, "");
    return text;
  }
  std::string phonebook() {
    std::string error;
    const std::string text = remote_phonebook_settings(db_, error);
    EXPECT_EQ(error, "");
    return text;
  }
  void operator_code(const std::string& code) {
    std::string error;
    ASSERT_TRUE(save_operator_config(db_, code, error)) << error;
  }
};

TEST_F(ProvisioningStateTest, ViewsFollowTheOperatorState) {
  EXPECT_EQ(snapshot(), "{}");
  EXPECT_EQ(phonebook(), "{}");
  operator_code("ACME");
  EXPECT_EQ(snapshot(), R"({"operatorCode":"ACME","version":0,"privatePush":0,"pushHost":"","accounts":[]})");
  EXPECT_EQ(phonebook(), R"({"operatorCode":"ACME","username":"","password":"","accounts":[]})");
  operator_code("kxro_1");
  EXPECT_EQ(snapshot(), "{}");
  EXPECT_EQ(phonebook(), "{}");
  std::string error;
  EXPECT_FALSE(save_remote_phonebook_identity(db_, "kxro_1", "u", "p", error));
  EXPECT_EQ(error, "Remote phonebook identity does not match the active BYO provider.");
  operator_code("ACME");
  HostedProfile hosted;
  hosted.ApiUrl = "https://api";
  hosted.ExtensionId = "ext";
  ASSERT_TRUE(save_hosted_profiles(db_, hosted, error)) << error;
  EXPECT_EQ(snapshot(), "{}");
  EXPECT_EQ(phonebook(), "{}");
}

TEST_F(ProvisioningStateTest, PhonebookCredentialsAreProtectedAndClearedOnNewOperator) {
  operator_code("ACME");
  std::string error;
  ASSERT_TRUE(save_remote_phonebook_identity(db_, "ACME", "book-user", "book-secret", error)) << error;
  const std::string stored = q("SELECT provisioningpassword FROM Config");
  EXPECT_TRUE(is_protected_secret(stored));
  EXPECT_NE(phonebook().find(R"("username":"book-user","password":"book-secret")"), std::string::npos);
  operator_code("ACME");
  EXPECT_EQ(q("SELECT provisioningusername FROM Config"), "book-user");
  operator_code("OTHER");
  EXPECT_EQ(q("SELECT provisioningusername,provisioningpassword FROM Config"), "|");
  EXPECT_FALSE(save_remote_phonebook_identity(db_, "ACME", "u", "p", error));
}

TEST_F(ProvisioningStateTest, PhonebookListsEnabledOrManagedAccounts) {
  operator_code("ACME");
  exec("ALTER TABLE Config ADD COLUMN remotePhoneBookEnabled INTEGER NOT NULL DEFAULT 0;"
       "INSERT INTO SIPAccounts(ProfileId,Username,Password,Domain) VALUES(5,'a','pa','d'),(6,'b','pb','d'),"
       "(7,'c','pc','d');"
       "CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);"
       "INSERT INTO ProvisionedAccountSettings VALUES(5,'{\"provisioning\":{\"remotephonebookenabled\":\"Enabled\","
       "\"remotephonebookurl\":\"https://book\",\"remotephonebookdisplayname\":\"Book\"}}'),"
       "(6,'{\"provisioning\":{\"managedcontactsurl\":\"https://managed\"}}');");
  EXPECT_EQ(phonebook(),
            R"({"operatorCode":"ACME","username":"","password":"","accounts":[)"
            R"({"profileId":5,"username":"a","password":"pa","domain":"d","displayName":"Book","source":"https://book","enabled":true,"managedSource":""},)"
            R"({"profileId":6,"username":"b","password":"pb","domain":"d","displayName":"","source":"","enabled":false,"managedSource":"https://managed"}]})");
}

TEST_F(ProvisioningStateTest, PortalPolicyIsAppliedOnlyToAFreshSnapshot) {
  operator_code("ACME");
  exec("INSERT INTO SIPAccounts(ProfileId,Username,Domain,Transport,SipPort) VALUES(5,'a','old',"
       "'TLS',5061),(6,'b','old','TLS',5061)");
  const std::string expected = snapshot();
  const std::string good =
      R"([{"profileId":5,"domain":"new5","proxy":"p5","transport":"UDP","sipPort":5060,"policy":{"version":3}},)"
      R"({"profileId":6,"domain":"new6","proxy":"","transport":"TCP","sipPort":0,"policy":"{\"version\":3}"}])";
  std::string error;
  EXPECT_FALSE(apply_portal_accounts_policy(db_, "{}", good, error));
  EXPECT_EQ(error, "Provisioning changed while checking the portal; retry with the current account.");
  const std::string before = testing::dump(db_);
  const char* kInvalid[] = {
      R"([{"profileId":5,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":3}},{"profileId":5,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":3}}])",
      R"([{"profileId":5,"domain":"x","transport":"tls","sipPort":1,"policy":{"version":3}},{"profileId":6,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":3}}])",
      R"([{"profileId":5,"domain":"x","transport":"UDP","sipPort":70000,"policy":{"version":3}},{"profileId":6,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":3}}])",
      R"([{"profileId":5,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":0}},{"profileId":6,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":0}}])",
      R"([{"profileId":5,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":3}},{"profileId":6,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":4}}])",
      R"([{"profileId":5,"domain":"","transport":"UDP","sipPort":1,"policy":{"version":3}},{"profileId":6,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":3}}])",
      R"([{"profileId":5,"domain":"x","transport":"UDP","sipPort":1,"policy":{"version":3}}])",
      "not json",
  };
  for (const char* list : kInvalid) {
    EXPECT_FALSE(apply_portal_accounts_policy(db_, expected, list, error)) << list;
    EXPECT_EQ(error, "Invalid or outdated portal configuration.") << list;
  }
  EXPECT_EQ(testing::dump(db_), before);
  ASSERT_TRUE(apply_portal_accounts_policy(db_, expected, good, error)) << error;
  EXPECT_EQ(q("SELECT ProfileId,Domain,Proxy,Transport,SipPort FROM SIPAccounts ORDER BY ProfileId"),
            "5|new5|p5|UDP|5060\n6|new6||TCP|0");
  EXPECT_EQ(q("SELECT version FROM Config"), "3");
  // The same list again is outdated now.
  EXPECT_FALSE(apply_portal_accounts_policy(db_, snapshot(), good, error));
}

TEST_F(ProvisioningStateTest, PortalPolicyFailingPartWayLeavesEverything) {
  operator_code("ACME");
  exec("INSERT INTO SIPAccounts(ProfileId,Username,Domain) VALUES(5,'a','old'),(6,'b','old')");
  const std::string expected = snapshot();
  exec("CREATE TRIGGER stop BEFORE UPDATE OF Domain ON SIPAccounts WHEN NEW.ProfileId=6 BEGIN "
       "SELECT RAISE(ABORT,'stop'); END;");
  const std::string before = testing::dump(db_);
  std::string error;
  EXPECT_FALSE(apply_portal_accounts_policy(
      db_, expected,
      R"([{"profileId":5,"domain":"n","proxy":"","transport":"UDP","sipPort":1,"policy":{"version":2}},)"
      R"({"profileId":6,"domain":"n","proxy":"","transport":"UDP","sipPort":1,"policy":{"version":2}}])",
      error));
  EXPECT_EQ(error, "stop");
  EXPECT_EQ(testing::dump(db_), before);
}

TEST_F(ProvisioningStateTest, HostedProfileReplacesAndActivates) {
  exec("INSERT INTO SIPAccounts(Id,ProfileId,Username,active) VALUES(1,5,'a',1),(2,6,'b',0)");
  HostedProfile profile;
  profile.ApiUrl = "https://api";
  profile.ExtensionId = "ext-1";
  std::string error;
  ASSERT_TRUE(save_hosted_profiles(db_, profile, error)) << error;
  EXPECT_EQ(q("SELECT group_concat(active) FROM SIPAccounts"), "1,0");
  profile.ExtensionId = "ext-2";
  profile.SipProfileId = 6;
  ASSERT_TRUE(save_hosted_profiles(db_, profile, error)) << error;
  EXPECT_EQ(q("SELECT ExtensionId,SipProfileId FROM HostedProfiles"), "ext-2|6");
  EXPECT_EQ(q("SELECT group_concat(active) FROM SIPAccounts"), "0,1");
  profile.ExtensionId = "ext-3";
  profile.SipProfileId = 99;
  EXPECT_FALSE(save_hosted_profiles(db_, profile, error));
  EXPECT_EQ(error, "The hosted SIP account could not be activated.");
  EXPECT_EQ(q("SELECT ExtensionId FROM HostedProfiles"), "ext-2");
  profile.ApiUrl.clear();
  EXPECT_FALSE(save_hosted_profiles(db_, profile, error));
  EXPECT_EQ(error, "The hosted profile is missing its API URL or extension.");
}

}  // namespace
}  // namespace quillon::storage
