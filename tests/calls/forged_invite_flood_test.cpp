// INVITEs forged from the registrar's own address and port, refused and
// never acknowledged, must not lock out the next real call: Bob's account is
// registered over UDP through kamailio, the flood fills his server
// transaction table, and Alice's call through kamailio must still ring.

#include <gtest/gtest.h>

#include "tests/calls/call_peer.h"
#include "tests/peers/forged_udp.h"
#include "tests/peers/kamailio.h"
#include "tests/peers/peer_process.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

std::string forged_invite(int bob_port, int registrar_port, int n) {
  const std::string tag = std::to_string(n);
  const std::string body =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  // Each from a caller of its own, as a forger varies them.
  return "INVITE sip:bob@127.0.0.1:" + std::to_string(bob_port) + " SIP/2.0\r\n" +
         "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(registrar_port) + ";branch=z9hG4bK-forged" + tag + "\r\n" +
         "From: \"Forged " + tag + "\" <sip:forged" + tag + "@127.0.0.1>;tag=f" + tag + "\r\n" +
         "To: <sip:bob@127.0.0.1>\r\nCall-ID: forged-" + tag + "\r\nCSeq: 1 INVITE\r\n" +
         "Contact: <sip:forged" + tag + "@127.0.0.1:9>\r\nMax-Forwards: 70\r\n" +
         "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool wait_for_flood(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(ForgedInviteFlood, RealCallThroughTheRegistrarStillRings) {
  ForgedUdp forger;
  if (!forger.usable()) GTEST_SKIP() << "raw sockets are not allowed here";
  Kamailio kamailio;
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  storage::SipAccount bob_account = account_of(kamailio, "bob", "UDP");
  bob_account.local_sip_port = free_port();
  CallPeer alice(account_of(kamailio, "alice", "UDP"));
  CallPeer bob(bob_account);
  alice.start();
  bob.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe();
  ASSERT_TRUE(bob.wait_registered(5s)) << bob.describe();

  constexpr int kFlood = 140;
  const auto bob_port = static_cast<uint16_t>(bob_account.local_sip_port);
  const auto registrar_port = static_cast<uint16_t>(kamailio.udp_port());
  for (int n = 0; n < kFlood; ++n) {
    ASSERT_TRUE(forger.send(registrar_port, bob_port, forged_invite(bob_port, registrar_port, n)));
    if (n % 10 == 9) std::this_thread::sleep_for(5ms);  // within the socket's receive buffer
  }
  const auto count_of = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(wait_for_flood([&] { return count_of(bob.logs(), "<<< INVITE ") >= kFlood; }, 60s)) << bob.describe();
  // Six ring, the rest are refused busy; Bob's user turns the six down too.
  ASSERT_TRUE(wait_for_flood([&] { return bob.incoming_calls().size() >= 6; }, 60s)) << bob.describe();
  for (const CallReport& r : bob.reports()) {
    if (r.state == 1 && r.code == 180) bob.command(2, r.call_id);
  }
  ASSERT_TRUE(wait_for_flood([&] { return bob.sent_count("SIP/2.0 486 ") + bob.sent_count("SIP/2.0 503 ") >= kFlood; },
                       60s))
      << bob.describe();

  const size_t from = bob.report_count();
  alice.command(0, "bob");
  EXPECT_TRUE(bob.wait_call(1, 180, "Ringing", 10s, nullptr, from)) << bob.describe();
  EXPECT_EQ(bob.sent_count("SIP/2.0 503 "), 0u);
  alice.stop();
  bob.stop();
}

}  // namespace
}  // namespace quillon::testing
