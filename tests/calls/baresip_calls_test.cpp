// Calls between one of our accounts and baresip through kamailio: baresip
// answers ours (its RTP reaches our media), we answer its call, and it ends
// the call with a BYE; holds both ways; a blind transfer to a second
// baresip.

#include <gtest/gtest.h>

#include "platform/tls_trust.h"
#include "tests/calls/call_peer.h"
#include "tests/peers/baresip.h"
#include "tests/peers/kamailio.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

TEST(BaresipCalls, AnswersOurCallAndCallsUsBack) {
  Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  BaresipConfig bob;
  bob.registrar_port = kamailio.udp_port();
  Baresip baresip(bob);
  ASSERT_TRUE(baresip.start(error)) << error;

  storage::SipAccount account = account_of(kamailio, "alice", "UDP");
  CallPeer alice(account);
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe();

  alice.command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 10s, &call)) << alice.describe() << baresip.log_text();
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (alice.stats->rtp_received < 25 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_GE(alice.stats->rtp_received.load(), 25) << baresip.log_text();
  alice.command(3, call);
  ASSERT_TRUE(alice.wait_call(6, 0, "Call ended", 3s));

  const size_t from = alice.report_count();
  ASSERT_TRUE(baresip.command("dial", "sip:alice@127.0.0.1", error)) << error;
  std::string incoming;
  ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 10s, &incoming, from)) << alice.describe() << baresip.log_text();
  alice.command(1, incoming);
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 5s, nullptr, from)) << alice.describe();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(baresip.command("hangup", "", error)) << error;
  EXPECT_TRUE(alice.wait_call(6, 200, "Remote ended call", 5s, nullptr, from)) << alice.describe()
                                                                               << baresip.log_text();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

TEST(BaresipCalls, HoldAndResumeBothWays) {
  Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error, 60s)) << error;
  BaresipConfig bob;
  bob.registrar_port = kamailio.udp_port();
  Baresip baresip(bob);
  ASSERT_TRUE(baresip.start(error, 60s)) << error;
  CallPeer alice(account_of(kamailio, "alice", "UDP"));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe();

  alice.command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s, &call)) << alice.describe() << baresip.log_text();
  size_t from = alice.report_count();
  alice.command(5, call, 1);
  EXPECT_TRUE(alice.wait_call(4, 200, "Call held", 60s, nullptr, from)) << alice.describe() << baresip.log_text();
  from = alice.report_count();
  alice.command(5, call, 0);
  EXPECT_TRUE(alice.wait_call(3, 200, "Call active", 60s, nullptr, from)) << alice.describe()
                                                                         << baresip.log_text();

  // baresip holds us: its sendonly re-offer is answered.
  from = alice.report_count();
  ASSERT_TRUE(baresip.command("hold", "", error)) << error;
  EXPECT_TRUE(alice.wait_call(3, 200, "Remote media update applied", 60s, nullptr, from))
      << alice.describe() << baresip.log_text();
  from = alice.report_count();
  ASSERT_TRUE(baresip.command("resume", "", error)) << error;
  EXPECT_TRUE(alice.wait_call(3, 200, "Remote media update applied", 60s, nullptr, from))
      << alice.describe() << baresip.log_text();

  alice.command(3, call);
  EXPECT_TRUE(alice.wait_call(6, 0, "Call ended", 60s)) << alice.describe();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

TEST(BaresipCalls, BlindTransferToASecondBaresip) {
  KamailioConfig config;
  config.users.push_back({"carol", "carolpw"});
  Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error, 60s)) << error;
  BaresipConfig bob;
  bob.registrar_port = kamailio.udp_port();
  Baresip first(bob);
  ASSERT_TRUE(first.start(error, 60s)) << error;
  BaresipConfig carol = bob;
  carol.user = "carol";
  carol.password = "carolpw";
  Baresip second(carol);
  ASSERT_TRUE(second.start(error, 60s)) << error;
  CallPeer alice(account_of(kamailio, "alice", "UDP"));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe();

  alice.command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s, &call)) << alice.describe() << first.log_text();
  const size_t from = alice.report_count();
  alice.command(9, call, 0, "carol");
  EXPECT_TRUE(alice.wait_call(3, 202, "Transfer accepted; awaiting result", 60s, nullptr, from))
      << alice.describe() << first.log_text();
  EXPECT_TRUE(alice.wait_call(6, 200, "Transfer completed", 60s, nullptr, from))
      << alice.describe() << first.log_text() << second.log_text();
  EXPECT_EQ(alice.sent_count("BYE "), 1u) << alice.describe();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

}  // namespace
}  // namespace quillon::testing
