#include <nlohmann/json.hpp>

#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {
namespace {

using json = nlohmann::ordered_json;

const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234";  // 43
const std::string kMailbox = "6f1c2a9e-0b7d-4c3e-8a51-d2e4f6a8b0c1";

// Lower-case version-4 UUID text with the variant digit 8.
bool is_uuid4(const std::string& text) {
  if (text.size() != 36 || text[14] != '4' || text[19] != '8') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (text[i] == '-') || (!dash && std::string("0123456789abcdef").find(text[i]) == std::string::npos)) {
      return false;
    }
  }
  return true;
}

json patched(json base, const json& changes) {
  if (!changes.is_null()) base.merge_patch(changes);
  return base;
}

// A setup code of the provider's messaging API for 1001@pbx.example.
json code(const json& byomessaging = json::object()) {
  return patched({{"sipusername", "1001"},
                  {"domain", "PBX.example"},
                  {"byomessaging",
                   {{"provider", "telnyx"},
                    {"apiurl", "https://msg.example/api/v1/byo-messaging"},
                    {"token", kToken},
                    {"mailboxid", kMailbox},
                    {"number", "+15550100"}}}},
                 {{"byomessaging", byomessaging}});
}

// A web service of the user's own with basic authentication.
json service(const json& byomessaging = json::object()) {
  return code(patched({{"provider", "custom"},
                       {"mode", "webservice"},
                       {"apiurl", "https://svc.example/fetch"},
                       {"fetchurl", "https://svc.example/fetch"},
                       {"reporturl", "https://svc.example/report"},
                       {"authmode", "basic"},
                       {"authusername", "svc-user"},
                       {"authpassword", "svc-pass-7"},
                       {"token", ""}},
                      byomessaging));
}

class MessagingSetupOpsTest : public SimpleStoreTest {
 protected:
  // Profile 7 is a disabled standalone account with SMS on.
  void SetUp() override {
    SimpleStoreTest::SetUp();
    store();
    exec("ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER NOT NULL DEFAULT 0;"
         "ALTER TABLE SIPAccounts ADD COLUMN SmsTransport TEXT;"
         "UPDATE SIPAccounts SET StandaloneSettings=1,AccountEnabled=0");
  }
  std::string save(const json& setup, bool report_url = true) {
    return cmd(json{{"op", "saveMessagingSetup"}, {"accountId", 1}, {"setup", setup}}.dump(), {}, report_url);
  }
  std::string stored(const std::string& path) {
    return q("SELECT json_extract(SettingsJson,'" + path + "') FROM ProvisionedAccountSettings WHERE ProfileId=7");
  }
};

TEST_F(MessagingSetupOpsTest, SetupCodesOfTheAccountsOwnProvider) {
  constexpr const char* kBadCode = R"({"error":"Invalid messaging setup code."})";
  struct Save {
    json setup;
    std::string reply;
  };
  const Save cases[] = {
      {code({{"apiurl", "https://msg.example/api/v1/byo-messaging/"}}), kBadCode},
      {code({{"apiurl", "https://msg.example/api/v1/byo-messaging?x=1"}}), kBadCode},
      {code({{"apiurl", "https:///api/v1/byo-messaging"}}), kBadCode},
      {code({{"apiurl", "https://u@msg.example/api/v1/byo-messaging"}}), kBadCode},
      {code({{"provider", "other"}}), kBadCode},
      {code({{"token", kToken.substr(1)}}), kBadCode},
      {code({{"token", kToken.substr(1) + "+"}}), kBadCode},
      {code({{"mailboxid", kMailbox.substr(1)}}), kBadCode},
      {code({{"mailboxid", kMailbox.substr(1) + "g"}}), kBadCode},
      {code({{"number", ""}}), kBadCode},
      {patched(code(), {{"sipusername", "1002"}}),
       R"({"error":"This messaging setup belongs to a different SIP account."})"},
      {patched(code(), {{"domain", "other.example"}}),
       R"({"error":"This messaging setup belongs to a different SIP account."})"},
      {code(), "{}"},
  };
  exec("CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);"
       "INSERT INTO ProvisionedAccountSettings(ProfileId,SettingsJson) "
       "VALUES(7,'{\"provisioning\":{\"messaging\":1},\"keep\":true}')");
  for (const Save& c : cases) EXPECT_EQ(save(c.setup), c.reply) << c.setup.dump();

  // Both copies, the token protected; the rest of the row stays.
  const std::string expected_plain = R"({"provider":"telnyx","apiurl":"https://msg.example/api/v1/byo-messaging",)"
                                     R"("mailboxid":")" + kMailbox + R"(","token":")" + kToken +
                                     R"(","number":"+15550100","binding":{"username":"1001","domain":"pbx.example"}})";
  EXPECT_EQ(stored("$.provisioning.byomessaging"), stored("$.overrides.byomessaging"));
  EXPECT_TRUE(stored("$.provisioning.byomessaging.token").starts_with("qvdp1:"));
  EXPECT_EQ(storage::testing::dump(db_).find(kToken), std::string::npos);
  EXPECT_EQ(stored("$.keep") + stored("$.provisioning.messaging"), "11");
  EXPECT_EQ(cmd(R"({"op":"messagingSetup","accountId":1})"), R"({"provider":"telnyx","number":"+15550100"})");
  exec("UPDATE SIPAccounts SET AccountEnabled=1");
  EXPECT_EQ(cmd(R"({"op":"byoMessagingAccounts"})"),
            R"({"accounts":[{"profileId":7,"name":"Desk","active":1,"configuration":)" + expected_plain + "}]}");
  EXPECT_EQ(save(nullptr), R"({"error":"Disable the account before editing messaging setup."})");
  exec("UPDATE SIPAccounts SET AccountEnabled=0");

  // null removes both copies and nothing else.
  EXPECT_EQ(save(nullptr), "{}");
  EXPECT_EQ(q("SELECT SettingsJson FROM ProvisionedAccountSettings"),
            R"({"provisioning":{"messaging":1},"keep":true,"overrides":{}})");
  EXPECT_EQ(cmd(R"({"op":"messagingSetup","accountId":1})"), "{}");

  // Accounts that cannot have a setup.
  exec("ALTER TABLE SIPAccounts ADD COLUMN EnableSipSMS INTEGER NOT NULL DEFAULT 1; UPDATE SIPAccounts SET "
       "EnableSipSMS=0");
  EXPECT_EQ(save(code()), R"({"error":"Enable and save SMS settings before connecting incoming messages."})");
  exec("UPDATE SIPAccounts SET StandaloneSettings=0");
  table("not standalone",
        {
            {R"({"op":"saveMessagingSetup","accountId":1,"setup":null})",
             R"({"error":"A standalone SIP account is required"})"},
            {R"({"op":"messagingSetup","accountId":"0"})", R"({"error":"A standalone SIP account is required"})"},
            {R"({"op":"messagingSetup","accountId":2})", R"({"error":"A standalone SIP account is required"})"},
        });
}

TEST_F(MessagingSetupOpsTest, WebServiceModeWithItsUrlsAndAuthentication) {
  constexpr const char* kBadUrls = R"({"error":"Invalid HTTPS messaging service URLs."})";
  constexpr const char* kBadLogin = R"({"error":"Invalid messaging service username or password."})";
  constexpr const char* kBadToken = R"({"error":"Invalid messaging service API token."})";
  EXPECT_EQ(save(service()), R"({"error":"Configure and save an outgoing HTTPS SMS gateway first."})");
  exec("UPDATE SIPAccounts SET SmsTransport='HTTPS'");
  struct Save {
    json setup;
    std::string reply;
  };
  const Save cases[] = {
      {service({{"provider", "telnyx"}}), kBadUrls},
      {service({{"apiurl", "https://svc.example/other"}}), kBadUrls},
      {service({{"apiurl", "http://svc.example/fetch"}, {"fetchurl", "http://svc.example/fetch"}}), kBadUrls},
      {service({{"apiurl", "https:///fetch"}, {"fetchurl", "https:///fetch"}}), kBadUrls},
      {service({{"reporturl", "https://svc.example/report#x"}}), kBadUrls},
      {service({{"reporturl", ""}}), kBadUrls},  // while the report URL is required
      {service({{"authusername", "svc:user"}}), kBadLogin},
      {service({{"authpassword", "tab\there"}}), kBadLogin},
      {service({{"authpassword", ""}}), kBadLogin},
      {service({{"token", "x"}}), kBadLogin},
      {service({{"authmode", "bearer"}, {"authusername", ""}, {"authpassword", ""}, {"token", "has blank"}}), kBadToken},
      {service({{"authmode", "bearer"}, {"authpassword", ""}, {"token", "t0k"}}), kBadToken},
      {service({{"authmode", "digest"}}), kBadToken},
      {service({{"authmode", ""}, {"authusername", ""}, {"authpassword", ""}, {"token", "short"}}),
       R"({"error":"Invalid messaging setup code."})"},
  };
  for (const Save& c : cases) EXPECT_EQ(save(c.setup), c.reply) << c.setup.dump();
  EXPECT_EQ(q("SELECT count(*) FROM sqlite_master WHERE name='ProvisionedAccountSettings'"), "0");

  // Basic authentication: a mailbox id of our own, kept while the service
  // and login stay the same.
  ASSERT_EQ(save(service()), "{}");
  const std::string first = stored("$.provisioning.byomessaging.mailboxid");
  EXPECT_TRUE(is_uuid4(first)) << first;
  EXPECT_NE(first, kMailbox);
  EXPECT_TRUE(stored("$.overrides.byomessaging.authpassword").starts_with("qvdp1:"));
  EXPECT_EQ(storage::testing::dump(db_).find("svc-pass-7"), std::string::npos);
  EXPECT_EQ(cmd(R"({"op":"messagingSetup","accountId":1})"),
            R"({"provider":"custom","apiurl":"https://svc.example/fetch","mailboxid":")" + first +
                R"(","token":"","number":"+15550100","binding":{"username":"1001","domain":"pbx.example"},)"
                R"("mode":"webservice","fetchurl":"https://svc.example/fetch","reporturl":"https://svc.example/report",)"
                R"("authmode":"basic","authusername":"svc-user","authpassword":"svc-pass-7"})");
  ASSERT_EQ(save(service()), "{}");
  EXPECT_EQ(stored("$.provisioning.byomessaging.mailboxid"), first);
  // Another report URL is another service: a new mailbox.
  ASSERT_EQ(save(service({{"reporturl", "https://svc.example/report2"}})), "{}");
  const std::string second = stored("$.provisioning.byomessaging.mailboxid");
  EXPECT_TRUE(is_uuid4(second)) << second;
  EXPECT_NE(second, first);

  // Once the engine made the report URL optional it may be empty.
  EXPECT_EQ(save(service({{"reporturl", ""}}), false), "{}");
  // Bearer: the token is the credential.
  ASSERT_EQ(save(service({{"authmode", "bearer"}, {"authusername", ""}, {"authpassword", ""}, {"token", "Bearer!~x"}})),
            "{}");
  EXPECT_TRUE(stored("$.provisioning.byomessaging.token").starts_with("qvdp1:"));
  // No authentication: the command's mailbox id and a provider token.
  ASSERT_EQ(save(service({{"authmode", ""}, {"authusername", ""}, {"authpassword", ""}, {"token", kToken}})), "{}");
  EXPECT_EQ(stored("$.provisioning.byomessaging.mailboxid"), kMailbox);
  EXPECT_EQ(stored("$.provisioning.byomessaging.authmode"), "NULL");

  store_.reset();
  for (const std::string& line : log_.lines()) {
    EXPECT_EQ(line.find("svc-pass-7"), std::string::npos) << line;
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }
}

TEST_F(MessagingSetupOpsTest, AFailureInsideTheSaveKeepsTheOldSetup) {
  ASSERT_EQ(save(code()), "{}");
  exec("CREATE TRIGGER fail_save AFTER UPDATE ON ProvisionedAccountSettings BEGIN "
       "SELECT RAISE(ABORT,'forced failure'); END");
  const std::string before = storage::testing::dump(db_);
  EXPECT_EQ(save(code({{"number", "+15550199"}})), R"({"error":"forced failure"})");
  EXPECT_EQ(save(nullptr), R"({"error":"forced failure"})");
  EXPECT_EQ(storage::testing::dump(db_), before);
  exec("DROP TRIGGER fail_save");
  EXPECT_EQ(save(code({{"number", "+15550199"}})), "{}");  // no transaction was left open
  EXPECT_EQ(stored("$.overrides.byomessaging.number"), "+15550199");
}

TEST_F(MessagingSetupOpsTest, AConfigurationNoLongerBoundToTheAccountIsDropped) {
  ASSERT_EQ(save(code()), "{}");
  // Another user name: the configuration is not this account's, but stays.
  exec("UPDATE SIPAccounts SET Username='1002'");
  EXPECT_EQ(cmd(R"({"op":"messagingSetup","accountId":1})"), "{}");
  EXPECT_NE(stored("$.provisioning.byomessaging"), "");
  exec("UPDATE SIPAccounts SET Username='1001'");
  EXPECT_EQ(cmd(R"({"op":"messagingSetup","accountId":1})"), R"({"provider":"telnyx","number":"+15550100"})");
  // An enrolment for another provider account is removed.
  exec("UPDATE ProvisionedAccountSettings SET SettingsJson=json_set(SettingsJson,'$.provisioning.byomessaging."
       "enrollment',json('{\"providerId\":\"other\",\"username\":\"1001\",\"domain\":\"pbx.example\",\"authUser\":"
       "\"1001\"}'))");
  EXPECT_EQ(cmd(R"({"op":"messagingSetup","accountId":1})"), "{}");
  EXPECT_EQ(stored("$.provisioning.byomessaging") + stored("$.overrides.byomessaging"), "NULLNULL");
}

}  // namespace
}  // namespace quillon::sip::testing
