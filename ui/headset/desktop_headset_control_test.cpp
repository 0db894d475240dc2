/*
 * Runs the headset control against a scripted native side and checks what it sends out: call
 * actions, call states and device ownership. A fixture keeps two reply tables, one for the headset
 * channel and one for call requests, and each test sets replies, starts a control, feeds it input
 * and reads the recorded requests back. The control works through queues, so a test waits for it
 * to become idle, or for a visible effect, before it checks anything. The state map is a static
 * function and is tested first, without a channel. Timers are set too long to fire, so polls
 * happen where a test asks for them.
 */
#include "ui/headset/desktop_headset_control.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/headset/headset_test_support.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::call;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;
using Json = nlohmann::json;

// The channel's call map of a call: native states 1 ringing, 3 active, 4 held.
Value call_map(const std::string& id, int state, bool incoming, bool muted = false, bool observer = false) {
  return Value(ValueMap{{"callId", id}, {"state", state}, {"incoming", incoming}, {"microphoneMuted", muted},
                        {"observer", observer}});
}

// One HID button report. With relative false, pressed is the position of the button and both
// directions can act; with relative true, a press is a trigger and its release means nothing.
Value input(const std::string& device, int usage, bool pressed, bool relative) {
  return Value(ValueMap{{"device", device}, {"usage", usage}, {"pressed", pressed}, {"relative", relative}});
}

TEST(DesktopHeadsetStateTest, StateMapFollowsTheEligibleCallsAndTheirTargets) {
  // Both calls are connected, so only the parked and conferenceParticipant flags can keep them out
  // of the map.
  auto parked = call("p", CallPhase::kConnected);
  parked.parked = true;
  auto leg = call("leg", CallPhase::kConnected);
  leg.conferenceParticipant = true;
  struct Case {
    const char* name;
    std::vector<CallSession> calls;
    bool ringing, off_hook, held, muted;
    std::string focus, ringing_call;
    // Counts the eligible calls, not the targets: a held call beside an active one is no target
    // but still has its entry.
    size_t entries;
  } cases[] = {
      {"none", {}, false, false, false, false, "", "", 0},
      {"one ringing", {call("r", CallPhase::kRinging, true)}, true, false, false, false, "", "r", 1},
      {"outgoing ringing is off hook", {call("o", CallPhase::kRinging)}, false, true, false, false, "o", "", 1},
      {"active and ringing",
       {call("a", CallPhase::kConnected, false, true), call("r", CallPhase::kRinging, true)},
       true, true, false, true, "a", "r", 2},
      {"two held, both muted",
       {call("h1", CallPhase::kHeld, false, true), call("h2", CallPhase::kHeld, true, true)},
       false, true, true, true, "", "", 2},
      {"two held, one muted",
       {call("h1", CallPhase::kHeld, false, true), call("h2", CallPhase::kHeld)}, false, true, true, false, "", "", 2},
      {"held and active: the active one is the target",
       {call("h", CallPhase::kHeld), call("a", CallPhase::kConnected, false, true)},
       false, true, false, true, "a", "", 2},
      {"parked, conference legs and ended calls take no part",
       {parked, leg, call("e", CallPhase::kEnded), call("a", CallPhase::kConnected)},
       false, true, false, false, "a", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value state = DesktopHeadsetControl::stateMap(c.calls);
    EXPECT_EQ(*state.find("ringing"), Value(c.ringing));
    EXPECT_EQ(*state.find("offHook"), Value(c.off_hook));
    EXPECT_EQ(*state.find("held"), Value(c.held));
    EXPECT_EQ(*state.find("muted"), Value(c.muted));
    EXPECT_EQ(*state.find("focusCall"), Value(c.focus));
    EXPECT_EQ(*state.find("ringingCall"), Value(c.ringing_call));
    EXPECT_EQ(state.find("calls")->as_list().size(), c.entries);
  }
  // Checks the fields of the single entries, one call for each phase number the map uses here.
  const Value state = DesktopHeadsetControl::stateMap(
      {call("r", CallPhase::kRinging, true), call("a", CallPhase::kConnected, false, true), call("h", CallPhase::kHeld),
       call("c", CallPhase::kConnecting)});
  const auto& entries = state.find("calls")->as_list();
  // Columns are phase, incoming and muted; rows follow the order of the calls above. The ringing
  // incoming call r gives 1, 1, 0, the muted connected call a gives 2, 0, 1, the held call gives 3
  // and the connecting one 0.
  const int32_t want[][3] = {{1, 1, 0}, {2, 0, 1}, {3, 0, 0}, {0, 0, 0}};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(*entries[i].find("phase"), Value(want[i][0]));
    EXPECT_EQ(*entries[i].find("incoming"), Value(want[i][1]));  // integers, not booleans
    EXPECT_EQ(*entries[i].find("muted"), Value(want[i][2]));
  }
}

// Member order matters: headset and calls are built from channel, and control keeps references to
// both. Being declared last, control is destroyed first.
struct HeadsetFixture : ::testing::Test {
  testing::ScriptedChannel channel;
  uikit::UiChannel headset{*channel.ui, uikit::kHeadsetChannel};
  NativeCallGateway calls{channel.startup()};
  std::vector<std::string> logs;
  std::unique_ptr<DesktopHeadsetControl> control;

  // The requests of the headset channel itself: start, state, owners, matchDevice and the sdk
  // methods. Call actions and callsSnapshot are recorded in table() instead, so a test must pick
  // the right one to set a reply or count.
  uikit::testing::ReplyTable& native() { return channel.native->table(uikit::kHeadsetChannel); }
  uikit::testing::ReplyTable& table() { return channel.table(); }

  // Gives every test working replies before a control exists, since starting one already sends
  // requests. A test then overrides just the reply it is about.
  HeadsetFixture() {
    for (const char* m : {"start", "state", "owners", "sdkEnable", "sdkRefresh", "stop"}) {
      native().set_reply(m, MethodReply::success());
    }
    // A success without a value stands for a poll that brought no events.
    native().set_reply("sdkPoll", MethodReply::success());
    for (const char* m : {"answerCall", "endCall", "holdCall", "muteCall"}) table().set_reply(m, MethodReply::success());
    set_calls({});
  }
  // The control is disposed while the channel is still open, because dispose sends "stop" to the
  // native side. The pointer is null where a test has already reset it.
  ~HeadsetFixture() override {
    if (control) control->dispose();
    channel.close();
  }

  // Takes the channel's call maps and replaces the whole snapshot. Set it before start() when the
  // first state sent should show these calls.
  void set_calls(Value::List list) { table().set_reply("callsSnapshot", MethodReply::success(Value(std::move(list)))); }

  // Builds and starts a control whose timing cannot disturb a test. The hour-long poll interval
  // leaves polling to the test, and the five-minute limits keep a slow machine from expiring
  // queued actions. The default back-off outlasts any test, so a failed poll blocks the next; pass
  // zero to let it through at once.
  DesktopHeadsetControl& start(std::chrono::milliseconds back_off = std::chrono::hours(1)) {
    HeadsetControlOptions options;
    options.sdk_poll = std::chrono::hours(1);  // the tests poll by hand
    options.action_lifetime = std::chrono::minutes(5);
    options.calls_timeout = std::chrono::minutes(5);
    options.poll_back_off = back_off;
    // An empty list, not an unset function: unset would bring in the standard local services.
    options.services = [](HeadsetEventSink, HeadsetBoundCheck) { return std::vector<std::unique_ptr<HeadsetService>>(); };
    options.log = [this](const std::string& line) { logs.push_back(line); };
    // The table keeps counting across controls, and one test starts several in turn. Comparing
    // with the count from before makes the wait below apply to this control's own state.
    const size_t before = native().count("state");
    control = std::make_unique<DesktopHeadsetControl>(headset, calls, options);
    control->start();
    // Start ends with the first call state sent.
    EXPECT_TRUE(wait_for([&] { return native().count("state") > before && control->idle(); }));
    return *control;
  }
  // True once the queues are empty and no poll is running. A message sent from the native side may
  // not have arrived yet when this returns, so after an invoke wait for its effect instead.
  bool settle() { return wait_for([&] { return control->idle(); }); }

  // The call actions the control sent, as "method callId value".
  std::vector<std::string> actions(size_t from = 0) {
    // The from argument is an index into the complete request log, not into the filtered actions,
    // so take it from table().calls().size().
    std::vector<std::string> out;
    const auto log = table().calls();
    for (size_t i = from; i < log.size(); ++i) {
      const auto& c = log[i];
      const auto& m = c.call.method;
      if (m != "answerCall" && m != "endCall" && m != "holdCall" && m != "muteCall") continue;
      // endCall takes the id as its sole text argument.
      const Value* id = c.call.arguments.is_string() ? &c.call.arguments : c.call.arguments.find("callId");
      std::string line = m + " " + id->as_string();
      // Adds only the flags the request carries: a hold becomes "holdCall a held=1", while endCall
      // has none and stays "endCall a".
      for (const char* key : {"video", "held", "muted"}) {
        if (const Value* v = c.call.arguments.find(key)) line += std::string(" ") + key + "=" + (v->as_bool() ? "1" : "0");
      }
      out.push_back(line);
    }
    return out;
  }
  // Arguments in order of arrival over the whole test, so index 0 is the first request and back()
  // the latest.
  std::vector<Value> sent(const std::string& method) {
    std::vector<Value> out;
    for (const auto& c : native().calls()) {
      if (c.call.method == method) out.push_back(c.call.arguments);
    }
    return out;
  }
  // Waits for the event to be worked off, so that the next event or check sees its full result.
  void event(const Json& e) {
    control->handleSdkEvent(e);
    ASSERT_TRUE(settle());
  }
};

TEST_F(HeadsetFixture, StartSendsEmptyApplicationIdsAndTheCallState) {
  set_calls({call_map("a", 3, false)});
  start();
  ASSERT_EQ(sent("start").size(), 1u);
  EXPECT_EQ(sent("start")[0], Value(ValueMap{{"jabraAppId", ""}, {"yealinkAppId", ""}}));
  // Native state 3 is an active call, so the snapshot taken during start makes it the focus call.
  EXPECT_EQ(*sent("state")[0].find("focusCall"), Value("a"));
  control->start();  // once only
  ASSERT_TRUE(settle());
  EXPECT_EQ(native().count("start"), 1u);
}

TEST_F(HeadsetFixture, AFailedStartIsLoggedByTypeAndStartsNothingElse) {
  native().set_reply("start", MethodReply::error("headset_unavailable", "Unable to open telephony HID input."));
  // Built by hand, because the fixture's start() waits for a call state, and a control whose
  // native start failed does not get that far.
  HeadsetControlOptions options;
  options.log = [this](const std::string& line) { logs.push_back(line); };
  control = std::make_unique<DesktopHeadsetControl>(headset, calls, options);
  control->start();
  ASSERT_TRUE(wait_for([&] { return !logs.empty(); }));
  // Only the error's type is in the line; the message from the native side stays out of the log.
  EXPECT_EQ(logs[0], "Headset control unavailable: PlatformError");
  EXPECT_EQ(table().count("callsSnapshot"), 0u);
}

// The cases show what each usage does: 0x20 answers or ends, 0x26 ends, 0x2F mutes, and 0x23 and
// 0x21 hold. An action needs exactly one target, so two active calls block them all, while a lone
// held call is a target when nothing is active.
TEST_F(HeadsetFixture, HidButtonsActOnTheCallsAsTheTableSays) {
  // Inputs are fed in order and want lists all resulting actions. In the absolute on-hook case,
  // off-hook with a call already active does nothing, its repeat is no change, the first release
  // ends the call and the second is again no change. In the absolute mute case the first report is
  // a release and sends nothing, even though the call is muted; the press then sends muted=1.
  struct Case {
    const char* name;
    Value::List calls;
    std::vector<Value> inputs;
    std::vector<std::string> want;
  } cases[] = {
      {"absolute off-hook answers the one ringing call",
       {call_map("r", 1, true)}, {input("5", 0x20, true, false)}, {"answerCall r video=0"}},
      {"absolute on-hook ends the one active call; the same press twice acts once",
       {call_map("a", 3, false)},
       {input("5", 0x20, true, false), input("5", 0x20, true, false), input("5", 0x20, false, false),
        input("5", 0x20, false, false)},
       {"endCall a"}},
      {"a relative press answers the ringing call; its release does nothing",
       {call_map("r", 1, true)}, {input("5", 0x20, true, true), input("5", 0x20, false, true)}, {"answerCall r video=0"}},
      {"relative press with one active call ends it", {call_map("a", 3, false)}, {input("5", 0x20, true, true)}, {"endCall a"}},
      {"two active calls: nothing acts",
       {call_map("a", 3, false), call_map("b", 3, false)},
       {input("5", 0x20, true, true), input("5", 0x26, true, true), input("5", 0x2F, true, true),
        input("5", 0x23, true, true), input("5", 0x21, true, true)},
       {}},
      {"one held call and no active one is the target",
       {call_map("h", 4, false)},
       {input("5", 0x23, true, true), input("5", 0x2F, true, true), input("5", 0x26, true, true)},
       {"holdCall h held=0", "muteCall h muted=1", "endCall h"}},
      {"absolute mute follows the button", {call_map("a", 3, false, true)}, {input("5", 0x2F, false, false),
        input("5", 0x2F, true, false)}, {"muteCall a muted=1"}},
      {"flash holds an active call", {call_map("a", 3, false)}, {input("5", 0x21, true, true)}, {"holdCall a held=1"}},
      {"an observer call is not held, but mutes",
       {call_map("o", 3, false, false, true)},
       {input("5", 0x23, true, true), input("5", 0x21, true, true), input("5", 0x2F, true, true)},
       {"muteCall o muted=1"}},
      {"other usages and malformed input are ignored",
       {call_map("a", 3, false)},
       {input("5", 0x24, true, true), Value(ValueMap{{"device", "5"}, {"usage", 0x26}, {"pressed", 1}, {"relative", true}}),
        Value("5")},
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_calls(c.calls);
    // The log holds the actions of the earlier cases too, so this case reads from here on.
    const size_t mark = table().calls().size();
    start();
    for (const auto& in : c.inputs) {
      control->accept(in);
      ASSERT_TRUE(settle());  // one press after the other, as a person would
    }
    EXPECT_EQ(actions(mark), c.want);
    // Each case needs a control without remembered button positions. The reset also matters
    // because start() creates the new control before the assignment would destroy the old one,
    // which would put two on the same channel.
    control->dispose();
    control.reset();
  }
}

TEST_F(HeadsetFixture, ASameStateIsNotSentTwiceButAnotherOrderIs) {
  start();
  // The same two calls in both lists; only their order differs, and the map keeps the order of its
  // entries, so the values are not equal.
  const std::vector<CallSession> ab = {call("a", CallPhase::kConnected), call("b", CallPhase::kHeld)};
  const std::vector<CallSession> ba = {call("b", CallPhase::kHeld), call("a", CallPhase::kConnected)};
  const size_t before = native().count("state");
  control->synchronize(ab);
  // Queued before the first send has finished, yet it must still be recognised as the same state.
  control->synchronize(ab);
  ASSERT_TRUE(settle());
  EXPECT_EQ(native().count("state"), before + 1);
  control->synchronize(ba);
  ASSERT_TRUE(settle());
  EXPECT_EQ(native().count("state"), before + 2);
  // A failed send is not remembered, so the same state goes again.
  native().set_reply("state", MethodReply::error("invalid_state", "Invalid headset state."));
  control->synchronize(ab);
  ASSERT_TRUE(settle());
  native().set_reply("state", MethodReply::success());
  control->synchronize(ab);
  ASSERT_TRUE(settle());
  // Four requests after the start: ab, ba, the failed ab and the repeated ab. The table counts a
  // request whatever its reply, so the failed one is included.
  EXPECT_EQ(native().count("state"), before + 4);
  EXPECT_EQ(logs.back(), "Headset state unavailable: PlatformError");
}

TEST_F(HeadsetFixture, AMatchedVendorDeviceOwnsItsHidDevicesAndDrivesCalls) {
  set_calls({call_map("r", 1, true), call_map("a", 3, false)});
  // The id 7 comes twice to show that a repeated match is bound once.
  native().set_reply("matchDevice", MethodReply::success(Value(ValueMap{
                                        {"ambiguous", false}, {"ids", Value(Value::List{Value("7"), Value("7"), Value("8")})}})));
  start();
  event({{"type", "device"}, {"device", "jabra:1"}, {"provider", "jabra"}, {"vendorId", 2830}});
  EXPECT_EQ(control->binding("jabra:1"), (std::vector<std::string>{"7", "8"}));
  // One entry more than the two distinct HID ids, so the repeated 7 added nothing.
  EXPECT_EQ(control->owners().size(), 3u);
  ASSERT_EQ(sent("sdkEnable").size(), 1u);
  // The flag is sent as the integer 1 or 0, not as a boolean.
  EXPECT_EQ(sent("sdkEnable")[0], Value(ValueMap{{"device", "jabra:1"}, {"enabled", int32_t{1}}}));
  EXPECT_EQ(*sent("matchDevice")[0].find("vendorId"), Value(int32_t{2830}));
  EXPECT_EQ(sent("owners").back().as_list().size(), 3u);

  // Call r is ringing, but this press must leave no trace in the actions checked below: once 7 has
  // an owner, its HID buttons are ignored and the vendor's own events count.
  control->accept(input("7", 0x20, true, true));  // owned by the vendor path
  ASSERT_TRUE(settle());
  // Vendor actions act only where the call's state fits.
  event({{"type", "action"}, {"device", "jabra:1"}, {"provider", "jabra"}, {"action", "answer"}, {"callId", "a"}});
  event({{"type", "action"}, {"device", "jabra:1"}, {"provider", "jabra"}, {"action", "end"}, {"callId", "r"}});
  event({{"type", "action"}, {"device", "jabra:1"}, {"provider", "yealink"}, {"action", "reject"}, {"callId", "r"}});
  event({{"type", "action"}, {"device", "jabra:1"}, {"provider", "jabra"}, {"action", "reject"}, {"callId", "r"}});
  event({{"type", "action"}, {"device", "jabra:1"}, {"provider", "jabra"}, {"action", "hold"}, {"callId", "a"}});
  // Two of the five events act. Answer does not fit the active call a, end does not fit the
  // ringing call r, and the first reject names a provider other than the binding's. The second
  // reject ends r, and hold puts a on hold.
  EXPECT_EQ(actions(), (std::vector<std::string>{"endCall r", "holdCall a held=1"}));

  // The HID device going away releases the binding.
  channel.native->invoke(uikit::kHeadsetChannel, "removed", Value("8"));
  // Waits for the binding to go, as being idle could also mean that the message has not arrived.
  // Losing 8 alone releases the whole binding, so 7 loses its owner as well.
  ASSERT_TRUE(wait_for([&] { return !control->bound("jabra:1") && control->idle(); }));
  EXPECT_EQ(sent("sdkEnable").back(), Value(ValueMap{{"device", "jabra:1"}, {"enabled", int32_t{0}}}));
  EXPECT_TRUE(control->owners().empty());
}

TEST_F(HeadsetFixture, AnAmbiguousOrTakenMatchLeavesNoBinding) {
  start();
  native().set_reply("matchDevice",
                     MethodReply::success(Value(ValueMap{{"ambiguous", true}, {"ids", Value(Value::List{Value("7")})}})));
  event({{"type", "device"}, {"device", "jabra:1"}, {"provider", "jabra"}});
  EXPECT_FALSE(control->bound("jabra:1"));
  EXPECT_TRUE(sent("sdkEnable").empty());  // nothing was claimed, so nothing is released

  native().set_reply("matchDevice",
                     MethodReply::success(Value(ValueMap{{"ambiguous", false}, {"ids", Value(Value::List{Value("7")})}})));
  event({{"type", "device"}, {"device", "poly:service:1"}, {"provider", "poly"}});
  // Must hold before going on, since the next event tests a conflict with this binding.
  ASSERT_TRUE(control->bound("poly:service:1"));
  // The reply to matchDevice is unchanged, so this device is matched to 7 too. The existing owner
  // keeps it and the newcomer gets no binding.
  event({{"type", "device"}, {"device", "yealink:1"}, {"provider", "yealink"}});
  EXPECT_FALSE(control->bound("yealink:1"));  // 7 belongs to the Poly headset
  EXPECT_TRUE(sent("sdkEnable").empty());     // a local service is never enabled through the SDK hub
}

TEST_F(HeadsetFixture, OverflowReleasesVendorBindingsAndWaitsForTheReset) {
  // Every device here matches 7. That lets jabra:4 bind at the end only because the overflow took
  // 7 away from jabra:1.
  native().set_reply("matchDevice",
                     MethodReply::success(Value(ValueMap{{"ambiguous", false}, {"ids", Value(Value::List{Value("7")})}})));
  start();
  std::mutex m;
  // One inner list for each poll. The first puts a device after the overflow, the second puts one
  // device before the reset and one after it.
  std::vector<Value::List> batches = {
      {Value(R"({"type":"overflow"})"), Value(R"({"type":"device","device":"jabra:2","provider":"jabra"})")},
      {Value(R"({"type":"device","device":"jabra:3","provider":"jabra"})"), Value(R"({"type":"status","provider":"jabra","status":"ready"})"),
       Value(R"({"type":"reset"})"), Value(R"({"type":"device","device":"jabra:4","provider":"jabra"})")},
  };
  // Hands out one batch for each poll and answers without events once they are used up.
  native().set_handler("sdkPoll", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(m);
    if (batches.empty()) return r->success();
    auto batch = std::move(batches.front());
    batches.erase(batches.begin());
    r->success(Value(std::move(batch)));
  });
  event({{"type", "device"}, {"device", "jabra:1"}, {"provider", "jabra"}});
  ASSERT_TRUE(control->bound("jabra:1"));

  control->pollSdkEvents();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(control->bound("jabra:1"));
  EXPECT_FALSE(control->bound("jabra:2"));  // the batch ends at the overflow
  EXPECT_TRUE(control->awaiting_reset());
  // The overflow itself asks for a fresh snapshot, whose "reset" event marks the point from which
  // device events count again.
  EXPECT_EQ(native().count("sdkRefresh"), 1u);

  control->pollSdkEvents();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(control->awaiting_reset());
  EXPECT_FALSE(control->bound("jabra:3"));  // dropped while the reset was awaited
  EXPECT_TRUE(control->bound("jabra:4"));
  // The status event came before the reset and was still logged, so the wait holds back device
  // events but not status lines.
  EXPECT_EQ(logs, (std::vector<std::string>{"Headset SDK jabra: ready"}));
}

TEST_F(HeadsetFixture, AFailedPollIsLoggedAndBacksOff) {
  start();
  // One text that is not JSON is enough to fail the poll, although the request itself succeeded.
  native().set_reply("sdkPoll", MethodReply::success(Value(Value::List{Value("not json")})));
  control->pollSdkEvents();
  ASSERT_TRUE(settle());
  EXPECT_EQ(logs.back(), "Headset SDK polling failed: FormatError");
  control->pollSdkEvents();  // backing off
  ASSERT_TRUE(settle());
  // Still one request: the fixture's default back-off of an hour has not passed, so the second
  // call asked nothing.
  EXPECT_EQ(native().count("sdkPoll"), 1u);
}

// A native side that tells event arrivals is asked every 50 ms only after
// it told one, and again while a poll brings events.
TEST_F(HeadsetFixture, ToldArrivalsPollOnlyWhenEventsWait) {
  // This flag in the start reply switches the control to polling on notice. The fixture's usual
  // reply lacks it.
  native().set_reply("start", MethodReply::success(Value(ValueMap{{"eventsPushed", true}})));
  start();
  const auto poll = [&] {
    control->pollSdkEvents();
    ASSERT_TRUE(settle());
  };
  poll();  // the first poll looks
  EXPECT_EQ(native().count("sdkPoll"), 1u);
  poll();
  poll();
  // The first poll came back empty, which clears the need to ask, so the two calls after it send
  // nothing and the timer rests.
  EXPECT_EQ(native().count("sdkPoll"), 1u);
  EXPECT_FALSE(control->polling_timer_active());
  // What the event says does not matter here; it only makes the poll's list non-empty.
  native().set_reply("sdkPoll", MethodReply::success(Value(Value::List{Value(R"({"type":"nothing"})")})));
  channel.native->invoke(uikit::kHeadsetChannel, "sdkEvents");
  // The timer running again shows that the notice has reached the control.
  ASSERT_TRUE(wait_for([&] { return control->polling_timer_active(); }));
  // The request may be recorded a little after the call, so this keeps calling until it shows.
  // More than one poll can go out meanwhile, as each brings an event, hence at least two and a
  // fresh count taken below.
  ASSERT_TRUE(wait_for([&] {
    control->pollSdkEvents();
    return native().count("sdkPoll") >= 2u;
  }));
  ASSERT_TRUE(settle());
  native().set_reply("sdkPoll", MethodReply::success(Value(Value::List{})));
  const size_t asked = native().count("sdkPoll");
  poll();  // the last one brought events: there may be more
  EXPECT_EQ(native().count("sdkPoll"), asked + 1);
  // The poll before this one was empty, so the control is back to waiting for a notice and sends
  // nothing.
  poll();
  EXPECT_EQ(native().count("sdkPoll"), asked + 1);
  EXPECT_FALSE(control->polling_timer_active());
}

TEST_F(HeadsetFixture, AfterTheBackOffASnapshotComesBeforeTheNextPoll) {
  // A back-off of zero has passed by the next call, so the recovery can be seen without waiting.
  start(std::chrono::milliseconds(0));
  native().set_reply("sdkPoll", MethodReply::error("hub", "down"));
  control->pollSdkEvents();
  ASSERT_TRUE(settle());
  native().set_reply("sdkPoll", MethodReply::success());
  control->pollSdkEvents();
  ASSERT_TRUE(settle());
  // Counts alone would not show which request came first, so the two methods are picked from the
  // common log in order.
  std::vector<std::string> order;
  for (const auto& c : native().calls()) {
    if (c.call.method == "sdkPoll" || c.call.method == "sdkRefresh") order.push_back(c.call.method);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"sdkPoll", "sdkRefresh", "sdkPoll"}));
  EXPECT_TRUE(control->awaiting_reset());  // until the hub's "reset" arrives
}

TEST_F(HeadsetFixture, DisposeStopsTheNativeSideAndIgnoresLaterInput) {
  // With a ringing call, a control that still listened would answer it on the presses below.
  set_calls({call_map("r", 1, true)});
  start();
  control->dispose();
  ASSERT_TRUE(wait_for([&] { return native().count("stop") == 1; }));
  // Input is tried both ways, as a message from the native side and as a direct call, since each
  // could reach the control on its own.
  channel.native->invoke(uikit::kHeadsetChannel, "input", input("5", 0x20, true, true));
  control->accept(input("5", 0x20, true, true));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(actions().empty());
}

}  // namespace
}  // namespace quillon::ui
