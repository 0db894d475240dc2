// In-call control against a far end played by hand: hold and resume with
// their results, the peer's re-offers and video upgrades, session refresh,
// transfer progress, voicemail summaries and the hosted PBX's requests.

#include "sip/calls/reinvite.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "sip/calls/call_support.h"
#include "sip/simple/message_waiting.h"
#include "tests/calls/call_fixture.h"

namespace quillon::sip {
namespace {

using namespace call_test;

const std::string kVideoSdp = std::string(kSdp) + "m=video 41002 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
const std::string kParkSdp = "v=0\r\no=- 5 6 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                             "m=audio 41000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\n";

std::string body_of(const Message& m) { return std::string(m.body.begin(), m.body.end()); }

class InCallTest : public CallControlTest {
 protected:
  // An incoming call, answered and acknowledged; gives our 200.
  Message answered(const std::string& extra = "") {
    InviteSpec s;
    s.extra = extra;
    EXPECT_TRUE(incoming(incoming_invite(s))) << error_;
    far_.drain();
    EXPECT_TRUE(command(1, "in-1")) << error_;
    auto ok = find(far_.drain(), 200);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(incoming(in_dialog("ACK", *ok, 1)));
    reports_.clear();
    return *ok;
  }
  // A call we placed, answered with `extra` headers; gives our INVITE.
  Message placed(const std::string& extra) {
    EXPECT_TRUE(command(0, "bob")) << error_;
    auto invite = far_.receive();
    EXPECT_TRUE(invite && invite->method == "INVITE");
    EXPECT_TRUE(incoming(reply(*invite, 200, "OK", "callee", "Contact: <sip:bob@127.0.0.1:5999>\r\n" + extra, kSdp)))
        << error_;
    EXPECT_TRUE(find(far_.drain(), 0, "ACK"));
    reports_.clear();
    return *invite;
  }
  CallRuntime& call() { return *calls_.entries.front(); }
  // A call `id` offered with `body`, answered with this video choice; gives
  // our 200 (the ACK not sent yet).
  Message answered_with(const std::string& id, const std::string& body, int video) {
    InviteSpec s;
    s.call_id = id;
    s.branch = "z9hG4bK-" + id;
    s.body = body;
    EXPECT_TRUE(incoming(incoming_invite(s))) << error_;
    far_.drain();
    EXPECT_TRUE(command(1, id, video)) << error_;
    auto ok = find(far_.drain(), 200);
    EXPECT_TRUE(ok);
    return ok ? *ok : Message{};
  }
  // The one request of this method we sent since the last drain.
  std::optional<Message> sent(const std::string& method) { return find(far_.drain(), 0, method); }
  bool timers() {
    error_.clear();
    return run_per_call_timers(context_, flow_, account_, calls_, on_state_, error_);
  }
  bool call_timers() {
    error_.clear();
    return run_call_timers(flow_, account_, calls_, transport_, on_state_, error_);
  }
  CallTransportState transport_;
};

TEST_F(InCallTest, HoldAndResumeGoOutAsReinvitesWithTheSessionTimer) {
  const Message ok = answered("Supported: timer\r\nSession-Expires: 1800\r\n");
  ASSERT_TRUE(command(5, "in-1", 1)) << error_;
  auto hold = sent("INVITE");
  ASSERT_TRUE(hold);
  EXPECT_EQ(body_of(*hold), script_.offer);
  EXPECT_EQ(header_value(*hold, "Session-Expires"), "1800;refresher=uac");
  EXPECT_EQ(header_value(*hold, "Min-SE"), "90");
  EXPECT_TRUE(reported(3, 0, "Holding call"));

  ASSERT_TRUE(incoming(reply(*hold, 200, "OK", "", "", kSdp))) << error_;
  EXPECT_TRUE(sent("ACK"));
  EXPECT_TRUE(reported(4, 200, "Call held"));
  EXPECT_TRUE(call().held);

  ASSERT_TRUE(command(5, "in-1", 1));
  EXPECT_TRUE(far_.drain().empty()) << "already held";
  ASSERT_TRUE(command(5, "in-1", 0));
  auto resume = sent("INVITE");
  ASSERT_TRUE(resume);
  EXPECT_TRUE(reported(4, 0, "Resuming call"));
  ASSERT_TRUE(incoming(reply(*resume, 200, "OK", "", "", kSdp)));
  EXPECT_TRUE(reported(3, 200, "Call active"));
  EXPECT_FALSE(call().held);
}

TEST_F(InCallTest, ReinviteRefusalsAndUnusableAnswers) {
  answered();
  // Glare: the hold waits and goes again, within 2 s on a call we received.
  ASSERT_TRUE(command(5, "in-1", 1));
  auto hold = sent("INVITE");
  ASSERT_TRUE(incoming(reply(*hold, 491, "Request Pending", "")));
  EXPECT_TRUE(sent("ACK"));
  EXPECT_TRUE(reported(3, 491, "Request Pending"));
  ASSERT_TRUE(call().queued_hold);
  EXPECT_LE(call().queued_hold_at - now_, SteadyClock::duration(2s));
  now_ += 2s;
  ASSERT_TRUE(timers()) << error_;
  auto again = sent("INVITE");
  ASSERT_TRUE(again);

  // A 200 whose SDP cannot be applied: held changed, the failure reported.
  script_.apply_answer_ok = false;
  ASSERT_TRUE(incoming(reply(*again, 200, "OK", "", "", kSdp)));
  EXPECT_TRUE(reported(4, 488, "Hold failed: Scripted media failure."));
  script_.apply_answer_ok = true;

  // 401 on the resume: sent again with credentials; then 488 keeps the hold.
  ASSERT_TRUE(command(5, "in-1", 0));
  auto resume = sent("INVITE");
  ASSERT_TRUE(incoming(reply(*resume, 401, "Unauthorized", "",
                             "WWW-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"n1\"\r\n")));
  auto out = far_.drain();
  ASSERT_TRUE(find(out, 0, "ACK"));
  auto authorised = find(out, 0, "INVITE");
  ASSERT_TRUE(authorised);
  EXPECT_NE(header_value(*authorised, "Authorization").find("Digest username=\"alice\""), std::string::npos);
  ASSERT_TRUE(incoming(reply(*authorised, 488, "Not Acceptable Here", "")));
  EXPECT_TRUE(reported(4, 488, "Hold failed: Not Acceptable Here"));
  EXPECT_TRUE(call().held);

  // 481: the peer lost the dialog.
  ASSERT_TRUE(command(5, "in-1", 0));
  auto last = sent("INVITE");
  ASSERT_TRUE(incoming(reply(*last, 481, "Call/Transaction Does Not Exist", "")));
  EXPECT_TRUE(reported(6, 481, "Remote call no longer exists"));
  calls_.compact();
  EXPECT_TRUE(calls_.empty());
}

// What the user changed while our call rang goes out with the answer's ACK,
// not a turn later.
TEST_F(InCallTest, ChangesAskedForWhileRingingGoOutWithTheAnswer) {
  struct Case {
    const char* name;
    std::function<void()> ask;
    const char* report;
  } cases[] = {
      {"video", [this] { ASSERT_TRUE(command(6, call().call_id, 1)) << error_; }, nullptr},
      {"hold", [this] { call().queued_hold = true; }, "Holding call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.entries.clear();
    ASSERT_TRUE(command(0, "bob")) << error_;
    auto invite = far_.receive();
    ASSERT_TRUE(invite && invite->method == "INVITE");
    ASSERT_TRUE(incoming(reply(*invite, 180, "Ringing", "callee")));
    c.ask();
    EXPECT_FALSE(sent("INVITE")) << "nothing to renegotiate before the answer";
    reports_.clear();
    ASSERT_TRUE(incoming(reply(*invite, 200, "OK", "callee", "Contact: <sip:bob@127.0.0.1:5999>\r\n", kSdp)))
        << error_;
    const std::vector<Message> out = far_.drain();
    EXPECT_TRUE(find(out, 0, "ACK"));
    auto reinvite = find(out, 0, "INVITE");
    ASSERT_TRUE(reinvite);
    EXPECT_NE(header_value(*reinvite, "CSeq"), header_value(*invite, "CSeq"));
    EXPECT_TRUE(call().reinvite_pending);
    EXPECT_TRUE(reported(3, 200, "Call active"));
    if (c.report != nullptr) {
      EXPECT_TRUE(reported(3, 0, c.report));
    }
  }
}

// A resume that waited for the other calls to be held and then could not be
// sent stays on the call, and goes out once the transport is back.
TEST_F(InCallTest, ActivatedResumeThatCannotGoOutIsKeptOnTheCall) {
  answered();
  ASSERT_TRUE(command(5, "in-1", 1)) << error_;
  ASSERT_TRUE(incoming(reply(*sent("INVITE"), 200, "OK", "", "", kSdp))) << error_;
  ASSERT_TRUE(call().held);
  calls_.activation = [](const std::string&, bool) { return static_cast<int>(kCallActivationActivate); };
  ASSERT_TRUE(command(5, "in-1", 0)) << error_;
  EXPECT_FALSE(sent("INVITE")) << "the resume waits for its activation";
  ASSERT_TRUE(call().queued_command);

  flow_.udp.close();
  error_.clear();
  EXPECT_FALSE(run_call_upkeep(context_, flow_, account_, calls_, on_state_, error_));
  EXPECT_FALSE(error_.empty());
  EXPECT_FALSE(call().queued_command);
  ASSERT_TRUE(call().queued_hold.has_value());
  EXPECT_FALSE(*call().queued_hold);

  std::string error;
  ASSERT_TRUE(flow_.reconnect(error)) << error;
  reports_.clear();
  ASSERT_TRUE(timers()) << error_;
  EXPECT_TRUE(sent("INVITE"));
  EXPECT_TRUE(reported(4, 0, "Resuming call"));
}

// A recording the media ended by itself (a renegotiation it could not
// follow) is reported stopped once, so the call no longer shows it; one the
// media carries across a hold is not.
TEST_F(InCallTest, ARecordingTheMediaEndedIsReportedStopped) {
  account_.call_recording = true;
  answered();
  ASSERT_TRUE(command(10, "in-1", 1, "/recordings/call.wav")) << error_;
  EXPECT_TRUE(reported(3, 0, "Recording started: /recordings/call.wav"));
  ASSERT_TRUE(command(5, "in-1", 1)) << error_;
  ASSERT_TRUE(incoming(reply(*sent("INVITE"), 200, "OK", "", "", kSdp))) << error_;
  reports_.clear();
  ASSERT_TRUE(call_timers()) << error_;
  EXPECT_FALSE(reported(4, 0, "Recording stopped")) << "still recording on hold";

  script_.recording = false;
  ASSERT_TRUE(call_timers()) << error_;
  EXPECT_TRUE(reported(4, 0, "Recording stopped"));
  reports_.clear();
  ASSERT_TRUE(call_timers()) << error_;
  EXPECT_TRUE(reports_.empty()) << "told once";

  // Stopped by the user: the command's own report is the only one.
  ASSERT_TRUE(command(10, "in-1", 1, "/recordings/again.wav")) << error_;
  ASSERT_TRUE(command(10, "in-1", 0)) << error_;
  reports_.clear();
  ASSERT_TRUE(call_timers()) << error_;
  EXPECT_TRUE(reports_.empty());
}

TEST_F(InCallTest, GlareDelayDependsOnWhoPlacedTheCall) {
  for (int i = 0; i < 200; ++i) {
    const auto ours = glare_retry_delay(true);
    const auto theirs = glare_retry_delay(false);
    EXPECT_GE(ours, 2100ms);
    EXPECT_LE(ours, 4000ms);
    EXPECT_GE(theirs, 0ms);
    EXPECT_LE(theirs, 2000ms);
  }
}

TEST_F(InCallTest, PeerReoffersAreAnsweredOrRolledBack) {
  const Message ok = answered();
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 2, "", kParkSdp))) << error_;
  auto out = far_.drain();
  ASSERT_TRUE(find(out, 100));
  auto answer = find(out, 200);
  ASSERT_TRUE(answer);
  EXPECT_EQ(body_of(*answer), script_.answer);
  EXPECT_TRUE(reported(3, 200, "Remote media update applied"));

  script_.answer_ok = false;
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 3, "", kParkSdp)));
  EXPECT_TRUE(find(far_.drain(), 488));
  EXPECT_TRUE(reported(3, 488, "Scripted media failure."));
  EXPECT_TRUE(call().established);
  script_.answer_ok = true;

  // Stale CSeq, then glare with our own re-INVITE.
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 1, "", kParkSdp)));
  EXPECT_TRUE(find(far_.drain(), 500));
  ASSERT_TRUE(command(5, "in-1", 1));
  far_.drain();
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 4, "", kParkSdp)));
  EXPECT_TRUE(find(far_.drain(), 491));
  // Hosted headers on an account without a hosted PBX.
  ASSERT_TRUE(incoming(in_dialog("UPDATE", ok, 5, "X-BV-Parking: park\r\n", kParkSdp)));
  EXPECT_TRUE(find(far_.drain(), 488));
}

TEST_F(InCallTest, VideoUpgradeWaitsForTheUser) {
  account_.video_enabled = true;
  const Message ok = answered();
  ASSERT_TRUE(incoming(in_dialog("UPDATE", ok, 2, "", kVideoSdp)));
  EXPECT_TRUE(find(far_.drain(), 488)) << "no video upgrade by UPDATE";

  std::vector<std::string> asked;
  calls_.on_video_request = [&](const std::string& id) { asked.push_back(id); };
  const Message upgrade = in_dialog("INVITE", ok, 3, "", kVideoSdp);
  ASSERT_TRUE(incoming(upgrade));
  auto out = far_.drain();
  EXPECT_TRUE(find(out, 100));
  EXPECT_FALSE(find(out, 200));
  EXPECT_EQ(asked, std::vector<std::string>{"in-1"});
  EXPECT_TRUE(reported(3, 100, "Incoming video request"));
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 4, "", kSdp)));
  EXPECT_TRUE(find(far_.drain(), 491));
  ASSERT_TRUE(command(5, "in-1", 1));
  EXPECT_FALSE(sent("INVITE")) << "our hold waits for the decision";

  ASSERT_TRUE(command(7, "in-1", 1)) << error_;
  out = far_.drain();
  auto accepted = find(out, 200);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(header_value(*accepted, "CSeq"), "3 INVITE");
  EXPECT_TRUE(reported(3, 200, "Incoming video accepted"));
  EXPECT_TRUE(find(out, 0, "INVITE")) << "the queued hold follows";
}

TEST_F(InCallTest, UndecidedVideoUpgradeEndsByCancelOrByTimeLimit) {
  account_.video_enabled = true;
  const Message ok = answered();
  const Message upgrade = in_dialog("INVITE", ok, 2, "", kVideoSdp);
  ASSERT_TRUE(incoming(upgrade));
  far_.drain();
  Message cancel = upgrade;
  cancel.method = "CANCEL";
  cancel.body.clear();
  std::erase_if(cancel.headers, [](const Header& h) { return h.name == "Content-Type"; });
  for (Header& h : cancel.headers) {
    if (h.name == "CSeq") h.value = "2 CANCEL";
  }
  ASSERT_TRUE(incoming(cancel)) << error_;
  auto out = far_.drain();
  EXPECT_TRUE(find(out, 200));
  auto terminated = find(out, 487);
  ASSERT_TRUE(terminated);
  EXPECT_EQ(header_value(*terminated, "CSeq"), "2 INVITE");
  EXPECT_FALSE(call().incoming_video_request);

  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 3, "", kVideoSdp)));
  far_.drain();
  now_ += 29s;
  ASSERT_TRUE(timers());
  EXPECT_FALSE(find(far_.drain(), 488));
  now_ += 2s;
  ASSERT_TRUE(timers());
  EXPECT_TRUE(find(far_.drain(), 488));
  EXPECT_TRUE(reported(3, 488, "Incoming video declined"));
  // Our re-INVITEs are free again.
  ASSERT_TRUE(command(5, "in-1", 1));
  EXPECT_TRUE(sent("INVITE"));
}

// The INVITE's video, declined by our answer, follows the answer's choice
// once the ACK has come: switched on, asked of the user, or left off.
TEST_F(InCallTest, VideoOfferedByTheInviteFollowsTheAnswersChoiceAfterTheAck) {
  const std::string kInactiveVideo = std::string(kSdp) + "m=video 41002 RTP/AVP 96\r\na=inactive\r\n";
  const struct Case {
    const char* name;
    int choice;
    bool video_enabled;
    std::string body;
    bool reinvite;
    bool asked;
  } kCases[] = {
      {"accepted", 1, true, kVideoSdp, true, false},
      {"left to the user", 0, true, kVideoSdp, false, true},
      {"any other choice asks too", 2, true, kVideoSdp, false, true},
      {"declined", -1, true, kVideoSdp, false, false},
      {"video switched off", 1, false, kVideoSdp, false, false},
      {"no video offered", 1, true, kSdp, false, false},
      {"inactive video offered", 1, true, kInactiveVideo, false, false},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = "v-" + std::to_string(++n);
    calls_.entries.clear();
    account_.video_enabled = c.video_enabled;
    std::vector<std::string> asked;
    calls_.on_video_request = [&](const std::string& call_id) { asked.push_back(call_id); };
    const Message ok = answered_with(id, c.body, c.choice);
    reports_.clear();
    ASSERT_TRUE(incoming(in_dialog("ACK", ok, 1))) << error_;
    EXPECT_EQ(sent("INVITE").has_value(), c.reinvite);
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{id} : std::vector<std::string>{});
    EXPECT_EQ(reported(3, 100, "Incoming video request"), c.asked);
    EXPECT_EQ(call().incoming_video_pending, c.asked);
    // A repeated ACK changes nothing.
    ASSERT_TRUE(incoming(in_dialog("ACK", ok, 1)));
    EXPECT_FALSE(sent("INVITE"));
    EXPECT_EQ(asked.size(), c.asked ? 1u : 0u);
  }
}

TEST_F(InCallTest, UserAnswersTheInvitesVideoAfterTheAck) {
  account_.video_enabled = true;
  for (const int accept : {1, 0}) {
    SCOPED_TRACE(accept);
    const std::string id = "u-" + std::to_string(accept);
    calls_.entries.clear();
    const Message ok = answered_with(id, kVideoSdp, 0);
    reports_.clear();
    ASSERT_TRUE(incoming(in_dialog("ACK", ok, 1))) << error_;
    EXPECT_TRUE(reported(3, 100, "Incoming video request"));
    EXPECT_FALSE(sent("INVITE"));

    ASSERT_TRUE(command(7, id, accept)) << error_;
    EXPECT_FALSE(call().incoming_video_pending);
    EXPECT_EQ(sent("INVITE").has_value(), accept == 1);
    EXPECT_EQ(reported(3, 200, "Incoming video declined"), accept == 0);
  }
}

TEST_F(InCallTest, SessionRefreshByUpdateOrReinviteAndExpiry) {
  placed("Allow: INVITE, ACK, BYE, UPDATE\r\nRequire: timer\r\nSession-Expires: 90;refresher=uac\r\n");
  now_ += 44s;
  ASSERT_TRUE(timers());
  EXPECT_TRUE(far_.drain().empty());
  now_ += 2s;
  ASSERT_TRUE(timers()) << error_;
  auto update = sent("UPDATE");
  ASSERT_TRUE(update);
  EXPECT_EQ(header_value(*update, "Session-Expires"), "90;refresher=uac");
  ASSERT_TRUE(incoming(reply(*update, 422, "Session Interval Too Small", "", "Min-SE: 120\r\n")));
  auto larger = sent("UPDATE");
  ASSERT_TRUE(larger);
  EXPECT_EQ(header_value(*larger, "Session-Expires"), "120;refresher=uac");
  ASSERT_TRUE(incoming(reply(*larger, 200, "OK", "", "Require: timer\r\nSession-Expires: 120;refresher=uac\r\n")));
  EXPECT_FALSE(call().pending_request);
  EXPECT_TRUE(reports_.empty());
  // No refresh answered: the session runs out.
  now_ += 61s;
  ASSERT_TRUE(timers());
  auto refresh = sent("UPDATE");
  ASSERT_TRUE(refresh);
  now_ += 60s;
  ASSERT_TRUE(timers());
  EXPECT_TRUE(sent("BYE"));
  EXPECT_TRUE(reported(6, 408, "Session timer expired"));
}

TEST_F(InCallTest, SessionRefreshWithoutUpdateIsAReinvite) {
  placed("Require: timer\r\nSession-Expires: 90;refresher=uac\r\n");
  now_ += 46s;
  ASSERT_TRUE(timers()) << error_;
  auto reinvite = sent("INVITE");
  ASSERT_TRUE(reinvite);
  EXPECT_EQ(header_value(*reinvite, "Session-Expires"), "90;refresher=uac");
  EXPECT_EQ(header_value(*reinvite, "Supported"), "100rel, timer");
  EXPECT_EQ(header_value(*reinvite, "Min-SE"), "90");
  ASSERT_TRUE(incoming(reply(*reinvite, 200, "OK", "callee", "Contact: <sip:bob@127.0.0.1:5999>\r\nRequire: timer\r\nSession-Expires: 90;refresher=uac\r\n",
                             kSdp)));
  EXPECT_TRUE(sent("ACK"));
  EXPECT_TRUE(reported(3, 200, "Call active"));
}

TEST_F(InCallTest, BlindTransferFollowsTheSipfragNotifies) {
  std::vector<std::string> log;
  context_.write_video_log = [&](const std::string& line) { log.push_back(line); };
  const Message ok = answered();
  ASSERT_TRUE(command(9, "in-1", 0, "carol"));
  auto refer = sent("REFER");
  ASSERT_TRUE(refer);
  // Two challenges are answered, a third ends the attempt.
  const std::string challenge = "Proxy-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"n1\"\r\n";
  ASSERT_TRUE(incoming(reply(*refer, 407, "Proxy Authentication Required", "", challenge)));
  auto second = sent("REFER");
  ASSERT_TRUE(second);
  EXPECT_FALSE(header_value(*second, "Proxy-Authorization").empty());
  EXPECT_TRUE(reported(3, 407, "Authenticating transfer"));
  ASSERT_TRUE(incoming(reply(*second, 202, "Accepted", "")));
  EXPECT_TRUE(reported(3, 202, "Transfer accepted; awaiting result"));

  auto notify = [&](int cseq, const std::string& state, const std::string& frag, const std::string& tag = "rtag") {
    Message m = in_dialog("NOTIFY", ok, cseq,
                          "Event: refer\r\nSubscription-State: " + state + "\r\n"
                          "Content-Type: message/sipfrag;version=2.0\r\n");
    m.body.assign(frag.begin(), frag.end());
    for (Header& h : m.headers) {
      if (h.name == "From") h.value = "\"Bob\" <sip:bob@127.0.0.1>;tag=" + tag;
    }
    return m;
  };
  // The right Call-ID with another tag is not the call.
  ASSERT_TRUE(incoming(notify(2, "active", "SIP/2.0 200 OK\r\n", "forged")));
  EXPECT_TRUE(find(far_.drain(), 481));
  ASSERT_TRUE(incoming(notify(3, "active", "SIP/2.0 180")));
  EXPECT_TRUE(find(far_.drain(), 400)) << "no reason phrase";
  ASSERT_TRUE(incoming(notify(4, "active", "SIP/2.0 100 Trying\r\n")));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_EQ(calls_.live_count(), 1u);
  ASSERT_TRUE(incoming(notify(5, "active", "SIP/2.0 200 OK\r\n")));
  auto out = far_.drain();
  EXPECT_TRUE(find(out, 200));
  EXPECT_TRUE(find(out, 0, "BYE"));
  EXPECT_TRUE(reported(6, 200, "Transfer completed"));
  EXPECT_NE(std::find(log.begin(), log.end(), "transfer-notify matched=1 parsed=1 sipfrag=200 response=200"),
            log.end());
}

TEST_F(InCallTest, TransferResultsWithoutCompletion) {
  const Message ok = answered();
  // A failure while the subscription lives leaves the transfer waiting.
  ASSERT_TRUE(command(9, "in-1", 0, "carol"));
  ASSERT_TRUE(incoming(reply(*sent("REFER"), 202, "Accepted", "")));
  auto notify = [&](int cseq, const std::string& state) {
    Message m = in_dialog("NOTIFY", ok, cseq,
                          "Event: refer\r\nSubscription-State: " + state + "\r\nContent-Type: message/sipfrag\r\n");
    const std::string frag = "SIP/2.0 503 Service Unavailable\r\n";
    m.body.assign(frag.begin(), frag.end());
    return m;
  };
  ASSERT_TRUE(incoming(notify(2, "active")));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_FALSE(reported(3, 503, "Transfer failed"));
  ASSERT_TRUE(incoming(notify(3, "terminated;reason=noresource")));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_TRUE(reported(3, 503, "Transfer failed"));
  EXPECT_FALSE(call().transfer_awaiting_notify);

  // Three challenges: the third is not answered.
  ASSERT_TRUE(command(9, "in-1", 0, "carol"));
  auto refer = sent("REFER");
  auto challenge = [](int n) {
    return "Proxy-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"n" + std::to_string(n) + "\"\r\n";
  };
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(incoming(reply(*refer, 407, "Proxy Authentication Required", "", challenge(i))));
    refer = sent("REFER");
    ASSERT_TRUE(refer);
  }
  ASSERT_TRUE(incoming(reply(*refer, 407, "Proxy Authentication Required", "", challenge(2))));
  EXPECT_FALSE(sent("REFER"));
  EXPECT_TRUE(reported(3, 407, "Transfer rejected"));

  // Refer-Sub false: no NOTIFY will come; the transfer is done.
  ASSERT_TRUE(command(9, "in-1", 0, "carol"));
  ASSERT_TRUE(incoming(reply(*sent("REFER"), 202, "Accepted", "", "Refer-Sub: false\r\n")));
  EXPECT_TRUE(sent("BYE"));
  EXPECT_TRUE(reported(6, 200, "Transfer completed"));
}

// A NOTIFY may overtake the 2xx to our REFER: it counts as that answer,
// and the 2xx that comes after it changes nothing.
TEST_F(InCallTest, NotifyOvertakingTheReferAnswerStandsForIt) {
  struct Case {
    const char* name;
    const char* state;
    const char* frag;
    Report outcome;  // state 0: the transfer is still under way
  } cases[] = {
      {"progress", "active", "SIP/2.0 100 Trying\r\n", {0, 0, "", ""}},
      {"success", "terminated;reason=noresource", "SIP/2.0 200 OK\r\n", {6, 200, "", "Transfer completed"}},
      // Last: its call stays up.
      {"failure", "terminated;reason=noresource", "SIP/2.0 503 Service Unavailable\r\n",
       {3, 503, "", "Transfer failed"}},
  };
  int cseq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("overtaken-") + c.name;
    InviteSpec s;
    s.call_id = id;
    s.branch = "z9hG4bK-" + id;
    ASSERT_TRUE(incoming(incoming_invite(s))) << error_;
    far_.drain();
    ASSERT_TRUE(command(1, id)) << error_;
    auto ok = find(far_.drain(), 200);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(incoming(in_dialog("ACK", *ok, 1)));
    ASSERT_TRUE(command(9, id, 0, "carol"));
    auto refer = sent("REFER");
    ASSERT_TRUE(refer);
    reports_.clear();
    auto notify = [&](const std::string& state, const std::string& frag) {
      Message m = in_dialog("NOTIFY", *ok, ++cseq,
                            "Event: refer\r\nSubscription-State: " + state +
                                "\r\nContent-Type: message/sipfrag;version=2.0\r\n");
      m.body.assign(frag.begin(), frag.end());
      return m;
    };

    ASSERT_TRUE(incoming(notify(c.state, c.frag))) << error_;
    auto out = far_.drain();
    EXPECT_TRUE(find(out, 200));
    EXPECT_TRUE(reported(3, 202, "Transfer accepted; awaiting result"));
    if (c.outcome.state != 0) {
      EXPECT_TRUE(reported(c.outcome.state, c.outcome.code, c.outcome.text));
    }
    EXPECT_EQ(find(out, 0, "BYE").has_value(), c.outcome.state == 6);

    const size_t seen = reports_.size();
    ASSERT_TRUE(incoming(reply(*refer, 202, "Accepted", ""))) << error_;
    EXPECT_EQ(reports_.size(), seen);
    EXPECT_TRUE(far_.drain().empty());

    if (c.outcome.state == 0) {
      ASSERT_TRUE(incoming(notify("terminated;reason=noresource", "SIP/2.0 200 OK\r\n"))) << error_;
      EXPECT_TRUE(find(far_.drain(), 0, "BYE"));
      EXPECT_TRUE(reported(6, 200, "Transfer completed"));
    }
    if (c.outcome.state == 3) {
      EXPECT_FALSE(calls_.find(id)->transfer_awaiting_notify);
      ASSERT_TRUE(command(9, id, 0, "carol"));
      EXPECT_TRUE(sent("REFER")) << "the call can be transferred again";
    }
  }
}

TEST_F(InCallTest, HangUpResultsOfARelayAccount) {
  account_.push_token = "token";
  answered();
  ASSERT_TRUE(command(3, "in-1"));
  ASSERT_TRUE(call_timers()) << error_;
  auto bye = sent("BYE");
  ASSERT_TRUE(bye);
  ASSERT_TRUE(incoming(reply(*bye, 408, "Request Timeout", "")));
  EXPECT_TRUE(reported(5, 408, "Retrying remote hang-up"));
  now_ += 1s;
  ASSERT_TRUE(call_timers());
  auto again = sent("BYE");
  ASSERT_TRUE(again);
  ASSERT_TRUE(incoming(reply(*again, 481, "Call/Transaction Does Not Exist", "")));
  EXPECT_TRUE(reported(6, 481, "Remote hang-up confirmed"));
}

TEST_F(InCallTest, MessageSummaryReachesTheEngineExceptOnHostedAccounts) {
  std::vector<MessageWaiting> summaries;
  calls_.on_message_waiting = [&](const MessageWaiting& m) { summaries.push_back(m); };
  const std::string body = "Messages-Waiting: yes\r\nMessage-Account: sip:alice@127.0.0.1\r\nVoice-Message: 2/8 (0/2)\r\n";
  auto notify = [&](int n) {
    return parse("NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-mwi" +
                 std::to_string(n) + "\r\nFrom: <sip:alice@127.0.0.1>;tag=m\r\nTo: <sip:alice@127.0.0.1>;tag=t\r\n"
                 "Call-ID: mwi-1\r\nCSeq: " + std::to_string(n) + " NOTIFY\r\nEvent: message-summary\r\n"
                 "Subscription-State: active\r\nContent-Type: application/simple-message-summary\r\n\r\n" + body);
  };
  ASSERT_TRUE(incoming(notify(1)));
  auto ok = find(far_.drain(), 200);
  ASSERT_TRUE(ok);
  EXPECT_EQ(header_value(*ok, "To"), "<sip:alice@127.0.0.1>;tag=t");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_TRUE(summaries[0].waiting);
  EXPECT_EQ(summaries[0].messages_new, 2);
  EXPECT_EQ(summaries[0].messages_old, 8);
  account_.hosted_profile = true;
  ASSERT_TRUE(incoming(notify(2)));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_EQ(summaries.size(), 1u);
}

TEST_F(InCallTest, MessageSummaryOfAnotherDialogNeverNamesTheVoicemailAccount) {
  std::vector<MessageWaiting> summaries;
  calls_.on_message_waiting = [&](const MessageWaiting& m) { summaries.push_back(m); };
  MessageWaitingSubscription own;
  own.call_id = "mwi-own";
  own.from_tag = "ours";
  calls_.message_waiting = &own;
  auto notify = [&](const std::string& call_id, const std::string& to_tag, int n) {
    return parse("NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-d" +
                 std::to_string(n) + "\r\nFrom: <sip:alice@127.0.0.1>;tag=m\r\nTo: <sip:alice@127.0.0.1>;tag=" +
                 to_tag + "\r\nCall-ID: " + call_id + "\r\nCSeq: " + std::to_string(n) +
                 " NOTIFY\r\nEvent: message-summary\r\nContent-Type: application/simple-message-summary\r\n\r\n"
                 "Messages-Waiting: yes\r\nMessage-Account: sip:evil@127.0.0.1\r\nVoice-Message: 1/0\r\n");
  };
  // Not yet subscribed: counts are taken, the account only from our dialog.
  ASSERT_TRUE(incoming(notify("other", "ours", 1)));
  ASSERT_TRUE(incoming(notify("mwi-own", "ours", 2)));
  own.subscribed = true;
  ASSERT_TRUE(incoming(notify("mwi-own", "theirs", 3)));
  ASSERT_TRUE(incoming(notify("other", "ours", 4)));
  auto out = far_.drain();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[2].status, 481);
  EXPECT_EQ(out[3].status, 481);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].messages_new, 1);
  EXPECT_EQ(summaries[0].message_account, "");
  EXPECT_EQ(summaries[1].message_account, "sip:evil@127.0.0.1");
  calls_.message_waiting = nullptr;
}

TEST(MessageSummary, ReadsTheLinesItKnows) {
  struct Case {
    const char* body;
    bool has_status, waiting;
    int fresh, old;
    const char* account;
  } cases[] = {
      {"Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n", true, true, 2, 8, ""},
      {"messages-waiting:NO\nvoice-message: 3/4", true, false, 3, 4, ""},
      {"Messages-Waiting: maybe\nVoice-Message: 5\n", false, false, 0, 0, ""},
      {"Voice-Message: -1/99999999999\n", false, false, 0, 0, ""},
      {"Message-Account: sip:vm@example.com\n", false, false, 0, 0, "sip:vm@example.com"},
      {"Message-Account: <sip:vm@example.com>\n", false, false, 0, 0, ""},
      {"Message-Account: http://x\nno colon here\nVoice-Message: 1/1\nVoice-Message: 7/0\n", false, false, 7, 0, ""},
  };
  for (const Case& c : cases) {
    const MessageWaiting m = parse_message_summary(c.body);
    EXPECT_EQ(m.has_status, c.has_status) << c.body;
    EXPECT_EQ(m.waiting, c.waiting) << c.body;
    EXPECT_EQ(m.messages_new, c.fresh) << c.body;
    EXPECT_EQ(m.messages_old, c.old) << c.body;
    EXPECT_EQ(m.message_account, c.account) << c.body;
  }
}

TEST(Sipfrag, StatusLineTable) {
  struct Case {
    const char* type;
    const char* body;
    int status;
  } cases[] = {
      {"message/sipfrag;version=2.0", "SIP/2.0 200 OK\r\n", 200},
      {"Message/SipFrag", "sip/2.0 503 Service Unavailable", 503},
      {"message/sipfrag", "SIP/2.0 180", 0},
      {"message/sipfrag", "SIP/2.0 700 Odd\r\n", 0},
      {"message/sipfrag", "SIP/2.0 20x OK\r\n", 0},
      {"text/plain", "SIP/2.0 200 OK\r\n", 0},
  };
  for (const Case& c : cases) {
    Message m;
    m.headers.push_back({"Content-Type", c.type});
    m.body.assign(c.body, c.body + std::strlen(c.body));
    int status = -1;
    EXPECT_EQ(parse_sipfrag_status(m, status), c.status != 0) << c.body;
    EXPECT_EQ(status, c.status) << c.body;
  }
}

TEST_F(InCallTest, HostedParkCycleAndConferenceState) {
  account_.hosted_profile = true;
  const Message ok = answered();
  ASSERT_TRUE(command(5, "in-1", 1));
  ASSERT_TRUE(incoming(reply(*sent("INVITE"), 200, "OK", "", "", kSdp)));
  ASSERT_TRUE(call().held);
  reports_.clear();

  // A sendrecv offer is no park offer.
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 2, "X-BV-Parking: park\r\n", kSdp)));
  EXPECT_TRUE(find(far_.drain(), 488));
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 3, "X-BV-Parking: park\r\n", kParkSdp)));
  auto parked = find(far_.drain(), 200);
  ASSERT_TRUE(parked);
  EXPECT_EQ(header_value(*parked, "X-BV-Parking"), "park");
  EXPECT_TRUE(reported(3, 200, "Call parked"));
  EXPECT_TRUE(call().parked);
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 4, "X-BV-Parking: park\r\n", kParkSdp)));
  EXPECT_TRUE(find(far_.drain(), 200));
  // "cancel" gives back the hold the first park saved.
  ASSERT_TRUE(incoming(in_dialog("INVITE", ok, 5, "X-BV-Parking: cancel\r\n", kSdp)));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_TRUE(reported(4, 200, "Call unparked"));
  EXPECT_FALSE(call().parked);

  std::vector<std::string> conferences;
  calls_.on_conference = [&](const std::vector<std::string>& ids, bool active, bool hosted) {
    conferences.push_back(ids.front() + (active ? " active" : " idle") + (hosted ? " hosted" : ""));
  };
  auto info = [&](int cseq, const std::string& body) {
    Message m = in_dialog("INFO", ok, cseq, "Content-Type: application/brevant-conference-state\r\n");
    m.body.assign(body.begin(), body.end());
    return m;
  };
  ASSERT_TRUE(incoming(info(10, "Host")));
  EXPECT_TRUE(find(far_.drain(), 400));
  ASSERT_TRUE(incoming(info(10, "participant")));
  EXPECT_TRUE(find(far_.drain(), 200));
  ASSERT_TRUE(incoming(info(10, "none")));
  EXPECT_TRUE(find(far_.drain(), 200));
  EXPECT_TRUE(reported(4, 200, "Hosted conference participant"));
  EXPECT_FALSE(reported(4, 200, "Hosted conference cleared")) << "same CSeq changes nothing";
  EXPECT_EQ(conferences, std::vector<std::string>{"in-1 active hosted"});
  EXPECT_TRUE(call().conference_active);
}

}  // namespace
}  // namespace quillon::sip
