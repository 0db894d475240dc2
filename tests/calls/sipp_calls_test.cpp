// Call scenarios kamailio and baresip do not show, played by sipp: offers
// and answers in PRACK and ACK, reliable provisional responses both ways,
// answers that cross our CANCEL or are never acknowledged, the call limit,
// the hosted dialog probe and a transfer NOTIFY ahead of the REFER's 202.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/calls/call_peer.h"
#include "tests/peers/peer_process.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

struct Sipp {
  TempDir dir{"quillon-sipp-calls"};
  PeerProcess process;
  int port = free_port();
  std::string timeout = "30s";
  bool start(const std::string& file, std::string& error, int calls = 1) {
    const std::string path = std::string(QUILLON_SOURCE_DIR) + "/tests/calls/" + file;
    if (!process.start({"sipp", "-sf", path, "-i", "127.0.0.1", "-p", std::to_string(port), "-m", std::to_string(calls), "-nostdin",
                        "-timeout", timeout, "-trace_err", "-error_file", (dir.path() / "errors.log").string()},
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

// The call timers' clock, moved by the test. Every turn of the session loop
// reads it, so a count of reads shows that the loop has turned since a move.
struct ManualClock {
  const sip::SteadyClock::time_point origin = sip::SteadyClock::now();
  std::atomic<int64_t> offset_ms{0};
  std::atomic<uint64_t> reads{0};

  std::function<sip::SteadyClock::time_point()> source() {
    return [this] {
      ++reads;
      return origin + std::chrono::milliseconds(offset_ms.load());
    };
  }
  // Sets the time and waits until the loop has turned a few times at it.
  void set(int64_t ms) {
    offset_ms = ms;
    const uint64_t seen = reads.load();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (reads.load() < seen + 6 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  }
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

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
  sipp.timeout = "180s";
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
  EXPECT_TRUE(wait_for([&] { return alice.sent_count("BYE ") >= 1; }, 60s)) << alice.describe() << sipp.logs();
  EXPECT_GE(alice.sent_count("ACK "), 1u) << alice.describe();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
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

TEST(SippCalls, UnacknowledgedReliable183IsResentThenRefusedWith504) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("reliable_183_unacknowledged.xml", error)) << error;
  ManualClock clock;
  CallPeer alice(sipp_account(sipp.port));
  alice.clock = clock.source();
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
  const std::string reliable = "SIP/2.0 183 ";
  ASSERT_TRUE(wait_for([&] { return alice.sent_count(reliable) == 1; }, 5s)) << alice.describe() << sipp.logs();
  // Resends 0.5, 1.5, 3.5 and 7.5 s after the first sending, then every 4 s;
  // none a moment before its time.
  size_t sent = 1;
  for (int64_t at : {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}) {
    SCOPED_TRACE(at);
    clock.set(at - 1);
    EXPECT_EQ(alice.sent_count(reliable), sent);
    clock.set(at);
    ++sent;
    EXPECT_TRUE(wait_for([&] { return alice.sent_count(reliable) == sent; }, 5s)) << alice.describe();
  }
  clock.set(31999);
  EXPECT_EQ(alice.sent_count("SIP/2.0 504 "), 0u);
  clock.set(32000);
  EXPECT_TRUE(alice.wait_call(7, 504, "Reliable provisional response was not acknowledged", 5s))
      << alice.describe() << sipp.logs();
  EXPECT_EQ(alice.sent_count("SIP/2.0 504 "), 1u);
  EXPECT_EQ(alice.sent_count(reliable), sent);
  alice.stop();
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
}

// Calls from the registrar that we answer: the late offer's answer in the
// ACK, an ACK without one, and an answer never acknowledged (its give-up
// time is the transaction layer's 32 s on the real clock).
TEST(SippCalls, AnsweredIncomingCallsAndTheirAck) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  struct Case {
    const char* file;
    std::vector<CallReport> after_answer;
    bool we_end;
    std::chrono::milliseconds limit;
  } cases[] = {
      {"answer_in_ack.xml", {{3, 200, "", "Call active"}, {6, 200, "", "Remote ended call"}}, false, 5s},
      {"ack_without_answer.xml", {{7, 488, "", ""}}, true, 5s},
      {"answer_never_acknowledged.xml", {{6, 408, "", "Peer did not acknowledge the call"}}, true, 60s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Sipp sipp;
    sipp.timeout = "120s";
    std::string error;
    ASSERT_TRUE(sipp.start(c.file, error)) << error;
    CallPeer alice(sipp_account(sipp.port));
    alice.start();
    ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
    std::string call;
    ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 5s, &call)) << alice.describe() << sipp.logs();
    alice.command(1, call);
    for (const CallReport& r : c.after_answer) {
      EXPECT_TRUE(alice.wait_call(r.state, r.code, r.text, c.limit)) << r.state << alice.describe() << sipp.logs();
    }
    EXPECT_EQ(alice.sent_count("BYE "), c.we_end ? 1u : 0u) << alice.describe();
    alice.stop();
    EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
  }
}

// A caller that asks for a session interval under our 90 s floor gets 422
// with Min-SE 90 and retries with 90 (sipp checks both headers).
TEST(SippCalls, AShortSessionIntervalIsRefusedWithOurMinimumAndTheRetryTaken) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  sipp.timeout = "120s";
  std::string error;
  ASSERT_TRUE(sipp.start("short_session_reinvite.xml", error)) << error;
  CallPeer alice(sipp_account(sipp.port));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe() << sipp.logs();
  std::string call;
  ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 60s, &call)) << alice.describe() << sipp.logs();
  alice.command(1, call);
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s)) << alice.describe() << sipp.logs();
  EXPECT_TRUE(alice.wait_call(6, 200, "Remote ended call", 60s)) << alice.describe() << sipp.logs();
  EXPECT_EQ(alice.sent_count("SIP/2.0 422 Session Interval Too Small"), 1u) << alice.describe();
  EXPECT_EQ(alice.sent_count("SIP/2.0 400 "), 0u) << alice.describe();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
}

// Our PRACKs for a callee's reliable 180 (RSeq 5) and 183 (RSeq 6); its 183
// with RSeq 7, sent between them out of order, gets none (sipp checks each
// PRACK's RAck).
TEST(SippCalls, OurPrackFollowsTheRseqOrder) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("our_prack.xml", error, 2)) << error;
  CallPeer alice(sipp_account(sipp.port));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
  alice.command(0, "bob");
  std::string call;
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 5s, &call)) << alice.describe() << sipp.logs();
  EXPECT_EQ(alice.sent_count("PRACK "), 2u) << alice.describe();
  EXPECT_EQ(alice.sent_count("ACK "), 1u) << alice.describe();
  alice.command(3, call);
  EXPECT_TRUE(alice.wait_call(6, 0, "Call ended", 5s)) << alice.describe();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
}

TEST(SippCalls, SeventhIncomingCallWhileSixRingIsBusy) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("seventh_incoming_call.xml", error)) << error;
  CallPeer alice(sipp_account(sipp.port));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
  ASSERT_TRUE(wait_for([&] { return alice.sent_count("SIP/2.0 486 ") == 1; }, 10s)) << alice.describe() << sipp.logs();
  std::vector<std::string> ringing;
  for (const CallReport& r : alice.reports()) {
    if (r.state == 1 && r.code == 180) ringing.push_back(r.call_id);
  }
  ASSERT_EQ(ringing.size(), 6u) << alice.describe();
  EXPECT_EQ(alice.incoming_calls().size(), 6u);
  for (const std::string& id : ringing) alice.command(2, id);
  EXPECT_TRUE(wait_for([&] { return alice.sent_count("SIP/2.0 486 ") == 7; }, 5s)) << alice.describe();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
}

TEST(SippCalls, HostedDialogProbeFindsTheLiveCall) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("hosted_dialog_probe.xml", error)) << error;
  storage::SipAccount account = sipp_account(sipp.port);
  account.hosted_profile = true;
  CallPeer alice(account);
  alice.start();
  ASSERT_TRUE(alice.wait_registered(5s)) << alice.describe() << sipp.logs();
  std::string call;
  ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 5s, &call)) << alice.describe() << sipp.logs();
  alice.command(1, call);
  EXPECT_TRUE(alice.wait_call(3, 200, "Call active", 5s)) << alice.describe() << sipp.logs();
  EXPECT_TRUE(alice.wait_call(6, 200, "Remote ended call", 5s)) << alice.describe() << sipp.logs();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
}

// A hosted PBX's two calls merged on the PBX: the join INVITE (sipp checks
// its request line, body and Join headers) answered 200, after which the
// calls collapse into the one that stays; or refused as partial, naming the
// call that could not join.
TEST(SippCalls, HostedConferenceJoin) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  for (const bool completed : {true, false}) {
    SCOPED_TRACE(completed ? "completed" : "partial");
    Sipp sipp;
    sipp.timeout = "180s";
    std::string error;
    ASSERT_TRUE(sipp.start(completed ? "hosted_join_completed.xml" : "hosted_join_partial.xml", error, 2)) << error;
    storage::SipAccount account = sipp_account(sipp.port);
    account.hosted_profile = true;
    CallPeer alice(account);
    alice.start();
    ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe() << sipp.logs();
    // sipp places the second call once the first is acknowledged, so its
    // ringing may be reported before this thread sees the first call active:
    // each wait goes on from the report the last one found.
    std::vector<std::string> ids;
    size_t seen = 0;
    for (const char* prefix : {"a///", "b///"}) {
      size_t at = 0;
      ASSERT_TRUE(alice.wait_report(
          [&](const CallReport& r) {
            return r.state == 1 && r.code == 180 && r.text == "Ringing" && r.call_id.rfind(prefix, 0) == 0;
          },
          60s, seen, &at))
          << prefix << alice.describe() << sipp.logs();
      const std::string call = alice.reports()[at].call_id;
      seen = at + 1;
      alice.command(1, call);
      ASSERT_TRUE(alice.wait_report(
          [&](const CallReport& r) { return r.state == 3 && r.code == 200 && r.call_id == call && r.text == "Call active"; },
          60s, seen, &at))
          << alice.describe() << sipp.logs();
      seen = at + 1;
      ids.push_back(call);
    }
    alice.command(12, ids[0], 0, ids[1]);
    EXPECT_TRUE(alice.wait_call(3, 0, "Conference merge pending", 60s, nullptr, seen)) << alice.describe();
    auto expect = [&](int code, const std::string& id, const std::string& text) {
      EXPECT_TRUE(wait_for(
          [&] {
            const std::vector<CallReport> all = alice.reports();
            return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end(),
                               [&](const CallReport& r) {
                                 return r.state == 3 && r.code == code && r.call_id == id && r.text == text;
                               });
          },
          60s))
          << text << alice.describe() << sipp.logs();
    };
    if (completed) {
      expect(200, ids[0], "Conference merge completed");
      expect(200, ids[1], "Conference merge completed");
      EXPECT_TRUE(wait_for([&] { return alice.sent_requests("BYE sip:conference@") >= 1; }, 60s)) << alice.describe();
      EXPECT_EQ(alice.sent_requests("BYE sip:conference@"), 1u) << alice.describe();
      // We leave the second call: the first is the conference now.
      seen = alice.report_count();
      alice.command(3, ids[1]);
      expect(200, ids[0], "Hosted conference active");
    } else {
      expect(486, ids[0], "Conference merge settled");
      expect(486, ids[0], "Conference merge partial\n" + ids[1]);
      alice.command(3, ids[1]);
    }
    // One join INVITE (a slow answer may have made the transaction resend it).
    EXPECT_EQ(alice.sent_requests("INVITE sip:conference@127.0.0.1 "), 1u) << alice.describe();
    alice.command(3, ids[0]);
    EXPECT_TRUE(wait_for(
        [&] {
          size_t ended = 0;
          for (const CallReport& r : alice.reports()) ended += r.state == 6 && r.text == "Call ended";
          return ended == 2;
        },
        60s))
        << alice.describe();
    alice.stop();
    EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
  }
}

// A transfer whose first NOTIFY comes before the 202 to our REFER (sipp
// sends the 202 only once that NOTIFY is answered): it is taken, and the
// final NOTIFY ends the call as transferred.
TEST(SippCalls, TransferWhoseFirstNotifyOvertakesTheAccept) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  sipp.timeout = "180s";
  std::string error;
  ASSERT_TRUE(sipp.start("refer_notify_first.xml", error)) << error;
  CallPeer alice(sipp_account(sipp.port));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe() << sipp.logs();
  std::string call;
  ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 60s, &call)) << alice.describe() << sipp.logs();
  alice.command(1, call);
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s)) << alice.describe() << sipp.logs();
  const size_t from = alice.report_count();
  alice.command(9, call, 0, "carol");
  EXPECT_TRUE(alice.wait_call(3, 202, "Transfer accepted; awaiting result", 60s, nullptr, from))
      << alice.describe() << sipp.logs();
  EXPECT_TRUE(alice.wait_call(6, 200, "Transfer completed", 60s, nullptr, from)) << alice.describe() << sipp.logs();
  EXPECT_EQ(alice.sent_count("SIP/2.0 400 "), 0u) << alice.describe();
  EXPECT_EQ(alice.sent_count("BYE "), 1u) << alice.describe();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
}

// Our hold and resumes of a call against a caller that refuses them in
// turn (the scenario says how); each refusal is reported as it means.
TEST(SippCalls, ReinviteRefusalsOfAHeldCall) {
  if (find_program("sipp").empty()) GTEST_SKIP() << "sipp is not installed";
  Sipp sipp;
  sipp.timeout = "180s";
  std::string error;
  ASSERT_TRUE(sipp.start("reinvite_refusals.xml", error)) << error;
  CallPeer alice(sipp_account(sipp.port));
  alice.start();
  ASSERT_TRUE(alice.wait_registered(60s)) << alice.describe() << sipp.logs();
  std::string call;
  ASSERT_TRUE(alice.wait_call(1, 180, "Ringing", 60s, &call)) << alice.describe() << sipp.logs();
  alice.command(1, call);
  ASSERT_TRUE(alice.wait_call(3, 200, "Call active", 60s)) << alice.describe() << sipp.logs();
  size_t from = alice.report_count();
  alice.command(5, call, 1);
  EXPECT_TRUE(alice.wait_call(3, 491, "Request Pending", 60s, nullptr, from)) << alice.describe() << sipp.logs();
  EXPECT_TRUE(alice.wait_call(4, 200, "Call held", 60s, nullptr, from)) << alice.describe() << sipp.logs();
  EXPECT_EQ(alice.sent_count("SIP/2.0 491 "), 1u) << "the crossing re-INVITE";
  from = alice.report_count();
  alice.command(5, call, 0);
  EXPECT_TRUE(alice.wait_call(4, 488, "Hold failed: Not Acceptable Here", 60s, nullptr, from))
      << alice.describe() << sipp.logs();
  from = alice.report_count();
  alice.command(5, call, 0);
  EXPECT_TRUE(alice.wait_call(6, 481, "Remote call no longer exists", 60s, nullptr, from))
      << alice.describe() << sipp.logs();
  alice.stop();
  EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
}

}  // namespace
}  // namespace quillon::testing
