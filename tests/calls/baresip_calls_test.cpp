// Calls between one of our accounts and baresip through kamailio: baresip
// answers ours (its RTP reaches our media), we answer its call, and it ends
// the call with a BYE; holds both ways; a blind transfer to a second
// baresip; a local conference of two baresips.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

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

// kamailio with carol beside alice and bob, and a baresip for each of bob
// and carol.
struct BobAndCarol {
  static KamailioConfig with_carol() {
    KamailioConfig config;
    config.users.push_back({"carol", "carolpw"});
    return config;
  }
  Kamailio kamailio{with_carol()};
  std::unique_ptr<Baresip> bob, carol;

  bool start(std::string& error) {
    if (!kamailio.start(error, 60s)) return false;
    BaresipConfig config;
    config.registrar_port = kamailio.udp_port();
    bob = std::make_unique<Baresip>(config);
    if (!bob->start(error, 60s)) return false;
    config.user = "carol";
    config.password = "carolpw";
    carol = std::make_unique<Baresip>(config);
    return carol->start(error, 60s);
  }
};

TEST(BaresipCalls, BlindTransferToASecondBaresip) {
  BobAndCarol peers;
  std::string error;
  ASSERT_TRUE(peers.start(error)) << error;
  Kamailio& kamailio = peers.kamailio;
  Baresip& first = *peers.bob;
  Baresip& second = *peers.carol;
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
  // One BYE, however often it was resent while bob was slow to answer it.
  EXPECT_EQ(alice.sent_requests("BYE "), 1u) << alice.describe();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

// Two calls merged into the conference our session keeps itself: mixed
// together, held and resumed together at both baresips, ended together.
TEST(BaresipCalls, LocalConferenceOfTwoBaresips) {
  BobAndCarol peers;
  std::string error;
  ASSERT_TRUE(peers.start(error)) << error;
  Kamailio& kamailio = peers.kamailio;
  Baresip& first = *peers.bob;
  Baresip& second = *peers.carol;
  std::mutex mixes_mutex;
  std::vector<std::vector<int32_t>> mixes;
  auto last_mix = [&] {
    std::lock_guard lock(mixes_mutex);
    return mixes.empty() ? std::vector<int32_t>{-1} : mixes.back();
  };
  CallPeer alice(account_of(kamailio, "alice", "UDP"));
  alice.audio_conference = [&](const std::vector<int32_t>& ids) {
    std::lock_guard lock(mixes_mutex);
    mixes.push_back(ids);
    return true;
  };
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe();
  auto logs = [&] { return alice.describe() + first.log_text() + second.log_text(); };

  std::string to_bob;
  alice.command(0, "bob");
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s, &to_bob)) << logs();
  std::string to_carol;
  const size_t dialled = alice.report_count();
  alice.command(0, "carol");
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s, &to_carol, dialled)) << logs();
  ASSERT_NE(to_bob, to_carol);
  auto both = [&](int state, int code, const std::string& text, size_t from) {
    for (const std::string& id : {to_bob, to_carol}) {
      const bool seen = alice.wait_report(
          [&](const CallReport& r) { return r.call_id == id && r.state == state && r.code == code && r.text == text; },
          60s, from);
      if (!seen) return false;
    }
    return true;
  };

  size_t from = alice.report_count();
  alice.command(12, to_bob, 0, to_carol);
  ASSERT_TRUE(both(3, 200, "Conference active", from)) << logs();
  const std::vector<int32_t> mixed = last_mix();
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_NE(mixed[0], mixed[1]);

  from = alice.report_count();
  alice.command(5, to_carol, 1);
  EXPECT_TRUE(both(4, 200, "Call held", from)) << logs();
  EXPECT_TRUE(last_mix().empty());
  from = alice.report_count();
  alice.command(5, to_bob, 0);
  EXPECT_TRUE(both(3, 200, "Conference active", from)) << logs();
  EXPECT_EQ(last_mix(), mixed);

  from = alice.report_count();
  alice.command(3, to_bob);
  EXPECT_TRUE(both(6, 0, "Call ended", from)) << logs();
  EXPECT_EQ(alice.sent_requests("BYE "), 2u) << alice.describe();
  alice.stop();
  EXPECT_TRUE(alice.result) << alice.error;
}

}  // namespace
}  // namespace quillon::testing
