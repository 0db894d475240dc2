/*
 * Exercises NativeCallGateway against a scripted host, so dialling, polling, decoding and roster
 * checks run without a telephone stack. A fixture holds the call list the host reports; the test
 * changes that list, starts a gateway request and waits until its callback has answered. What the
 * gateway sent is read back from the channel's log, which lets a test also prove that nothing was
 * sent. The list is shared between the test and the host's handlers and is guarded by one mutex.
 * The last part puts a recording roster behind a second gateway on the same channel to see which
 * actions get through.
 */
#include "ui/calls/native_call_gateway.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <mutex>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// The tests fix what the states mean here: 2 is still connecting, 3 connected, 4 held, while 6 and
// 7 are dropped from decoded lists. Extra entries are set after the four base ones, so a test can
// add flags such as "recording" to an otherwise ordinary call.
Value call_map(const std::string& id, int64_t state, bool incoming = false, ValueMap extra = {}) {
  ValueMap m{{"callId", id}, {"state", state}, {"incoming", incoming}, {"remote", "sip:" + id + "@pbx"}};
  for (const auto& [k, v] : extra) m.set(k, v);
  return Value(std::move(m));
}

// The native program's call list, which the test and the scripted dial change.
struct Fixture {
  // Declared ahead of the gateway because the gateway is built from its startup channel and keeps
  // a reference to it; members are destroyed in reverse, so the channel also goes last.
  testing::ScriptedChannel channel;
  // Guards calls and ended, which the handlers read and the tests replace.
  std::mutex mutex;
  Value::List calls;
  Value ended;  // the call that ended last, whatever is live
  // Runs inside the dial handler with the mutex already held. It must change the list through its
  // argument, or write ended directly; calling set_calls from it would lock the same non-recursive
  // mutex twice.
  std::function<void(Value::List&)> on_dial;
  // Short polls keep the failing cases quick: 30 looks take about 150 ms for a dial and 60 ms for
  // a recording, against 3 s each with the defaults. The 100 ms is the pause of one comma, which
  // the first test measures.
  NativeCallGateway gateway{channel.startup(), NativeCallGatewayTimings{5ms, 2ms, PostDialTimings{100ms, 5ms}}};

  // The handlers capture this fixture, so the channel is closed here, before any member they use
  // is destroyed.
  ~Fixture() { channel.close(); }
  Fixture() {
    channel.table().set_handler("callsSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      r->success(Value(calls));
    });
    channel.table().set_handler("callSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      // Without calls the reply is an empty value, not an error.
      r->success(calls.empty() ? Value() : calls.back());
    });
    channel.table().set_handler("lastEndedCall", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      r->success(ended);
    });
    // The list changes before the dial is answered, so the gateway's first look after the reply
    // can already find the new call.
    auto dial = [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      if (on_dial) on_dial(calls);
      r->success();
    };
    channel.table().set_handler("dial", dial);
    channel.table().set_handler("dialVideo", dial);
    // These succeed but leave the call list as it was. A test that needs an effect, such as a
    // recording that really starts, puts its own handler in place.
    for (const char* m : {"dtmf", "endCall", "holdCall", "recordCall", "answerCall", "mergeCalls", "videoCall"}) {
      channel.table().set_reply(m, MethodReply::success());
    }
  }
  void set_calls(Value::List list) {
    std::lock_guard lock(mutex);
    calls = std::move(list);
  }
  // Keeps the order in which the calls were sent, so an index into the result is also a check of
  // order.
  std::vector<uikit::MethodCall> sent(const std::string& method) {
    std::vector<uikit::MethodCall> out;
    for (const auto& c : channel.table().calls()) {
      if (c.call.method == method) out.push_back(c.call);
    }
    return out;
  }
  template <class T>
  std::optional<Result<T>> await(std::function<void(NativeCallGateway::Done<T>)> start) {
    // Stays empty when no answer came in time, which callers can tell apart from an answer that
    // holds an error.
    std::optional<Result<T>> out;
    start([&](Result<T> r) { out = std::move(r); });
    testing::wait_for([&] { return out.has_value(); });
    return out;
  }
};

TEST(NativeCallGateway, DialsTheNumberAndSendsPostDialDigitsOnceConnected) {
  Fixture f;
  f.set_calls({call_map("old", 3)});
  f.on_dial = [](Value::List& calls) {
    // A call rings in during the dial; it must not be taken for ours.
    calls.push_back(call_map("new", 2));
    calls.push_back(call_map("ringing", 1, true));
  };
  // The blanks are trimmed and the text is split at the comma: "123" is dialled, and ",45" waits
  // for the new call to connect.
  const auto id = f.await<std::string>([&](auto done) { f.gateway.dial(" 123,45 ", false, done); });
  ASSERT_TRUE(id && id->ok());
  EXPECT_EQ(id->value(), "new");
  ASSERT_EQ(f.sent("dial").size(), 1u);
  EXPECT_EQ(f.sent("dial")[0].arguments, Value("123"));

  // A condition that never holds turns this into a fixed wait, long enough for many 5 ms polls to
  // see the call in state 2 and send no digit.
  testing::wait_for([] { return false; }, 60);
  EXPECT_TRUE(f.sent("dtmf").empty());  // still connecting
  QElapsedTimer connected;
  // Moving "new" from 2 to 3 is what releases the digits; the other two calls stay as they were.
  f.set_calls({call_map("old", 3), call_map("new", 3), call_map("ringing", 1, true)});
  connected.start();
  ASSERT_TRUE(testing::wait_for([&] { return f.sent("dtmf").size() == 2; }));
  EXPECT_GE(connected.elapsed(), 100);  // the comma's pause
  EXPECT_EQ(f.sent("dtmf")[0].arguments, Value(ValueMap{{"callId", "new"}, {"digit", "4"}}));
  EXPECT_EQ(f.sent("dtmf")[1].arguments, Value(ValueMap{{"callId", "new"}, {"digit", "5"}}));
}

TEST(NativeCallGateway, RefusesBlankOrBadInputBeforeSendingAnything) {
  Fixture f;
  // The last input has a good number, but "x" is no post-dial digit. The part after the comma is
  // checked before dialling, since a bad digit found later would leave a call already placed.
  for (const char* input : {"   ", "", "555,12x"}) {
    const auto r = f.await<std::string>([&](auto done) { f.gateway.dial(input, true, done); });
    ASSERT_TRUE(r && !r->ok()) << input;
  }
  const auto blank = f.await<std::string>([&](auto done) { f.gateway.dial("  ", false, done); });
  EXPECT_EQ(blank->error().kind, AppError::Kind::kArgument);
  EXPECT_NE(blank->error().message.find("destination"), std::string::npos);
  // Not even the list that a dial reads first was asked for.
  EXPECT_TRUE(f.channel.table().calls().empty());
}

TEST(NativeCallGateway, GivesUpAfterThirtyLooksForTheNewCall) {
  Fixture f;
  const auto r = f.await<std::string>([&](auto done) { f.gateway.dial("sip:bob@pbx.example", true, done); });
  // The host accepted the dial, yet no call ever appeared in the list; that is a failure of its
  // own, separate from a refused dial.
  ASSERT_TRUE(r && !r->ok());
  EXPECT_EQ(r->error().code, "call_start_timeout");
  EXPECT_EQ(r->error().message, "The SIP engine did not create the outgoing call.");
  EXPECT_EQ(f.sent("dialVideo").size(), 1u);
  EXPECT_EQ(f.sent("dialVideo")[0].arguments, Value("sip:bob@pbx.example"));
  // One list before the dial, then one per look.
  EXPECT_EQ(f.channel.table().count("callsSnapshot"), 31u);

  // When the host refuses the dial itself, its error code reaches the caller unchanged and no
  // search for a call follows.
  f.channel.table().set_reply("dial", MethodReply::error("not_registered", "Not registered."));
  const auto refused = f.await<std::string>([&](auto done) { f.gateway.dial("100", false, done); });
  EXPECT_EQ(refused->error().code, "not_registered");
}

// A second call the network refuses before any list shows it: the ended
// call the native side kept names it, although another call is up; the
// call that had ended before the dial is not taken for it.
TEST(NativeCallGateway, ADialRefusedBesideALiveCallEndsWithItsStatus) {
  Fixture f;
  f.set_calls({call_map("live", 3)});
  // Already there before the dial, so the gateway has to remember it in order to recognise a newer
  // one.
  f.ended = call_map("earlier", 6, false, {{"statusCode", int64_t{486}}});
  // Writes ended without locking, because the dial handler holds the mutex while this runs. The
  // live list is left alone, so only the ended call can reveal the result.
  f.on_dial = [&f](Value::List&) { f.ended = call_map("n", 7, false, {{"statusCode", int64_t{404}}}); };
  const auto r = f.await<std::string>([&](auto done) { f.gateway.dial("7777", false, done); });
  ASSERT_TRUE(r && !r->ok());
  EXPECT_EQ(r->error().code, "call_ended");
  // The error carries the ended call's id and status, so a caller can show why the call failed
  // although it never got an id back from the dial.
  const auto* details = r->error().details.get_if<ValueMap>();
  ASSERT_TRUE(details);
  EXPECT_EQ(*details->find("callId"), Value("n"));
  EXPECT_EQ(*details->find("statusCode"), Value(int64_t{404}));
  const auto last = f.await<std::optional<CallSession>>([&](auto d) { f.gateway.lastEndedCall(d); });
  ASSERT_TRUE(last && last->ok() && last->value());
  EXPECT_EQ(last->value()->statusCode, 404);

  // Only the earlier call ended: the dial waits on until it gives up.
  f.on_dial = nullptr;
  // The same id now comes without a status code. It still counts as the earlier call, since a
  // changed map under a known id is not a new call.
  f.ended = call_map("earlier", 6);
  const auto timeout = f.await<std::string>([&](auto done) { f.gateway.dial("7777", false, done); });
  EXPECT_EQ(timeout->error().code, "call_start_timeout");
}

TEST(NativeCallGateway, ReadsCallsAndPhases) {
  Fixture f;
  // "a" wins as the last call not held. "gone" stands after it in the list, so it would be chosen
  // if state 6 were not dropped while decoding.
  f.set_calls({call_map("a", 3), call_map("b", 4), call_map("gone", 6)});
  auto active = f.await<std::optional<CallSession>>([&](auto done) { f.gateway.activeCall(done); });
  EXPECT_EQ(active->value()->callId, "a");
  // With every call held, the fallback is the last in the list, hence "b".
  f.set_calls({call_map("a", 4), call_map("b", 4)});
  active = f.await<std::optional<CallSession>>([&](auto done) { f.gateway.activeCall(done); });
  EXPECT_EQ(active->value()->callId, "b");
  EXPECT_EQ(f.await<CallPhase>([&](auto done) { f.gateway.phase("a", done); })->value(), CallPhase::kHeld);
  // An id that is not listed reads as ended and not as an error, so a caller need not handle a
  // vanished call separately.
  EXPECT_EQ(f.await<CallPhase>([&](auto done) { f.gateway.phase("x", done); })->value(), CallPhase::kEnded);
  f.set_calls({});
  // An empty list is a successful answer holding no call; the result is ok and only the optional
  // inside is empty.
  active = f.await<std::optional<CallSession>>([&](auto done) { f.gateway.activeCall(done); });
  EXPECT_FALSE(active->value());

  // The sequence is given only for the call asked about: "v" yields its 4, and the unlisted "w"
  // yields 0.
  f.set_calls({call_map("v", 3, true, {{"incomingVideoPending", true}, {"incomingVideoSequence", int64_t{4}}})});
  EXPECT_EQ(f.await<int64_t>([&](auto done) { f.gateway.pendingIncomingVideoSequence("v", done); })->value(), 4);
  EXPECT_EQ(f.await<int64_t>([&](auto done) { f.gateway.pendingIncomingVideoSequence("w", done); })->value(), 0);
  // The native side never marks a call answered elsewhere, nor lists an ended one.
  EXPECT_FALSE(f.await<std::optional<IncomingCallPresentation>>([&](auto d) { f.gateway.pendingIncomingCall(d); })
                   ->value());
  EXPECT_FALSE(f.await<std::optional<CallSession>>([&](auto d) { f.gateway.lastEndedCall(d); })->value());
}

// The shell polls every 250 ms: a list the native side left unchanged is
// not decoded again, and any change is.
TEST(NativeCallGateway, AnUnchangedCallListIsDecodedOnce) {
  Fixture f;
  f.set_calls({call_map("a", 3)});
  // Each read still asks the host; what the 40 equal replies save is the decoding, which is
  // counted once.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(f.await<std::optional<CallSession>>([&](auto done) { f.gateway.activeCall(done); })->value()->phase,
              CallPhase::kConnected);
  }
  EXPECT_EQ(f.gateway.callListDecodes(), 1u);
  // One changed state is enough to make the reply differ, so the count goes from 1 to 2.
  f.set_calls({call_map("a", 4)});
  EXPECT_EQ(f.await<CallPhase>([&](auto done) { f.gateway.phase("a", done); })->value(), CallPhase::kHeld);
  EXPECT_EQ(f.gateway.callListDecodes(), 2u);
  // A list that fails to decode fails every time, and the last good one still reads.
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value("not a list")));
  EXPECT_FALSE(f.await<CallPhase>([&](auto done) { f.gateway.phase("a", done); })->ok());
  EXPECT_FALSE(f.await<CallPhase>([&](auto done) { f.gateway.phase("a", done); })->ok());
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{call_map("a", 4)})));
  EXPECT_EQ(f.await<CallPhase>([&](auto done) { f.gateway.phase("a", done); })->value(), CallPhase::kHeld);
  // The reply equals the last list that decoded, so it is reused even though two failures came in
  // between. Neither failure raised the count.
  EXPECT_EQ(f.gateway.callListDecodes(), 2u);
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(f.await<std::optional<CallSession>>([&](auto done) { f.gateway.activeCall(done); })->value());
  }
  // The empty list differs from the one before and is decoded once, 2 to 3; the other nine reads
  // reuse it, so an empty result is remembered like any other.
  EXPECT_EQ(f.gateway.callListDecodes(), 3u);
}

TEST(NativeCallGateway, ATimeLimitedReadAnswersOnceWithTheListOrTheTimeOut) {
  std::vector<std::unique_ptr<uikit::MethodResult>> unanswered;  // outlives the fixture's handlers
  std::mutex m;
  Fixture f;
  f.set_calls({call_map("a", 3)});
  // Counts callbacks over both reads, so a second answer to either one would show up in the final
  // count.
  int answers = 0;
  std::optional<Result<std::vector<CallSession>>> r;
  // Answered reads are checked with a limit no loaded machine reaches; the
  // short one only where the host never answers.
  f.gateway.activeCallsWithin(30s, [&](Result<std::vector<CallSession>> calls) {
    ++answers;
    r = std::move(calls);
  });
  ASSERT_TRUE(testing::wait_for([&] { return r.has_value(); }));
  ASSERT_TRUE(r->ok());
  EXPECT_EQ(r->value().at(0).callId, "a");

  // Holding the result object without completing it plays a host that never replies, while leaving
  // the test able to reply late.
  f.channel.table().set_handler("callsSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> res) {
    std::lock_guard lock(m);
    unanswered.push_back(std::move(res));
  });
  // Cleared so that the next wait sees the second answer and not the first one.
  r.reset();
  f.gateway.activeCallsWithin(20ms, [&](Result<std::vector<CallSession>> calls) {
    ++answers;
    r = std::move(calls);
  });
  ASSERT_TRUE(testing::wait_for([&] { return r.has_value(); }));
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error().kind, AppError::Kind::kTimeout);
  // The late list finds the read already answered.
  {
    std::lock_guard lock(m);
    ASSERT_EQ(unanswered.size(), 1u);
    unanswered[0]->success(Value(Value::List{call_map("a", 3)}));
  }
  // Gives the late reply time to arrive. Were it passed on, answers would be 3 instead of one for
  // each read.
  testing::wait_for([] { return false; }, 50);
  EXPECT_EQ(answers, 2);
}

TEST(NativeCallGateway, SendsTheExactArgumentsOfEachAction) {
  Fixture f;
  // False both for an error and for no answer at all.
  auto ok = [&](std::function<void(NativeCallGateway::Done<Ok>)> start) {
    const auto r = f.await<Ok>(std::move(start));
    return r && r->ok();
  };
  EXPECT_TRUE(ok([&](auto d) { f.gateway.end("c1", d); }));
  // The bare id is the whole argument here, while the actions below send a map.
  EXPECT_EQ(f.sent("endCall")[0].arguments, Value("c1"));
  EXPECT_TRUE(ok([&](auto d) { f.gateway.setHeld("c1", true, d); }));
  EXPECT_EQ(f.sent("holdCall")[0].arguments, Value(ValueMap{{"callId", "c1"}, {"held", true}}));
  EXPECT_TRUE(ok([&](auto d) { f.gateway.startConference("c1", "c2", d); }));
  EXPECT_EQ(f.sent("mergeCalls")[0].arguments, Value(ValueMap{{"callId", "c1"}, {"otherCallId", "c2"}}));
  EXPECT_TRUE(ok([&](auto d) { f.gateway.setVideoEnabled("c1", false, d); }));
  EXPECT_EQ(f.sent("videoCall")[0].arguments, Value(ValueMap{{"callId", "c1"}, {"enabled", false}}));
  // "1#" becomes two messages, "1" and then "#"; the second is checked to show that the order is
  // kept.
  EXPECT_TRUE(ok([&](auto d) { f.gateway.sendDtmf("c1", "1#", d); }));
  ASSERT_EQ(f.sent("dtmf").size(), 2u);
  EXPECT_EQ(f.sent("dtmf")[1].arguments, Value(ValueMap{{"callId", "c1"}, {"digit", "#"}}));
  // No handler on this platform: the callers must tolerate the failure.
  const auto speaker = f.await<Ok>([&](auto d) { f.gateway.setSpeakerEnabled(true, d); });
  EXPECT_EQ(speaker->error().kind, AppError::Kind::kMissingHandler);
  const auto pending = f.await<Ok>([&](auto d) { f.gateway.endPendingIncomingCall(d); });
  EXPECT_EQ(pending->error().kind, AppError::Kind::kMissingHandler);
}

TEST(NativeCallGateway, NativeRecordingWaitsForTheCallMap) {
  Fixture f;
  f.set_calls({call_map("c1", 3)});
  // The host says yes, but the call map never shows a recording. The gateway trusts the map, so
  // after its 30 looks it reports that the recording did not start.
  auto r = f.await<Ok>([&](auto d) { f.gateway.setRecording("c1", true, d); });
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error().message, "Unable to start call recording.");
  EXPECT_EQ(f.sent("recordCall")[0].arguments, Value(ValueMap{{"callId", "c1"}, {"recording", true}}));
  // A call missing from the list gets its own message, so the user is not told that recording
  // failed on a call that has ended.
  r = f.await<Ok>([&](auto d) { f.gateway.setRecording("x", false, d); });
  EXPECT_EQ(r->error().message, "The call is no longer available.");

  f.channel.table().set_handler("recordCall", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> res) {
    std::lock_guard lock(f.mutex);
    // The map shows the recording before the reply goes out, so the gateway's looks can succeed.
    f.calls = {call_map("c1", 3, false, {{"recording", true}})};
    res->success();
  });
  r = f.await<Ok>([&](auto d) { f.gateway.setRecording("c1", true, d); });
  EXPECT_TRUE(r->ok());
}

TEST(NativeCallGateway, PushesOnlyLists) {
  Fixture f;
  std::vector<std::vector<CallSession>> pushed;
  QObject::connect(&f.gateway, &NativeCallGateway::callCollection,
                   [&](const std::vector<CallSession>& calls) { pushed.push_back(calls); });
  // Neither a string nor an empty value is a list; both are dropped without a signal, so listeners
  // do not mistake them for "no calls".
  f.gateway.acceptCallCollectionSnapshot(Value("calls"));
  f.gateway.acceptCallCollectionSnapshot(Value());
  f.gateway.acceptCallCollectionSnapshot(Value(Value::List{call_map("a", 3), call_map("b", 7)}));
  // One signal for three snapshots, seen without waiting because it is emitted during the call.
  // Inside it, "b" in state 7 has been left out.
  ASSERT_EQ(pushed.size(), 1u);
  ASSERT_EQ(pushed[0].size(), 1u);
  EXPECT_EQ(pushed[0][0].callId, "a");
}

TEST(NativeCallGateway, CameraAvailabilityIsNoneWhenTheHostCannotTell) {
  Fixture f;
  // Two layers of optional: the outer one tells whether an answer came, the inner one whether the
  // host knows about its camera.
  std::optional<Result<std::optional<bool>>> r;
  // The fixture sets no reply for this query, and that failure is turned into a successful "cannot
  // tell".
  windowsCameraAvailable(f.channel.startup(), [&](auto v) { r = v; });
  ASSERT_TRUE(testing::wait_for([&] { return r.has_value(); }));
  EXPECT_FALSE(r->value().has_value());
  f.channel.table().set_reply("cameraAvailable", MethodReply::success(Value(false)));
  r.reset();
  windowsCameraAvailable(f.channel.startup(), [&](auto v) { r = v; });
  ASSERT_TRUE(testing::wait_for([&] { return r.has_value(); }));
  // A known "no" has to stay distinct from "cannot tell".
  EXPECT_EQ(r->value(), std::optional<bool>(false));

  traceRecording(f.channel.startup(), "request_sent", "c1", true);
  // The trace has no callback, so the channel's log is the only sign that it was sent.
  ASSERT_TRUE(testing::wait_for([&] { return f.channel.table().count("diagnosticCallControl") == 1; }));
  const auto sent = f.sent("diagnosticCallControl");
  const auto* line = sent[0].arguments.get_if<std::string>();
  ASSERT_TRUE(line);
  // Checks only the start of the line, up to "utc=", because the time after it differs on each
  // run.
  EXPECT_EQ(line->rfind("recording event=request_sent utc=", 0), 0u);
  EXPECT_NE(line->find(" call=c1 state=true"), std::string::npos);
}

}  // namespace
}  // namespace quillon::ui

namespace quillon::ui {
namespace {

// Records what reaches the hosted conference control.
struct RecordingRoster : ConferenceRosterGateway {
  // One line per action in the order of arrival, such as "mute h 201": the action, the conference,
  // then the party's number.
  std::vector<std::string> actions;
  void conferenceRoster(const std::string&, const std::vector<CallParty>& parties,
                        Done<std::vector<CallParty>> done) override {
    auto out = parties;
    // The extra entry in front marks a list that came through this roster: one party in, two out.
    out.insert(out.begin(), CallParty{"conference-self", "You", ""});
    done(out);
  }
  void muteConferenceParticipant(const std::string& id, const CallParty& p, bool muted, Done<Ok> done) override {
    actions.push_back((muted ? "mute " : "unmute ") + id + " " + p.number);
    done(Ok{});
  }
  void endConferenceParticipant(const std::string& id, const CallParty& p, Done<Ok> done) override {
    actions.push_back("drop " + id + " " + p.number);
    done(Ok{});
  }
  void restoreConferenceParticipant(const std::string& id, const CallParty& p, Done<Ok> done) override {
    actions.push_back("add " + id + " " + p.number);
    done(Ok{});
  }
  void endConference(const std::string& id, Done<Ok> done) override {
    actions.push_back("end " + id);
    done(Ok{});
  }
};

Status await_ok(std::function<void(NativeCallGateway::Done<Ok>)> start) {
  std::optional<Status> out;
  start([&](Status s) { out = std::move(s); });
  EXPECT_TRUE(testing::wait_for([&] { return out.has_value(); }));
  // A missing answer has already failed the expectation above; the error status lets the caller go
  // on and read the result without touching an empty optional.
  return out ? *out : Status(AppError{});
}

TEST(NativeCallGatewayRoster, ActionsReachTheRosterOnlyForALiveConferenceTheUserControls) {
  Fixture f;
  RecordingRoster roster;
  // Uses the fixture's channel and call list but adds a roster, held by plain pointer. The roster
  // is declared first so that it outlives the gateway.
  NativeCallGateway gateway{f.channel.startup(), {}, nullptr, &roster};
  // "h" is a hosted conference the user controls, "p" is one the user merely takes part in, and
  // "single" is an ordinary call.
  f.set_calls({call_map("h", 3, false, {{"conference", true}, {"hostedConference", true}}),
               call_map("p", 3, false, {{"conference", true}, {"hostedConference", true}, {"conferenceParticipant", true}}),
               call_map("single", 3)});
  const CallParty bob{"201", "Bob", "201"};
  EXPECT_TRUE(await_ok([&](auto d) { gateway.muteConferenceParticipant("h", bob, true, d); }).ok());
  EXPECT_TRUE(await_ok([&](auto d) { gateway.endConferenceParticipant("h", bob, d); }).ok());
  EXPECT_TRUE(await_ok([&](auto d) { gateway.restoreConferenceParticipant("h", bob, d); }).ok());
  EXPECT_TRUE(await_ok([&](auto d) { gateway.endConference("h", d); }).ok());
  EXPECT_EQ(roster.actions, (std::vector<std::string>{"mute h 201", "drop h 201", "add h 201", "end h"}));

  // Only taking part, not a conference, or gone: refused before the roster.
  for (const char* id : {"p", "single", "gone"}) {
    const auto s = await_ok([&](auto d) { gateway.endConference(id, d); });
    ASSERT_FALSE(s.ok()) << id;
    EXPECT_EQ(s.error().message, "The conference is no longer available.") << id;
  }
  // Still the four actions from "h", so none of the three refusals got as far as the roster.
  EXPECT_EQ(roster.actions.size(), 4u);

  // A gateway without roster control refuses actions and lists the parties as given.
  const auto refused = await_ok([&](auto d) { f.gateway.endConference("h", d); });
  EXPECT_EQ(refused.error().message, "The conference is no longer available.");
  std::optional<Result<std::vector<CallParty>>> plain, hosted;
  // Unlike the actions, reading the roster succeeds without roster control and hands back the
  // parties it was given.
  f.gateway.conferenceRoster("h", {bob}, [&](auto r) { plain = r; });
  gateway.conferenceRoster("h", {bob}, [&](auto r) { hosted = r; });
  ASSERT_TRUE(testing::wait_for([&] { return plain && hosted; }));
  ASSERT_EQ(plain->value().size(), 1u);
  EXPECT_EQ(plain->value()[0].displayName, "Bob");
  ASSERT_EQ(hosted->value().size(), 2u);
  EXPECT_EQ(hosted->value()[0].identity, "conference-self");
}

}  // namespace
}  // namespace quillon::ui
