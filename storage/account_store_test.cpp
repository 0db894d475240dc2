#include "storage/account_store.h"

#include <gtest/gtest.h>

#include "storage/app_database.h"
#include "storage/db_test_util.h"
#include "storage/secret_column.h"

namespace quillon::storage {
namespace {

class AccountStoreTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    std::string error;
    ASSERT_TRUE(open_app_database(db_, error)) << error;
  }
  int64_t save(SipAccountUpdate update) {
    std::string error;
    const int64_t id = save_sip_account(db_, update, error);
    EXPECT_GT(id, 0) << error;
    return id;
  }
  static SipAccountUpdate account(const std::string& user, const std::string& password = "pw") {
    SipAccountUpdate u;
    u.account_name = "Work " + user;
    u.username = user;
    u.password = password;
    u.domain = "pbx.example";
    u.transport = "TLS";
    u.port = -1;
    return u;
  }
};

TEST_F(AccountStoreTest, CreatesAccountsWithIdentityAndProtectedPassword) {
  const int64_t first = save(account("1001", "secret-1"));
  const int64_t second = save(account("1002"));
  EXPECT_EQ(q("SELECT Id,active,AccountEnabled,SipPort,Authuser,Config FROM SIPAccounts ORDER BY Id"),
            std::to_string(first) + "|1|1|5061|1001|0\n" + std::to_string(second) + "|0|1|5061|1002|0");
  const std::string stored = q("SELECT Password FROM SIPAccounts WHERE Id=" + std::to_string(first));
  EXPECT_TRUE(is_protected_secret(stored));
  EXPECT_EQ(stored.find("secret-1"), std::string::npos);
  EXPECT_EQ(unprotect_secret(stored), "secret-1");
  EXPECT_EQ(q("SELECT length(RegCallId),length(RegFromTag),ProfileId BETWEEN 1 AND 900000000,"
              "SipInstance GLOB '<urn:uuid:[0-9a-f]*>',length(SipInstance) FROM SIPAccounts WHERE Id=" +
              std::to_string(first)),
            "32|8|1|1|43");
}

TEST_F(AccountStoreTest, NewAccountNeverInheritsAnotherAccountsCredentials) {
  SipAccountUpdate u = account("1001", "first-secret");
  u.auth_user = "auth-1001";
  save(u);
  // Copied from the active account, typed without a password.
  const int64_t second = save(account("2002", ""));
  EXPECT_EQ(q("SELECT Password,Authuser FROM SIPAccounts WHERE Id=" + std::to_string(second)), "|2002");
  // A real template row (Config<>0) still provides its values.
  exec("INSERT INTO SIPAccounts(Username,Password,Config,Transport) VALUES('tpl','template-pw',1,'UDP')");
  const int64_t third = save(account("3003", ""));
  EXPECT_EQ(q("SELECT Password,Config FROM SIPAccounts WHERE Id=" + std::to_string(third)), "template-pw|0");
}

TEST_F(AccountStoreTest, EditByIdKeepsPasswordAndProxy) {
  SipAccountUpdate u = account("1001", "secret");
  u.proxy = "proxy.example";
  u.auth_user = "other-auth";
  const int64_t id = save(u);
  SipAccountUpdate edit = account("1001", "");
  edit.id = id;
  edit.port = 0;
  edit.transport = "UDP";
  ASSERT_EQ(save(edit), id);
  EXPECT_EQ(q("SELECT Proxy,Authuser,SipPort,Transport FROM SIPAccounts WHERE Id=" + std::to_string(id)),
            "proxy.example|other-auth|0|UDP");
  EXPECT_EQ(unprotect_secret(q("SELECT Password FROM SIPAccounts WHERE Id=" + std::to_string(id))), "secret");
  edit.password = "new";
  edit.port = -1;
  save(edit);
  EXPECT_EQ(unprotect_secret(q("SELECT Password FROM SIPAccounts WHERE Id=" + std::to_string(id))), "new");
  EXPECT_EQ(q("SELECT SipPort FROM SIPAccounts WHERE Id=" + std::to_string(id)), "5060");
}

TEST_F(AccountStoreTest, MatchExistingFindsTheSameServerAndActivatesIt) {
  const int64_t a = save(account("1001"));
  SipAccountUpdate other = account("1002");
  other.port = 5070;
  const int64_t b = save(other);
  SipAccountUpdate again = account("1002");
  again.transport = "TLS";
  again.domain = "PBX.EXAMPLE:5070";
  again.port = 0;
  again.match_existing = true;
  // Stored domain "pbx.example" with port 5070 matches "PBX.EXAMPLE:5070" and port 0.
  EXPECT_EQ(save(again), b);
  EXPECT_EQ(q("SELECT Id,active FROM SIPAccounts ORDER BY Id"),
            std::to_string(a) + "|0\n" + std::to_string(b) + "|1");
}

TEST_F(AccountStoreTest, RefusesInvalidInputWithoutOpening) {
  struct Case {
    const char* user;
    const char* transport;
  } kCases[] = {{"1001", "tls"}, {"10\n01", "TLS"}, {"", "TLS"}, {"1001", "SCTP"}};
  for (const Case& c : kCases) {
    SipAccountUpdate u = account(c.user);
    u.transport = c.transport;
    std::string error;
    EXPECT_EQ(save_sip_account(root_ + "/missing.db", u, error), -1);
    EXPECT_EQ(error, "The SIP account contains missing or invalid values.");
  }
  SipAccountUpdate bad_password = account("1001", "pw\x7f");
  std::string error;
  EXPECT_EQ(save_sip_account(db_, bad_password, error), -1);
  EXPECT_EQ(error.find("pw"), std::string::npos);
}

TEST_F(AccountStoreTest, FailedSaveLeavesTheTableAsItWas) {
  const int64_t id = save(account("1001"));
  SipAccountUpdate gone = account("1001");
  gone.id = id + 100;
  std::string error;
  EXPECT_EQ(save_sip_account(db_, gone, error), -5);
  EXPECT_EQ(error, "The SIP account no longer exists.");
  // A trigger that fails the identity step, after the row was inserted and
  // updated, must take the whole new row away with the rollback.
  exec("CREATE TRIGGER fail_identity BEFORE UPDATE OF RegCallId ON SIPAccounts BEGIN SELECT RAISE(ABORT,'boom'); END;");
  const std::string with_trigger = testing::dump(db_);
  EXPECT_EQ(save_sip_account(db_, account("2002"), error), -6);
  EXPECT_EQ(error, "boom");
  EXPECT_EQ(testing::dump(db_), with_trigger);
  EXPECT_EQ(q("SELECT count(*) FROM SIPAccounts"), "1");
}

TEST_F(AccountStoreTest, DeleteActivateAndEnable) {
  const int64_t a = save(account("1001"));
  const int64_t b = save(account("1002"));
  const int64_t c = save(account("1003"));
  std::string error;
  ASSERT_TRUE(set_active_sip_account(db_, c, error)) << error;
  EXPECT_EQ(q("SELECT group_concat(active) FROM (SELECT active FROM SIPAccounts ORDER BY Id)"), "0,0,1");
  ASSERT_TRUE(set_sip_account_enabled(db_, a, false, error)) << error;
  EXPECT_FALSE(set_active_sip_account(db_, a, error));
  EXPECT_EQ(error, "The SIP account is unavailable.");
  // Deleting the active account activates the enabled one with the lowest Id.
  ASSERT_TRUE(delete_sip_account(db_, c, error)) << error;
  EXPECT_EQ(q("SELECT Id FROM SIPAccounts WHERE active=1"), std::to_string(b));
  EXPECT_FALSE(delete_sip_account(db_, c, error));
  EXPECT_EQ(error, "The SIP account no longer exists.");
  exec("INSERT INTO SIPAccounts(Id,Config) VALUES(99,1)");
  EXPECT_FALSE(delete_sip_account(db_, 99, error));
  EXPECT_FALSE(delete_sip_account(db_, 0, error));
  EXPECT_EQ(error, "A SIP account identifier is required.");
  EXPECT_FALSE(set_sip_account_enabled(db_, 12345, true, error));
  EXPECT_EQ(error.rfind("Unable to update SIP account enabled state. SQLite code=", 0), 0u) << error;
}

TEST_F(AccountStoreTest, HostedAccountStaysEnabled) {
  const int64_t id = save(account("1001"));
  exec("INSERT INTO HostedProfiles(ApiUrl,ExtensionId,SipProfileId) SELECT 'u','e',ProfileId FROM SIPAccounts");
  std::string error;
  ASSERT_TRUE(set_sip_account_enabled(db_, id, false, error)) << error;
  EXPECT_EQ(q("SELECT AccountEnabled FROM SIPAccounts"), "1");
}

TEST_F(AccountStoreTest, ProfileIdAndVideoSwitches) {
  const int64_t id = save(account("1001"));
  std::string error;
  EXPECT_GT(sip_account_profile_id(db_, id, error), 0);
  exec("UPDATE SIPAccounts SET ProfileId=0");
  EXPECT_EQ(sip_account_profile_id(db_, id, error), -3);
  EXPECT_EQ(error, "The SIP account has no profile identifier.");
  exec("UPDATE SIPAccounts SET ProfileId=5;"
       "CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);"
       "INSERT INTO ProvisionedAccountSettings VALUES(5,'{\"provisioning\":{\"enablevideo\":\"Disabled\"}}');");
  // The column is added on first use, inside the transaction.
  ASSERT_TRUE(set_sip_account_local_video(db_, id, true, error)) << error;
  EXPECT_EQ(sip_account_video_allowed(db_, id, error), 0);
  EXPECT_EQ(sip_account_video_enabled(db_, id, error), 0);
  for (const char* word : {"TRUE", "Always"}) {
    exec(std::string("UPDATE ProvisionedAccountSettings SET SettingsJson='{\"provisioning\":{\"enablevideo\":\"") +
         word + "\"}}'");
    EXPECT_EQ(sip_account_video_enabled(db_, id, error), 1) << word;
  }
  ASSERT_TRUE(set_sip_account_local_video(db_, id, false, error));
  EXPECT_EQ(sip_account_video_enabled(db_, id, error), 0);
  EXPECT_EQ(sip_account_video_enabled(db_, 777, error), -1);
  EXPECT_FALSE(set_sip_account_local_video(db_, 777, true, error));
  EXPECT_EQ(error, "Unable to save this SIP account's video setting.");
}

TEST_F(AccountStoreTest, LocalVideoColumnIsRolledBackWithAFailedWrite) {
  std::string error;
  EXPECT_FALSE(set_sip_account_local_video(db_, 777, true, error));
  EXPECT_EQ(q("SELECT count(*) FROM pragma_table_info('SIPAccounts') WHERE name='LocalVideoEnabled'"), "0");
}

}  // namespace
}  // namespace quillon::storage
