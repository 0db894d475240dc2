// Store calls inside one batch: all of them or none reach the file.

#include <gtest/gtest.h>

#include "engine/call_handling/settings_store.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "storage/db_test_util.h"
#include "storage/provisioned_settings.h"
#include "storage/provisioning_state.h"
#include "storage/sqlite_db.h"

namespace quillon::storage {
namespace {

class StorageBatchTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    set_managed_policy_check([](sqlite3* db, const std::string& document) {
      call_handling::AccountSettings scratch;
      call_handling::read_managed_policy(db, document, scratch);
    });
    std::string error;
    ASSERT_TRUE(open_app_database(db_, error)) << error;
  }
  void TearDown() override {
    set_managed_policy_check(nullptr);
    StorageTest::TearDown();
  }
  // The steps of a provisioning apply; false at the first that fails.
  bool apply(const std::string& user, std::string& error) {
    SipAccountUpdate edit;
    edit.account_name = user;
    edit.username = user;
    edit.password = "secret";
    edit.domain = "pbx.example";
    edit.transport = "UDP";
    edit.port = 5060;
    edit.match_existing = true;
    const int64_t id = save_sip_account(db_, edit, error);
    if (id <= 0) return false;
    const int64_t profile = sip_account_profile_id(db_, id, error);
    HostedProfile hosted;
    hosted.ApiUrl = "https://portal.example/api";
    hosted.ExtensionId = "ext-" + user;
    hosted.SipProfileId = profile;
    return profile > 0 && apply_provisioned_settings(db_, profile, R"({"srtp":"Enabled"})", error) &&
           save_hosted_profiles(db_, hosted, error) && save_operator_config(db_, "OP" + user, error);
  }
  std::string stored() const {
    return q("SELECT a.Username,p.ProfileId IS NOT NULL FROM SIPAccounts a LEFT JOIN ProvisionedAccountSettings p "
             "ON p.ProfileId=a.ProfileId ORDER BY a.Id");
  }
};

TEST_F(StorageBatchTest, CommittedStepsArriveTogetherAndAnAbandonedBatchLeavesNothing) {
  std::string error;
  {
    StorageBatch batch(db_, error);
    ASSERT_TRUE(batch.ok()) << error;
    ASSERT_TRUE(apply("1001", error)) << error;
    // Another connection sees none of it before the commit.
    EXPECT_EQ(q("SELECT count(*) FROM SIPAccounts"), "0");
    ASSERT_TRUE(batch.commit(error)) << error;
  }
  EXPECT_EQ(stored(), "1001|1");
  EXPECT_EQ(q("SELECT operatorcode FROM Config"), "OP1001");
  EXPECT_EQ(q("SELECT ExtensionId FROM HostedProfiles"), "ext-1001");
  {
    StorageBatch batch(db_, error);
    ASSERT_TRUE(batch.ok()) << error;
    ASSERT_TRUE(apply("1002", error)) << error;
  }
  EXPECT_EQ(stored(), "1001|1");
  EXPECT_EQ(q("SELECT operatorcode FROM Config"), "OP1001");
  EXPECT_EQ(q("SELECT ExtensionId FROM HostedProfiles"), "ext-1001");
  EXPECT_EQ(q("PRAGMA integrity_check"), "ok");
}

TEST_F(StorageBatchTest, AStepThatFailsUndoesTheStepsBeforeItAndNoLaterStepCommitsAlone) {
  exec("CREATE TABLE IF NOT EXISTS ProvisionedAccountSettings (ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT)");
  exec("CREATE TRIGGER refuse BEFORE INSERT ON ProvisionedAccountSettings BEGIN SELECT RAISE(ABORT,'full'); END");
  std::string error;
  StorageBatch batch(db_, error);
  ASSERT_TRUE(batch.ok()) << error;
  EXPECT_FALSE(apply("1001", error));
  // The store's own rollback ended the batch: a later store refuses to
  // write on its own, and the commit fails.
  EXPECT_FALSE(apply("1002", error));
  EXPECT_FALSE(batch.commit(error));
  EXPECT_EQ(stored(), "");
  // Without a batch the stores work as before.
  exec("DROP TRIGGER refuse");
  ASSERT_TRUE(apply("1003", error)) << error;
  EXPECT_EQ(stored(), "1003|1");
}

}  // namespace
}  // namespace quillon::storage
