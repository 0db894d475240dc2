#include "storage/account_loader.h"

#include <gtest/gtest.h>

#include "storage/account_store.h"
#include "storage/app_database.h"
#include "storage/db_test_util.h"

namespace quillon::storage {
namespace {

class AccountLoaderTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    std::string error;
    ASSERT_TRUE(open_app_database(db_, error)) << error;
  }
  int64_t add(const std::string& user, const std::string& password = "pw") {
    SipAccountUpdate u;
    u.account_name = user;
    u.username = user;
    u.password = password;
    u.domain = "pbx.example";
    std::string error;
    const int64_t id = save_sip_account(db_, u, error);
    EXPECT_GT(id, 0) << error;
    return id;
  }
  SipAccount load(int64_t account_id = 0, bool include_disabled = false) {
    SipAccount account;
    std::string error;
    EXPECT_TRUE(load_primary_sip_account(db_, account, error, 0, include_disabled, account_id)) << error;
    return account;
  }
  std::string load_error() {
    SipAccount account;
    account.username = "untouched";
    std::string error;
    EXPECT_FALSE(load_primary_sip_account(db_, account, error));
    EXPECT_EQ(account.username, "untouched");
    return error;
  }
  void set(int64_t id, const std::string& assignments) {
    exec("UPDATE SIPAccounts SET " + assignments + " WHERE Id=" + std::to_string(id));
  }
};

TEST_F(AccountLoaderTest, PicksActiveThenLowestIdAndHonoursFilters) {
  const int64_t a = add("1001");
  const int64_t b = add("1002");
  exec("UPDATE SIPAccounts SET active=(Id=" + std::to_string(b) + ")");
  SipAccount account = load();
  EXPECT_EQ(account.id, b);
  EXPECT_EQ(account.password, "pw");
  EXPECT_EQ(account.auth_user, "1002");
  EXPECT_EQ(load(a).id, a);
  exec("UPDATE SIPAccounts SET AccountEnabled=0");
  EXPECT_EQ(load_error(), "No enabled SIP account is configured.");
  account = load(0, true);
  EXPECT_EQ(account.id, b);
  EXPECT_FALSE(account.enabled);
  exec("UPDATE SIPAccounts SET Config=1");
  SipAccount none;
  std::string error;
  EXPECT_FALSE(load_primary_sip_account(db_, none, error, 0, true, 0));
}

TEST_F(AccountLoaderTest, AppliesRangesAndDefaults) {
  const int64_t id = add("1001");
  struct Case {
    const char* assignments;
    int32_t reg_expiry;
    uint32_t cseq;
    int32_t port;
    int32_t keepalive;
  } kCases[] = {
      {"RegExpiry=20,registerCseq=0,SipPort=70000,Transport='TLS',UdpInterval='3'", 600, 1, 5061, 5},
      {"RegExpiry=30,registerCseq=2147483648,SipPort=70000,Transport='tls',UdpInterval='1000'", 30, 1, 5060, 600},
      {"RegExpiry=86400,registerCseq=7,SipPort=-1,Transport='UDP',UdpInterval='abc'", 86400, 7, 5060, 5},
      {"RegExpiry=86401,registerCseq=2147483647,SipPort=0,Transport='TCP',UdpInterval='25x'", 600, 2147483647, 0, 25},
  };
  exec("ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER; ALTER TABLE SIPAccounts ADD COLUMN UdpInterval TEXT;");
  set(id, "StandaloneSettings=1");
  for (const Case& c : kCases) {
    set(id, c.assignments);
    const SipAccount account = load();
    EXPECT_EQ(account.reg_expiry, c.reg_expiry) << c.assignments;
    EXPECT_EQ(account.register_cseq, c.cseq) << c.assignments;
    EXPECT_EQ(account.sip_port, c.port) << c.assignments;
    EXPECT_EQ(account.udp_keepalive_interval, c.keepalive) << c.assignments;
  }
  EXPECT_EQ(load().transport, "TCP");
}

TEST_F(AccountLoaderTest, RefusesIncompleteOrUncleanAccounts) {
  const int64_t id = add("1001");
  for (const char* assignments :
       {"Username='10\t01'", "Transport='SCTP'", "Transport=''", "Domain=''", "Authuser='a\nb'"}) {
    exec("UPDATE SIPAccounts SET Username='1001',Transport='TLS',Domain='pbx.example',Authuser='' WHERE Id=" +
         std::to_string(id));
    set(id, assignments);
    EXPECT_EQ(load_error(), "The enabled SIP account is incomplete or contains invalid text.") << assignments;
  }
  exec("UPDATE SIPAccounts SET Username='1001',Transport='TLS',Domain='p\xC3\xA9x.example',Authuser='',"
       "Password='pw\x7f'");
  const std::string error = load_error();
  EXPECT_EQ(error, "The enabled SIP account is incomplete or contains invalid text.");
  EXPECT_EQ(error.find("pw"), std::string::npos);
  set(id, "Password='plain-from-earlier'");
  EXPECT_EQ(load().password, "plain-from-earlier");
  EXPECT_EQ(load().domain, "p\xC3\xA9x.example");
}

TEST_F(AccountLoaderTest, ReadsProvisionedValuesCodecsAndRules) {
  const int64_t id = add("1001");
  exec("UPDATE SIPAccounts SET ProfileId=5;"
       "CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);"
       "INSERT INTO ProvisionedAccountSettings VALUES(5,'{\"provisioning\":{\"userAgent\":\"  \","
       "\"providerName\":\"Acme Voice\",\"wificodecs\":[]}}');"
       "CREATE TABLE DialRule(Id INTEGER PRIMARY KEY,DialRuleProfileId INTEGER,MatchPattern TEXT,PrefixRemove TEXT,"
       "PrefixAdd TEXT);");
  exec("INSERT INTO DialRule VALUES(2,1,'0x?','0','+44'),(1,1,'9x?',NULL,NULL),(3,99,'x','','');");
  exec("UPDATE DialRule SET DialRuleProfileId=" + std::to_string(id) + " WHERE DialRuleProfileId=1");
  SipAccount account = load();
  EXPECT_EQ(account.user_agent(), "Acme Voice");
  ASSERT_EQ(account.dial_rules.size(), 2u);
  EXPECT_EQ(account.dial_rules[0].match_pattern, "9x?");
  EXPECT_EQ(account.dial_rules[0].prefix_add, "");
  EXPECT_EQ(account.wifi_audio_codecs, std::vector<std::string>{""});
  EXPECT_EQ(account.mobile_audio_codecs, std::vector<std::string>{""});
  EXPECT_EQ(account.ip_version, "PreferIPV4");
  EXPECT_EQ(account.zrtp_cache_path, root_ + "/local/quillon/zrtp/" + std::to_string(id) + ".zid");
  EXPECT_EQ(account.qos_settings().AudioRtp, 184u);
  exec("UPDATE QosSettings SET AudioRtp=46");
  EXPECT_EQ(account.qos_settings().AudioRtp, 46u);

  exec("UPDATE ProvisionedAccountSettings SET SettingsJson='{\"provisioning\":{\"useragent\":\"Bad\\r\\nX: y\","
       "\"wificodecs\":[{\"name\":\"opus\"},{\"name\":\"PCMU\"}]}}'");
  account = load();
  EXPECT_EQ(account.user_agent(), "Quillon");
  EXPECT_EQ(account.wifi_audio_codecs, (std::vector<std::string>{"opus", "PCMU"}));
  EXPECT_EQ(account.mobile_audio_codecs, account.wifi_audio_codecs);

  exec("ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER;"
       "ALTER TABLE SIPAccounts ADD COLUMN WifiAudioCodecs TEXT;"
       "ALTER TABLE SIPAccounts ADD COLUMN MobileAudioCodecs TEXT;");
  set(id, "StandaloneSettings=1,WifiAudioCodecs='G722,,PCMA,',MobileAudioCodecs=''");
  account = load();
  EXPECT_EQ(account.wifi_audio_codecs, (std::vector<std::string>{"G722", "", "PCMA"}));
  EXPECT_EQ(account.mobile_audio_codecs, std::vector<std::string>{""});
  EXPECT_TRUE(account.call_recording);
}

TEST_F(AccountLoaderTest, OutboundValuesReplaceOnlyWhenSet) {
  const int64_t id = add("1001");
  exec("ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER;"
       "ALTER TABLE SIPAccounts ADD COLUMN OutboundEnabled INTEGER;"
       "ALTER TABLE SIPAccounts ADD COLUMN OutboundDomain TEXT NOT NULL DEFAULT '';"
       "ALTER TABLE SIPAccounts ADD COLUMN OutboundTransport TEXT NOT NULL DEFAULT '';");
  set(id, "StandaloneSettings=1,OutboundEnabled=1,Proxy='proxy.example',Transport='TLS'");
  SipAccount account = load();
  EXPECT_EQ(account.proxy, "proxy.example");
  EXPECT_EQ(account.transport, "TLS");
  set(id, "OutboundDomain='out.example',OutboundTransport='UDP'");
  account = load();
  EXPECT_EQ(account.server_host(), "out.example");
  EXPECT_EQ(account.transport, "UDP");
  set(id, "OutboundTransport='QUIC'");
  EXPECT_EQ(load_error(), "The enabled SIP account is incomplete or contains invalid text.");
}

TEST_F(AccountLoaderTest, HostedProfileAccount) {
  const int64_t id = add("1001");
  exec("UPDATE SIPAccounts SET ProfileId=5;"
       "ALTER TABLE SIPAccounts ADD COLUMN EncryptAudio TEXT NOT NULL DEFAULT 'Disabled';"
       "ALTER TABLE SIPAccounts ADD COLUMN EnableSipVideo INTEGER;"
       "ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER;"
       "ALTER TABLE SIPAccounts ADD COLUMN Displayname TEXT;"
       "INSERT INTO HostedProfiles(ApiUrl,ExtensionId,SipProfileId) VALUES('u','e',5);");
  set(id, "StandaloneSettings=1,Displayname='Shown'");
  SipAccount account = load();
  EXPECT_TRUE(account.hosted_profile);
  EXPECT_TRUE(account.encrypt_audio);
  EXPECT_EQ(account.ip_version, "");
  EXPECT_EQ(account.media_key_exchange, "SDES");
  EXPECT_EQ(account.zrtp_cache_path, "");
  EXPECT_EQ(account.display_name, "");
  EXPECT_FALSE(SipAccount::needs_own_registration(account));

  exec("DELETE FROM HostedProfiles");
  set(id, "EncryptAudio='always'");
  EXPECT_FALSE(load().encrypt_audio);
  // Without IceEnabled and the rest, the two-column query still reads it.
  set(id, "EncryptAudio='Optional',EnableSipVideo=1");
  EXPECT_TRUE(load().encrypt_audio);
  EXPECT_TRUE(load().video_enabled);
  EXPECT_EQ(load().dtmf_mode, "RFC2833");
}

}  // namespace
}  // namespace quillon::storage
