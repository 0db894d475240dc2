#include "ui/calls/screens/incoming_call_screen_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

Value ringing_map(int64_t state, ValueMap extra = {}) {
  ValueMap m{{"callId", "r1"}, {"state", state}, {"incoming", true}, {"remote", "Ann"}, {"callerNumber", "100"}};
  for (const auto& [k, v] : extra) m.set(k, v);
  return Value(std::move(m));
}

struct IncomingFixture {
  explicit IncomingFixture(bool embedded = false, bool pick = true);
  testing::ScriptedChannel channel;
  std::mutex mutex;
  Value::List calls{ringing_map(1)};
  NativeCallGateway gateway{channel.startup()};
  SnackBarMessenger messenger;
  std::vector<std::string> dialogs;  // "title: message", in order, with the answers sent meanwhile
  std::vector<CallSession> picks;
  std::unique_ptr<IncomingCallScreenState> state;
  int closes = 0;

  ~IncomingFixture() { channel.close(); }
  void set_calls(Value::List list) {
    std::lock_guard lock(mutex);
    calls = std::move(list);
  }
};

IncomingFixture::IncomingFixture(bool embedded, bool pick) {
  channel.table().set_handler("callsSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    r->success(Value(calls));
  });
  IncomingCallInputs in;
  in.gateway = &gateway;
  in.messenger = &messenger;
  in.show_call_error = [this](const AppError& e, const std::string& title, std::function<void()> done) {
    dialogs.push_back(title + ": " + e.code + " answers=" + std::to_string(channel.table().count("answerCall")));
    done();
  };
  if (pick) in.on_select_destination = [this](const CallSession& c) { picks.push_back(c); };
  in.poll = 10ms;
  in.embedded = embedded;
  CallSession ringing = CallSession::fromMap(*ringing_map(1).get_if<ValueMap>()).value();
  state = std::make_unique<IncomingCallScreenState>(std::move(in), ringing);
  QObject::connect(state.get(), &IncomingCallScreenState::closeRequested, [this] { ++closes; });
}

TEST(IncomingCallScreenState, AnAnswerElsewhereTurnsThePageIntoTheActiveScreen) {
  IncomingFixture f;
  f.state->start();
  EXPECT_EQ(f.state->name(), "Ann");
  EXPECT_EQ(f.state->number(), "100");
  EXPECT_FALSE(f.state->video_answer());
  f.set_calls({ringing_map(1, {{"videoOffered", true}, {"videoEnabled", true}})});
  ASSERT_TRUE(wait_for([&] { return f.state->video_answer(); }));
  f.set_calls({ringing_map(3)});
  ASSERT_TRUE(wait_for([&] { return f.state->answered(); }));
  EXPECT_EQ(f.state->answered_call().value("callId"), "r1");
  EXPECT_EQ(f.closes, 0);
}

TEST(IncomingCallScreenState, ClosesWhenTheCallerHangsUp) {
  IncomingFixture f;
  f.state->start();
  f.set_calls({});
  ASSERT_TRUE(wait_for([&] { return f.closes == 1; }));
  EXPECT_TRUE(f.state->closing());
  f.state->answer(false);  // too late: nothing is sent
  EXPECT_EQ(f.channel.table().count("answerCall"), 0u);
}

TEST(IncomingCallScreenState, WithoutACameraTheDialogComesFirstThenTheVideoAnswer) {
  IncomingFixture f;
  f.channel.table().set_reply("cameraAvailable", MethodReply::success(Value(false)));
  f.channel.table().set_reply("answerCall", MethodReply::success());
  f.state->answer(true);
  EXPECT_TRUE(f.state->busy());
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("answerCall") == 1; }));
  ASSERT_EQ(f.dialogs.size(), 1u);
  EXPECT_EQ(f.dialogs[0], "Unable to call: camera_missing answers=0");
  for (const auto& c : f.channel.table().calls()) {
    if (c.call.method == "answerCall") {
      EXPECT_EQ(c.call.arguments, Value(ValueMap{{"callId", "r1"}, {"video", true}}));
    }
  }
  ASSERT_TRUE(wait_for([&] { return !f.state->busy(); }));
}

TEST(IncomingCallScreenState, AFailedDeclineIsShownWithItsActionAndForwardGoesToThePick) {
  IncomingFixture f;
  f.channel.table().set_reply("endCall", MethodReply::error("call_failed", "no"));
  f.state->decline();
  f.state->decline();  // busy: ignored
  ASSERT_TRUE(wait_for([&] { return !f.dialogs.empty() && !f.state->busy(); }));
  EXPECT_EQ(f.dialogs[0], "Unable to decline call: call_failed answers=0");
  EXPECT_EQ(f.channel.table().count("endCall"), 1u);
  f.state->forward();
  ASSERT_EQ(f.picks.size(), 1u);
  EXPECT_EQ(f.picks[0].callId, "r1");
  EXPECT_TRUE(f.state->closing());
  EXPECT_EQ(f.channel.table().count("forwardCall"), 0u);
}

TEST(IncomingCallScreenState, WithoutAPickTheForwardDialogAsksAndOnlyATargetIsSent) {
  IncomingFixture f(false, false);
  std::vector<std::string> events;
  QObject::connect(f.state.get(), &IncomingCallScreenState::forwardDialogRequested, [&] { events.push_back("dialog"); });
  QObject::connect(f.state.get(), &IncomingCallScreenState::forwardDialogDismissed, [&] { events.push_back("dismissed"); });
  QObject::connect(f.state.get(), &IncomingCallScreenState::closeRequested, [&] { events.push_back("closed"); });
  f.channel.table().set_reply("forwardCall", MethodReply::error("call_failed", "no"));
  struct Case {
    const char* typed;
    size_t sent;
  } const kCases[] = {{"", 0}, {"  \t ", 0}, {" 2003 ", 1}};
  for (const auto& c : kCases) {
    f.state->forward();
    ASSERT_TRUE(f.state->forward_dialog_open()) << c.typed;
    f.state->forwardTo(QString::fromUtf8(c.typed));
    if (c.sent) ASSERT_TRUE(wait_for([&] { return f.channel.table().count("forwardCall") == c.sent; })) << c.typed;
    EXPECT_EQ(f.channel.table().count("forwardCall"), c.sent) << c.typed;
  }
  EXPECT_EQ(f.channel.table().calls().back().call.arguments, Value(ValueMap{{"callId", "r1"}, {"target", "2003"}}));
  ASSERT_TRUE(wait_for([&] { return !f.state->busy(); }));
  EXPECT_EQ(f.messenger.text().toStdString(),
            "Unable to forward: The call operation could not be completed. Check that the calls are still connected, "
            "then try again.");
  EXPECT_EQ(std::count(events.begin(), events.end(), "dialog"), 3);

  // The caller hangs up while the dialog is open: the dialog goes first,
  // then the page, and a late answer sends nothing.
  f.state->forward();
  f.state->start();
  f.set_calls({});
  ASSERT_TRUE(wait_for([&] { return f.closes == 1; }));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "dismissed");
  EXPECT_EQ(events.back(), "closed");
  f.state->forwardTo("2004");
  EXPECT_EQ(f.channel.table().count("forwardCall"), 1u);
}

TEST(IncomingCallScreenState, EmbeddedItNeverPollsAndFollowsTheCallItIsFed) {
  IncomingFixture f(true, false);
  f.state->start();
  wait_for([] { return false; }, 50);
  EXPECT_EQ(f.channel.table().count("callsSnapshot"), 0u);
  CallSession offered = CallSession::fromMap(*ringing_map(1, {{"videoOffered", true}, {"videoEnabled", true}})
                                                   .get_if<ValueMap>()).value();
  f.state->setCall(offered);
  EXPECT_TRUE(f.state->video_answer());
  bool dismissed = false;
  QObject::connect(f.state.get(), &IncomingCallScreenState::forwardDialogDismissed, [&] { dismissed = true; });
  f.state->forward();
  ASSERT_TRUE(f.state->forward_dialog_open());
  // Answered elsewhere: the dialog goes after the frame, the parent keeps its page.
  f.state->setCall(CallSession::fromMap(*ringing_map(3).get_if<ValueMap>()).value());
  EXPECT_FALSE(dismissed);
  ASSERT_TRUE(wait_for([&] { return dismissed; }));
  EXPECT_EQ(f.closes, 0);
  f.state->forwardTo("2003");
  EXPECT_EQ(f.channel.table().count("forwardCall"), 0u);
  // Answering does not poll either.
  f.channel.table().set_reply("answerCall", MethodReply::success());
  f.state->setCall(CallSession::fromMap(*ringing_map(1).get_if<ValueMap>()).value());
  f.state->answer(false);
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("answerCall") == 1 && !f.state->busy(); }));
  EXPECT_EQ(f.channel.table().count("callsSnapshot"), 0u);
}

}  // namespace
}  // namespace quillon::ui
