/*
 * Checks the decoding of call maps, the folding of local conferences and the incoming call
 * presentation. Most decoding cases build a small map and go through the snapshot helper, while
 * the list cases go through decode_call_list to see how one bad entry affects its neighbours.
 * Conference cases skip decoding and build their records with the leg helper.
 */
#include "ui/calls/call_session.h"

#include <gtest/gtest.h>

#include "ui/calls/native_call_gateway.h"

namespace quillon::ui {
namespace {

using uikit::Value;
using uikit::ValueMap;

// Decodes one map and records a test failure if that gives an error. It then returns nullopt, the
// same as for a call that was dropped, so the recorded failure is what tells the two apart.
std::optional<CallSession> snapshot(const ValueMap& map, bool terminal = false) {
  auto r = CallSession::fromSnapshot(&map, terminal);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : std::nullopt;
}

// Runs each state from 0 to 7 twice, once as a live poll and once as terminal. States 0 and 5 to 7
// must vanish from the first and survive the second.
TEST(CallSession, KeepsOnlyLiveCallsUnlessTerminal) {
  struct Case {
    int64_t state;
    bool incoming;
    // Empty where a live snapshot must drop the call.
    std::optional<CallPhase> live;
    CallPhase terminal;
  } const kCases[] = {
      {0, false, std::nullopt, CallPhase::kCalling},       {1, true, CallPhase::kRinging, CallPhase::kRinging},
      {2, false, CallPhase::kConnecting, CallPhase::kConnecting}, {3, false, CallPhase::kConnected, CallPhase::kConnected},
      {4, true, CallPhase::kHeld, CallPhase::kHeld},       {5, false, std::nullopt, CallPhase::kEnded},
      {6, false, std::nullopt, CallPhase::kEnded},         {7, true, std::nullopt, CallPhase::kEnded},
  };
  for (const auto& c : kCases) {
    const ValueMap map{{"callId", "c1"}, {"state", c.state}, {"incoming", c.incoming}};
    const auto live = snapshot(map);
    EXPECT_EQ(live.has_value(), c.live.has_value()) << c.state;
    // The presence check above does not stop the test, so both optionals are tested again before
    // they are dereferenced.
    if (live && c.live) EXPECT_EQ(live->phase, *c.live) << c.state;
    const auto ended = snapshot(map, true);
    // A fatal check, since the next line dereferences the result.
    ASSERT_TRUE(ended) << c.state;
    EXPECT_EQ(ended->phase, c.terminal) << c.state;
  }
  // Being terminal lifts only the state rule; a missing or empty id still yields no call.
  EXPECT_FALSE(snapshot({{"state", int64_t{3}}}, true));
  EXPECT_FALSE(snapshot({{"callId", ""}, {"state", int64_t{3}}}, true));
  EXPECT_FALSE(CallSession::fromSnapshot(nullptr).value());
  // An answer given elsewhere counts as connecting.
  EXPECT_EQ(snapshot({{"callId", "c"}, {"state", int64_t{1}}, {"incoming", true}, {"callKitAnswered", true}})->phase,
            CallPhase::kConnecting);
}

// Covers the fallbacks between name, number and identity, then nested security, then values whose
// type does not fit.
TEST(CallSession, ReadsPartiesSecurityAndFlags) {
  auto remote_only = snapshot({{"callId", "c"}, {"state", int64_t{3}}, {"remote", "sip:ann@pbx"}});
  EXPECT_EQ(remote_only->remote.displayName, "sip:ann@pbx");
  EXPECT_EQ(remote_only->remote.number, "sip:ann@pbx");
  EXPECT_EQ(remote_only->remote.identity, "sip:ann@pbx");
  auto with_aor = snapshot({{"callId", "c"}, {"state", int64_t{3}}, {"remote", "Ann"}, {"callerAor", "sip:ann@pbx"}});
  EXPECT_EQ(with_aor->remote.number, "Ann");
  EXPECT_EQ(with_aor->remote.identity, "sip:ann@pbx");
  // With no name at all, the empty number is still the one given, and identity would take it over
  // in turn.
  auto bare = snapshot({{"callId", "c"}, {"state", int64_t{3}}, {"callerNumber", ""}});
  EXPECT_EQ(bare->remote.displayName, "");
  EXPECT_EQ(bare->remote.number, "");  // an empty text is kept, not replaced

  const auto secured = snapshot({{"callId", "c"}, {"state", int64_t{3}},
                                 {"mediaSecurity", ValueMap{{"encryption", "ZRTP-SRTP"}, {"zrtpSas", "ab12"},
                                                            {"zrtpVerified", true}}}});
  EXPECT_EQ(secured->encryption, "ZRTP-SRTP");
  EXPECT_EQ(secured->zrtpSas, "ab12");
  EXPECT_TRUE(secured->zrtpVerified);
  // Plain text in place of the security map must leave the defaults and not fail the call.
  const auto text_security = snapshot({{"callId", "c"}, {"state", int64_t{3}}, {"mediaSecurity", "SRTP"}});
  EXPECT_EQ(text_security->encryption, "");
  EXPECT_FALSE(text_security->zrtpVerified);

  // Mixes tolerated oddities in one map: the number 1 and the text "true" are not flags, the 5
  // among the participants is skipped, and 2.9 is cut to 2.
  const auto flags = snapshot({{"callId", "c"}, {"state", int64_t{3}}, {"parked", int64_t{1}}, {"observer", "true"},
                               {"microphoneMuted", true}, {"mergeState", "partial"},
                               {"participants", Value(Value::List{"Ann", int64_t{5}, "Bob"})},
                               {"mergeFailureSequence", 2.9}, {"answeredAtMs", int64_t{1700000000000}}});
  EXPECT_FALSE(flags->parked);
  EXPECT_FALSE(flags->observer);
  EXPECT_TRUE(flags->muted);
  EXPECT_FALSE(flags->speakerOn);
  EXPECT_EQ(flags->mergeState, ConferenceMergeState::kPartial);
  // Fatal, because the second participant is indexed next.
  ASSERT_EQ(flags->participants.size(), 2u);
  EXPECT_EQ(flags->participants[1].identity, "Bob");
  EXPECT_EQ(flags->mergeFailureSequence, 2);
  EXPECT_EQ(flags->answeredAtMs, 1700000000000);
  EXPECT_EQ(snapshot({{"callId", "c"}, {"state", int64_t{3}}, {"mergeState", "PARTIAL"}})->mergeState,
            ConferenceMergeState::kIdle);
}

// One malformed entry must fail the list even beside a good one, whereas entries that are merely
// not calls are left out.
TEST(CallSession, AWrongTypeFailsTheWholeList) {
  const ValueMap good{{"callId", "a"}, {"state", int64_t{3}}};
  // The state is read as a strict integer, so both the text "3" and the floating 3.0 must fail.
  for (const Value& bad : {Value("3"), Value(3.0)}) {
    const Value list(Value::List{good, ValueMap{{"callId", "b"}, {"state", bad}}});
    EXPECT_FALSE(decode_call_list(list).ok()) << uikit::to_debug_string(bad);
  }
  // Each value breaks a different reader or limit; the time of 9e15 has the right type but exceeds
  // the largest date of 8.64e15. These maps carry no state, so the error must win over dropping
  // the call as not live.
  for (const auto& [key, value] : std::vector<std::pair<const char*, Value>>{
           {"remote", int64_t{1}}, {"conferenceCallIds", "a"}, {"answeredAtMs", int64_t{9'000'000'000'000'000}},
           {"lineLabel", true}}) {
    EXPECT_FALSE(decode_call_list(Value(Value::List{good, ValueMap{{"callId", "b"}, {key, value}}})).ok()) << key;
  }
  // Only the first entry counts: the text is no map, and "z" has no state, which reads as 0 and is
  // not live.
  const auto calls = decode_call_list(Value(Value::List{good, "not a map", ValueMap{{"callId", "z"}}}));
  ASSERT_TRUE(calls.ok());
  EXPECT_EQ(calls.value().size(), 1u);
}

// Provisioning may forbid starting a recording; one under way can still be
// stopped, and a map from before the key allows it.
TEST(CallSession, RecordingFollowsTheAccountsProvisioning) {
  // The extra keys are laid over a connected call. In the last case the key is present but not a
  // boolean, which must forbid recording and not fall back to the default.
  struct Case {
    const char* name;
    ValueMap extra;
    bool can_change;
  } cases[] = {
      {"forbidden", {{"recordingAllowed", false}}, false},
      {"forbidden but recording", {{"recordingAllowed", false}, {"recording", true}}, true},
      {"allowed", {{"recordingAllowed", true}}, true},
      {"no key", {}, true},
      {"not a flag", {{"recordingAllowed", int64_t{1}}}, false},
  };
  for (const auto& c : cases) {
    ValueMap map{{"callId", "a"}, {"state", int64_t{3}}};
    for (const auto& [k, v] : c.extra) map.set(k, v);
    const auto call = snapshot(map);
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(call->canChangeRecording, c.can_change) << c.name;
    EXPECT_TRUE(call->recordingKnown) << c.name;
  }
}

// Reuses one record, so each step builds on the last: held without video refuses, held with video
// allows, and parking refuses again although video is still on.
TEST(CallSession, CanChangeVideoByPhaseAndKind) {
  CallSession call;
  call.phase = CallPhase::kConnected;
  EXPECT_TRUE(call.canChangeVideo());
  call.phase = CallPhase::kHeld;
  EXPECT_FALSE(call.canChangeVideo());
  call.videoActive = true;
  EXPECT_TRUE(call.canChangeVideo());
  call.parked = true;
  EXPECT_FALSE(call.canChangeVideo());
  call.parked = false;
  call.phase = CallPhase::kRinging;
  EXPECT_FALSE(call.canChangeVideo());
}

// Builds one conference leg with values derived from its id, so "c" gives "Name c" and number
// "1c". Only "c" is on the "Sales" line, which lets a fold show two labels.
CallSession leg(const std::string& id, CallPhase phase, std::vector<std::string> ids, bool hosted = false) {
  CallSession c;
  c.callId = id;
  c.phase = phase;
  c.conference = true;
  c.hostedConference = hosted;
  c.conferenceCallIds = std::move(ids);
  c.remote = {"sip:" + id, "Name " + id, "1" + id};
  c.lineLabel = id == "c" ? "Sales" : "Main";
  return c;
}

// The solo call comes first to show that it keeps its place. The legs differ in phase, so the fold
// must report connected while still marking the second participant held.
TEST(GroupLocalConferenceCalls, FoldsTwoLegsIntoOneConference) {
  CallSession solo;
  solo.callId = "s";
  solo.phase = CallPhase::kConnected;
  const auto grouped = groupLocalConferenceCalls(
      {solo, leg("b", CallPhase::kConnected, {"b", "c"}), leg("c", CallPhase::kHeld, {"b", "c"})});
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].callId, "s");
  const CallSession& conf = grouped[1];
  EXPECT_EQ(conf.callId, "b");
  EXPECT_EQ(conf.remote.displayName, "Conference");
  EXPECT_EQ(conf.remote.number, "3 parties");
  EXPECT_EQ(conf.phase, CallPhase::kConnected);
  EXPECT_EQ(conf.lineLabel, "Main, Sales");
  ASSERT_EQ(conf.participants.size(), 2u);
  EXPECT_EQ(conf.participants[1].identity, "c");
  EXPECT_EQ(conf.participants[1].displayName, "Name c");
  EXPECT_TRUE(conf.participants[1].held);
  EXPECT_EQ(conf.conferenceCallIds, (std::vector<std::string>{"b", "c"}));

  const auto all_held =
      groupLocalConferenceCalls({leg("b", CallPhase::kHeld, {"b", "c"}), leg("c", CallPhase::kHeld, {"b", "c"})});
  ASSERT_EQ(all_held.size(), 1u);
  EXPECT_EQ(all_held[0].phase, CallPhase::kHeld);
  // One listed leg, or a hosted conference, stays as it is.
  EXPECT_EQ(groupLocalConferenceCalls({leg("b", CallPhase::kConnected, {"b", "x"})})[0].remote.displayName, "Name b");
  // Hosted legs name each other just as the local ones do, yet both entries must remain.
  EXPECT_EQ(groupLocalConferenceCalls({leg("b", CallPhase::kConnected, {"b", "c"}, true),
                                       leg("c", CallPhase::kConnected, {"b", "c"}, true)})
                .size(),
            2u);
}

// The number is missing and must take the name, while the identity given is kept. The extra
// sipProfileId key must do no harm.
TEST(IncomingCallPresentation, ReadsThePlatformMap) {
  const auto p = IncomingCallPresentation::fromPlatformMap(
      ValueMap{{"caller", "Ann"}, {"callerAor", "sip:ann@pbx"}, {"pushCallId", "p1"}, {"sipProfileId", "7"}});
  EXPECT_EQ(p.caller.displayName, "Ann");
  EXPECT_EQ(p.caller.number, "Ann");
  EXPECT_EQ(p.caller.identity, "sip:ann@pbx");
  EXPECT_EQ(p.pushCallId, "p1");
}

}  // namespace
}  // namespace quillon::ui
