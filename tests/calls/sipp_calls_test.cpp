// Call scenarios kamailio and baresip do not show, played by sipp: an
// incoming call without an offer whose answer comes in the PRACK.

#include <gtest/gtest.h>

#include "tests/calls/call_peer.h"
#include "tests/peers/peer_process.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

struct Sipp {
  TempDir dir{"quillon-sipp-calls"};
  PeerProcess process;
  int port = free_port();
  bool start(const std::string& file, std::string& error) {
    const std::string path = std::string(QUILLON_SOURCE_DIR) + "/tests/calls/" + file;
    if (!process.start({"sipp", "-sf", path, "-i", "127.0.0.1", "-p", std::to_string(port), "-m", "1", "-nostdin",
                        "-timeout", "30s", "-trace_err", "-error_file", (dir.path() / "errors.log").string()},
                       dir.path() / "sipp.log", error)) {
      return false;
    }
    if (!wait_for_udp_port(port, 3s)) {
      error = "sipp did not listen: " + logs();
      return false;
    }
    return true;
  }
  std::string logs() const { return read_text(dir.path() / "sipp.log") + read_text(dir.path() / "errors.log"); }
};

TEST(SippCalls, LateOfferAnsweredInThePrack) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("late_offer_prack.xml", error)) << error;
  storage::SipAccount a;
  a.profile_id = 1;
  a.username = "alice";
  a.password = "alicepw";
  a.domain = "127.0.0.1";
  a.transport = "UDP";
  a.sip_port = sipp.port;
  a.reg_expiry = 300;
  CallPeer alice(a);
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
  std::string call;
  ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 5s, &call)) << alice.describe() << sipp.logs();
  // The answer waits until the PRACK has carried the caller's answer.
  std::this_thread::sleep_for(300ms);
  alice.command(1, call);
  EXPECT_TRUE(alice.wait_call(3, 200, "Call active", 5s)) << alice.describe() << sipp.logs();
  EXPECT_TRUE(alice.wait_call(6, 200, "Remote ended call", 5s)) << alice.describe() << sipp.logs();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
}

}  // namespace
}  // namespace quillon::testing
