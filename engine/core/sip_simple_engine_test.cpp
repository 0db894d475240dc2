// The sipSimple channel of the engine against the real messaging store: the
// engine's routing, its message-waiting table and its runtime factory.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/engine_runtimes.h"
#include "engine/core/engine_test_util.h"
#include "sip/simple/simple_store.h"
#include "storage/account_loader.h"

namespace quillon::engine::testing {
namespace {

// Each test gets its own folder with one account, alice, and an engine that is created but not
// started.
class SipSimpleEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.prepare(false);
    account_ = folder_.add_account("alice", "alice-secret", 5060, "UDP");
    // The engine's own factory (other tests of this program replace it).
    set_simple_runtime_factory(sip::make_simple_runtime);
    engine_ = folder_.create();
    ASSERT_TRUE(engine_);
    // The runtime must already exist after create(), because the requests in the tests go to it.
    ASSERT_TRUE(engine_->simple_runtime) << "the factory makes the messaging store";
    // The update covers a Config table that has a row, and the insert below adds one only if the
    // table is empty, so presence is on in both cases.
    sql(folder_.db(), "UPDATE Config SET imPresenceEnabled=1");
    sql(folder_.db(), "INSERT INTO Config(initialised,imPresenceEnabled) SELECT 1,1 WHERE NOT EXISTS(SELECT 1 FROM Config)");
    // Kept as text, since it is pasted into the expected JSON.
    profile_ = query(folder_.db(), "SELECT ProfileId FROM SIPAccounts WHERE Id=" + std::to_string(account_));
    profile_.pop_back();  // the row's ";"
  }
  std::string run(const std::string& request) {
    return take(qv_engine_sip_simple_command(engine_.get(), request.c_str()));
  }

  EngineFolder folder_;
  int64_t account_ = 0;
  std::string profile_;
  EnginePtr engine_;
};

TEST_F(SipSimpleEngine, OpsReachTheStoreWithTheEnginesLookups) {
  // Refused because no session is attached yet. The refusal uses up no id: the first accepted
  // message below gets 1.
  EXPECT_EQ(run(R"({"op":"send","uri":"bob","text":"hi"})"), R"({"error":"The SIP account is not registered"})");
  EXPECT_EQ(run("not json"), R"({"error":"Invalid SIP action"})");
  // A registration session of the account attaches.
  storage::SipAccount account;
  std::string error;
  ASSERT_TRUE(storage::load_primary_sip_account(folder_.db(), account, error)) << error;
  // Stands in for a running worker, so the test needs no registrar.
  engine_->simple_runtime->attach_session(account);
  EXPECT_EQ(run(R"({"op":"send","uri":"bob","text":"hi"})"), R"({"id":1})");
  // A message whose text names the call-handling op is still a message.
  EXPECT_EQ(run(R"({"op":"send","uri":"bob","text":"callHandling"})"), R"({"id":2})");
  // The messages were sent to plain "bob" and are found under the full address, whose host is the
  // account's domain.
  const std::string messages = run(R"({"op":"messages","uri":"sip:bob@127.0.0.1"})");
  EXPECT_NE(messages.find(R"("text":"callHandling")"), std::string::npos) << messages;
  // The closing brace is part of the pattern, so profile 1 does not match 12.
  EXPECT_NE(messages.find(R"("profileId":)" + profile_ + "}"), std::string::npos) << messages;
  // The first 66 characters end inside a member name, so the test fixes the leading three values
  // and leaves the rest open.
  EXPECT_EQ(run(R"({"op":"snapshot"})").substr(0, 66),
            R"({"enabled":true,"registered":true,"presenceEnabled":true,"blfEnabl)");

  // The voicemail summary comes from the engine's table.
  store_message_waiting(*engine_, account_, sip::MessageWaiting{true, true, 2, 5, "sip:vm@127.0.0.1"});
  const std::string attention = run(R"({"op":"attention"})");
  EXPECT_NE(attention.find(R"("voicemailAccountId":)" + std::to_string(account_) +
                           R"(,"voicemailAvailable":true,"voicemailWaiting":true,"voicemailCount":2,)"
                           R"("voicemailOldCount":5,"voicemailUri":"sip:vm@127.0.0.1")"),
            std::string::npos)
      << attention;

  // Call handling and portal usage are answered by the engine itself.
  const std::string handling =
      run(R"({"op":"callHandling","action":"get","accountId":)" + std::to_string(account_) + "}");
  // Only the absence of the "Invalid SIP action" error is checked, which shows that the op was
  // recognised, whatever the answer holds.
  EXPECT_EQ(handling.find("SIP action"), std::string::npos) << handling;
  EXPECT_EQ(run(R"({"op":"portalUsagePending"})").find("SIP action"), std::string::npos);

  // The password given in SetUp must not appear in the replies that list account data.
  for (const char* request : {R"({"op":"snapshot"})", R"({"op":"attention"})", R"({"op":"messagingAccounts"})"}) {
    EXPECT_EQ(run(request).find("alice-secret"), std::string::npos) << request;
  }
}

TEST_F(SipSimpleEngine, AWebServiceWithoutReportUrlPassesOnceTheEngineMadeItOptional) {
  // A disabled standalone account with an outgoing HTTPS SMS gateway.
  sql(folder_.db(),
      "ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE SIPAccounts ADD COLUMN SmsTransport TEXT;"
      "UPDATE SIPAccounts SET StandaloneSettings=1,SmsTransport='HTTPS',AccountEnabled=0");
  const std::string save =
      R"({"op":"saveMessagingSetup","accountId":)" + std::to_string(account_) +
      R"(,"setup":{"byomessaging":{"provider":"custom","mode":"webservice","apiurl":"https://svc.example/fetch",)"
      R"("fetchurl":"https://svc.example/fetch","reporturl":"","token":"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234",)"
      R"("mailboxid":"6f1c2a9e-0b7d-4c3e-8a51-d2e4f6a8b0c1","number":"+15550100"}}})";
  // The empty reporturl is what fails. The same text is sent again below, so the option alone
  // accounts for the different result.
  EXPECT_EQ(run(save), R"({"error":"Invalid HTTPS messaging service URLs."})");
  // Accepted because the engine was never started; after a start it would return -2. It takes
  // effect although the runtime already exists.
  ASSERT_EQ(qv_engine_make_report_url_optional(engine_.get()), 0);
  EXPECT_EQ(run(save), "{}");
  // The setup comes back with a binding that the request did not contain, taken from the account's
  // user name and domain.
  EXPECT_EQ(run(R"({"op":"messagingSetup","accountId":)" + std::to_string(account_) + "}"),
            R"({"provider":"custom","apiurl":"https://svc.example/fetch","mailboxid":)"
            R"("6f1c2a9e-0b7d-4c3e-8a51-d2e4f6a8b0c1","token":"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234",)"
            R"("number":"+15550100","binding":{"username":"alice","domain":"127.0.0.1"},"mode":"webservice",)"
            R"("fetchurl":"https://svc.example/fetch","reporturl":""})");
}

TEST_F(SipSimpleEngine, ResetMakesANewStoreOnTheWipedDatabase) {
  storage::SipAccount account;
  std::string error;
  ASSERT_TRUE(storage::load_primary_sip_account(folder_.db(), account, error)) << error;
  engine_->simple_runtime->attach_session(account);
  // Puts one message into the store, without which the count of 0 at the end would prove nothing.
  ASSERT_EQ(run(R"({"op":"send","uri":"bob","text":"hi"})"), R"({"id":1})");
  ASSERT_EQ(qv_engine_reset_app(engine_.get()), 0) << engine_last_error(*engine_);
  ASSERT_TRUE(engine_->simple_runtime);
  // The presence switch from SetUp is gone with the old data, so the new store starts out
  // disabled.
  EXPECT_EQ(run(R"({"op":"snapshot"})").substr(0, 16), R"({"enabled":false)");
  // The ";" is the row end that query adds.
  EXPECT_EQ(query(folder_.db(), "SELECT count(*) FROM SipMessages"), "0;");
}

}  // namespace
}  // namespace quillon::engine::testing
