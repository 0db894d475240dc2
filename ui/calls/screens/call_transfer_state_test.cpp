/*
 * Tests the transfer decisions with a real gateway on a scripted channel, so what is checked is
 * the method and arguments that reach the native side. The fixture's call list stands in for both
 * the shown call, its first entry, and the screen's list. Tests change that list or the mounted
 * flag between a request and its answer to play a call or screen that changed meanwhile. Gateway
 * replies are waited for, while notices and refusals decided by the state itself are checked at
 * once.
 */
#include "ui/calls/screens/call_transfer_state.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// The number is "20" followed by the id, so call "b" has "20b"; the chooser test relies on this.
CallSession call(const std::string& id, CallPhase phase, const std::string& name = "") {
  CallSession c;
  c.callId = id;
  c.phase = phase;
  c.remote.displayName = name;
  c.remote.number = "20" + id;
  return c;
}

struct TransferFixture {
  testing::ScriptedChannel channel;
  // Built from the channel, so it must be declared after it.
  NativeCallGateway gateway{channel.startup()};
  SnackBarMessenger messenger;
  std::vector<CallSession> calls;
  std::vector<std::string> picked, added;
  std::vector<bool> closes;
  // with_pick and with_finished are read once, in state(), and must be set before it. mounted is
  // read at each check, so a test can flip it later.
  bool with_pick = false, with_finished = false, mounted = true;

  TransferFixture() {
    // Both transfers succeed unless a test sets another reply.
    channel.table().set_reply("transferCall", MethodReply::success());
    channel.table().set_reply("attendedTransfer", MethodReply::success());
  }
  ~TransferFixture() { channel.close(); }
  std::unique_ptr<CallTransferState> state() {
    CallTransferInputs in;
    in.gateway = &gateway;
    in.messenger = &messenger;
    // The shown call is the first entry; with an empty list there is none.
    in.session = [this] { return calls.empty() ? std::nullopt : std::optional(calls.front()); };
    in.last_calls = [this] { return calls; };
    in.mounted = [this] { return mounted; };
    if (with_pick) in.on_select_destination = [this](const CallSession& c) { picked.push_back(c.callId); };
    in.has_on_finished = with_finished;
    in.close_page = [this](bool user) {
      closes.push_back(user);
      return true;
    };
    in.add_call = [this](const CallSession& c) { added.push_back(c.callId); };
    return std::make_unique<CallTransferState>(std::move(in));
  }
  // The arguments of each call to the method, in the order they were made.
  std::vector<Value> sent(const std::string& method) {
    std::vector<Value> out;
    for (const auto& c : channel.table().calls()) {
      if (c.call.method == method) out.push_back(c.call.arguments);
    }
    return out;
  }
};

TEST(CallTransferState, BlindTransferGoesToTheShellsPickOrAsksForATarget) {
  struct Case {
    bool pick, finished;
    // With a pick, the page is closed only when there is no finished handler; without a pick, the
    // view is asked for a target and nothing closes.
    size_t picks, closes, prompts;
  } const kCases[] = {{true, false, 1, 1, 0}, {true, true, 1, 0, 0}, {false, false, 0, 0, 1}};
  for (const auto& c : kCases) {
    TransferFixture f;
    f.with_pick = c.pick;
    f.with_finished = c.finished;
    f.calls = {call("a", CallPhase::kConnected)};
    auto s = f.state();
    int prompts = 0;
    QObject::connect(s.get(), &CallTransferState::blindTransferRequested, [&] { ++prompts; });
    s->promptBlind();
    EXPECT_EQ(f.picked.size(), c.picks) << c.pick << c.finished;
    EXPECT_EQ(f.closes.size(), c.closes) << c.pick << c.finished;
    EXPECT_EQ(static_cast<size_t>(prompts), c.prompts) << c.pick << c.finished;
  }
}

TEST(CallTransferState, BlindTransferOfAParkedCallOrAConferenceDoesNothing) {
  // One flag per round: 0 parked, 1 conference, 2 hosted conference. The pick is installed so that
  // a call wrongly let through would show up in picked.
  for (int kind = 0; kind < 3; ++kind) {
    TransferFixture f;
    f.with_pick = true;
    CallSession c = call("a", CallPhase::kConnected);
    (kind == 0 ? c.parked : kind == 1 ? c.conference : c.hostedConference) = true;
    f.calls = {c};
    auto s = f.state();
    s->promptBlind();
    EXPECT_TRUE(f.picked.empty()) << kind;
    EXPECT_TRUE(f.closes.empty()) << kind;
  }
}

TEST(CallTransferState, TypedTargetIsTrimmedAndABlankOneSendsNothing) {
  TransferFixture f;
  f.calls = {call("a", CallPhase::kConnected)};
  auto s = f.state();
  s->promptBlind();
  // Spaces trim to nothing; the answer still uses up the prompt, so the next promptBlind opens a
  // new one.
  s->blindTransferTo("   ");
  s->promptBlind();
  s->cancelBlindTransfer();
  s->blindTransferTo("300");  // the dialog was cancelled: no answer is taken
  s->promptBlind();
  s->blindTransferTo("  300 ");
  // A count of one also covers the blank and the cancelled rounds before it.
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("transferCall") == 1; }));
  EXPECT_EQ(f.sent("transferCall")[0], Value(ValueMap{{"callId", "a"}, {"target", "300"}}));
  // Success shows no notice.
  EXPECT_EQ(f.messenger.shown_count(), 0);
}

TEST(CallTransferState, CallParkedWhileTheDialogWasOpenIsNotSent) {
  TransferFixture f;
  f.calls = {call("a", CallPhase::kConnected)};
  auto s = f.state();
  s->promptBlind();
  // The prompt holds its own copy, taken while the call wasn't parked; only the lookup in the
  // current list can see the change.
  f.calls[0].parked = true;
  s->blindTransferTo("300");
  EXPECT_EQ(f.messenger.text(), "Retrieve this call before transferring.");
  EXPECT_EQ(f.channel.table().count("transferCall"), 0);
}

TEST(CallTransferState, TargetThatWouldBreakTheReferHeaderIsRefusedBeforeSending) {
  // Each target keeps its bad character after trimming, since only whitespace at the ends is
  // removed. An unescaped bracket would end or open the header's address early, and a line break
  // would begin a new header.
  for (const char* target : {"30 0", "sip:a@b>;x", "<sip:a@b", "300\r\nVia: x", "3\t00"}) {
    TransferFixture f;
    f.calls = {call("a", CallPhase::kConnected)};
    auto s = f.state();
    s->promptBlind();
    s->blindTransferTo(QString::fromUtf8(target));
    // The refusal arrives through the gateway's status callback, hence the wait.
    ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; })) << target;
    EXPECT_EQ(f.messenger.text(),
              "Unable to transfer: The transfer target cannot contain spaces, line breaks or angle brackets.")
        << target;
    // Nothing reached the channel, so the refusal came before the native call.
    EXPECT_EQ(f.channel.table().count("transferCall"), 0) << target;
  }
}

TEST(CallTransferState, FailedRequestsNameTheTransferThatFailed) {
  TransferFixture f;
  // This error's text reaches the notice as sent, while the text of the "call_failed" one below is
  // replaced by advice for the user.
  f.channel.table().set_reply("transferCall", MethodReply::error("unavailable", "The SIP engine is not ready."));
  f.channel.table().set_reply("attendedTransfer",
                              MethodReply::error("call_failed", "The SIP engine could not perform this call operation."));
  f.calls = {call("a", CallPhase::kConnected), call("b", CallPhase::kHeld)};
  auto s = f.state();
  s->promptBlind();
  s->blindTransferTo("300");
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Unable to transfer: The SIP engine is not ready.");
  s->attended(f.calls[0]);
  // The count adds up over the test, so the second failure brings it to two.
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 2; }));
  EXPECT_EQ(f.messenger.text(),
            "Unable to transfer calls: The call operation could not be completed. Check that the calls are still "
            "connected, then try again.");
}

TEST(CallTransferState, OneEligibleOtherCallIsTheTargetAtOnce) {
  TransferFixture f;
  // "b" is only ringing and can't take part, which leaves "c" as the single candidate and makes a
  // chooser needless.
  f.calls = {call("a", CallPhase::kConnected), call("b", CallPhase::kRinging), call("c", CallPhase::kHeld)};
  auto s = f.state();
  int choices = 0;
  QObject::connect(s.get(), &CallTransferState::targetChoiceRequested, [&] { ++choices; });
  s->attended(f.calls[0]);
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("attendedTransfer") == 1; }));
  EXPECT_EQ(f.sent("attendedTransfer")[0], Value(ValueMap{{"callId", "a"}, {"otherCallId", "c"}}));
  EXPECT_EQ(choices, 0);
}

TEST(CallTransferState, WithoutASecondCallItAsksForOneAndLeavesForIt) {
  TransferFixture f;
  // "b" is still calling, so there is a second call but no candidate.
  f.calls = {call("a", CallPhase::kConnected), call("b", CallPhase::kCalling)};
  auto s = f.state();
  s->attended(f.calls[0]);
  EXPECT_EQ(f.messenger.text(), "Add and connect the second call, then transfer.");
  EXPECT_EQ(f.added, std::vector<std::string>{"a"});
  // A call that is not connected or held does not start one.
  s->attended(f.calls[1]);
  // Still the one entry from before: a source that isn't eligible is turned away before the
  // add-call step.
  EXPECT_EQ(f.added.size(), 1u);
  EXPECT_EQ(f.channel.table().count("attendedTransfer"), 0);
}

TEST(CallTransferState, ChooserListsTheCandidatesAndSendsTheChosenOne) {
  TransferFixture f;
  // Two candidates force the chooser; "c" has no name so that its title has to fall back to the
  // number.
  f.calls = {call("a", CallPhase::kConnected, "Ann"), call("b", CallPhase::kHeld, "Bob"), call("c", CallPhase::kHeld)};
  auto s = f.state();
  int choices = 0;
  QObject::connect(s.get(), &CallTransferState::targetChoiceRequested, [&] { ++choices; });
  s->attended(f.calls[0]);
  ASSERT_EQ(choices, 1);
  const auto rows = s->candidates();
  // The source call is left out, and the others keep the order of the list.
  ASSERT_EQ(rows.size(), 2);
  const auto first = rows[0].toMap(), second = rows[1].toMap();
  EXPECT_EQ(first["key"], "attended-transfer-target-b");
  EXPECT_EQ(first["title"], "Bob");
  EXPECT_EQ(first["subtitle"], QString::fromUtf8("20b \u00b7 On Hold"));
  EXPECT_EQ(second["title"], "20c");  // no name: the number
  s->chooseTarget("c");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("attendedTransfer") == 1; }));
  EXPECT_EQ(f.sent("attendedTransfer")[0], Value(ValueMap{{"callId", "a"}, {"otherCallId", "c"}}));
  // The answer empties the rows, so the chooser holds nothing from the last round.
  EXPECT_TRUE(s->candidates().isEmpty());
}

TEST(CallTransferState, ChosenCallThatEndedWhileTheChooserWasOpenIsNotSent) {
  TransferFixture f;
  f.calls = {call("a", CallPhase::kConnected), call("b", CallPhase::kHeld), call("c", CallPhase::kHeld)};
  auto s = f.state();
  // The rows are built here with "b" and "c", so "c" can still be chosen after it has left the
  // list.
  s->attended(f.calls[0]);
  f.calls.pop_back();  // "c" ended
  s->chooseTarget("c");
  EXPECT_EQ(f.messenger.text(), "The selected call is no longer available for transfer.");
  s->attended(f.calls[0]);  // one candidate left: at once
  // No chooser was opened this time, so the cancel finds nothing to clear and doesn't hold back
  // the transfer already sent.
  s->cancelChoice();
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("attendedTransfer") == 1; }));
  EXPECT_EQ(f.sent("attendedTransfer")[0], Value(ValueMap{{"callId", "a"}, {"otherCallId", "b"}}));
}

TEST(CallTransferState, ACancelledChooserOrALeftScreenSendsNothing) {
  TransferFixture f;
  f.calls = {call("a", CallPhase::kConnected), call("b", CallPhase::kHeld), call("c", CallPhase::kHeld)};
  auto s = f.state();
  s->attended(f.calls[0]);
  s->cancelChoice();
  // Opens again only because the cancel released the first source; otherwise this request would be
  // ignored.
  s->attended(f.calls[0]);
  f.mounted = false;
  s->chooseTarget("b");
  // The screen must count as mounted for promptBlind to open; it is left again before the answer.
  f.mounted = true;
  s->promptBlind();
  f.mounted = false;
  s->blindTransferTo("300");
  // Calls reach the channel asynchronously, so a wrongly sent one gets time to arrive; checked at
  // once, the zero counts could pass too early.
  QTest::qWait(20);
  EXPECT_EQ(f.channel.table().count("attendedTransfer"), 0);
  EXPECT_EQ(f.channel.table().count("transferCall"), 0);
}

}  // namespace
}  // namespace quillon::ui
