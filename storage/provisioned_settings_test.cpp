#include "storage/provisioned_settings.h"

#include <gtest/gtest.h>

#include "engine/call_handling/settings_store.h"
#include "storage/account_store.h"
#include "storage/app_database.h"
#include "storage/db_test_util.h"

namespace quillon::storage {
namespace {

class ProvisionedSettingsTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The engine installs call handling's reader at start-up; so do these tests.
    set_managed_policy_check([](sqlite3* db, const std::string& document) {
      call_handling::AccountSettings scratch;
      call_handling::read_managed_policy(db, document, scratch);
    });
    std::string error;
    ASSERT_TRUE(open_app_database(db_, error)) << error;
    exec("INSERT INTO SIPAccounts(Id,ProfileId,Username,Password,Domain,Config) VALUES(1,5,'1001','','pbx',0),"
         "(2,6,'1002','','pbx',0)");
  }
  void TearDown() override {
    set_managed_policy_check(nullptr);
    StorageTest::TearDown();
  }
  bool apply(const std::string& document, std::string* error_out = nullptr, int64_t profile = 5) {
    std::string error;
    const bool ok = apply_provisioned_settings(db_, profile, document, error);
    if (error_out != nullptr) *error_out = error;
    return ok;
  }
  std::string account(const std::string& columns, int id = 1) {
    return q("SELECT " + columns + " FROM SIPAccounts WHERE Id=" + std::to_string(id));
  }
};

TEST_F(ProvisionedSettingsTest, EmptyDocumentWritesDefaults) {
  exec("UPDATE Preferences SET siplog=1");
  ASSERT_TRUE(apply("{}"));
  EXPECT_EQ(q("SELECT * FROM ProvisionedAccountSettings"), "5|{}");
  EXPECT_EQ(account("VerifyTlsCert,AllowLegacyTls,EncryptAudio,MediaKeyExchange,IncomingCalls,DTMFMode,IPVersion,"
                    "SipTraversal,IncomingCallerId,CallerIdMethod,PushRegistrationMode,RegExpiry,StunServer,IceEnabled"),
            "1|0|Disabled|SDES|1|RFC2833|PreferIPV4|Private|FromUsername|FromUsername|PushSynchronous|600||0");
  EXPECT_EQ(q("SELECT initialised,version,AppearanceMode,AllowAppearanceOverride,allowVideo FROM Config"),
            "1|0|system|1|1");
  EXPECT_EQ(q("SELECT language,siplog FROM Preferences"), "English|1");
  // Only profile 5's accounts are written.
  EXPECT_EQ(account("IncomingCalls", 2), "1");
  EXPECT_EQ(account("DTMFMode", 2), "");
}

TEST_F(ProvisionedSettingsTest, TranslatesPortalWords) {
  struct Case {
    const char* provisioning;
    const char* columns;
    const char* expected;
  } kCases[] = {
      {R"({"srtp":"Enabled"})", "EncryptAudio", "Always"},
      {R"({"srtp":"ALWAYS"})", "EncryptAudio", "Always"},
      {R"({"srtp":" enabled"})", "EncryptAudio", "Disabled"},
      {R"({"srtp":true})", "EncryptAudio", "Always"},
      {R"({"tlsverify":" Off "})", "VerifyTlsCert", "0"},
      {R"({"tlsverify":"no"})", "VerifyTlsCert", "1"},
      {R"({"allowlegacytls":" ON"})", "AllowLegacyTls", "1"},
      {R"({"pushregistrationmode":"Single Register"})", "PushRegistrationMode", "PushSingleRegister"},
      {R"({"pushregistrationmode":"continuous"})", "PushRegistrationMode", "MultipleRegistrations"},
      {R"({"pushregistrationmode":"other","pushsingleregister":true})", "PushRegistrationMode", "PushSingleRegister"},
      {R"({"autovideo":"enabled"})", "EnableSipVideo,OfferSipVideo,AutoSendVideo", "1|1|1"},
      {R"({"video":"Disabled","autovideo":"enabled"})", "EnableSipVideo,AutoSendVideo", "0|0"},
      {R"({"expiry":120,"stun":"stun.example"})", "RegExpiry,StunServer", "120|stun.example"},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(apply(std::string(R"({"provisioning":)") + c.provisioning + "}")) << c.provisioning;
    EXPECT_EQ(account(c.columns), c.expected) << c.provisioning;
  }
  ASSERT_TRUE(apply(R"({"provisioning":{"autovideo":"enabled"}})"));
  EXPECT_EQ(q("SELECT enableGlobalVideo FROM Preferences"), "1");
}

TEST_F(ProvisionedSettingsTest, PreserveProjectWritesOnlyAccounts) {
  ASSERT_TRUE(apply(R"({"preserveProject":1,"version":4,"provisioning":{"ice":"true"}})"));
  EXPECT_EQ(account("IceEnabled"), "1");
  EXPECT_EQ(q("SELECT initialised,version FROM Config"), "0|0");
  ASSERT_TRUE(apply(R"({"preserveProject":"true","version":4})"));
  EXPECT_EQ(q("SELECT initialised,version FROM Config"), "1|4");
}

TEST_F(ProvisionedSettingsTest, RefusedDocumentChangesNothing) {
  ASSERT_TRUE(apply("{}"));
  const std::string before = testing::dump(db_);
  std::string error;
  EXPECT_FALSE(apply(R"({"callHandlingPolicy":[1],"provisioning":{"ice":"true"}})", &error));
  EXPECT_EQ(error, "Invalid call settings.");
  EXPECT_FALSE(apply(R"({"callHandlingPolicy":{"autoAnswer":{"delay":31}}})", &error));
  EXPECT_EQ(error, "Invalid call settings.");
  EXPECT_FALSE(apply("{not json", &error));
  EXPECT_EQ(error, "malformed JSON");
  EXPECT_EQ(testing::dump(db_), before);
  EXPECT_TRUE(apply(R"({"callHandlingPolicy":{"dnd":{"enabled":true}}})"));
}

TEST_F(ProvisionedSettingsTest, FailurePartWayRollsBackEveryColumn) {
  ASSERT_TRUE(apply("{}"));
  // Fails at the Preferences columns, long after the account columns ran.
  exec("CREATE TRIGGER stop BEFORE UPDATE OF nameserver1 ON Preferences BEGIN SELECT RAISE(ABORT,'stop'); END;");
  const std::string with_trigger = testing::dump(db_);
  std::string error;
  EXPECT_FALSE(apply(R"({"version":9,"provisioning":{"ice":"true","stun":"s"}})", &error));
  EXPECT_EQ(error, "stop");
  EXPECT_EQ(testing::dump(db_), with_trigger);
}

TEST_F(ProvisionedSettingsTest, NewHostedColumnsStartEnabledForHostedAccounts) {
  exec("INSERT INTO HostedProfiles(ApiUrl,ExtensionId,SipProfileId) VALUES('u','e',6)");
  ASSERT_TRUE(apply("{}"));
  EXPECT_EQ(account("EncryptAudio,EnableSipVideo,CallRecording", 2), "Always|1|1");
  EXPECT_EQ(account("EncryptAudio,EnableSipVideo,CallRecording", 1), "Disabled|0|0");
}

TEST_F(ProvisionedSettingsTest, RepairsRunAtOpen) {
  ASSERT_TRUE(apply(R"({"provisioning":{"allowlegacytls":"on","sms":"enabled"}})"));
  exec("UPDATE SIPAccounts SET AllowLegacyTls=0,EnableSipSMS=0; UPDATE Config SET operatorcode='ACME',useSMS=0;"
       "UPDATE Preferences SET enableGlobalSMS=0;");
  std::string error;
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(account("AllowLegacyTls,EnableSipSMS"), "1|1");
  EXPECT_EQ(q("SELECT json_extract(SettingsJson,'$.provisioning.messaging') FROM ProvisionedAccountSettings"),
            "enabled");
  EXPECT_EQ(q("SELECT useSMS FROM Config"), "1");
  EXPECT_EQ(q("SELECT enableGlobalSMS FROM Preferences"), "1");
  // Accounts whose settings are the user's own are left alone.
  exec("UPDATE SIPAccounts SET AllowLegacyTls=0,NativeIOSSettings=1");
  ASSERT_TRUE(open_app_database(db_, error)) << error;
  EXPECT_EQ(account("AllowLegacyTls"), "0");
}

}  // namespace
}  // namespace quillon::storage
