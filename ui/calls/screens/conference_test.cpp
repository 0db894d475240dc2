// Merging calls into a local conference, its legs and split, and the
// roster of a hosted conference, driven over a scripted native program.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>

#include <mutex>
#include <set>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/conference_merge.h"
#include "ui/calls/screens/conference_roster_screen_state.h"
#include "ui/calls/screens/scripted_conference_roster.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedRoster;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

constexpr char kFallback[] = "Please try again. If the problem continues, contact support.";

// Builds one snapshot entry. Id "a" gives remote "Bob a" and callerNumber "20a"; extra is set
// last, so a key such as remote in it replaces the default.
Value call_map(const std::string& id, int64_t state, ValueMap extra = {}) {
  ValueMap m{{"callId", id}, {"state", state}, {"incoming", false}, {"remote", "Bob " + id}, {"callerNumber", "20" + id}};
  for (const auto& [k, v] : extra) m.set(k, v);
  return Value(std::move(m));
}

// The legs of one local conference, connected.
Value::List legs(std::initializer_list<const char*> ids) {
  // Needs its own pass, because every leg carries the complete id list, its own id included.
  Value::List all;
  for (const char* id : ids) all.push_back(Value(id));
  Value::List out;
  for (const char* id : ids) out.push_back(call_map(id, 3, {{"conference", true}, {"conferenceCallIds", Value(all)}}));
  return out;
}

// The value must hold a ValueMap: the pointer from get_if is dereferenced without a check.
CallSession decoded(const Value& map) { return CallSession::fromMap(*map.get_if<ValueMap>()).value(); }

// Only whether a hosted profile is configured matters here.
struct HostedProfiles : CallRecordingStates {
  // Answer given to noHostedProfiles(). While true, a merge from the card goes straight to the
  // gateway; false makes the screen ask through the sheet. Set it before merging.
  bool none = true;
  std::optional<bool> state(const std::string&) const override { return std::nullopt; }
  bool known(const std::string&) const override { return true; }
  bool canChange(const std::string&) const override { return true; }
  void refresh(const std::vector<CallSession>&) override {}
  void setIfHosted(const CallSession&, bool, std::function<void(Result<bool>)> done) override { done(false); }
  void noHostedProfiles(std::function<void(Result<bool>)> done) override { done(none); }
};

// Runs the call gateway against a scripted channel. Snapshots are answered from calls, so a test
// changes the world with set_calls() and waits for the screen to poll it. channel and profiles are
// declared before gateway because its initializer uses them. mutex guards calls and held_ends,
// which the channel handlers touch too.
struct Fixture {
  testing::ScriptedChannel channel;
  std::mutex mutex;
  Value::List calls;
  HostedProfiles profiles;
  NativeCallGateway gateway{channel.startup(), NativeCallGatewayTimings{2ms, 2ms, PostDialTimings{20ms, 2ms}},
                            &profiles};
  SnackBarMessenger messenger;
  std::vector<std::string> shown_errors;
  std::vector<ConferenceRosterScreenState*> rosters;
  std::vector<std::function<void()>> roster_closers;
  // Held answers of endConferenceParticipant, given when the test says.
  std::vector<std::unique_ptr<uikit::MethodResult>> held_ends;

  // Runs before any member is destroyed, so the channel is closed while the state its handlers
  // capture still exists.
  ~Fixture() { channel.close(); }
  Fixture() {
    // Reads calls at the moment of each request, so a new list is seen from the next snapshot on.
    channel.table().set_handler("callsSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      r->success(Value(calls));
    });
    // Keeps the result object unanswered, which holds the request in flight until a test answers
    // it and makes the busy state observable.
    channel.table().set_handler("endConferenceParticipant",
                                [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
                                  std::lock_guard lock(mutex);
                                  held_ends.push_back(std::move(r));
                                });
    // These succeed at once with no value; a test that needs a failure replaces the reply, as the
    // split test does.
    for (const char* m : {"mergeCalls", "splitConference", "endCall", "lastEndedCall", "callSnapshot",
                          "diagnosticCallControl"}) {
      channel.table().set_reply(m, MethodReply::success());
    }
  }
  void set_calls(Value::List list) {
    std::lock_guard lock(mutex);
    calls = std::move(list);
  }
  // Opens the screen on the first listed call, or on none when the list is empty. A second
  // screen() shares gateway and messenger with the first, which the notice tests depend on.
  std::unique_ptr<ActiveCallScreenState> screen() {
    CallScreenInputs in;
    in.gateway = &gateway;
    in.messenger = &messenger;
    // Records the error and reports the dialog as finished in the same step, so nothing waits for
    // a user.
    in.show_call_error = [this](const AppError& e, const std::string& title, std::function<void()> done) {
      shown_errors.push_back(title + ": " + e.message);
      done();
    };
    in.close_page = [](bool) { return true; };
    // Keeps the closed callback so that a test can play the closing of the roster page by calling
    // it.
    in.show_conference = [this](ConferenceRosterScreenState* roster, std::function<void()> closed) {
      rosters.push_back(roster);
      roster_closers.push_back(closed);
    };
    in.timings = CallScreenTimings{10ms, 50ms, 60ms, 2ms};
    std::optional<CallSession> first;
    {
      std::lock_guard lock(mutex);
      if (!calls.empty()) first = decoded(calls[0]);
    }
    auto s = std::make_unique<ActiveCallScreenState>(std::move(in), first);
    s->start();
    return s;
  }
  std::vector<Value> sent(const std::string& method) {
    std::vector<Value> out;
    for (const auto& c : channel.table().calls()) {
      if (c.call.method == method) out.push_back(c.call.arguments);
    }
    return out;
  }
  // Waits for that many further snapshot requests: with 5 counted so far, polls(2) returns at 7.
  // Checks that something did not happen come after it, so the screen has had time to do it.
  bool polls(size_t more) {
    const size_t start = channel.table().count("callsSnapshot");
    return wait_for([&] { return channel.table().count("callsSnapshot") >= start + more; });
  }
};

int index_of(const ActiveCallScreenState& s, const std::string& id) {
  for (size_t i = 0; i < s.sessions().size(); ++i) {
    if (s.sessions()[i].callId == id) return static_cast<int>(i);
  }
  return -1;
}

QStringList menu_keys(const ActiveCallScreenState& s, const std::string& id) {
  QStringList out;
  // An unknown id gives index -1, for which value() returns an empty variant, so the result is an
  // empty list and not a crash. The index fits only as long as cards and sessions share one order.
  const auto card = s.calls().value(index_of(s, id)).toMap();
  for (const auto& item : card.value("menu").toList()) out << item.toMap().value("key").toString();
  return out;
}

// can_merge_sessions() is tried with both argument orders, so a rule that looks at one side alone
// fails. The limit counts legs: 5 + 1 = 6 may join, 6 + 1 = 7 may not.
TEST(ConferenceMergeRule, SixCallsPlusTheUserAtMost) {
  // Legs are l0 to l(n-1) and the session itself is l0, so conference(3) contains l2, the id used
  // for the case of a leg of its own.
  auto conference = [](int n) {
    CallSession c;
    c.callId = "l0";
    c.conference = true;
    c.phase = CallPhase::kConnected;
    for (int i = 0; i < n; ++i) c.conferenceCallIds.push_back("l" + std::to_string(i));
    return c;
  };
  auto single = [](const char* id, CallPhase phase = CallPhase::kConnected) {
    CallSession c;
    c.callId = id;
    c.phase = phase;
    return c;
  };
  CallSession parked = single("p");
  parked.parked = true;
  CallSession pending = single("m");
  pending.mergeState = ConferenceMergeState::kPending;
  CallSession hosted = single("h");
  hosted.conference = hosted.hostedConference = true;
  struct Case {
    const char* what;
    CallSession a, b;
    bool may;
  } const cases[] = {
      {"two connected", single("a"), single("b"), true},
      {"a held one", single("a"), single("b", CallPhase::kHeld), true},
      {"a ringing one", single("a"), single("b", CallPhase::kRinging), false},
      {"five legs and one", conference(5), single("x"), true},
      {"six legs and one", conference(6), single("x"), false},
      {"a leg of its own", conference(3), single("l2"), false},
      {"parked", single("a"), parked, false},
      {"merging", pending, single("b"), false},
      {"hosted", single("a"), hosted, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_merge_sessions(c.a, c.b), c.may) << c.what;
    EXPECT_EQ(can_merge_sessions(c.b, c.a), c.may) << c.what;
  }
}

// b is named by its display name, c by its number since it has none, and "gone" is skipped as no
// listed call has that id.
TEST(ConferenceMergeRule, TheFailureNamesTheCallsThatCouldNotJoin) {
  std::vector<CallSession> calls(3);
  calls[0].callId = "a";
  calls[1].callId = "b";
  calls[1].remote.displayName = "Ann";
  calls[2].callId = "c";
  calls[2].remote.number = "Bob";
  CallSession merged;
  merged.mergeState = ConferenceMergeState::kPartial;
  merged.mergeMissingCallIds = {"c", "b", "gone"};
  EXPECT_EQ(merge_failure_message(merged, calls), "Conference active; could not add: Ann, Bob");
  // With no name left to give, the text turns general rather than ending in an empty list.
  merged.mergeMissingCallIds = {"gone"};
  EXPECT_EQ(merge_failure_message(merged, calls), "Conference active; some participants could not join.");
  merged.mergeState = ConferenceMergeState::kFailed;
  EXPECT_EQ(merge_failure_message(merged, calls), "Unable to merge calls.");
}

TEST(ConferenceMerge, WithoutAHostedProfileTheShownCallMergesWithTheOther) {
  Fixture f;
  f.set_calls({call_map("a", 4), call_map("b", 3)});
  auto s = f.screen();
  // The screen opens on a, the first in the list, and moves to b; the request below must therefore
  // name b as callId and a as the other.
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 2 && s->call_id() == "b"; }));
  EXPECT_TRUE(menu_keys(*s, "b").contains("merge"));
  s->cardAction("b", "merge");
  ASSERT_TRUE(wait_for([&] { return f.sent("mergeCalls").size() == 1; }));
  EXPECT_EQ(f.sent("mergeCalls")[0], Value(ValueMap{{"callId", "b"}, {"otherCallId", "a"}}));
  // The request is done but the snapshots still list two single calls, so both ids stay remembered
  // as awaited.
  ASSERT_TRUE(wait_for([&] { return !s->conference_busy(); }));
  ASSERT_TRUE(s->awaiting_conference_ids());
  EXPECT_EQ(*s->awaiting_conference_ids(), (std::set<std::string>{"a", "b"}));
}

// Without a hosted profile merge takes all calls together: 4 legs + 3 calls = 7, one over the
// limit, so the whole request is refused rather than cut down to six.
TEST(ConferenceMerge, AllAtOnceRefusesSevenCallsAndSendsNothing) {
  Fixture f;
  auto list = legs({"l1", "l2", "l3", "l4"});
  for (const char* id : {"x", "y", "z"}) list.push_back(call_map(id, 4));
  f.set_calls(list);
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 4; }));
  s->cardAction("l1", "merge");
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text().toStdString(), std::string("Unable to change conference: ") + kFallback);
  EXPECT_TRUE(f.sent("mergeCalls").empty());
  EXPECT_FALSE(s->awaiting_conference_ids());

  // Six legs and a call: no candidate at all.
  f.set_calls([] {
    auto six = legs({"l1", "l2", "l3", "l4", "l5", "l6"});
    six.push_back(call_map("x", 4));
    return six;
  }());
  // Two sessions now, the six-leg conference and x. x cannot be added, so the text explains the
  // limit in place of the general refusal.
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 2; }));
  s->cardAction("l1", "merge");
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 2; }));
  EXPECT_EQ(f.messenger.text(), "Connect another call to merge. Local conferences support six calls plus you.");
  EXPECT_TRUE(f.sent("mergeCalls").empty());
}

TEST(ConferenceMerge, WithAHostedProfileTheSheetChoosesOneCall) {
  Fixture f;
  f.profiles.none = false;
  // b has no remote name, so its row falls back to the caller number 202; c is the shown call and
  // is not offered.
  f.set_calls({call_map("a", 4, {{"remote", "Ann"}}), call_map("b", 4, {{"remote", ""}, {"callerNumber", "202"}}),
               call_map("c", 3)});
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 3 && s->call_id() == "c"; }));
  int sheets = 0;
  QObject::connect(s.get(), &ActiveCallScreenState::mergeSheetRequested, [&] { ++sheets; });
  s->cardAction("c", "merge");
  ASSERT_TRUE(wait_for([&] { return sheets == 1; }));
  ASSERT_EQ(s->merge_choices().size(), 2);
  EXPECT_EQ(s->merge_choices()[0].toMap().value("title"), "Ann");
  EXPECT_EQ(s->merge_choices()[1].toMap().value("title"), "202");
  // A second request while the sheet is open is ignored; dismissing sends nothing.
  s->cardAction("c", "merge");
  // An empty id stands for dismissing the sheet; it frees the screen to open another one below.
  s->chooseMerge("");
  EXPECT_FALSE(s->conference_busy());
  ASSERT_TRUE(f.polls(2));
  EXPECT_TRUE(f.sent("mergeCalls").empty());
  // Still one: the request made while the sheet was open was dropped, not queued for later.
  EXPECT_EQ(sheets, 1);

  s->cardAction("c", "merge");
  ASSERT_TRUE(wait_for([&] { return sheets == 2; }));
  s->chooseMerge("b");
  ASSERT_TRUE(wait_for([&] { return f.sent("mergeCalls").size() == 1; }));
  EXPECT_EQ(f.sent("mergeCalls")[0], Value(ValueMap{{"callId", "c"}, {"otherCallId", "b"}}));
}

TEST(ConferenceMerge, AParkedCallIsRefusedWithItsReason) {
  Fixture f;
  f.set_calls({call_map("a", 4), call_map("b", 3)});
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 2; }));
  // Parked after the screen last looked: the check before the request sees it.
  f.set_calls({call_map("a", 4, {{"parked", true}}), call_map("b", 3)});
  s->cardAction("b", "merge");
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Unable to change conference: Retrieve parked calls before merging.");
  EXPECT_TRUE(f.sent("mergeCalls").empty());
}

TEST(ConferenceMerge, AFailedMergeIsNoticedOncePerGatewayWithTheMissingNames) {
  Fixture f;
  // The failure sequence stays 1 in every snapshot, so repeated polls report the same failure and
  // not a new one.
  const ValueMap partial{{"mergeState", "partial"},
                         {"mergeFailureSequence", int64_t{1}},
                         {"mergeMissingCallIds", Value(Value::List{Value("b"), Value("c")})}};
  f.set_calls({call_map("a", 3, partial), call_map("b", 4, {{"remote", "Ann"}}),
               call_map("c", 4, {{"remote", "Bob"}})});
  auto first = f.screen();
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(), "Conference active; could not add: Ann, Bob");
  ASSERT_TRUE(f.polls(3));
  first->dispose();
  // The new screen gets the same gateway and snapshots; a count still at 1 shows that the notice
  // is remembered beyond the first screen.
  auto second = f.screen();
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.messenger.shown_count(), 1);
}

TEST(ConferenceMerge, AMergeFailureQueuedByAScreenThatClosesFirstIsShownByTheNext) {
  Fixture f;
  const ValueMap failed{{"mergeState", "failed"}, {"mergeFailureSequence", int64_t{1}}};
  f.set_calls({call_map("a", 3), call_map("b", 4)});
  auto first = f.screen();
  // No poll may be in flight here, or its older list could arrive around the pushed one.
  ASSERT_TRUE(wait_for([&] { return first->sessions().size() == 2 && !first->polling(); }));
  // The failure arrives by push and the screen goes before its notice runs.
  first->poll(std::vector<CallSession>{decoded(call_map("a", 3, failed)), decoded(call_map("b", 4))});
  first->dispose();
  // The snapshots carry the failure only from here on, so the first screen knew it from the push
  // alone and the notice counted below belongs to the second.
  f.set_calls({call_map("a", 3, failed), call_map("b", 4)});
  auto second = f.screen();
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.messenger.shown_count(), 1);
}

// A card's legs and participants are keyed lists: a change of one row
// repaints that row and leaves the others (and their delegates) alone.
TEST(ConferenceLegs, AChangeOfOneLegKeepsTheOtherRows) {
  // Tallies the model's signals by kind; changed holds row numbers, as one dataChanged may span
  // several rows.
  struct Counts {
    int inserted = 0, removed = 0, reset = 0, moved = 0;
    std::set<int> changed;
  };
  auto watch = [](KeyedListModel* model, Counts& c) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&c] { ++c.inserted; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&c] { ++c.removed; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&c] { ++c.reset; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [&c] { ++c.moved; });
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&c](const QModelIndex& from, const QModelIndex& to) {
                       for (int r = from.row(); r <= to.row(); ++r) c.changed.insert(r);
                     });
  };
  Fixture f;
  Value::List three = legs({"l1", "l2", "l3"});
  f.set_calls(three);
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->calls().size() == 1 && s->call_model()->count() == 1 && !s->polling(); }));
  const QString card = s->calls()[0].toMap().value("callId").toString();
  KeyedListModel* model = s->cardLegs(card);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->count(), 3);
  // Checks the model's contract as its signals arrive; Fatal aborts the run at the first
  // violation.
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Counts c;
  watch(model, c);
  // l2 sits at index 1, so row 1 must be the one row reported and no structural signal may appear.
  ValueMap renamed = *three[1].get_if<ValueMap>();
  renamed.set("remote", "Robert");
  three[1] = Value(renamed);
  f.set_calls(three);
  ASSERT_TRUE(wait_for([&] { return model->at(1).value("name") == "Robert"; }));
  EXPECT_EQ(s->cardLegs(card), model) << "the card keeps its model";
  EXPECT_EQ(c.inserted + c.removed + c.reset + c.moved, 0);
  EXPECT_EQ(c.changed, std::set<int>{1});
  EXPECT_EQ(model->keyAt(0), "conference-participant-l1");

  // A call of several participants: one more is an insert, the others stay.
  const ValueMap hosted{{"conference", true}, {"hostedConference", true}};
  ValueMap with_two = *call_map("h", 3, hosted).get_if<ValueMap>();
  with_two.set("participants", Value(Value::List{Value("Ann"), Value("201")}));
  f.set_calls({Value(with_two)});
  KeyedListModel* people = nullptr;
  // The assignment inside the condition keeps the last answer; it is null until the card for h
  // exists.
  ASSERT_TRUE(wait_for([&] { return (people = s->cardParticipants("h")) && people->count() == 2; }));
  EXPECT_FALSE(s->cardLegs(card)) << "the gone card's model went with it";
  Counts p;
  watch(people, p);
  // Cy is appended, so one insert is expected and the rows for Ann and 201 must not even be
  // reported as changed.
  with_two.set("participants", Value(Value::List{Value("Ann"), Value("201"), Value("Cy")}));
  f.set_calls({Value(with_two)});
  ASSERT_TRUE(wait_for([&] { return people->count() == 3; }));
  EXPECT_EQ(p.removed + p.reset + p.moved, 0);
  EXPECT_EQ(p.inserted, 1);
  EXPECT_TRUE(p.changed.empty());
}

TEST(ConferenceLegs, EndingALegTwiceSendsOneRequestAndItsFailureIsShown) {
  Fixture f;
  f.set_calls(legs({"l1", "l2"}));
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->calls().size() == 1 && s->calls()[0].toMap().value("legs").toList().size() == 2; }));
  const auto card = s->calls()[0].toMap();
  const auto leg_rows = card.value("legs").toList();
  ASSERT_EQ(leg_rows.size(), 2);
  EXPECT_EQ(leg_rows[1].toMap().value("key"), "conference-participant-l2");
  // Two legs plus the user.
  EXPECT_EQ(s->count_text(), "3 parties");

  // The second tap comes while the first answer is held back, so it has to be swallowed by the
  // leg's busy state.
  s->conferenceLeg("end", "l2");
  s->conferenceLeg("end", "l2");
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(f.mutex);
    return f.held_ends.size() == 1;
  }));
  EXPECT_TRUE(s->calls()[0].toMap().value("legs").toList()[1].toMap().value("busy").toBool());
  ASSERT_TRUE(f.polls(2));
  EXPECT_EQ(f.channel.table().count("endConferenceParticipant"), 1u);
  {
    std::lock_guard lock(f.mutex);
    f.held_ends[0]->error("conference_end_failed", "Unable to end participant call.");
  }
  ASSERT_TRUE(wait_for([&] { return f.shown_errors.size() == 1; }));
  EXPECT_EQ(f.shown_errors[0], "Unable to end call: Unable to end participant call.");
  // The failure has to release the leg as well; otherwise its row would stay busy for good.
  ASSERT_TRUE(wait_for([&] { return !s->calls()[0].toMap().value("legs").toList()[1].toMap().value("busy").toBool(); }));
  // A leg that is not a listed local conference leg is ignored.
  s->conferenceLeg("end", "elsewhere");
  ASSERT_TRUE(f.polls(2));
  EXPECT_EQ(f.channel.table().count("endConferenceParticipant"), 1u);
}

TEST(ConferenceLegs, TheSplitSheetFollowsTheConferenceAndSplitsTheChosenLeg) {
  Fixture f;
  f.set_calls(legs({"l1", "l2", "l3"}));
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->calls().size() == 1 && s->calls()[0].toMap().value("legs").toList().size() == 3; }));
  int sheets = 0;
  QObject::connect(s.get(), &ActiveCallScreenState::splitSheetRequested, [&] { ++sheets; });
  s->cardAction(QString::fromStdString((*s).sessions()[0].callId), "split");
  ASSERT_EQ(sheets, 1);
  ASSERT_EQ(s->split_rows().size(), 3);
  EXPECT_EQ(s->split_rows()[0].toMap().value("key"), "split-call-l1");
  EXPECT_EQ(s->split_rows()[0].toMap().value("subtitle"), "20l1");
  // l3 leaves while the sheet is open: its row goes with the next poll.
  f.set_calls(legs({"l1", "l2"}));
  ASSERT_TRUE(wait_for([&] { return s->split_rows().size() == 2; }));
  s->chooseSplit("l2");
  ASSERT_TRUE(wait_for([&] { return f.sent("splitConference").size() == 1; }));
  EXPECT_EQ(f.sent("splitConference")[0], Value("l2"));
  EXPECT_TRUE(s->split_rows().isEmpty());  // closed

  // A refused split from the sheet: the message bar with the shell's wording.
  f.channel.table().set_reply("splitConference", MethodReply::error("call_failed", "engine says no"));
  s->cardAction(QString::fromStdString((*s).sessions()[0].callId), "split");
  s->chooseSplit("l1");
  ASSERT_TRUE(wait_for([&] { return f.messenger.shown_count() == 1; }));
  EXPECT_EQ(f.messenger.text(),
            "Unable to split call: The call operation could not be completed. Check that the calls are still "
            "connected, then try again.");
  // All legs gone: the sheet has no rows left.
  s->cardAction(QString::fromStdString((*s).sessions()[0].callId), "split");
  f.set_calls({call_map("x", 3), call_map("y", 4)});
  // There was one session before, so two of them mean that the list without legs has arrived.
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 2; }));
  EXPECT_TRUE(s->split_rows().isEmpty());
}

TEST(ConferenceRosterOpening, AMergeIntoAHostedConferenceOpensItsRosterOnce) {
  Fixture f;
  f.set_calls({call_map("a", 4), call_map("b", 3)});
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->sessions().size() == 2; }));
  s->cardAction("b", "merge");
  ASSERT_TRUE(wait_for([&] { return f.sent("mergeCalls").size() == 1; }));
  const ValueMap hosted{{"conference", true},
                        {"hostedConference", true},
                        {"mergeState", "succeeded"},
                        {"participants", Value(Value::List{Value("201")})}};
  // The merged call comes back under id b with a succeeded merge, and this alone opens the roster:
  // nothing asks for it here.
  f.set_calls({call_map("b", 3, hosted)});
  ASSERT_TRUE(wait_for([&] { return f.rosters.size() == 1; }));
  EXPECT_EQ(f.rosters[0]->call_id(), "b");
  EXPECT_TRUE(s->conference_shown());
  EXPECT_TRUE(s->show_conference_visible());
  // A second request while it is open opens nothing.
  s->showConference();
  s->cardAction(QString::fromStdString((*s).sessions()[0].callId), "conference");
  // Each of these snapshots still reports the succeeded merge, which must not open the roster a
  // second time.
  ASSERT_TRUE(f.polls(3));
  EXPECT_EQ(f.rosters.size(), 1u);
  f.roster_closers[0]();
  EXPECT_FALSE(s->conference_shown());
  s->showConference();
  ASSERT_EQ(f.rosters.size(), 2u);
  f.roster_closers[1]();
  // Carries out pending deleteLater() calls now, while the fixture still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ConferenceRosterOpening, OnlyTakingPartOpensARosterWithoutControl) {
  Fixture f;
  f.set_calls({call_map("h", 3, {{"conference", true}, {"hostedConference", true}, {"conferenceParticipant", true}})});
  auto s = f.screen();
  ASSERT_TRUE(wait_for([&] { return s->show_conference_visible(); }));
  s->showConference();
  ASSERT_EQ(f.rosters.size(), 1u);
  // During loading actions are off for any roster, so the check below means something only after
  // it: with nothing loading or busy, a missing gateway is what keeps them off.
  ASSERT_TRUE(wait_for([&] { return !f.rosters[0]->loading(); }));
  EXPECT_FALSE(f.rosters[0]->actions_enabled());
  f.roster_closers[0]();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- the roster screen ----

CallParty person(const std::string& number, const std::string& name) { return CallParty{number, name, number}; }

QStringList identities(const QVariantList& tiles) {
  QStringList out;
  for (const auto& t : tiles) out << t.toMap().value("identity").toString();
  return out;
}

TEST(ConferenceRosterScreen, WithoutAGatewayItShowsTheCallsPartiesAndDoesNothing) {
  SnackBarMessenger messenger;
  ConferenceRosterScreenState roster(nullptr, "h", {person("201", "Ann"), person("202", "Bob")}, &messenger);
  // Finishes inside the call as there is no gateway to wait for, so the checks can follow
  // directly.
  roster.start();
  EXPECT_FALSE(roster.loading());
  EXPECT_FALSE(roster.actions_enabled());
  roster.remove("201");
  roster.toggleMute("202");
  roster.endForAll();
  EXPECT_EQ(identities(roster.active_tiles()), (QStringList{"201", "202"}));
  EXPECT_EQ(roster.count_text(), "2 on the call");
  // The refused actions are silent: no request, no failure text.
  EXPECT_EQ(messenger.shown_count(), 0);
}

TEST(ConferenceRosterScreen, RemovingAndAddingBackMovesTheTile) {
  SnackBarMessenger messenger;
  ScriptedRoster gateway;
  // The self entry has an identity that differs from its number, so rows are shown to be keyed by
  // identity.
  CallParty self{"conference-self", "Ann Admin", "100"};
  self.isSelf = true;
  CallParty bob = person("201", "Bob");
  // Muted from the start to get the Unmute label, and to show later that adding him back clears
  // the mute.
  bob.muted = true;
  gateway.roster = {self, bob, person("202", "")};
  // Opened with no parties, so the tiles below can only come from the gateway's roster.
  ConferenceRosterScreenState roster(&gateway, "h", {}, &messenger);
  roster.start();
  ASSERT_TRUE(roster.actions_enabled());
  auto tiles = roster.active_tiles();
  ASSERT_EQ(tiles.size(), 3);
  EXPECT_EQ(tiles[0].toMap().value("key"), "roster-participant-conference-self");
  EXPECT_EQ(tiles[0].toMap().value("subtitle"), "You");
  EXPECT_EQ(tiles[1].toMap().value("muteLabel"), "Unmute Bob");
  EXPECT_EQ(tiles[1].toMap().value("endLabel"), "End call for Bob");
  EXPECT_EQ(tiles[2].toMap().value("name"), "202");
  EXPECT_EQ(tiles[2].toMap().value("subtitle"), "");  // the number is the name

  roster.remove("201");
  EXPECT_TRUE(roster.busy());
  // A second tap while the first is in flight does nothing.
  roster.toggleMute("202");
  roster.endForAll();
  // A single entry: the mute and the end for all were stopped before reaching the gateway.
  EXPECT_EQ(gateway.actions, (std::vector<std::string>{"drop 201"}));
  gateway.answer(Ok{});
  EXPECT_FALSE(roster.busy());
  EXPECT_EQ(identities(roster.active_tiles()), (QStringList{"conference-self", "202"}));
  ASSERT_EQ(roster.removed_tiles().size(), 1);
  const auto removed = roster.removed_tiles()[0].toMap();
  EXPECT_EQ(removed.value("subtitle"), "201 \u00b7 Removed");
  EXPECT_EQ(removed.value("addLabel"), "Add Bob back to conference");
  // Three parties less the removed one; the user is counted.
  EXPECT_EQ(roster.count_text(), "2 on the call");

  roster.restore("201");
  gateway.answer(Ok{});
  EXPECT_TRUE(roster.removed_tiles().isEmpty());
  // 201 returns between the others, not at the end, because removal only flags its entry.
  EXPECT_EQ(identities(roster.active_tiles()), (QStringList{"conference-self", "201", "202"}));
  EXPECT_FALSE(roster.active_tiles()[1].toMap().value("muted").toBool());

  // Failures leave the roster as it was and say which action failed.
  struct Case {
    std::function<void()> act;
    const char* text;
  } const cases[] = {
      {[&] { roster.toggleMute("202"); }, "Unable to change participant mute. Please try again."},
      {[&] { roster.remove("202"); }, "Unable to remove participant. Please try again."},
      {[&] { roster.endForAll(); }, "Unable to end the conference. Please try again."},
  };
  int closes = 0;
  QObject::connect(&roster, &ConferenceRosterScreenState::closeRequested, [&] { ++closes; });
  // Each answer clears the busy flag, even a failed one, or the next action would be ignored and
  // its text never appear. The server's wording is not what is shown.
  for (const auto& c : cases) {
    c.act();
    gateway.answer(AppError::of(AppError::Kind::kOther, "The conference server rejected the action."));
    EXPECT_EQ(messenger.text(), c.text);
  }
  EXPECT_EQ(identities(roster.active_tiles()), (QStringList{"conference-self", "201", "202"}));
  EXPECT_FALSE(roster.active_tiles()[2].toMap().value("muted").toBool());
  // A refused end for all must keep the page open; the success after it closes it once.
  EXPECT_EQ(closes, 0);
  roster.endForAll();
  gateway.answer(Ok{});
  EXPECT_EQ(closes, 1);
}

TEST(ConferenceRosterScreen, AFailedLoadKeepsTheGivenParticipants) {
  ScriptedRoster gateway;
  gateway.fail_roster = true;
  ConferenceRosterScreenState roster(&gateway, "h", {person("201", "Ann")}, nullptr);
  roster.start();
  // Actions are on although the load failed: they need a gateway and a finished load, not a
  // successful one. The null messenger is accepted too.
  EXPECT_TRUE(roster.actions_enabled());
  EXPECT_EQ(identities(roster.active_tiles()), (QStringList{"201"}));
  gateway.fail_roster = false;
  // An empty roster that loads well is taken as the truth and clears the given party, unlike the
  // failure above.
  gateway.roster = {};
  ConferenceRosterScreenState empty(&gateway, "h", {person("201", "Ann")}, nullptr);
  empty.start();
  EXPECT_TRUE(empty.active_tiles().isEmpty() && empty.removed_tiles().isEmpty());
  EXPECT_EQ(empty.count_text(), "0 on the call");
}

}  // namespace
}  // namespace quillon::ui
