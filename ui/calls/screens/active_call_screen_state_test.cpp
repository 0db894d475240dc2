/*
 * Drives an active call screen over a real gateway, with a scripted channel taking the native
 * side's place. Each test edits the fixture's call list, the screen's polls read it back through
 * the gateway, and the test checks the screen's getters, the recorded native requests and the
 * messages shown. Screen and gateway work asynchronously, so a test waits for a condition or a
 * number of reads before checking, and shows that something does not happen by letting more polls
 * or a pause go by. The fixture must outlive its screens, which hold pointers into it.
 */
#include "ui/calls/screens/active_call_screen_state.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>

#include <atomic>
#include <mutex>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Extras are set after the defaults, so a test can replace a default key as well as add one.
// call_map("a", 3) has remote "Bob a" and callerNumber "20a"; passing {"remote", "Ann"} changes
// the name and leaves the rest.
Value call_map(const std::string& id, int64_t state, ValueMap extra = {}) {
  ValueMap m{{"callId", id}, {"state", state}, {"incoming", false}, {"remote", "Bob " + id}, {"callerNumber", "20" + id}};
  for (const auto& [k, v] : extra) m.set(k, v);
  return Value(std::move(m));
}

// Takes the map and the decoded session without checking either, so pass it a map that is known to
// decode.
CallSession decoded(const Value& map) { return CallSession::fromMap(*map.get_if<ValueMap>()).value(); }

// A native call list the test edits, a gateway over it and screens on the gateway.
struct Fixture {
  // Declared before the gateway, which is built from channel.startup(). Members are destroyed in
  // reverse order, so the gateway goes before the channel it uses.
  testing::ScriptedChannel channel;
  // Guards calls, pending_video and ended, which the channel's handlers read while a test replaces
  // them.
  std::mutex mutex;
  Value::List calls;
  Value pending_video;  // callSnapshot's extra keys
  Value ended;          // the call that ended last, whatever is live
  NativeCallGateway gateway{channel.startup(), NativeCallGatewayTimings{2ms, 2ms, PostDialTimings{20ms, 2ms}}};
  SnackBarMessenger messenger;
  std::vector<std::string> shown_errors;
  int closes = 0;
  // While true, close_page reports that the page did not close, and the screen has to carry on.
  bool pop_guard = false;
  std::vector<std::pair<QString, bool>> video_asks;
  // Kept from the latest prompt so that the test decides when the user answers; a further prompt
  // replaces it.
  std::function<void(bool)> video_answer;

  // Closes the channel before any member is destroyed, because the handlers capture this and lock
  // the mutex.
  ~Fixture() { channel.close(); }
  // The handlers answer from the fixture's state at the moment of the read, so an edit is seen
  // from the next read on. A test replaces a default by registering the same method name again.
  Fixture() {
    channel.table().set_handler("callsSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      r->success(Value(calls));
    });
    channel.table().set_handler("callSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      // With no pending_video set, the answer is the last call in the list, or null when the list
      // is empty: for calls a and b it is b.
      r->success(pending_video.is_null() ? (calls.empty() ? Value() : calls.back()) : pending_video);
    });
    channel.table().set_handler("lastEndedCall", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      r->success(ended);
    });
    // These requests succeed without touching the call list. A hold is therefore accepted but not
    // confirmed by later reads, unless the test installs a handler that edits the list. Methods
    // missing here, such as speaker, recordCall or endPendingCall, have no handler by default.
    for (const char* m : {"holdCall", "muteCall", "endCall", "dtmf", "answerIncomingVideo", "videoCall",
                          "diagnosticCallControl"}) {
      channel.table().set_reply(m, MethodReply::success());
    }
  }
  // Locks the mutex itself and the mutex is not recursive, so a handler that calls this must not
  // hold it already.
  void set_calls(Value::List list) {
    std::lock_guard lock(mutex);
    calls = std::move(list);
  }
  CallScreenInputs inputs() {
    CallScreenInputs in;
    in.gateway = &gateway;
    in.messenger = &messenger;
    // Records "title: message" and calls done at once, as if the user had dismissed the error
    // immediately, so whatever waits for the dismissal goes on.
    in.show_call_error = [this](const AppError& e, const std::string& title, std::function<void()> done) {
      shown_errors.push_back(title + ": " + e.message);
      done();
    };
    // Counts attempts, including those the pop guard turns down.
    in.close_page = [this](bool) {
      ++closes;
      return !pop_guard;
    };
    in.ask_video = [this](const QString& name, bool missing, std::function<void(bool)> done) {
      video_asks.push_back({name, missing});
      video_answer = done;
    };
    // Tests depend on these values: the hold test expects at least 60 ms before a revert. Tests
    // that need another poll or selection_read change it on their own copy of the inputs.
    in.timings = CallScreenTimings{10ms, 50ms, 60ms, 2ms};
    return in;
  }
  // Returns a screen that is already started. It points at this fixture's gateway and messenger,
  // so declare it after the fixture, which makes it go first.
  std::unique_ptr<ActiveCallScreenState> screen(std::optional<CallSession> session) {
    auto s = std::make_unique<ActiveCallScreenState>(inputs(), std::move(session));
    s->start();
    return s;
  }
  // Arguments of the recorded requests for one method, in recorded order, so that index 0 is the
  // first one sent.
  std::vector<Value> sent(const std::string& method) {
    std::vector<Value> out;
    for (const auto& c : channel.table().calls()) {
      if (c.call.method == method) out.push_back(c.call.arguments);
    }
    return out;
  }
  // Waits for this many further list reads, counted from now: if 7 were made, polls(3) waits for
  // 10. Requests are counted whether or not they are answered, so the last one may not have
  // reached the screen yet. Reads the gateway makes for its own purposes count too.
  bool polls(size_t more) {
    const size_t start = channel.table().count("callsSnapshot");
    return wait_for([&] { return channel.table().count("callsSnapshot") >= start + more; });
  }
};

// An unknown key gives an empty map, whose "enabled" reads as false. A misspelt key would
// therefore satisfy an EXPECT_FALSE on it.
QVariantMap control(const ActiveCallScreenState& s, const char* key) {
  for (const auto& c : s.controls()) {
    if (c.toMap().value("key") == key) return c.toMap();
  }
  return {};
}

// The second screen is a new object, so what was already shown has to be remembered outside the
// screen. Sequence 2 stays silent there, while sequence 3 is news again.
TEST(ActiveCallScreenState, ShowsAnActivationFailureOncePerGatewayAcrossScreens) {
  Fixture f;
  f.set_calls({call_map("a", 3, {{"activationFailureSequence", int64_t{2}}})});
  auto first = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(),
            "Unable to connect another call because the current call could not be put on hold. Please try again.");
  // The list still carries sequence 2 on each of these reads, so a message per poll would raise
  // the count.
  ASSERT_TRUE(f.polls(3));
  first->dispose();
  auto second = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.messenger.shown_count(), 1);
  f.set_calls({call_map("a", 3, {{"activationFailureSequence", int64_t{3}}})});
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 2; }));
}

// Repeats are recognised by the sequence: four more reads with sequence 1 add no message. The
// status code 486 goes into the text.
TEST(ActiveCallScreenState, TransferFailuresAreShownOncePerSequenceAndScreen) {
  Fixture f;
  f.set_calls({call_map("a", 3, {{"transferFailureSequence", int64_t{1}}, {"transferFailureStatusCode", int64_t{486}}})});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Unable to transfer calls (SIP 486).");
  ASSERT_TRUE(f.polls(4));
  EXPECT_EQ(f.messenger.shown_count(), 1);
}

TEST(ActiveCallScreenState, AppliesOnlyTheLatestPushAfterARunningPoll) {
  std::unique_ptr<uikit::MethodResult> held;  // outlive the fixture, which waits for its handlers
  std::mutex m;
  Fixture f;
  f.set_calls({call_map("a", 3)});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(1));
  // A poll already running could still be answered by the old handler; waiting for it to end makes
  // the next one reach the handler installed below.
  ASSERT_TRUE(wait_for([&] { return !s->polling(); }));
  f.channel.table().set_handler("callsSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(m);
    // Keeps the first read unanswered. The pointer stays non-null after its reply, so later reads
    // take the other branch and get the plain "Bob a".
    if (!held) held = std::move(r);
    else r->success(Value(Value::List{call_map("a", 3)}));
  });
  // Once the read is held, a poll is running, and the two pushes below are sure to arrive in the
  // middle of it.
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(m);
    return held != nullptr;
  }));
  std::vector<std::string> applied;
  // Notes the name at each text change, which gives the order in which the states were applied.
  QObject::connect(s.get(), &ActiveCallScreenState::textsChanged, [&] { applied.push_back(s->name().toStdString()); });
  f.gateway.acceptCallCollectionSnapshot(Value(Value::List{call_map("a", 3, {{"remote", "First push"}})}));
  f.gateway.acceptCallCollectionSnapshot(Value(Value::List{call_map("a", 3, {{"remote", "Second push"}})}));
  {
    std::lock_guard lock(m);
    held->success(Value(Value::List{call_map("a", 3, {{"remote", "Polled"}})}));
  }
  // Later polls bring "Bob a" back and add entries, so the size is checked as a minimum and just
  // the first two entries are compared in order.
  ASSERT_TRUE(wait_for([&] { return applied.size() >= 2; }));
  EXPECT_EQ(applied[0], "Polled");
  // The pushes wait for the running poll, and the second replaces the first while they wait.
  // "First push" must not show even briefly.
  EXPECT_EQ(applied[1], "Second push");
  EXPECT_EQ(std::count(applied.begin(), applied.end(), "First push"), 0);
}

TEST(ActiveCallScreenState, OnlyAPollThatChangesWhatIsShownSignalsAChange) {
  Fixture f;
  f.set_calls({call_map("a", 3), call_map("b", 4)});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(2));
  // Lets the opening polls settle before the signals are connected, so that the first fill of the
  // texts and cards is not counted.
  ASSERT_TRUE(wait_for([&] { return !s->polling(); }));
  // Any word to the view: a text, a flag or a card.
  int changes = 0;
  QObject::connect(s.get(), &ActiveCallScreenState::textsChanged, [&] { ++changes; });
  QObject::connect(s.get(), &ActiveCallScreenState::flagsChanged, [&] { ++changes; });
  QObject::connect(s->call_model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
  // Five reads of an unchanged list must give no signal at all.
  ASSERT_TRUE(f.polls(5));
  EXPECT_EQ(changes, 0);
  // A card's elapsed time moves on tick alone.
  ASSERT_TRUE(wait_for([&] { return s->card_elapsed().contains("a") && s->card_elapsed().contains("b"); }));
  f.set_calls({call_map("a", 3, {{"remote", "Renamed"}}), call_map("b", 4)});
  ASSERT_TRUE(wait_for([&] { return s->name() == "Renamed"; }));
  // The header's name and its card.
  ASSERT_TRUE(f.polls(5));
  // Two signals: textsChanged for the header and dataChanged for the card of a. More would mean
  // that unchanged polls repeat them.
  EXPECT_EQ(changes, 2);
  f.set_calls({call_map("a", 3, {{"remote", "Renamed"}}), call_map("b", 3)});  // the other call resumed
  ASSERT_TRUE(wait_for([&] { return changes > 2; }));
  // How many signals a resumed call gives is left open; what matters is that the number stops
  // growing once the state has been shown.
  const int after = changes;
  ASSERT_TRUE(f.polls(5));
  EXPECT_EQ(changes, after);
}

TEST(ActiveCallScreenState, AWronglyTypedCallMapEmptiesThatPollAndTheScreenKeepsItsState) {
  Fixture f;
  f.set_calls({call_map("a", 3, {{"remote", "Ann"}})});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(1));
  // The state is now a string where an integer is expected, so decoding fails. This must not be
  // mistaken for an empty list, which would mean that the call is gone and close the screen.
  f.set_calls({call_map("a", 3, {{"state", "3"}})});
  ASSERT_TRUE(f.polls(4));
  EXPECT_EQ(s->name(), "Ann");
  EXPECT_EQ(f.closes, 0);
  EXPECT_FALSE(s->finished());
}

TEST(ActiveCallScreenState, ClosesWhenTheCallIsGoneAndAPopGuardKeepsItPolling) {
  Fixture f;
  f.set_calls({call_map("a", 3)});
  auto s = f.screen(decoded(f.calls[0]));
  f.pop_guard = true;
  // With the guard up the page stays, so the screen must not count itself finished and must go on
  // polling, or it would show a call that no longer updates.
  s->dismiss();
  EXPECT_EQ(f.closes, 1);
  EXPECT_FALSE(s->finished());
  ASSERT_TRUE(f.polls(2));  // still polling
  f.pop_guard = false;
  f.set_calls({});
  ASSERT_TRUE(wait_for([&] { return s->finished(); }));
  // One attempt was refused by the guard and one succeeded when the call left the list.
  EXPECT_EQ(f.closes, 2);
  const size_t after = f.channel.table().count("callsSnapshot");
  // A condition that is never true makes wait_for run for its whole limit, which turns it into a
  // pause.
  wait_for([] { return false; }, 60);
  EXPECT_LE(f.channel.table().count("callsSnapshot"), after + 2);  // at most the reads under way
}

// A failed read of the accepted incoming call is no answer: the screen
// stays until a read says that nothing is pending.
TEST(ActiveCallScreenState, AFailedPendingCallReadKeepsTheScreenUntilTheNextTick) {
  Fixture f;
  f.set_calls({call_map("a", 3)});
  auto s = f.screen(decoded(f.calls[0]));
  // Atomic because the handler reads it while the test body changes it.
  std::atomic<bool> failing{true};
  f.channel.table().set_handler("callSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    if (failing) return r->error("channel_error", "no answer");
    r->success(Value());
  });
  // With the list empty, the screen turns to callSnapshot to learn whether a call is still
  // pending.
  f.set_calls({});
  const size_t reads = f.channel.table().count("callSnapshot");
  // Three more requests show that the screen asks again after an error instead of giving up or
  // closing.
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("callSnapshot") >= reads + 3; }));
  EXPECT_FALSE(s->finished());
  EXPECT_EQ(f.closes, 0);
  // From here the handler answers with null, which does say that nothing is pending, so the screen
  // may close.
  failing = false;
  EXPECT_TRUE(wait_for([&] { return s->finished(); }));
  EXPECT_EQ(f.closes, 1);
}

// Three cases, each on its own fixture: an unanswered call that vanishes gives a plain message, a
// call with an answeredAtMs ends without one, and an ended call with a status code has its reason
// added.
TEST(ActiveCallScreenState, ACallThatEndsBeforeItIsAnsweredSaysSo) {
  Fixture f;
  f.set_calls({call_map("a", 2)});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(1));
  f.set_calls({});  // the network refused it
  ASSERT_TRUE(wait_for([&] { return s->finished() && f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Call ended");

  Fixture answered;
  answered.set_calls({call_map("a", 3, {{"answeredAtMs", int64_t{1000}}})});
  auto t = answered.screen(decoded(answered.calls[0]));
  ASSERT_TRUE(answered.polls(1));
  answered.set_calls({});
  ASSERT_TRUE(wait_for([&] { return t->finished(); }));
  EXPECT_EQ(answered.messenger.shown_count(), 0);

  // The final status the native side kept names the reason.
  Fixture refused;
  refused.set_calls({call_map("a", 2)});
  auto u = refused.screen(decoded(refused.calls[0]));
  ASSERT_TRUE(refused.polls(1));
  {
    // The ended call and the empty list are set under one lock. Otherwise a read could find the
    // call gone before its reason is there, and the text would be the plain "Call ended".
    std::lock_guard lock(refused.mutex);
    refused.ended = call_map("a", 6, {{"statusCode", int64_t{404}}});
    refused.calls.clear();
  }
  ASSERT_TRUE(wait_for([&] { return refused.messenger.shown_count() == 1; }));
  EXPECT_EQ(refused.messenger.text(), "Call ended: Number not found (SIP 404)");
  EXPECT_TRUE(u->finished());
}

// A second call dialled while the first is up and refused by the network:
// the screen stays with the first call and says why the second ended, once.
// A call the user ended, or a waiting caller who gave up, needs no word.
TEST(ActiveCallScreenState, ASecondCallRefusedBesideALiveOneSaysWhy) {
  Fixture f;
  // Call a is up and on hold, and b is the second call, not yet answered. The screen is opened on
  // b.
  f.set_calls({call_map("a", 4, {{"answeredAtMs", int64_t{1000}}}), call_map("b", 2)});
  auto s = f.screen(decoded(f.calls[1]));
  ASSERT_TRUE(f.polls(2));
  {
    // Reason and removal change together here too, so that no read sees b missing without its
    // status code.
    std::lock_guard lock(f.mutex);
    f.ended = call_map("b", 7, {{"statusCode", int64_t{404}}});
    f.calls.pop_back();
  }
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Call ended: Number not found (SIP 404)");
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.messenger.shown_count(), 1);
  EXPECT_FALSE(s->finished());
  // With b gone, the screen moves to the call that remains instead of closing.
  EXPECT_EQ(s->session()->callId, "a");

  // An ended call other than this one gives no reason.
  f.set_calls({call_map("a", 4, {{"answeredAtMs", int64_t{1000}}}), call_map("c", 2)});
  // The screen has to read c while it is listed, or it could not notice its end. The fixture's
  // ended call is still b, so c's message carries no reason.
  ASSERT_TRUE(f.polls(2));
  f.set_calls({call_map("a", 4, {{"answeredAtMs", int64_t{1000}}})});
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 2; }));
  EXPECT_EQ(f.messenger.text(), "Call ended");

  // An incoming call that was not answered comes and goes. The count stays at the two messages
  // already shown.
  f.set_calls({call_map("a", 4, {{"answeredAtMs", int64_t{1000}}}),
               call_map("w", 1, {{"incoming", true}})});
  ASSERT_TRUE(f.polls(2));
  f.set_calls({call_map("a", 4, {{"answeredAtMs", int64_t{1000}}})});
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.messenger.shown_count(), 2);
}


// The dial saw the second call listed, and the network refused it before
// any read of the screen: the screen still says why it ended.
TEST(ActiveCallScreenState, ADialledCallRefusedBetweenTwoReadsSaysWhy) {
  Fixture f;
  f.set_calls({call_map("a", 3, {{"answeredAtMs", int64_t{1000}}})});
  // Lists b before replying, so the call is there for the gateway's read that follows the dial.
  f.channel.table().set_handler("dial", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    {
      std::lock_guard lock(f.mutex);
      f.calls.push_back(call_map("b", 2));
    }
    r->success();
  });
  std::optional<Result<std::string>> dialled;
  f.gateway.dial("7777", false, [&](Result<std::string> r) { dialled.emplace(std::move(r)); });
  ASSERT_TRUE(wait_for([&] { return dialled.has_value(); }));
  ASSERT_TRUE(dialled->ok());
  // The dial reply carried no value, so the gateway must have found the new call's id by reading
  // the list.
  EXPECT_EQ(dialled->value(), "b");
  {
    // Removes b before the screen exists. No list read by the screen contains b, so what it knows
    // of the dialled call has to come from the gateway.
    std::lock_guard lock(f.mutex);
    f.ended = call_map("b", 7, {{"statusCode", int64_t{404}}});
    f.calls.pop_back();
  }
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Call ended: Number not found (SIP 404)");
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.messenger.shown_count(), 1);
  EXPECT_FALSE(s->finished());
}

TEST(ActiveCallScreenState, OpensTheVideoPromptOncePerRequestSequence) {
  Fixture f;
  f.set_calls({call_map("a", 3)});
  // The pending request is put in the callSnapshot answer alone; the map in the call list has
  // neither of these keys.
  f.pending_video = call_map("a", 3, {{"incomingVideoPending", true}, {"incomingVideoSequence", int64_t{1}}});
  f.channel.table().set_reply("cameraAvailable", MethodReply::success(Value(false)));
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(wait_for([&] { return f.video_asks.size() == 1; }));
  EXPECT_EQ(f.video_asks[0].first, "Bob a");
  EXPECT_TRUE(f.video_asks[0].second);  // no camera
  // Polls go on while the prompt is open and unanswered, and must not open a second one.
  ASSERT_TRUE(f.polls(3));
  f.video_answer(true);
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("answerIncomingVideo") == 1; }));
  EXPECT_EQ(f.sent("answerIncomingVideo")[0], Value(ValueMap{{"callId", "a"}, {"accepted", true}}));
  // The request stays pending with sequence 1 even after the answer. The sequence, not the pending
  // flag, keeps the prompt from coming back.
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.video_asks.size(), 1u);
  {
    std::lock_guard lock(f.mutex);
    // Only the sequence changes, from 1 to 2, and that alone makes it a new request.
    f.pending_video = call_map("a", 3, {{"incomingVideoPending", true}, {"incomingVideoSequence", int64_t{2}}});
  }
  ASSERT_TRUE(wait_for([&] { return f.video_asks.size() == 2; }));
}

TEST(ActiveCallScreenState, AnUnconfirmedHoldRevertsAfterItsWait) {
  Fixture f;
  f.set_calls({call_map("a", 3)});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(1));
  QElapsedTimer clock;
  // Started before the toggle, so the measured time covers the whole wait and cannot come out
  // short.
  clock.start();
  s->toggleHold();
  EXPECT_TRUE(s->held());  // shown at once
  EXPECT_EQ(control(*s, "hold").value("label"), "Resume");
  s->toggleHold();  // in flight: ignored
  // The default reply accepts the hold, but the list still shows state 3, so no poll confirms it
  // and the shown state goes back.
  ASSERT_TRUE(wait_for([&] { return !s->held(); }));
  EXPECT_GE(clock.elapsed(), 60);
  ASSERT_EQ(f.sent("holdCall").size(), 1u);
  EXPECT_EQ(f.sent("holdCall")[0], Value(ValueMap{{"callId", "a"}, {"held", true}}));

  // Confirmed by a poll: it stays.
  f.channel.table().set_handler("holdCall", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    // The list changes before the reply is sent, so any read made after the reply finds the call
    // held.
    f.set_calls({call_map("a", 4)});
    r->success();
  });
  s->toggleHold();
  ASSERT_TRUE(f.polls(3));
  // Longer than the 60 ms after which an unconfirmed hold goes back, so a wrong revert would have
  // happened by now.
  wait_for([] { return false; }, 100);
  EXPECT_TRUE(s->held());
  EXPECT_EQ(s->status_text(), "On Hold");

  f.channel.table().set_reply("holdCall", MethodReply::error("call_failed", "no"));
  // Brings the call back to unheld first, so that the next toggle asks for a hold again and its
  // failure must leave held() false.
  f.set_calls({call_map("a", 3)});
  ASSERT_TRUE(wait_for([&] { return !s->held(); }));
  s->toggleHold();
  ASSERT_TRUE(wait_for([&] { return f.messenger.text().startsWith("Unable to change hold: "); }));
  EXPECT_FALSE(s->held());
}

TEST(ActiveCallScreenState, ControlsFollowTheCall) {
  Fixture f;
  // Parked rules out holding, transferring and video, while the other controls below stay usable.
  f.set_calls({call_map("a", 3, {{"parked", true}})});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(2));
  EXPECT_EQ(s->status_text(), "Parked");
  for (const char* key : {"hold", "blind-transfer", "attended-transfer", "video"}) {
    EXPECT_FALSE(control(*s, key).value("enabled").toBool()) << key;
  }
  for (const char* key : {"keypad", "add-call", "mute", "speaker", "record"}) {
    EXPECT_TRUE(control(*s, key).value("enabled").toBool()) << key;
  }
  // The speaker has no native handler here: it stays off, silently.
  s->toggleSpeaker();
  // The request is recorded even though nothing handles it. The pause after it leaves time for the
  // failed outcome to reach the screen before the checks.
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("speaker") == 1; }));
  wait_for([] { return false; }, 30);
  EXPECT_FALSE(s->speaker());
  EXPECT_EQ(f.messenger.shown_count(), 0);

  // Held on both sides: state 4 gives held(), while remoteHeld gives the badge.
  f.set_calls({call_map("a", 4, {{"remoteHeld", true}})});
  ASSERT_TRUE(wait_for([&] { return s->held(); }));
  EXPECT_EQ(control(*s, "video").value("label"), "Resume the call to start video");
  EXPECT_FALSE(control(*s, "video").value("enabled").toBool());
  EXPECT_TRUE(s->remote_hold_badge());

  // No keypad was opened here, so the digit goes to the shown call.
  s->sendDigit("5");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("dtmf") == 1; }));
  EXPECT_EQ(f.sent("dtmf")[0], Value(ValueMap{{"callId", "a"}, {"digit", "5"}}));
}

// An account whose provisioning forbids recording: Record reads as usual but
// cannot be pressed, and a press sends nothing.
TEST(ActiveCallScreenState, RecordIsDisabledWhereProvisioningForbidsIt) {
  Fixture f;
  f.set_calls({call_map("a", 3, {{"recordingAllowed", false}})});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(2));
  EXPECT_EQ(control(*s, "record").value("label"), "Record");
  EXPECT_FALSE(control(*s, "record").value("enabled").toBool());
  // Shows that the ban disables Record alone, not the controls as a whole.
  EXPECT_TRUE(control(*s, "hold").value("enabled").toBool());
  s->toggleRecording();
  wait_for([] { return false; }, 30);
  EXPECT_EQ(f.channel.table().count("recordCall"), 0u);
  EXPECT_TRUE(f.shown_errors.empty());

  // The permission is read with each poll, so the same screen gets the control back without being
  // reopened.
  f.set_calls({call_map("a", 3, {{"recordingAllowed", true}})});
  ASSERT_TRUE(wait_for([&] { return control(*s, "record").value("enabled").toBool(); }));
}

// The control stays disabled from the tap until a poll after the change has
// read the call: not as soon as the native side confirms it.
TEST(ActiveCallScreenState, TheRecordingToggleWaitsForItsPollBeforeTheControlReturns) {
  Fixture f;
  f.set_calls({call_map("a", 3)});
  std::vector<std::unique_ptr<uikit::MethodResult>> held;
  int reads_after_record = -1;  // the gateway's confirming read is answered, the next is held
  f.channel.table().set_handler("recordCall", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(f.mutex);
    f.calls = {call_map("a", 3, {{"recording", true}})};
    reads_after_record = 0;
    r->success(Value());
  });
  // Counts reads relative to the recording request. Before it, at -1, reads are answered. The
  // request sets 0, the next read is answered and sets 1, and from then on reads are held. The
  // fixture's mutex also covers the counter and the held replies.
  f.channel.table().set_handler("callsSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(f.mutex);
    if (reads_after_record >= 1) return held.push_back(std::move(r));
    if (reads_after_record == 0) reads_after_record = 1;
    r->success(Value(f.calls));
  });
  auto in = f.inputs();
  // A timed poll could otherwise be the one that is held, or could enable the control by itself.
  in.timings.poll = std::chrono::hours(1);  // only the polls the screen asks for
  ActiveCallScreenState s(std::move(in), decoded(f.calls[0]));
  s.start();
  // The opening poll must be over, or it could be taken for the gateway's confirming read.
  ASSERT_TRUE(wait_for([&] { return !s.polling(); }));
  ASSERT_TRUE(control(s, "record").value("enabled").toBool());
  s.toggleRecording();
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(f.mutex);
    return !held.empty();
  }));
  wait_for([] { return false; }, 30);
  // By now the request has succeeded and the gateway's own read has shown the recording, yet the
  // screen's poll is still unanswered.
  EXPECT_FALSE(control(s, "record").value("enabled").toBool()) << "enabled before its poll ran";
  {
    std::lock_guard lock(f.mutex);
    held[0]->success(Value(f.calls));
  }
  ASSERT_TRUE(wait_for([&] { return control(s, "record").value("enabled").toBool(); }));
  EXPECT_TRUE(s.recording());
  EXPECT_EQ(control(s, "record").value("label"), "Stop recording");
  s.dispose();
}

TEST(ActiveCallScreenState, SwitchingHoldsTheOtherCallBeforeResumingTheTarget) {
  Fixture f;
  f.set_calls({call_map("a", 3), call_map("b", 4)});
  // Carries each hold request into the list: the matching call gets state 4 when held and 3 when
  // resumed, so the reads that follow confirm it.
  f.channel.table().set_handler("holdCall", [&](const uikit::MethodCall& c, std::unique_ptr<uikit::MethodResult> r) {
    const auto* m = c.arguments.get_if<ValueMap>();
    const bool hold = *m->find("held")->get_if<bool>();
    const std::string id = m->find("callId")->as_string();
    std::lock_guard lock(f.mutex);
    for (auto& call : f.calls) {
      ValueMap entry = *call.get_if<ValueMap>();
      if (entry.find("callId")->as_string() == id) entry.set("state", int64_t{hold ? 4 : 3});
      call = Value(entry);
    }
    r->success();
  });
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 2; }));
  EXPECT_TRUE(s->multi_call());
  EXPECT_EQ(s->count_text(), "2 calls");
  EXPECT_EQ(s->calls()[1].toMap().value("key"), "desktop-call-card-b");
  s->selectCall("b");
  ASSERT_TRUE(wait_for([&] { return s->call_id() == "b" && !s->held() && !s->selecting(); }));
  // The order matters: with b resumed first, both calls would be live at once for a moment.
  const auto holds = f.sent("holdCall");
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_EQ(holds[0], Value(ValueMap{{"callId", "a"}, {"held", true}}));
  EXPECT_EQ(holds[1], Value(ValueMap{{"callId", "b"}, {"held", false}}));

  // A target that never comes back gives up after 30 rounds.
  f.channel.table().set_reply("holdCall", MethodReply::success());
  ASSERT_TRUE(wait_for([&] { return !s->selecting(); }));
  s->selectCall("a");
  ASSERT_TRUE(wait_for([&] { return f.messenger.text().startsWith("Unable to switch calls: "); }));
  EXPECT_EQ(f.messenger.text(), "Unable to switch calls: Please try again. If the problem continues, contact support.");
}

TEST(ActiveCallScreenState, ASwitchGivesUpWhenAConfirmationReadTakesTooLong) {
  std::vector<std::unique_ptr<uikit::MethodResult>> stalled;  // outlive the fixture's handlers
  std::mutex m;
  bool stall = false;
  Fixture f;
  f.set_calls({call_map("a", 3), call_map("b", 4)});
  // Takes m before the fixture's mutex; a handler that needs both must keep that order to avoid a
  // deadlock. Stalled replies are kept unanswered.
  f.channel.table().set_handler("callsSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(m);
    if (stall) return stalled.push_back(std::move(r));
    std::lock_guard calls(f.mutex);
    r->success(Value(f.calls));
  });
  // Once the other call is held, the native side stops answering reads.
  f.channel.table().set_handler("holdCall", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    {
      std::lock_guard lock(m);
      // Set before the hold is answered, so the read that should confirm it is sure to stall.
      stall = true;
    }
    r->success();
  });
  CallScreenInputs in = f.inputs();
  // Limits how long a switch waits for one confirmation read. Without a limit the stalled read
  // would leave selecting() true.
  in.timings.selection_read = 30ms;
  auto s = std::make_unique<ActiveCallScreenState>(std::move(in), decoded(f.calls[0]));
  s->start();
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 2; }));
  s->selectCall("b");
  ASSERT_TRUE(wait_for([&] { return !s->selecting(); }));
  EXPECT_EQ(f.messenger.text(), "Unable to switch calls: Please try again. If the problem continues, contact support.");
  EXPECT_EQ(f.sent("holdCall").size(), 1u);  // the target was never resumed
  EXPECT_EQ(s->call_id(), "a");
}

TEST(ActiveCallScreenState, AWaitingCallIsShownEmbeddedUntilItIsAnswered) {
  Fixture f;
  // Replaces the list before replying. set_calls takes the fixture's mutex, so the handler does
  // not lock it.
  f.channel.table().set_handler("answerCall", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    // The native side holds the first call to answer the second.
    f.set_calls({call_map("a", 4), call_map("w", 3, {{"incoming", true}})});
    r->success();
  });
  f.set_calls({call_map("a", 3)});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(f.polls(1));
  EXPECT_EQ(s->waiting_screen(), nullptr);
  f.set_calls({call_map("a", 3), call_map("w", 1, {{"incoming", true}, {"remote", "Wendy"}})});
  ASSERT_TRUE(wait_for([&] { return s->waiting_screen() != nullptr; }));
  // A QPointer turns null when its object is destroyed, which lets the test see the embedded
  // screen being deleted later.
  QPointer<IncomingCallScreenState> waiting = s->waiting_screen();
  EXPECT_TRUE(waiting->embedded());
  EXPECT_EQ(s->waiting_call_id(), "w");
  EXPECT_EQ(waiting->name(), "Wendy");
  EXPECT_EQ(s->call_id(), "a");  // the talked-on call stays the shown one
  // Later polls feed the same embedded screen.
  f.set_calls({call_map("a", 3), call_map("w", 1, {{"incoming", true}, {"remote", "Wendy"}, {"videoOffered", true},
                                                   {"videoEnabled", true}})});
  // Only the map changed, so the existing object must pick up the offered video. A new screen
  // would lose what the user was doing in it.
  ASSERT_TRUE(wait_for([&] { return waiting && waiting->video_answer(); }));
  EXPECT_EQ(s->waiting_screen(), waiting.data());

  waiting->answer(false);
  ASSERT_TRUE(wait_for([&] { return s->waiting_screen() == nullptr; }));
  EXPECT_EQ(f.sent("answerCall")[0], Value(ValueMap{{"callId", "w"}, {"video", false}}));
  ASSERT_TRUE(wait_for([&] { return s->call_id() == "w"; }));
  EXPECT_TRUE(s->multi_call());
  // Waited for separately, because the object may live a little longer than waiting_screen()
  // returns it.
  EXPECT_TRUE(wait_for([&] { return waiting.isNull(); }));
}

TEST(ActiveCallScreenState, TheMergeLineShowsWhileAMergeRunsAndTheKeypadKeepsItsCall) {
  Fixture f;
  // The merge state sits on b, which is not the shown call, so the screen has to look at the whole
  // list for it.
  f.set_calls({call_map("a", 3), call_map("b", 4, {{"mergeState", "pending"}})});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(wait_for([&] { return s->merge_progress_text() == "Adding participants\u2026"; }));
  f.set_calls({call_map("a", 3), call_map("b", 4, {{"mergeState", "failed"}})});
  ASSERT_TRUE(wait_for([&] { return s->merge_progress_text().isEmpty(); }));

  int opened = 0;
  QObject::connect(s.get(), &ActiveCallScreenState::keypadRequested, [&] { ++opened; });
  // Opening the keypad ties it to call a, the one shown at this moment.
  s->activate("keypad");
  EXPECT_EQ(opened, 1);
  // The shown call changes while the keypad is open: its tones still go to
  // the call it was opened for.
  f.set_calls({call_map("a", 4), call_map("b", 3)});
  ASSERT_TRUE(wait_for([&] { return s->call_id() == "b"; }));
  s->sendDigit("#");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("dtmf") == 1; }));
  EXPECT_EQ(f.sent("dtmf")[0], Value(ValueMap{{"callId", "a"}, {"digit", "#"}}));
}

TEST(ActiveCallScreenState, ASecondEndOnlyClosesTheScreen) {
  Fixture f;
  f.set_calls({call_map("a", 3)});
  std::unique_ptr<uikit::MethodResult> held;
  std::mutex m;
  f.channel.table().set_handler("endCall", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(m);
    // Keeps the first request unanswered, so the second press comes while it is still running.
    held = std::move(r);
  });
  auto s = f.screen(decoded(f.calls[0]));
  s->endCall();
  // The screen asks to close at once, without waiting for the native reply.
  EXPECT_EQ(f.closes, 1);
  s->endCall();
  EXPECT_EQ(f.closes, 2);
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(m);
    return held != nullptr;
  }));
  EXPECT_EQ(f.channel.table().count("endCall"), 1u);
  EXPECT_EQ(f.sent("endCall")[0], Value("a"));
  std::lock_guard lock(m);
  // Answers the request at last, so it is not left open when the fixture closes the channel.
  held->success();
}

TEST(ActiveCallScreenState, EndingWithoutACallSendsEndPendingCallAndReportsIt) {
  Fixture f;
  // Built directly and not started: there is no call to poll, and the name comes from the
  // presentation.
  auto s = std::make_unique<ActiveCallScreenState>(
      f.inputs(), std::nullopt, IncomingCallPresentation{{"sip:ann@pbx", "Ann", "100"}, ""});
  EXPECT_EQ(s->name(), "Ann");
  for (const auto& c : s->controls()) EXPECT_FALSE(c.toMap().value("enabled").toBool());
  s->endCall();
  EXPECT_EQ(f.closes, 1);
  // Nothing handles endPendingCall, so the request fails and the general text is shown. The page
  // has closed by then, so the message goes to the messenger, not to the screen.
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Unable to end call: Please try again. If the problem continues, contact support.");
  EXPECT_EQ(f.channel.table().count("endPendingCall"), 1u);
}

// The card of the call with that id, and the keys of its actions or menu.
QVariantMap card(const ActiveCallScreenState& s, const char* id) {
  for (const auto& c : s.calls()) {
    if (c.toMap().value("callId") == id) return c.toMap();
  }
  return {};
}

// Keeps the order of the items, so the comparisons below check the order of the buttons as well as
// which ones there are.
std::vector<std::string> keys(const QVariant& items, bool enabled_only = false) {
  std::vector<std::string> out;
  for (const auto& i : items.toList()) {
    if (!enabled_only || i.toMap().value("enabled").toBool()) out.push_back(i.toMap().value("key").toString().toStdString());
  }
  return out;
}

TEST(ActiveCallScreenState, EachCardOffersTheActionsOfItsCall) {
  Fixture f;
  f.set_calls({call_map("a", 4), call_map("b", 3, {{"recording", true}}),
               call_map("p", 3, {{"parked", true}}),
               call_map("w", 1, {{"incoming", true}, {"videoOffered", true}, {"videoEnabled", true}})});
  auto s = f.screen(decoded(f.calls[1]));
  ASSERT_TRUE(wait_for([&] { return s->calls().size() == 4 && card(*s, "b").value("shown").toBool(); }));
  using Keys = std::vector<std::string>;
  // The held call: resume in the brand colours, no transfer or menu.
  EXPECT_EQ(keys(card(*s, "a").value("actions")), (Keys{"keypad", "mute", "hold", "end"}));
  // Index 2 is the "hold" entry in the list checked above. The key stays the same for a held call;
  // label and tone change.
  const QVariantMap resume = card(*s, "a").value("actions").toList()[2].toMap();
  EXPECT_EQ(resume.value("label"), "Resume call");
  EXPECT_EQ(resume.value("tone"), "brand");
  EXPECT_TRUE(card(*s, "a").value("menu").toList().isEmpty());
  // The shown, connected call: transfer and the menu.
  EXPECT_EQ(keys(card(*s, "b").value("actions")), (Keys{"keypad", "mute", "hold", "attended-transfer", "more", "end"}));
  // The held call may join it, so merging is offered.
  EXPECT_EQ(keys(card(*s, "b").value("menu")), (Keys{"video", "record", "merge", "transfer", "add"}));
  EXPECT_EQ(card(*s, "b").value("menu").toList()[1].toMap().value("label"), "Stop recording");
  EXPECT_EQ(keys(card(*s, "b").value("menu"), true), (Keys{"video", "record", "merge", "transfer", "add"}));
  // A parked call cannot be held or resumed from its card.
  EXPECT_EQ(keys(card(*s, "p").value("actions"), true), (Keys{"keypad", "mute", "end"}));
  // A ringing waiting call: only answering and ending.
  EXPECT_EQ(keys(card(*s, "w").value("actions")), (Keys{"answer", "answer-video", "end"}));
  EXPECT_EQ(card(*s, "b").value("participantsText"), "");

  // A hosted conference: its roster entry and who is on it.
  Fixture g;
  g.set_calls({call_map("h", 3, {{"conference", true}, {"hostedConference", true},
                                 {"participants", Value(Value::List{Value("Ann"), Value("201")})}})});
  auto t = g.screen(decoded(g.calls[0]));
  ASSERT_TRUE(wait_for([&] { return card(*t, "h").value("participantsText") == "2 participants"; }));
  EXPECT_EQ(keys(card(*t, "h").value("actions")), (Keys{"keypad", "conference", "mute", "hold", "attended-transfer", "more", "end"}));
  // Index 4 is "attended-transfer" in the list above: it is shown for a hosted conference but
  // disabled.
  EXPECT_FALSE(card(*t, "h").value("actions").toList()[4].toMap().value("enabled").toBool());  // no transfer
  EXPECT_EQ(card(*t, "h").value("participants").toList()[1].toMap().value("name"), "201");
}

TEST(ActiveCallScreenState, CardActionsGoToTheirOwnCall) {
  Fixture f;
  f.channel.table().set_reply("cameraAvailable", MethodReply::success(Value(false)));
  f.channel.table().set_reply("answerCall", MethodReply::success());
  f.set_calls({call_map("a", 3), call_map("b", 4), call_map("w", 1, {{"incoming", true}})});
  auto s = f.screen(decoded(f.calls[0]));
  ASSERT_TRUE(wait_for([&] { return s->calls().size() == 3 && card(*s, "a").value("shown").toBool(); }));

  // Call b is not the shown one, so the request must carry b's id and leave the screen's own mute
  // state alone.
  s->cardAction("b", "mute");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("muteCall") == 1; }));
  EXPECT_EQ(f.sent("muteCall")[0], Value(ValueMap{{"callId", "b"}, {"muted", true}}));
  EXPECT_FALSE(s->muted());  // the shown call keeps its own microphone

  s->cardAction("a", "hold");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("holdCall") == 1; }));
  EXPECT_EQ(f.sent("holdCall")[0], Value(ValueMap{{"callId", "a"}, {"held", true}}));

  // No camera: the message first, then the call is answered with video.
  s->cardAction("w", "answer-video");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("answerCall") == 1; }));
  ASSERT_EQ(f.shown_errors.size(), 1u);
  // rfind with position 0 tests for a prefix, as the message goes on after this sentence.
  EXPECT_EQ(f.shown_errors[0].rfind("Unable to answer call: No camera was found.", 0), 0u) << f.shown_errors[0];
  EXPECT_EQ(f.sent("answerCall")[0], Value(ValueMap{{"callId", "w"}, {"video", true}}));

  // A failed action is shown under its title and changes nothing.
  f.channel.table().set_reply("muteCall", MethodReply::error("call_not_found", "No such call."));
  s->cardAction("a", "mute");
  ASSERT_TRUE(wait_for([&] { return f.shown_errors.size() == 2; }));
  EXPECT_EQ(f.shown_errors[1], "Unable to change mute: No such call.");
  EXPECT_FALSE(s->muted());

  // A call that has left the list by the time its card acts: nothing is sent,
  // and no other call takes its place.
  const size_t mutes = f.channel.table().count("muteCall"), holds = f.channel.table().count("holdCall");
  s->cardAction("gone", "mute");
  s->cardAction("gone", "end");
  s->selectCall("gone");
  ASSERT_TRUE(f.polls(2));
  EXPECT_EQ(f.channel.table().count("muteCall"), mutes);
  EXPECT_EQ(f.channel.table().count("holdCall"), holds);
  EXPECT_EQ(f.channel.table().count("endCall"), 0u);
  EXPECT_FALSE(s->selecting());

  // Ending a card's call hangs that call up and closes the screen.
  s->cardAction("b", "end");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("endCall") == 1; }));
  EXPECT_EQ(f.sent("endCall")[0], Value("b"));
  EXPECT_TRUE(s->finished());
}

TEST(CallScreenTexts, ElapsedStatusAndVideoLabels) {
  // 425'000 ms is 425 s, or 7 minutes and 5 seconds, and both parts are padded to two digits.
  EXPECT_EQ(call_elapsed_text(0, 425'000), "07:05");
  // 7'509 s is 125 minutes and 9 seconds: minutes run on past 59 instead of turning into hours.
  EXPECT_EQ(call_elapsed_text(0, 7'509'000), "125:09");
  EXPECT_EQ(call_status_text(std::nullopt), "Connecting\u2026");
  CallSession c;
  c.phase = CallPhase::kHeld;
  c.hostedConference = true;
  // A held conference gets its own text, since the others in it go on talking without the user.
  EXPECT_EQ(call_status_text(c), "On hold \u00b7 others can talk");
  // The second argument wins over the phase, which is still held here.
  EXPECT_EQ(call_status_text(c, true), "Incoming call");
  EXPECT_EQ(video_control_label(c, false), "Video is unavailable in conferences");
  EXPECT_EQ(video_control_label(std::nullopt, true), "Stop video");
}

}  // namespace
}  // namespace quillon::ui
