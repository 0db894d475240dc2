// The agent against servers played by sipp: the answers kamailio does not
// give (412, 423, 489, a fifth challenge, 415 to an attachment, a route set,
// dialog-info versions, a forked 2xx).

#include <gtest/gtest.h>

#include "sip/calls/call_control.h"
#include "sip/core/headers.h"
#include "sip/simple/simple_session.h"
#include "tests/peers/peer_process.h"
#include "tests/registration/session_runner.h"
#include "tests/sip_simple/simple_peer_fixture.h"

namespace quillon::testing {
namespace {

class SippSimple : public ::testing::Test {
 protected:
  void start(const std::string& scenario, int calls) {
    std::string error;
    ASSERT_TRUE(sipp_.start({"sipp", "-sf", std::string(QUILLON_SOURCE_DIR) + "/tests/sip_simple/" + scenario, "-i",
                             "127.0.0.1", "-p", std::to_string(port_), "-m", std::to_string(calls), "-nostdin",
                             "-timeout", "120s", "-trace_err", "-error_file", (dir_.path() / "errors.log").string()},
                            dir_.path() / "sipp.log", error))
        << error;
    ASSERT_TRUE(wait_for_udp_port(port_, 60s)) << logs();
    storage::SipAccount a;
    a.profile_id = 1;
    a.username = "bob";
    a.auth_user = "bob";
    a.password = "bobpw";
    a.domain = "127.0.0.1";
    a.transport = "UDP";
    a.sip_port = port_;
    a.reg_expiry = 300;
    run_ = std::make_unique<SessionRunner>(a);
    run_->simple_runtime = &runtime_;
    run_->hooks = sip::make_call_control_hooks({});
    run_->hooks.make_simple_session = [](sip::SipFlow& flow, const storage::SipAccount& account,
                                         sip::SimpleSession::EventFunction on_event) {
      return std::make_unique<sip::SimpleSession>(flow, account, std::move(on_event));
    };
    run_->start();
    ASSERT_TRUE(run_->wait_state(4, 60s, "Registered")) << run_->error << logs();
  }
  // Stops the session and waits for sipp to finish its scenario.
  void finish() {
    run_->stop_and_join();
    EXPECT_EQ(sipp_.wait(60s), 0) << logs();
  }
  std::string logs() const { return read_text(dir_.path() / "sipp.log") + read_text(dir_.path() / "errors.log"); }
  std::vector<sip::Message> sent(const std::string& method) {
    std::vector<sip::Message> out;
    for (sip::Message& m : run_->sent()) {
      if (m.is_request && m.method == method) out.push_back(std::move(m));
    }
    return out;
  }

  TempDir dir_{"quillon-sipp-simple"};
  PeerProcess sipp_;
  int port_ = free_port();
  ScriptedRuntime runtime_;
  std::unique_ptr<SessionRunner> run_;
};

TEST_F(SippSimple, PublicationThroughTagLossBriefExpiryAndRefusal) {
  runtime_.queue({"presence", "", "", "", 3, "text/plain"});
  start("sipp_publication.xml", 2);
  ASSERT_TRUE(eventually([&] { return runtime_.has("publication:Presence published:200"); })) << logs();
  runtime_.queue({"presence", "", "", "", 2, "text/plain"});
  ASSERT_TRUE(eventually([&] { return runtime_.has("publication:Presence publication failed:489"); })) << logs();
  runtime_.queue({"presence", "", "", "", 4, "text/plain"});  // a new state after a 489 is still tried
  finish();
  auto publishes = sent("PUBLISH");
  ASSERT_GE(publishes.size(), 5u);
  EXPECT_EQ(sip::header_value(publishes[1], "CSeq"), "2 PUBLISH");
  EXPECT_EQ(publishes[1].find_header("SIP-If-Match"), nullptr);
  EXPECT_EQ(sip::header_value(publishes[2], "Expires"), "1200");
  EXPECT_EQ(sip::header_value(publishes[3], "Expires"), "1200") << "the raised expiry is kept";
  EXPECT_EQ(sip::header_value(publishes.back(), "Expires"), "0");
}

TEST_F(SippSimple, MessageAnswersAFifthChallengeAndAnAttachmentRefusal) {
  runtime_.queue({"message", "sip:alice@127.0.0.1", "hello", "w1", 0, "text/plain"});
  runtime_.queue({"message", "sip:alice@127.0.0.1", "{\"caption\":\"c\"}", "w2", 0,
                  "application/x-quillon-filetransfer+json"});
  start("sipp_message.xml", 3);
  ASSERT_TRUE(eventually([&] { return runtime_.has("delivery:Message rejected:401") && runtime_.has("delivery:Sent:200"); }))
      << logs();
  finish();
  size_t plain = 0;
  for (const sip::Message& m : sent("MESSAGE")) plain += sip::header_value(m, "Content-Type") == "text/plain";
  EXPECT_EQ(plain, 5u) << "the first try and four answered challenges";
}

TEST_F(SippSimple, BusyLampThroughRoutesVersionsAndAFork) {
  runtime_.queue({"watch", "sip:alice@127.0.0.1", "dialog", "", 0, "text/plain"});
  start("sipp_watch.xml", 2);
  ASSERT_TRUE(eventually([&] { return runtime_.has("error:Forked subscription is unsupported:489"); }))
      << logs() << ::testing::PrintToString(runtime_.events());
  EXPECT_EQ(runtime_.events(), (std::vector<std::string>{"dialog:On The Phone:200", "dialog:Idle:200",
                                                         "error:Forked subscription is unsupported:489"}));
  finish();
  auto subscribes = sent("SUBSCRIBE");
  ASSERT_EQ(subscribes.size(), 2u) << "a stopped watch is not withdrawn";
  std::vector<std::string> routes;
  for (const sip::Header& h : subscribes[1].headers) {
    if (h.name == "Route") routes.push_back(h.value);
  }
  EXPECT_EQ(routes, (std::vector<std::string>{"<sip:127.0.0.2:2;lr>", "<sip:127.0.0.1:1;lr>"}));
}

}  // namespace
}  // namespace quillon::testing
