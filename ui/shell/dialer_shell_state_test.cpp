/*
 * Runs the dialer shell against a fixture whose channel replies, services, lifecycle and page
 * views are all scripted, and checks its tabs, header, recents, calls, transfers, outcome prompt,
 * headset link and room creation. Data goes in through set_snapshot(), set_calls(), channel
 * handlers or calls pushed on the startup channel, and comes out through the shell's accessors,
 * the recorded channel calls and the recorded pages. Hooks that the shell needs from its beginning
 * are set before start(). Answers arrive later, so results are awaited with wait_for(), and
 * several checks that nothing happened first let a number of channel calls go by.
 */
#include "ui/shell/dialer_shell_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ui/calls/screens/call_outcome_dialog_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::ui {
namespace {

using namespace testing;

// One row of the tab table. The hosted text is raw JSON spliced into the snapshot and messaging is
// the snapshot's own switch, while team and offered_messages are the expected results. They differ
// on purpose: the second row has messaging off yet expects Messages, because a hosted profile
// brings it.
struct TabCase {
  const char* name;
  const char* hosted;  // the hostedProfiles list
  bool messaging;
  bool team, offered_messages;
};

TEST(DialerShellTabs, OffersTabsByProfileAndFallsBackAtTheNextIdentityLoad) {
  const TabCase cases[] = {
      {"active hosted with team chat", R"([{"id": 1, "active": true, "teamChat": true, "displayName": "Ann"}])", false, true, true},
      {"hosted without team chat", R"([{"id": 1, "active": true, "teamChat": false, "displayName": "Ann"}])", false, false, true},
      {"no hosted, messaging off", "[]", false, false, false},
      {"no hosted, messaging on", "[]", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFixture f;
    // The account is the same in every row, so the header has a title even when no hosted profile
    // exists.
    f.set_snapshot(std::string(R"({"accounts": [{"id": 4, "username": "100", "active": true, "enabled": true}], "hostedProfiles": )") +
                   c.hosted + R"(, "messagingEnabled": )" + (c.messaging ? "true" : "false") + "}");
    auto& shell = f.start();
    // A false has_hosted_profile() alone cannot tell "no profile" from "not loaded yet". The
    // title, filled from the snapshot, settles that for the rows with an empty list.
    ASSERT_TRUE(wait_for([&] { return shell.has_hosted_profile() == (std::string(c.hosted) != "[]") && !shell.header_title().isEmpty(); }));
    EXPECT_EQ(shell.team_enabled(), c.team);
    EXPECT_EQ(shell.messaging_enabled(), c.offered_messages);
    // Each tab is chosen by hand whether or not the profile offers it. Selecting does not reject
    // it; the identity load that follows is what sends the user back to tab 0.
    for (const int tab : {2, 4, 6, 7}) {
      shell.selectTab(tab);
      // Before the next load the list pane shows Messages for the reserved ids.
      if (tab == 6 || tab == 7) {
        EXPECT_EQ(shell.list_screen(), "MessagesScreen");
      }
      bool loaded = false;
      shell.loadHeaderIdentity([&] { loaded = true; });
      ASSERT_TRUE(wait_for([&] { return loaded; }));
      // For "hosted without team chat" this gives 2 -> 0, 4 -> 4, 6 -> 0 and 7 -> 0. The reserved
      // ids 6 and 7 never survive a load, even where Messages is offered.
      const bool kept = (tab == 2 && c.team) || (tab == 4 && c.offered_messages);
      EXPECT_EQ(shell.selected_tab(), kept ? tab : 0) << tab;
    }
  }
}

// The rows fix the precedence: a member's name, then the member's extension, then the hosted
// display name, then the hosted extension, then the active account, then the first account, then
// an empty title. A member wins even with only an extension, so "205" replaces "Front Desk", and a
// hosted profile that is not active still supplies "201".
TEST(DialerShellHeader, TitleFollowsHostedProfileThenMemberElseTheAccount) {
  struct Case {
    const char* name;
    std::string snapshot;
    std::optional<TeamMember> member;
    const char* title;
  };
  TeamMember named;
  named.display_name = "Ann Member";
  // No display name is set here, which makes the title fall through to the extension.
  TeamMember unnamed;
  unnamed.extension = "205";
  const Case cases[] = {
      {"hosted display name", R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true, "displayName": "Front Desk", "extension": "201"}]})", std::nullopt, "Front Desk"},
      {"hosted extension", R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": false, "displayName": "", "extension": "201"}]})", std::nullopt, "201"},
      {"member name", R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true, "displayName": "Front Desk"}]})", named, "Ann Member"},
      {"member extension", R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true, "displayName": "Front Desk"}]})", unnamed, "205"},
      {"active account", R"({"accounts": [{"id": 1, "username": "old"}, {"id": 2, "username": "100", "active": true}], "hostedProfiles": []})", std::nullopt, "100"},
      {"first account", R"({"accounts": [{"id": 1, "username": "old"}, {"id": 2, "username": "100"}], "hostedProfiles": []})", std::nullopt, "old"},
      {"no account", R"({"accounts": [], "hostedProfiles": []})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFixture f;
    f.set_snapshot(c.snapshot);
    const auto member = c.member;
    // This hook answers inside the call itself, so the member is known as soon as the load asks
    // for it. The next test covers late answers.
    f.services.hostedSelf = [member](auto done) { done(member); };
    auto& shell = f.start();
    bool loaded = false;
    // Awaiting this load's own callback marks the point where the title has settled, whatever the
    // load begun by start() has done.
    shell.loadHeaderIdentity([&] { loaded = true; });
    ASSERT_TRUE(wait_for([&] { return loaded; }));
    EXPECT_EQ(shell.header_title().toStdString(), c.title);
    // Presence belongs to plain account users: the last three rows show it, and the hosted rows
    // hide it with or without a member.
    EXPECT_EQ(shell.show_presence(), !shell.has_hosted_profile() && !c.member);
  }
}

// Two identity loads are kept open together and answered in the order they began. Only the newest
// load may set the member, otherwise a slow early answer could overwrite a fresh one.
TEST(DialerShellHeader, AnOlderIdentityLoadDropsItsMember) {
  ShellFixture f;
  f.set_snapshot(R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true, "displayName": "Desk"}]})");
  std::vector<std::function<void(Result<std::optional<TeamMember>>)>> waiting;
  // Storing the callback instead of calling it leaves the load pending. Index 0 belongs to the
  // load that start() makes and index 1 to the explicit one below.
  f.services.hostedSelf = [&](auto done) { waiting.push_back(done); };
  auto& shell = f.start();
  ASSERT_TRUE(wait_for([&] { return waiting.size() == 1; }));
  shell.loadHeaderIdentity();
  ASSERT_TRUE(wait_for([&] { return waiting.size() == 2; }));
  TeamMember old_member;
  old_member.display_name = "Old";
  // The first answer comes while the second load is still waiting, so it has to be ignored and the
  // title stays on the hosted name.
  waiting[0](std::optional<TeamMember>(old_member));
  EXPECT_FALSE(shell.member());
  EXPECT_EQ(shell.header_title(), "Desk");
  TeamMember current;
  current.display_name = "Current";
  waiting[1](std::optional<TeamMember>(current));
  EXPECT_EQ(shell.header_title(), "Current");
}

// The button stays hidden while the question is open and also after an error, so a failed check
// never reveals the wallboard.
TEST(DialerShellHeader, WallboardButtonOnlyAfterAccessAnswersTrue) {
  for (const bool fails : {false, true}) {
    ShellFixture f;
    std::function<void(Result<std::optional<bool>>)> answer;
    f.services.canSupervise = [&](auto done) { answer = done; };
    auto& shell = f.start();
    // The shell asks during start(), with no wait needed, so the callback is already held here.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(shell.wallboard_access());
    if (fails) {
      answer(AppError::of(AppError::Kind::kHttp, "403"));
      EXPECT_FALSE(shell.wallboard_access());
    } else {
      answer(std::optional<bool>(true));
      EXPECT_TRUE(shell.wallboard_access());
    }
  }
}

TEST(DialerShellLifecycle, NoHeartbeatAndNoDialLinkWhileNotResumed) {
  ShellFixture f;
  // Set before start() so that not even the first tick runs in the resumed state.
  f.lifecycle.set_state(AppLifecycle::kInactive);
  f.start();
  // The poll runs at the dial-link check's pace: a few polls later no link was asked for.
  ASSERT_TRUE(f.wait_calls("callsSnapshot", 6));
  EXPECT_EQ(f.channel.table().count("takePendingDialLink"), 0u);
  EXPECT_EQ(f.heartbeats.load(), 0);
  f.lifecycle.set_state(AppLifecycle::kResumed);
  EXPECT_TRUE(wait_for([&] { return f.channel.table().count("takePendingDialLink") > 0; }));
  // At least one, not exactly one: how many beats fit in before this line depends on timing.
  EXPECT_GE(f.heartbeats.load(), 1);
}

// Three acknowledgements with id 7 are each blocked by a different condition: the wrong tab, the
// background, and an open call page. Only the one with id 9 meets them all, so the id shows which
// request got through.
TEST(DialerShellRecents, AcknowledgesMissedCallsOnlyOnRecentsInFrontWithoutACallPage) {
  ShellFixture f;
  f.channel.table().set_reply("sipSimple", MethodReply::success(Value(std::string(R"({"profileId": 4})"))));
  auto& shell = f.start();
  const size_t before = f.channel.table().count("sipSimple");
  shell.acknowledgeMissed(7);  // Phone tab
  shell.selectTab(3);
  f.lifecycle.set_state(AppLifecycle::kInactive);
  shell.acknowledgeMissed(7);  // background
  f.lifecycle.set_state(AppLifecycle::kResumed);
  // State 1 with incoming set is a ringing incoming call, which makes the shell open its call page
  // by itself.
  f.set_calls({call_map("c1", 1, true)});
  ASSERT_TRUE(wait_for([&] { return shell.presenting_call(); }));
  shell.acknowledgeMissed(7);  // call page open
  f.detail_view->close_last(kCallRoute);
  f.set_calls({});
  // Closing the page and emptying the call list reach the shell later. Acknowledging 9 before this
  // wait ends would be blocked like the others.
  ASSERT_TRUE(wait_for([&] { return !shell.presenting_call(); }));
  shell.acknowledgeMissed(9);
  ASSERT_TRUE(wait_for([&] {
    for (const auto& call : f.channel.table().calls()) {
      // The request travels as JSON text in a string argument, and other sipSimple operations may
      // be recorded too, so the operation's name is searched for in the text.
      const auto* t = call.call.arguments.get_if<std::string>();
      if (call.call.method == "sipSimple" && t && t->find("seeMissedCalls") != std::string::npos) return true;
    }
    return false;
  }));
  // The send is known to have happened by now. A 7 that slipped through would raise the count to 2
  // and also fail the search for "9".
  int acks = 0;
  for (const auto& call : f.channel.table().calls()) {
    const auto* t = call.call.arguments.get_if<std::string>();
    if (call.call.method == "sipSimple" && t && t->find("seeMissedCalls") != std::string::npos) {
      ++acks;
      EXPECT_NE(t->find("9"), std::string::npos);
    }
  }
  EXPECT_EQ(acks, 1);
  (void)before;
}

// The hosted answer counts only if the hosted profile is active and the number is not empty.
// Otherwise the local recents supply 777, as for {true, "", ...}, where an empty string is treated
// like no answer, and for {false, "555", ...}, where the hosted number is passed over.
TEST(DialerShellRecents, RedialPrefersHostedHistoryOnlyWhileHostedIsActive) {
  struct Case {
    bool hosted;
    std::optional<std::string> hosted_answer;
    const char* expected;
  };
  const Case cases[] = {{true, "555", "555"}, {true, "", "777"}, {true, std::nullopt, "777"}, {false, "555", "777"}};
  for (const auto& c : cases) {
    ShellFixture f;
    f.set_snapshot(std::string(R"({"accounts": [{"id": 4, "username": "100", "active": true}], "hostedProfiles": [{"id": 1, "active": )") +
                   (c.hosted ? "true" : "false") + R"(}], "recents": [{"id": 1, "number": "777", "type": 0}]})");
    const auto answer = c.hosted_answer;
    f.services.hostedLastOutboundNumber = [answer](auto done) { done(answer); };
    auto& shell = f.start();
    std::optional<std::string> got;
    bool done = false;
    shell.lastOutboundNumber([&](Result<std::optional<std::string>> r) {
      done = true;
      // Stored only on success, so a failed lookup and an empty result both show up as "none" in
      // the comparison below.
      if (r.ok()) got = r.value();
    });
    ASSERT_TRUE(wait_for([&] { return done; }));
    EXPECT_EQ(got.value_or("none"), c.expected);
  }
}

// ---- calls ----

// The recording flags travel with the shell's copy and rebuild the shell; the
// muted flag alone does not.
TEST(DialerShellCalls, TheRecordingFlagsAreCopiedAndCountAsAChange) {
  // A freshly dialled session already has both recording flags set, which gives the copy something
  // to lose if shellCopy() forgot a field.
  CallSession polled = DialerShellState::dialledCall("c1", "200");
  EXPECT_TRUE(polled.recordingKnown && polled.canChangeRecording);
  const CallSession copy = DialerShellState::shellCopy(polled, std::nullopt);
  EXPECT_TRUE(copy.recordingKnown && copy.canChangeRecording);
  EXPECT_FALSE(DialerShellState::callChanged(copy, polled));
  CallSession other = copy;
  other.muted = true;
  EXPECT_FALSE(DialerShellState::callChanged(copy, other));
  // Each variant starts again from the copy, so exactly one field differs. Without this the muted
  // change above would still be in the comparison.
  other = copy;
  other.recordingKnown = false;
  EXPECT_TRUE(DialerShellState::callChanged(copy, other));
  other = copy;
  other.canChangeRecording = false;
  EXPECT_TRUE(DialerShellState::callChanged(copy, other));
}

// The pushed list must first flush the portal usage and then publish the collection. The recorder
// notes both steps in one vector, so their order can be compared directly.
TEST(DialerShellCalls, CallsChangedFlushesDropsCachesPublishesThenPolls) {
  ShellFixture f;
  f.start();
  ASSERT_TRUE(f.wait_calls("callsSnapshot", 1));
  std::vector<std::string> order;
  f.services.portalUsageFlush = [&] { order.push_back("flush"); };
  // The gateway belongs to the fixture's deps and not to the shell, so this connection goes on
  // working after the shell is replaced below.
  QObject::connect(&f.deps->calls(), &NativeCallGateway::callCollection, &f.app_pages,
                   [&](const std::vector<CallSession>& calls) { order.push_back("collection:" + std::to_string(calls.size())); });
  // A fresh shell takes the fixture's hooks: restart it with the recorder in place.
  f.shell->dispose();
  f.shell.reset();
  auto& again = f.start();
  f.channel.native->invoke(uikit::kStartupChannel, "callsChanged", Value(Value::List{call_map("c1", 3, false)}), true);
  // The reply is awaited before the order is read, since it shows that the pushed call has been
  // handled.
  ASSERT_TRUE(wait_for([&] { return f.channel.native->replies().size() == 1; }));
  EXPECT_EQ(f.channel.native->replies()[0].kind, MethodReply::Kind::kSuccess);
  // Not an exact count: polls that run after the push may publish collections of their own behind
  // the first two entries.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "flush");
  EXPECT_EQ(order[1], "collection:1");
  EXPECT_EQ(again.call_outcomes().hasActiveCalls(), true);
}

// Uses two ways of waiting: dial-link ticks while the page is open, since the call poll rests
// then, and call snapshots once it has closed. pushed() counts pushes over the whole test and does
// not fall when a page closes, so a value still at 1 means no second push.
TEST(DialerShellCalls, RingingIncomingCallGetsTheIncomingScreenOnce) {
  ShellFixture f;
  auto& shell = f.start();
  f.set_calls({call_map("c1", 1, true)});
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed(kCallRoute) == 1; }));
  const auto* page = f.detail_view->last(kCallRoute);
  EXPECT_TRUE(page->properties.value("incoming").toBool());
  EXPECT_FALSE(page->animated);
  // While the page is open the poll stops; the dial-link ticks go on.
  ASSERT_TRUE(f.wait_calls("takePendingDialLink", 5));
  EXPECT_EQ(f.detail_view->pushed(kCallRoute), 1);
  // Closed while still ringing: the poll keeps it as the current call and does not push again.
  f.detail_view->close_last(kCallRoute);
  ASSERT_TRUE(wait_for([&] { return !shell.presenting_call(); }));
  ASSERT_TRUE(f.wait_calls("callsSnapshot", 5));
  EXPECT_EQ(f.detail_view->pushed(kCallRoute), 1);
  // The user closed the page but the call goes on, so the footer must offer the way back to it.
  EXPECT_EQ(shell.call_bar(), "backToCall");
}

// State 3 is a call already in progress. Although the call came in, the page's "incoming" property
// is false, because it chooses the ringing screen and there is nothing left to answer.
TEST(DialerShellCalls, CallAnsweredElsewhereGetsTheActiveScreenWithoutTransition) {
  ShellFixture f;
  f.start();
  f.set_calls({call_map("c1", 3, true)});
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed(kCallRoute) == 1; }));
  const auto* page = f.detail_view->last(kCallRoute);
  EXPECT_FALSE(page->properties.value("incoming").toBool());
  EXPECT_FALSE(page->animated);
}

// Pages the call page opens above itself leave the workspace's footer showing;
// its bar then goes back down to the call page, which stays open.
TEST(DialerShellCalls, BackToCallOverTheCallsOwnPagesPopsDownToTheCallPage) {
  // Each list is pushed from left to right, so the last name is the top page. The third entry
  // checks that two pages are taken off in one go.
  const std::vector<std::vector<QString>> above{
      {"/call-statistics"}, {"/conference"}, {"/conference", "/call-statistics"}};
  for (const auto& routes : above) {
    SCOPED_TRACE(routes.back().toStdString());
    ShellFixture f;
    auto& shell = f.start();
    f.set_calls({call_map("c1", 3, true)});
    ASSERT_TRUE(wait_for([&] { return f.detail_view->open_count(kCallRoute) == 1; }));
    for (const auto& r : routes) shell.detail().push(r, {}, true);
    ASSERT_EQ(shell.call_bar(), "backToCall");
    shell.backToCall();
    for (const auto& r : routes) EXPECT_EQ(f.detail_view->open_count(r), 0);
    EXPECT_EQ(f.detail_view->open_count(kCallRoute), 1);
    // Still one push in total, which shows the old call page was uncovered and not closed and
    // pushed anew.
    EXPECT_EQ(f.detail_view->pushed(kCallRoute), 1);
    // The view has dropped the pages at once, but the stack's own record of them may follow later,
    // so this is awaited.
    ASSERT_TRUE(wait_for([&] { return !shell.detail().hasRoute(routes.front()); }));
    EXPECT_TRUE(shell.presenting_call());
  }
}

// The shell opens a page by itself for incoming calls only. For an outgoing one it shows the bar
// and leaves opening the page to the user.
TEST(DialerShellCalls, OutgoingCallIsNeverPresentedButOffersBackToCall) {
  ShellFixture f;
  auto& shell = f.start();
  f.set_calls({call_map("c1", 3, false)});
  ASSERT_TRUE(wait_for([&] { return shell.call_bar() == "backToCall"; }));
  ASSERT_TRUE(f.wait_calls("callsSnapshot", 5));
  EXPECT_EQ(f.detail_view->pushed(kCallRoute), 0);
  shell.backToCall();
  // A page the user asked for slides in, unlike the ones the shell presents by itself, which
  // appear without a transition.
  EXPECT_TRUE(f.detail_view->last(kCallRoute)->animated);
  f.detail_view->close_last(kCallRoute);
  f.set_calls({});
  EXPECT_TRUE(wait_for([&] { return shell.call_bar().isEmpty(); }));
}

TEST(DialerShellCalls, AFailedCommandIsShownOnceAndTheCallStays) {
  ShellFixture f;
  auto& shell = f.start();
  f.set_calls({call_map("c1", 3, false)});
  ASSERT_TRUE(wait_for([&] { return shell.call_bar() == "backToCall"; }));
  // The failure arrives as part of the call's own map, with a sequence number beside the text. The
  // fixture keeps serving this same map, so later polls bring sequence 1 again.
  f.set_calls({Value(ValueMap{{"callId", "c1"}, {"state", 3}, {"incoming", false}, {"remote", "Bob"},
                               {"commandFailureSequence", 1}, {"commandFailure", "Unable to send the tone."}})});
  ASSERT_TRUE(wait_for([&] { return f.messenger.showing(); }));
  EXPECT_EQ(f.messenger.text(), "Unable to send the tone.");
  // A command that failed says nothing about the call itself, so the bar must not vanish with the
  // message.
  EXPECT_EQ(shell.call_bar(), "backToCall");
  // The same failure polled again is not shown again.
  f.messenger.removeCurrent();
  ASSERT_TRUE(f.wait_calls("callsSnapshot", 3));
  EXPECT_FALSE(f.messenger.showing());
}

// Five or more snapshot requests are left unanswered and then all report the same ringing call at
// once. Each answer alone would be a reason to open the page, so the shell must notice that an
// earlier one has done it.
TEST(DialerShellCalls, OverlappingPollsOverASlowChannelPushOnePage) {
  std::mutex mutex;  // these outlive the fixture, which waits for its handlers
  std::vector<std::unique_ptr<uikit::MethodResult>> held;
  ShellFixture f;
  f.channel.table().set_handler("callsSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    // Taking over the result object leaves the request pending until success() is called on it.
    held.push_back(std::move(r));
  });
  f.start();
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return held.size() >= 5;
  }));
  {
    std::lock_guard lock(mutex);
    // Answered and cleared under one lock, so a request that arrives meanwhile is kept for itself
    // and none is answered twice.
    for (auto& r : held) r->success(Value(Value::List{call_map("c1", 1, true)}));
    held.clear();
  }
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed(kCallRoute) == 1; }));
  // Snapshots are still being held by the handler, so the dial-link ticks serve as the clock that
  // gives a second push time to appear.
  ASSERT_TRUE(f.wait_calls("takePendingDialLink", 5));
  EXPECT_EQ(f.detail_view->pushed(kCallRoute), 1);
}

// Picking a destination for a ringing call means forwarding it, which is possible only until it is
// answered. The pick is therefore dropped when the state goes from 1 to 3, and a late completion
// fails without sending anything.
TEST(DialerShellCalls, ForwardPickIsCancelledWhenTheCallStopsRinging) {
  ShellFixture f;
  auto& shell = f.start();
  f.set_calls({call_map("c1", 1, true)});
  ASSERT_TRUE(wait_for([&] { return shell.presenting_call(); }));
  // A copy of the call as it was while ringing. It is passed again after the call has been
  // answered, so the shell has to judge by the call's present state and not by the copy it is
  // handed.
  auto ringing = CallSession::fromMap(*call_map("c1", 1, true).get_if<ValueMap>()).value();
  shell.beginCallDestinationSelection(ringing);
  EXPECT_TRUE(shell.destination_forward());
  // The pick takes place on the first tab, so the shell goes there by itself.
  EXPECT_EQ(shell.selected_tab(), 0);
  ASSERT_TRUE(wait_for([&] { return !shell.presenting_call(); }));  // the incoming page closed
  f.set_calls({call_map("c1", 3, true)});
  EXPECT_TRUE(wait_for([&] { return !shell.destination_call().value(); }));
  // Entering a destination at that moment fails with call_ended.
  shell.beginCallDestinationSelection(ringing);
  std::optional<Status> result;
  shell.completeCallDestination(" 300 ", [&](Status s) { result = s; });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().code, "call_ended");
  EXPECT_EQ(result->error().message, "This call is no longer ringing.");
  // The refusal has to come before the channel is used, not from the other side of it.
  EXPECT_EQ(f.channel.table().count("forwardCall"), 0u);
}

// For a call in progress the pick means a transfer. If the call is parked in the meantime, the
// transfer is refused, the pick ends and the call page opens, so the user lands on the call and
// not in a leftover selection.
TEST(DialerShellCalls, TransferPickOnAParkedCallFailsAndReopensTheCall) {
  ShellFixture f;
  auto& shell = f.start();
  f.set_calls({call_map("c1", 3, false)});
  ASSERT_TRUE(wait_for([&] { return shell.current_call().has_value(); }));
  shell.beginCallDestinationSelection(*shell.current_call());
  EXPECT_EQ(shell.call_bar(), "destination");
  // The fourth argument marks the call as parked. Nothing is awaited here: the completion must end
  // in call_parked whether or not a poll has read the change.
  f.set_calls({call_map("c1", 3, false, true)});
  std::optional<Status> result;
  shell.completeCallDestination("300", [&](Status s) { result = s; });
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().code, "call_parked");
  EXPECT_FALSE(shell.destination_call().value());
  EXPECT_EQ(f.detail_view->open_count(kCallRoute), 1);
  EXPECT_EQ(f.channel.table().count("transferCall"), 0u);
}

TEST(DialerShellCalls, CompletedTransferSendsItAndPresentsTheCall) {
  ShellFixture f;
  // The transfer needs a success reply of its own, as the result below is that of the command.
  f.channel.table().set_reply("transferCall", MethodReply::success());
  auto& shell = f.start();
  f.set_calls({call_map("c1", 3, false)});
  ASSERT_TRUE(wait_for([&] { return shell.current_call().has_value(); }));
  shell.beginCallDestinationSelection(*shell.current_call());
  std::optional<Status> result;
  shell.completeCallDestination(" 300 ", [&](Status s) { result = s; });
  ASSERT_TRUE(wait_for([&] { return f.detail_view->open_count(kCallRoute) == 1; }));
  const auto calls = f.channel.table().calls();
  for (const auto& c : calls) {
    if (c.call.method != "transferCall") continue;
    const auto* map = c.call.arguments.get_if<ValueMap>();
    ASSERT_TRUE(map);
    // The destination was entered as " 300 " and must reach the channel without its spaces.
    EXPECT_EQ(*map->find("target")->get_if<std::string>(), "300");
  }
  f.detail_view->close_last(kCallRoute);
  ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
  EXPECT_TRUE(result->ok());
}

// Follows one draft through its whole life: noted during the call, offered after it, closed by the
// background and by a new call, offered again each time, and ended only by saving. The portal is
// started first because its address goes into the snapshot and its TLS settings into the fixture.
TEST(DialerShellCalls, OutcomePromptWaitsForQuietForegroundAndClosesByItself) {
  FakeHostedPortal portal;
  ASSERT_TRUE(portal.start(
      {{"GET /call-outcomes/lookup?sipCallId=c1",
        {{"json", {{"promptEnabled", true}, {"call", {{"cdrId", "r1"}, {"callee", "201"}}}}}}},
       {"GET /call-outcomes/options",
        {{"json", {{"promptEnabled", true}, {"enabled", true}, {"options", {{{"id", "o1"}, {"label", "Sale"}, {"active", true}}}}}}}}}));
  ShellFixture f(portal.tls());
  f.set_snapshot(R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true, "extensionId": "ext-7",
      "extension": "100", "displayName": "Ann", "apiUrl": ")" + portal.base_url() + R"(", "sipProfileId": 4}]})");
  f.channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
  // Profile 4 is also the hosted profile's sipProfileId, which links this call to the hosted
  // extension, and "c1" is the id the portal's lookup answers for.
  const Value outgoing(ValueMap{{"callId", "c1"}, {"state", 3}, {"incoming", false}, {"remote", "201"}, {"profileId", 4}});
  f.set_calls({outgoing});
  auto& shell = f.start();
  f.channel.native->invoke(uikit::kStartupChannel, "callsChanged", Value(Value::List{outgoing}));
  // The call must be remembered while it is still active, because after it ends it is no longer in
  // any list.
  ASSERT_TRUE(wait_for([&] { return shell.call_outcomes().isCandidate("c1"); }));
  EXPECT_EQ(f.app_view->pushed("/call-outcome"), 0);  // during a call
  // Both sources are emptied, here and further down. If only the pushed list changed, the next
  // poll would bring the call back and hold up the prompt.
  f.set_calls({});
  f.channel.native->invoke(uikit::kStartupChannel, "callsChanged", Value(Value::List{}));
  ASSERT_TRUE(wait_for([&] { return f.app_view->open_count("/call-outcome") == 1; }));
  EXPECT_EQ(f.app_view->last("/call-outcome")->properties.value("draft").toMap().value("cdrId").toString(), "r1");
  ASSERT_EQ(shell.call_outcomes().drafts().size(), 1u);
  // Kept as a pointer so that the later comparison proves the very same draft returned, not an
  // equal one.
  const CallOutcomeDraftPtr draft = shell.call_outcomes().drafts()[0];
  // Leaving the foreground closes it; the same draft, with what was typed,
  // comes back on return.
  std::unique_ptr<QObject> first(shell.makeCallOutcomeState());
  auto* dialog = qobject_cast<CallOutcomeDialogState*>(first.get());
  ASSERT_TRUE(dialog);
  // The note is written through to the draft and not just held by the dialog, which is why it
  // outlives the dialog's closing.
  dialog->setNote("call back");
  f.lifecycle.set_state(AppLifecycle::kInactive);
  ASSERT_TRUE(wait_for([&] { return !shell.outcome_prompt_open(); }));
  f.lifecycle.set_state(AppLifecycle::kResumed);
  ASSERT_TRUE(wait_for([&] { return f.app_view->open_count("/call-outcome") == 1; }));
  EXPECT_EQ(shell.outcome_draft(), draft);
  EXPECT_EQ(draft->note, "call back");
  // A new call closes it too.
  f.set_calls({call_map("c2", 1, true)});
  f.channel.native->invoke(uikit::kStartupChannel, "callsChanged", Value(Value::List{call_map("c2", 1, true)}));
  ASSERT_TRUE(wait_for([&] { return !shell.outcome_prompt_open(); }));
  // Its page held the prompt back until it closed.
  ASSERT_TRUE(wait_for([&] { return f.detail_view->open_count(kCallRoute) == 1; }));
  // The new call's page is closed before the call list is emptied; the prompt needs both gone.
  f.detail_view->close_last(kCallRoute);
  f.set_calls({});
  f.channel.native->invoke(uikit::kStartupChannel, "callsChanged", Value(Value::List{}));
  ASSERT_TRUE(wait_for([&] { return shell.outcome_prompt_open(); }));
  // Only the dialog's own actions end it: Save reaches the portal, tells the
  // call history and completes the draft.
  int reviews = 0;
  QObject::connect(&f.deps->hostedCallHistory(), &HostedCallHistoryRepository::changed, [&] { ++reviews; });
  std::unique_ptr<QObject> second(shell.makeCallOutcomeState());
  dialog = qobject_cast<CallOutcomeDialogState*>(second.get());
  ASSERT_TRUE(dialog);
  // The outcomes come from the portal, so "o1" can be chosen only after they have loaded.
  ASSERT_TRUE(wait_for([&] { return dialog->loaded(); }));
  dialog->selectOutcome("o1");
  dialog->save();
  ASSERT_TRUE(wait_for([&] { return !shell.outcome_prompt_open(); }));
  EXPECT_TRUE(shell.call_outcomes().drafts().empty());
  EXPECT_EQ(reviews, 1);
  std::vector<std::string> puts;
  for (const auto& r : portal.requests()) {
    if (r["method"] == "PUT") puts.push_back(r["path"]);
  }
  // Comparing the whole list proves that one save made one request, addressed by the cdrId "r1"
  // and not by the SIP call id.
  EXPECT_EQ(puts, std::vector<std::string>{"/call-outcomes/r1"});
}

// An argument of the wrong type is answered with success and merely leads to a poll. With no calls
// in the fixture, that poll has nothing to present.
TEST(DialerShellCalls, CallKitAnsweredWithoutAMapOnlyPolls) {
  ShellFixture f;
  auto& shell = f.start();
  ASSERT_TRUE(f.wait_calls("callsSnapshot", 1));
  f.channel.native->invoke(uikit::kStartupChannel, "callKitCallAnswered", Value("not a map"), true);
  ASSERT_TRUE(wait_for([&] { return f.channel.native->replies().size() == 1; }));
  EXPECT_EQ(f.channel.native->replies()[0].kind, MethodReply::Kind::kSuccess);
  EXPECT_FALSE(shell.presenting_call());
  EXPECT_EQ(f.detail_view->pushed(kCallRoute), 0);
}

}  // namespace
}  // namespace quillon::ui

namespace quillon::ui {
namespace {

using namespace testing;

TEST(DialerShellServices, StartsHeadsetControlAndPresencePublishingAndStopsHeadsetsFirst) {
  // Written by the channel handlers and read by the test, so each access takes the lock.
  std::mutex m;
  std::vector<std::string> order;
  ShellFixture f;
  auto& headset = f.channel.native->table(uikit::kHeadsetChannel);
  auto& office = f.channel.native->table(uikit::kOutlookChannel);
  auto record = [&](const char* name) {
    // The name is captured by value because it is a parameter of the outer lambda and gone once
    // that returns; the references lead to the test's own variables.
    return [&, name](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(m);
      order.push_back(name);
      r->success();
    };
  };
  headset.set_reply("start", MethodReply::success());
  headset.set_reply("state", MethodReply::success());
  headset.set_handler("stop", record("headset stop"));
  office.set_reply("isEnabled", MethodReply::success(Value(false)));
  office.set_handler("clear", record("outlook clear"));
  auto& shell = f.start();
  // One "state" request belongs to the start, and the pushed call list below causes the second.
  // Waiting for exactly one here keeps the two apart.
  ASSERT_TRUE(wait_for([&] { return headset.count("state") == 1 && office.count("isEnabled") == 1; }));
  ASSERT_NE(shell.headset_control(), nullptr);
  EXPECT_TRUE(shell.headset_control()->started());
  // A pushed call list reaches the headsets.
  f.channel.native->invoke(uikit::kStartupChannel, "callsChanged", Value(Value::List{call_map("c1", 1, true)}));
  ASSERT_TRUE(wait_for([&] { return headset.count("state") == 2; }));
  shell.dispose();
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(m);
    return order.size() == 2;
  }));
  // The headsets are stopped before the published presence is cleared; both land in one vector, so
  // a swap would show.
  EXPECT_EQ(order, (std::vector<std::string>{"headset stop", "outlook clear"}));
}

// A room made from the form opens its chat in the form's place. The form
// must leave before the chat is pushed: a stack's view takes away only its
// top page, so one removed from under the chat stays, and the chat's back
// arrow would lead to it rather than to "New Room".
TEST(DialerShellXmppRooms, ACreatedRoomsChatTakesTheFormsPlace) {
  ShellFixture f;
  f.channel.table().set_handler("xmpp", [](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    const auto op = nlohmann::json::parse(call.arguments.as_string()).value("op", "");
    // Only createRoom returns an address. Any other operation gets an empty object, so the chat's
    // jid can come only from the created room.
    r->success(Value(std::string(op == "createRoom" ? R"({"jid":"team-room@conference.x"})" : "{}")));
  });
  auto& shell = f.start();
  const int entry = shell.detail().push("/xmpp-new-room", {}, true, {});
  const int form_page = shell.detail().push("/xmpp-room-form", {}, true, {});
  // The open pages when the chat was pushed.
  std::vector<std::string> under_chat;
  // The slot runs while the chat is being pushed, so it sees the pages as they are at that moment.
  // Looking only afterwards could not tell whether the form left before or after.
  QObject::connect(&shell.detail(), &PageStack::pushRequested, &shell, [&](int, const QString& route) {
    if (route != "/xmpp-chat") return;
    for (const auto& p : f.detail_view->pages)
      if (p.open && p.route != route) under_chat.push_back(p.route.toStdString());
  });
  // An empty room text asks for a new room, and form_page tells the state which page to take away.
  QObject* form = shell.makeXmppRoomFormState(3, "", form_page);
  form->setProperty("name", "Team Room");
  // Called by name through the meta-object, the way a QML view reaches it.
  ASSERT_TRUE(QMetaObject::invokeMethod(form, "save"));
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed("/xmpp-chat") == 1; }));
  EXPECT_EQ(under_chat, std::vector<std::string>{"/xmpp-new-room"});
  EXPECT_TRUE(shell.detail().isOpen(entry));
  EXPECT_EQ(f.detail_view->last("/xmpp-chat")->properties.value("jid").toString(), "team-room@conference.x");
  delete form;  // no script engine holds it here
}

}  // namespace
}  // namespace quillon::ui
