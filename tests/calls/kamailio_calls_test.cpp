// Two of our accounts calling each other through kamailio on 127.0.0.1:
// the proxy's challenge, ringing, the answer with its ACK, media both ways,
// the BYE along the Record-Route, and every way a call can be turned down.

#include <gtest/gtest.h>

#include "platform/tls_trust.h"
#include "tests/calls/call_peer.h"
#include "tests/peers/kamailio.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

class KamailioCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(kamailio_.start(error)) << error;
    ASSERT_TRUE(platform::add_trusted_ca_file(kamailio_.ca_file().string()));
  }
  void TearDown() override { platform::clear_trusted_ca_files(); }

  // Alice dials Bob and waits until Bob's phone rings; Bob's call id out.
  bool ring(CallPeer& alice, CallPeer& bob, std::string& bob_call, size_t bob_from) {
    alice.command(0, "bob");
    return bob.wait_call(1, 180, "Ringing", 5s, &bob_call, bob_from);
  }

  Kamailio kamailio_;
};

TEST_F(KamailioCalls, CallIsAnsweredCarriesMediaAndEndsWithTheCalleesBye) {
  for (const std::string transport : {"UDP", "TCP", "TLS"}) {
    SCOPED_TRACE(transport);
    CallPeer alice(account_of(kamailio_, "alice", transport));
    CallPeer bob(account_of(kamailio_, "bob", transport));
    alice.start();
    bob.start();
    ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe();
    ASSERT_TRUE(bob.wait_registered(5s)) << bob.describe();

    std::string bob_call;
    ASSERT_TRUE(ring(alice, bob, bob_call, 0)) << alice.describe() << bob.describe();
    EXPECT_TRUE(alice.wait_call(2, 407, "Authenticating call", 1s)) << alice.describe();
    EXPECT_TRUE(alice.wait_call(2, 100, "", 1s)) << alice.describe();
    EXPECT_TRUE(alice.wait_call(2, 180, "Ringing", 2s)) << alice.describe();

    bob.command(1, bob_call);
    std::string alice_call;
    ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 5s, &alice_call)) << alice.describe() << bob.describe();
    ASSERT_TRUE(bob.wait_call(3, 200, "Call active", 1s));
    EXPECT_EQ(alice_call, bob_call);
    // The ACK reached Bob along the route: no unacknowledged answer, and
    // media flows both ways.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while ((alice.stats->rtp_received < 10 || bob.stats->rtp_received < 10 ||
            bob.logs().find("<<< ACK ") == std::string::npos) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(bob.logs().find("<<< ACK "), std::string::npos) << bob.describe();
    EXPECT_GE(alice.stats->rtp_received.load(), 10);
    EXPECT_GE(bob.stats->rtp_received.load(), 10);

    bob.command(3, bob_call);
    EXPECT_TRUE(bob.wait_call(6, 0, "Call ended", 3s)) << bob.describe();
    EXPECT_TRUE(alice.wait_call(6, 200, "Remote ended call", 5s)) << alice.describe() << bob.describe();
    EXPECT_NE(bob.logs().find("<<< SIP/2.0 200"), std::string::npos);
    alice.stop();
    bob.stop();
    EXPECT_TRUE(alice.result) << alice.error;
    EXPECT_TRUE(bob.result) << bob.error;
  }
}

TEST_F(KamailioCalls, CallsTurnedDownEveryWay) {
  CallPeer alice(account_of(kamailio_, "alice", "UDP"));
  CallPeer bob(account_of(kamailio_, "bob", "UDP"));
  alice.start();
  bob.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe();
  ASSERT_TRUE(bob.wait_registered(5s)) << bob.describe();

  struct Case {
    const char* name;
    int type;
    int value;
    std::string text;
    int status;
  } cases[] = {{"busy", 2, 486, "", 486}, {"decline", 2, 603, "", 603}, {"forward", 16, 0, "carol", 302}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t a = alice.report_count();
    const size_t b = bob.report_count();
    std::string bob_call;
    ASSERT_TRUE(ring(alice, bob, bob_call, b)) << bob.describe();
    bob.command(c.type, bob_call, c.value, c.text);
    EXPECT_TRUE(alice.wait_call(7, c.status, "", 5s, nullptr, a)) << alice.describe();
  }

  // The caller gives up while the callee rings.
  {
    const size_t a = alice.report_count();
    const size_t b = bob.report_count();
    std::string bob_call;
    ASSERT_TRUE(ring(alice, bob, bob_call, b));
    std::string alice_call;
    ASSERT_TRUE(alice.wait_call(2, 180, "Ringing", 2s, &alice_call, a));
    alice.command(3, alice_call);
    EXPECT_TRUE(alice.wait_call(6, 0, "Call canceled", 2s, nullptr, a));
    EXPECT_TRUE(bob.wait_call(6, 487, "Canceled", 5s, nullptr, b)) << bob.describe();
  }

  // A dial handed over too late never leaves.
  {
    const size_t a = alice.report_count();
    sip::CallCommand late;
    late.type = 0;
    late.call_id = "bob";
    late.dispatch = std::make_shared<sip::DialDispatch>(std::chrono::steady_clock::now() - 1ms);
    alice.command(late);
    EXPECT_TRUE(alice.wait_call(7, 408, "Call setup expired before sending. Please try again.", 2s, nullptr, a));
  }

  // Six calls ring; the seventh dial is not admitted.
  {
    const size_t a = alice.report_count();
    const size_t b = bob.report_count();
    for (int i = 0; i < 7; ++i) alice.command(0, "bob");
    EXPECT_TRUE(alice.wait_call(7, 0, "Outgoing call could not be admitted", 3s, nullptr, a)) << alice.describe();
    const auto until = std::chrono::steady_clock::now() + 5s;
    size_t ringing = 0;
    while (ringing < 6 && std::chrono::steady_clock::now() < until) {
      ringing = 0;
      const auto seen = bob.reports();
      for (size_t i = b; i < seen.size(); ++i) ringing += seen[i].state == 1 ? 1 : 0;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(ringing, 6u) << bob.describe();
    std::vector<std::string> ids;
    const auto reports = alice.reports();
    for (size_t i = a; i < reports.size(); ++i) {
      if (reports[i].state == 2 && reports[i].text == "Calling") ids.push_back(reports[i].call_id);
    }
    EXPECT_EQ(ids.size(), 6u);
    for (const std::string& id : ids) alice.command(3, id);
    EXPECT_TRUE(bob.wait_call(6, 487, "Canceled", 5s, nullptr, b));
  }
  alice.stop();
  bob.stop();
}

TEST_F(KamailioCalls, IncomingCallsSwitchedOffAnswer480) {
  storage::SipAccount off = account_of(kamailio_, "bob", "UDP");
  off.incoming_calls = false;
  CallPeer alice(account_of(kamailio_, "alice", "UDP"));
  CallPeer bob(off);
  alice.start();
  bob.start();
  ASSERT_TRUE(alice.wait_registered(5s));
  ASSERT_TRUE(bob.wait_registered(5s));
  alice.command(0, "bob");
  EXPECT_TRUE(alice.wait_call(7, 480, "", 5s)) << alice.describe();
  EXPECT_TRUE(bob.reports().empty());
}

}  // namespace
}  // namespace quillon::testing
