#include <nlohmann/json.hpp>

#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {
namespace {

using SettingsOpsTest = SimpleStoreTest;

TEST_F(SettingsOpsTest, QosValuesAreWholeNumbersUpTo255) {
  constexpr const char* kRefused = R"({"error":"QoS values must be whole numbers between 0 and 255"})";
  table("qos",
        {
            {R"({"op":"qosSettings"})", R"({"audioRtp":184,"videoRtp":136,"rtcp":104,"sipIpv6":0})"},
            {R"({"op":"saveQosSettings","audioRtp":46,"videoRtp":34,"rtcp":0,"sipIpv6":255})", "{}"},
            {R"({"op":"saveQosSettings","audioRtp":1,"videoRtp":1,"rtcp":256,"sipIpv6":1})", kRefused},
            {R"({"op":"saveQosSettings","audioRtp":1,"videoRtp":1,"rtcp":-1,"sipIpv6":1})", kRefused},
            {R"({"op":"saveQosSettings","audioRtp":1,"videoRtp":1,"rtcp":10.5,"sipIpv6":1})", kRefused},
            {R"({"op":"saveQosSettings","audioRtp":1,"videoRtp":1,"rtcp":"10","sipIpv6":1})", kRefused},
            {R"({"op":"saveQosSettings","audioRtp":1,"videoRtp":1,"rtcp":1})", kRefused},
            {R"({"op":"qosSettings"})", R"({"audioRtp":46,"videoRtp":34,"rtcp":0,"sipIpv6":255})"},
        });
  const storage::QosSettings loaded = account().qos_settings();
  EXPECT_EQ(std::vector<uint32_t>({loaded.AudioRtp, loaded.VideoRtp, loaded.Rtcp, loaded.SipIpv6}),
            std::vector<uint32_t>({46, 34, 0, 255}));
  // Asked before anything else: a hosted profile does not hide them.
  exec("INSERT INTO HostedProfiles(Active,Extension) VALUES(1,'2000'); DELETE FROM QosSettings");
  table("hosted, no row",
        {
            {R"({"op":"qosSettings"})", ""},
            {R"({"op":"saveQosSettings","audioRtp":1,"videoRtp":1,"rtcp":1,"sipIpv6":1})",
             R"({"error":"Unable to save QoS settings"})"},
        });
}

TEST_F(SettingsOpsTest, HttpSmsSettingsOfADisabledOwnAccount) {
  store();
  constexpr const char* kInvalid = R"({"error":"Invalid SMS settings"})";
  table("enabled",
        {
            {R"({"op":"httpSmsSettings","accountId":"1"})", R"({"settings":{}})"},  // no column yet
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{}})",
             R"({"error":"Disable the account before editing SMS settings."})"},
            {R"({"op":"httpSmsSettings","accountId":"2"})", R"({"error":"A BYO SIP account is required"})"},
            {R"({"op":"httpSmsSettings"})", R"({"error":"A BYO SIP account is required"})"},
        });
  exec("UPDATE SIPAccounts SET AccountEnabled=0");
  table("disabled",
        {
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{}})", "{}"},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":[]})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"Other":"x"}})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"HttpSmsUrl":"a","HttpSmsUrl":"b"}})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"EnableSipSMS":"true"}})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"HttpSmsUrl":1}})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"SmsTransport":"sip"}})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"HttpSmsPreset":"aa"}})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"HttpSmsUsername":"a\nb"}})", kInvalid},
            {R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"HttpSmsUsername":"a\u0000b"}})", kInvalid},
            {R"({"op":"httpSmsSettings","accountId":"1"})", R"({"settings":{}})"},
        });
  const auto with_value = [](size_t size) {
    return nlohmann::json{{"op", "saveHttpSmsSettings"},
                          {"accountId", 1},
                          {"settings", {{"HttpSmsMessageField", std::string(size, 'm')}}}}
        .dump();
  };
  EXPECT_EQ(cmd(with_value(4097)), kInvalid);
  EXPECT_EQ(cmd(with_value(4096)), "{}");

  // The password is protected in the file and comes back plain.
  const std::string settings =
      R"({"EnableSipSMS":true,"SmsTransport":"HTTPS","HttpSmsPreset":"Custom","HttpSmsUrl":"https://gw.example/s",)"
      R"("HttpSmsUsername":"gw-user","HttpSmsPassword":"gw-pass-9"})";
  EXPECT_EQ(cmd(R"({"op":"saveHttpSmsSettings","accountId":"1","settings":)" + settings + "}"), "{}");
  const std::string stored = q("SELECT json_extract(HttpSmsSettings,'$.HttpSmsPassword') FROM SIPAccounts");
  EXPECT_TRUE(stored.starts_with("qvdp1:")) << stored;
  EXPECT_EQ(storage::testing::dump(db_).find("gw-pass-9"), std::string::npos);
  EXPECT_EQ(cmd(R"({"op":"httpSmsSettings","accountId":"1"})"), R"({"settings":)" + settings + "}");
  // A value written before protection still reads.
  exec("UPDATE SIPAccounts SET HttpSmsSettings='{\"HttpSmsPassword\":\"old-plain\"}'");
  EXPECT_EQ(cmd(R"({"op":"httpSmsSettings","accountId":1})"), R"({"settings":{"HttpSmsPassword":"old-plain"}})");

  exec("INSERT INTO HostedProfiles(Active,SipProfileId) VALUES(0,7)");
  EXPECT_EQ(cmd(R"({"op":"httpSmsSettings","accountId":"1"})"), R"({"error":"A BYO SIP account is required"})");
  exec("DELETE FROM HostedProfiles");
  store_.reset();
  for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("gw-pass-9"), std::string::npos) << line;
}

}  // namespace
}  // namespace quillon::sip::testing
