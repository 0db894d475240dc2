// Call scenarios kamailio and baresip do not show, played by sipp: an
// incoming call without an offer whose answer comes in the PRACK, and an
// answer that crosses our CANCEL.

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
  bool start(const std::string& file, std::string& error, int calls = 1) {
    const std::string path = std::string(QUILLON_SOURCE_DIR) + "/tests/calls/" + file;
    if (!process.start({"sipp", "-sf", path, "-i", "127.0.0.1", "-p", std::to_string(port), "-m", std::to_string(calls), "-nostdin",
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

storage::SipAccount sipp_account(int port) {
  storage::SipAccount a;
  a.profile_id = 1;
  a.username = "alice";
  a.password = "alicepw";
  a.domain = "127.0.0.1";
  a.transport = "UDP";
  a.sip_port = port;
  a.reg_expiry = 300;
  return a;
}

TEST(SippCalls, AnswerCrossingOurCancelIsAcknowledgedAndEnded) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("answer_after_cancel.xml", error, 2)) << error;
  CallPeer alice(sipp_account(sipp.port));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
  alice.command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.wait_call(2, 180, "Ringing", 5s, &call)) << alice.describe() << sipp.logs();
  alice.command(3, call);
  EXPECT_TRUE(alice.wait_call(6, 0, "Call canceled", 2s)) << alice.describe();
  // sipp ends only after the ACK and the BYE of the crossing answer.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (alice.logs().find(">>> BYE ") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  const std::string trace = alice.logs();
  EXPECT_NE(trace.find(">>> ACK "), std::string::npos) << alice.describe();
  EXPECT_NE(trace.find(">>> BYE "), std::string::npos) << alice.describe();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
}

TEST(SippCalls, CalleeRefusalsOfOurInvite) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  struct Case {
    const char* file;
    int status;
    int challenges;
  } cases[] = {{"session_interval_422.xml", 486, 0}, {"fifth_challenge.xml", 401, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Sipp sipp;
    std::string error;
    ASSERT_TRUE(sipp.start(c.file, error, 2)) << error;
    CallPeer alice(sipp_account(sipp.port));
    alice.start();
    ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
    alice.command(0, "bob");
    EXPECT_TRUE(alice.wait_call(7, c.status, "", 5s)) << alice.describe() << sipp.logs();
    int challenges = 0;
    for (const CallReport& r : alice.reports()) challenges += r.text == "Authenticating call" ? 1 : 0;
    EXPECT_EQ(challenges, c.challenges);
    alice.stop();
    EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
  }
}

}  // namespace
}  // namespace quillon::testing
