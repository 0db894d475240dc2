#include <nlohmann/json.hpp>

#include "sip/simple/simple_test_util.h"

namespace quillon::sip::testing {
namespace {

constexpr const char* kClient = "0123456789abcdef0123456789abcdef";
constexpr const char* kGateway =
    R"({"accountId":"1","sipUsername":"1001","sipDomain":"pbx.example","mode":"HTTPS",)"
    R"("url":"https://gw.example/send","username":"gw-user","password":"gw-pass","usernameField":"username",)"
    R"("passwordField":"password","destinationField":"da","messageField":"ud","successPrefix":"OK:"})";

class HttpSmsOpsTest : public SimpleStoreTest {
 protected:
  // Profile 7 sends SMS through an HTTPS form gateway.
  void SetUp() override {
    SimpleStoreTest::SetUp();
    exec("UPDATE SIPAccounts SET AccountEnabled=0");
    ASSERT_EQ(cmd(R"({"op":"saveHttpSmsSettings","accountId":1,"settings":{"EnableSipSMS":true,)"
                  R"("SmsTransport":"HTTPS","HttpSmsUrl":"https://gw.example/send","HttpSmsUsername":"gw-user",)"
                  R"("HttpSmsPassword":"gw-pass"}})"),
              "{}");
    exec("UPDATE SIPAccounts SET AccountEnabled=1");
  }
  static std::string begin(nlohmann::json changes) {
    nlohmann::json request = {{"op", "httpSmsBegin"}, {"profileId", 7},        {"configuration", nlohmann::json::parse(kGateway)},
                              {"clientId", kClient},  {"uri", "+447700900123"}, {"text", "hello"}};
    request.merge_patch(changes);
    return request.dump();
  }
  std::string complete(int64_t id, const std::string& state, const nlohmann::json& status,
                       const std::string& client = kClient) {
    return cmd(nlohmann::json{{"op", "httpSmsComplete"}, {"profileId", 7}, {"id", id}, {"clientId", client},
                              {"state", state}, {"status", status}}
                   .dump());
  }
};

TEST_F(HttpSmsOpsTest, BeginRecordsAPendingRowForTheGatewayTheUserInterfaceRead) {
  EXPECT_EQ(cmd(R"({"op":"messageTransport"})"),
            std::string(R"({"profileId":7,"httpSms":)") + kGateway + R"(,"configuration":null})");
  constexpr const char* kInvalid = R"({"error":"Invalid SMS submission"})";
  constexpr const char* kDiscarded = R"({"discarded":true})";
  struct Begin {
    nlohmann::json changes;
    std::string reply;
  };
  const Begin cases[] = {
      {nlohmann::json::object(), R"({"id":1})"},
      {{{"configuration", {{"extra", 1}}}, {"clientId", std::string(31, 'a') + "b"}, {"uri", std::string(23, '1')}},
       R"({"id":2})"},
      {{{"configuration", {{"url", "https://other.example/send"}}}}, kDiscarded},
      {{{"configuration", "not an object"}}, kDiscarded},
      {{{"configuration", nullptr}}, kDiscarded},
      {{{"profileId", nullptr}}, kDiscarded},
      {{{"uri", std::string(24, '1')}}, kInvalid},
      {{{"uri", ""}}, kInvalid},
      {{{"uri", "+44 7700"}}, kInvalid},
      {{{"uri", "44a"}}, kInvalid},
      {{{"clientId", "0123456789ABCDEF0123456789abcdef"}}, kInvalid},
      {{{"clientId", std::string(33, 'a')}}, kInvalid},
      {{{"text", std::string(6400, 't')}, {"clientId", std::string(32, 'c')}}, R"({"id":3})"},
      {{{"text", std::string(6401, 't')}}, kInvalid},
  };
  for (const Begin& c : cases) {
    const std::string request = begin(c.changes);
    EXPECT_EQ(cmd(request), c.reply) << request.substr(0, 300);
  }
  EXPECT_EQ(q("SELECT Id,ProfileId,Uri,Body,Outgoing,WireId,Status,Detail FROM SipMessages WHERE Id=1"),
            std::string("1|7|sip:+447700900123@pbx.example|hello|1|http-sms:") + kClient + "|0|");
  EXPECT_EQ(q("SELECT count(*) FROM SipMessages"), "3");

  // SMS switched off for the account: the same begin is stale.
  exec("UPDATE SIPAccounts SET HttpSmsSettings=json_set(HttpSmsSettings,'$.EnableSipSMS',json('false'))");
  EXPECT_EQ(cmd(begin({{"clientId", std::string(32, 'd')}})), kDiscarded);
  EXPECT_EQ(cmd(R"({"op":"messageTransport"})"), "{}");
}

TEST_F(HttpSmsOpsTest, CompletionStoresTheGatewaysVerdictOnce) {
  for (char c : std::string("abcdef")) {
    ASSERT_EQ(cmd(begin({{"clientId", std::string(32, c)}})).substr(0, 6), R"({"id":)");
  }
  const auto client = [](char c) { return std::string(32, c); };
  constexpr const char* kBadResult = R"({"error":"Invalid SMS submission result"})";
  EXPECT_EQ(complete(1, "sent", "202", client('a')), "{}");
  EXPECT_EQ(complete(2, "failed", 404, client('b')), "{}");
  EXPECT_EQ(complete(3, "unknown", "408", client('c')), "{}");
  EXPECT_EQ(complete(4, "sent", "200", client('d')), kBadResult);
  EXPECT_EQ(complete(4, "sent", 202.0, client('d')), kBadResult);
  EXPECT_EQ(complete(4, "failed", 299, client('d')), kBadResult);
  EXPECT_EQ(complete(4, "failed", "500", client('d')), kBadResult);
  EXPECT_EQ(complete(4, "failed", "4x4", client('d')), kBadResult);
  EXPECT_EQ(complete(4, "delivered", "202", client('d')), kBadResult);
  EXPECT_EQ(complete(4, "failed", " 499\t", client('e')), "{}");  // another submission's id: nothing
  // A second verdict for a settled row changes nothing.
  EXPECT_EQ(complete(1, "failed", 404, client('a')), "{}");
  EXPECT_EQ(q("SELECT group_concat(Status||' '||Detail,',') FROM SipMessages"),
            "202 sent,404 failed,408 unknown,0 ,0 ,0 ");
  EXPECT_EQ(cmd(R"({"op":"retryMessage","id":2})"),
            R"({"error":"Send a new message after confirming the provider failure"})");
  // A submission left open is closed as unknown by the next start.
  restart();
  EXPECT_EQ(q("SELECT group_concat(Status||' '||Detail,',') FROM SipMessages WHERE Id>3"),
            "408 unknown,408 unknown,408 unknown");
  store_.reset();
  for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("gw-pass"), std::string::npos) << line;
}

}  // namespace
}  // namespace quillon::sip::testing
