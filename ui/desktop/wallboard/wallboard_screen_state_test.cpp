// The wallboard screen's rules and its supervisor actions, over a scripted
// repository, a hand-driven clock and hand-driven ticks; and its view
// offscreen.

#include "ui/desktop/wallboard/wallboard_screen_state.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

#include "ui/app/app_test_engine.h"
#include "ui/desktop/wallboard/wallboard_factory.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::wait_for;

// The clock every fixture starts at. The epochs in full_snapshot are set against it: 1699999935
// lies 65 seconds back and shows as 1:05, 1699999990 lies 10 seconds back and shows as 0:10.
// Moving this value alone breaks those texts.
constexpr int64_t kNow = 1'700'000'000;

// Holds requests open until a test answers them, so the state in between, loading or acting, can
// be looked at. Requests are answered oldest first.
struct ScriptedWallboard : WallboardRepository {
  std::deque<Done<json>> snapshots;
  // A log that answering does not shorten, so back() is the latest command sent. The callbacks in
  // acts leave as they are answered, so an empty acts means no action is in flight.
  std::vector<ordered_json> commands;
  std::deque<Done<json>> acts;
  void snapshot(Done<json> done) override { snapshots.push_back(std::move(done)); }
  void act(const ordered_json& command, Done<json> done) override {
    commands.push_back(command);
    acts.push_back(std::move(done));
  }
  // Answers yes before it returns, so supervising needs no step from a test.
  void canSupervise(Done<bool> done) override { done(true); }
  // An ASSERT in a helper leaves the helper alone: with nothing pending the test is marked failed
  // but runs on.
  void answer(Result<json> r) {
    ASSERT_FALSE(snapshots.empty());
    // The callback is taken out of the queue before it runs, because running it may ask for
    // another snapshot and push onto the same deque.
    auto done = std::move(snapshots.front());
    snapshots.pop_front();
    done(std::move(r));
  }
  // Answers the oldest open action, in the same take, pop, then call order as answer().
  void reply(Result<json> r) {
    ASSERT_FALSE(acts.empty());
    auto done = std::move(acts.front());
    acts.pop_front();
    done(std::move(r));
  }
};

// One snapshot with a row for most rules. Call 0 has a numeric id, both legs and a start epoch;
// call 1 has a text id, no B leg, a via in place of a queue and a plain duration; call 2 is a
// conference. Monitors name a-1 once, a-2 twice and an empty target once. Agent 202 has a blank
// name and 204 a status outside the usual ones. Many tests count on these positions and values.
json full_snapshot() {
  return json::parse(R"({
    "summary": {"waiting": 2, "onCall": 3, "agentsAvailable": 4, "agentsUnavailable": 1},
    "queues": [{"name": "Sales", "waiting": 2, "longestWaitSec": 75, "agentsAvailable": 3, "onCall": 1,
                "answered": 40, "abandoned": 2}],
    "activeCalls": [
      {"callId": 41, "aUuid": "a-1", "bUuid": "b-1", "from": "201", "to": "+15550100", "queue": "Sales",
       "state": "talking", "startedEpoch": 1699999935, "recording": true},
      {"callId": "c-2", "aUuid": "a-2", "from": "202", "to": "203", "via": "IVR", "state": "transferring",
       "durationSec": 7},
      {"callId": "conf", "aUuid": "a-3", "conferenceId": "conf-1", "participants": ["201", "204"],
       "participantDetails": [{"id": "p1", "extension": "201", "role": "moderator", "host": true},
                              {"id": "p2", "extension": "204", "muted": true}],
       "state": "talking"}],
    "monitors": [{"targetUuid": "a-1", "mode": "listen", "extension": "100"},
                 {"targetUuid": "a-2", "mode": "barge", "extension": "999"},
                 {"targetUuid": "a-2", "mode": "whisper_a", "extension": "202"},
                 {"targetUuid": "", "mode": "listen"}],
    "agents": [{"extension": "201", "displayName": "Ann Agent", "status": "on-call"},
               {"extension": "202", "displayName": "  ", "status": "available"},
               {"extension": "204", "displayName": "Dee", "status": "gone"}],
    "parked": [{"slot": 701, "number": "204", "parkedBy": "201", "sinceEpoch": 1699999990,
                "canRetrieveToConference": true, "callId": 77, "aUuid": "p-a"},
               {"slot": "702", "number": "100", "parkedBy": "202", "durationSec": 30}]
  })");
}

// A screen state wired to fakes, with its first snapshot request already pending after
// construction. The state is declared last so that it is destroyed first, while the repository and
// messenger it points to still exist.
struct Fixture {
  ScriptedWallboard repo;
  SnackBarMessenger messenger;
  int64_t now = kNow;
  int closes = 0;
  std::unique_ptr<WallboardScreenState> state;

  explicit Fixture(std::string own = "100") {
    WallboardInputs in;
    in.repository = &repo;
    in.own_extension = std::move(own);
    // The callbacks hold this, so a fixture has to stay where it was built.
    in.close = [this] { ++closes; };
    in.messenger = &messenger;
    in.now = [this] { return now; };
    // A chosen target is acted on after this short delay, not within targetSelect. That is why
    // tests use wait_for before they look at the command or at acting().
    in.timings.target_release = std::chrono::milliseconds(1);
    // No real timer runs, so time moves only when a test changes now and calls tick().
    in.run_timer = false;
    state = std::make_unique<WallboardScreenState>(std::move(in));
    state->initState();
  }
  // Answers the oldest pending request, so one must be open: from the constructor, refresh(), a
  // poll tick, a closed menu or a finished action. Tests call it after an action to use up the
  // refresh that follows.
  void loaded(json snapshot = full_snapshot()) { repo.answer(std::move(snapshot)); }
  // The raw row as the repository sent it, which act() and callMenuItems() take. call_entry()
  // gives the same row as the view sees it, with finished texts.
  json call(int i) const { return wallboardRows(*state->snapshot(), "activeCalls")[i]; }
  json parked(int i) const { return wallboardRows(*state->snapshot(), "parked")[i]; }
  QVariantMap call_entry(int i) const { return state->calls()[i].toMap(); }
  // The key of the row shown at i, which its menu goes by.
  QString call_key(int i) const { return call_entry(i)["key"].toString(); }
  QString parked_key(int i) const { return state->parked()[i].toMap()["key"].toString(); }
};

// Keeps the order, so comparing with a list checks the order of the menu as well as its content.
std::vector<std::string> values(const std::vector<WallboardMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.value);
  return out;
}

AppError failure() { return AppError::of(AppError::Kind::kNetwork, "down"); }

// Counts ticks by hand. The constructor's request is answered first, ticks 1 and 2 ask nothing and
// tick 3 asks once.
TEST(WallboardScreen, PollsOnEveryThirdTickButNotWhileBusy) {
  Fixture f;
  ASSERT_EQ(f.repo.snapshots.size(), 1u);
  EXPECT_EQ(f.state->body(), "loading");
  // Before a snapshot has arrived the counts read as zeros, though the body is still loading.
  EXPECT_EQ(f.state->summary().toStdString(), "0 waiting · 0 on call · 0 agents available · 0 unavailable");
  f.loaded();
  EXPECT_EQ(f.state->summary().toStdString(), "2 waiting · 3 on call · 4 agents available · 1 unavailable");
  f.state->tick();
  f.state->tick();
  EXPECT_TRUE(f.repo.snapshots.empty());
  f.state->tick();
  ASSERT_EQ(f.repo.snapshots.size(), 1u);
  // Still loading at tick 6: nothing more is asked, nor queued.
  for (int i = 0; i < 3; ++i) f.state->tick();
  EXPECT_EQ(f.repo.snapshots.size(), 1u);
  // Answers the request tick 3 made. Ticks 7 to 9 then contain one poll tick again, so one request
  // is expected.
  f.loaded();
  for (int i = 0; i < 3; ++i) f.state->tick();
  ASSERT_EQ(f.repo.snapshots.size(), 1u);
  f.loaded();

  // Under an open menu nothing refreshes and times stand still.
  EXPECT_NE(f.call_entry(0)["subtitle"].toString().indexOf("1:05"), -1);
  // Coordinates are passed on for the view; the key picks the call.
  f.state->showCallMenu(f.call_key(0), 10, 10);
  ASSERT_TRUE(f.state->menu_open());
  // The clock moves 10 seconds, yet the subtitle must still read 1:05 after three ticks, as rows
  // under an open menu are left alone.
  f.now += 10;
  for (int i = 0; i < 3; ++i) f.state->tick();
  EXPECT_TRUE(f.repo.snapshots.empty());
  EXPECT_NE(f.call_entry(0)["subtitle"].toString().indexOf("1:05"), -1);
  // Dismissing the menu refreshes at once; the next tick moves the times.
  f.state->menuClosed("");
  EXPECT_EQ(f.repo.snapshots.size(), 1u);
  f.loaded();
  // The call is now 65 + 10 = 75 seconds old, shown as 1:15.
  f.state->tick();
  EXPECT_NE(f.call_entry(0)["subtitle"].toString().indexOf("1:15"), -1) << f.call_entry(0)["subtitle"].toString().toStdString();
}

TEST(WallboardScreen, ChangeEventsOfTheWallboardTablesRefresh) {
  const std::pair<const char*, bool> cases[] = {{"wallboard_calls", true}, {"wallboard_agents", true},
                                                {"rt_presence", true},     {"rt_conference", true},
                                                {"rt_voicemail", false},   {"rt_conversations", false}};
  // A new fixture for each table, with its first request answered, so that a pending request can
  // come from the change event alone.
  for (const auto& [table, refreshes] : cases) {
    Fixture f;
    f.loaded();
    f.state->tableChanged(table);
    EXPECT_EQ(f.repo.snapshots.size(), refreshes ? 1u : 0u) << table;
  }
}

// What a failure does depends on whether a snapshot was ever loaded: without one the whole body
// turns to the error, with one the old rows stay and just the error text appears.
TEST(WallboardScreen, AFirstFailureShowsTheErrorViewALaterOneKeepsThePanels) {
  Fixture f;
  f.repo.answer(failure());
  EXPECT_EQ(f.state->body(), "error");
  EXPECT_EQ(f.state->error_text().toStdString(), kWallboardUnavailable);
  // No menu while the error shows.
  f.state->refresh();
  f.loaded();
  EXPECT_EQ(f.state->body(), "panels");
  EXPECT_TRUE(f.state->error_text().isEmpty());
  f.state->refresh();
  f.repo.answer(failure());
  EXPECT_EQ(f.state->body(), "panels");
  EXPECT_EQ(f.state->error_text().toStdString(), kWallboardUnavailable);
  EXPECT_EQ(f.state->calls().size(), 3);
  // The rows and their keys are still there, so it is the error text that keeps both menus shut,
  // not a failed lookup.
  f.state->showCallMenu(f.call_key(0), 0, 0);
  f.state->showParkedMenu(f.parked_key(0), 0, 0);
  EXPECT_FALSE(f.state->menu_open());
  // Recovery at the next success.
  f.state->refresh();
  f.loaded();
  EXPECT_TRUE(f.state->error_text().isEmpty());
}

// Checks the texts made from a snapshot: names from the agents list, elapsed times from an epoch
// or a duration, and the state and monitor pills.
TEST(WallboardScreen, NamesElapsedTimesAndPills) {
  Fixture f;
  f.loaded();
  EXPECT_EQ(f.state->name("201"), "Ann Agent (201)");
  EXPECT_EQ(f.state->name("202"), "202");  // a blank name is none
  EXPECT_EQ(f.state->name("999"), "999");
  // A number and a text with the same digits name the same agent; null gives an empty text.
  EXPECT_EQ(f.state->name(json(201)), "Ann Agent (201)");
  EXPECT_EQ(f.state->name(json()), "");

  json agents = full_snapshot();
  // Two rows for one extension: the blank name in the first must not hide the name in the second,
  // so the result is Late (201).
  agents["agents"] = {{{"extension", "201"}, {"displayName", ""}}, {{"extension", "201"}, {"displayName", "Late"}}};
  f.state->refresh();
  f.loaded(agents);
  EXPECT_EQ(f.state->name("201"), "Late (201)");

  // An epoch of 0 counts as absent and the duration is used instead, giving 65.
  EXPECT_EQ(f.state->elapsed({{"startedEpoch", 0}, {"durationSec", 65}}, "startedEpoch"), 65);
  // A start in the future, as from a server clock that runs ahead, gives 0 and not a negative
  // time.
  EXPECT_EQ(f.state->elapsed({{"startedEpoch", kNow + 50}}, "startedEpoch"), 0);
  // About 1.7 billion seconds have passed since epoch 1, so the result is held at the ceiling of
  // 999999.
  EXPECT_EQ(f.state->elapsed({{"sinceEpoch", 1}}, "sinceEpoch"), 999999);
  EXPECT_EQ(wallboardElapsedText(65), "1:05");
  EXPECT_EQ(wallboardElapsedText(0), "0:00");
  // Minutes are not turned into hours: 7503 = 125 × 60 + 3.
  EXPECT_EQ(wallboardElapsedText(7503), "125:03");
  // The text has the same ceiling: 5,000,000 becomes 999999, which is 16666 × 60 + 39.
  EXPECT_EQ(wallboardElapsedText(5'000'000), "16666:39");
  EXPECT_EQ(wallboardElapsedText(-4), "0:00");

  // Puts the full snapshot back, since the one loaded above had other agents.
  f.state->refresh();
  f.loaded();
  const auto own = f.call_entry(0);
  EXPECT_EQ(own["title"].toString().toStdString(), "Ann Agent (201) → +15550100");
  EXPECT_EQ(own["subtitle"].toString().toStdString(), "Sales · 1:05 · Recording");
  EXPECT_EQ(own["state"].toString().toStdString(), "talking");
  // The monitor on a-1 belongs to extension 100, the fixture's own, so the pill leaves the
  // extension out. Someone else's monitor has it added, as in the next call's pill.
  EXPECT_EQ(own["monitor"].toString().toStdString(), "Listening");
  const auto other = f.call_entry(1);
  EXPECT_EQ(other["subtitle"].toString().toStdString(), "IVR · 0:07");
  // Two rows target a-2: barge by 999, then whisper_a by 202. Reordering them in the snapshot
  // would change this text and the colour below.
  EXPECT_EQ(other["monitor"].toString().toStdString(), "Whisper · 202") << "the last monitor row wins";
  EXPECT_EQ(other["state"].toString().toStdString(), "transferring");
  // Colours reach the view as #AARRGGBB text, so the expected value is put in the same form before
  // comparing.
  EXPECT_EQ(other["stateColor"].toString(), QColor::fromRgba(0xFF64748B).name(QColor::HexArgb));
  EXPECT_EQ(other["monitorColor"].toString(), QColor::fromRgba(0xFFD97706).name(QColor::HexArgb));
  EXPECT_EQ(f.call_entry(2)["title"].toString().toStdString(), "Conference · Ann Agent (201), Dee (204)");
  // No monitor targets a-3, and the row with an empty target must not attach itself to this call.
  EXPECT_EQ(f.call_entry(2)["monitor"].toString().toStdString(), "");

  const auto agents_list = f.state->agents();
  // The extension is shown once per card. A named agent has it on the status line; for the
  // blank-named 202 it takes the name line and the status line is the status alone.
  EXPECT_EQ(agents_list[0].toMap()["nameLine"].toString().toStdString(), "Ann Agent");
  EXPECT_EQ(agents_list[0].toMap()["statusLine"].toString().toStdString(), "201 · On call");
  EXPECT_EQ(agents_list[1].toMap()["nameLine"].toString().toStdString(), "202");
  EXPECT_EQ(agents_list[1].toMap()["statusLine"].toString().toStdString(), "Available");
  // The status "gone" is not a known one and reads as Offline.
  EXPECT_EQ(agents_list[2].toMap()["statusLine"].toString().toStdString(), "204 · Offline");
  const auto parked = f.state->parked()[0].toMap();
  EXPECT_EQ(parked["title"].toString().toStdString(), "Slot 701 · Dee (204)");
  EXPECT_EQ(parked["subtitle"].toString().toStdString(), "Parked by Ann Agent (201) · 0:10");
  EXPECT_EQ(f.state->queues()[0].toMap()["longest"].toString().toStdString(), "Longest wait 1:15");
}

// The column count comes from the width, while the row heights come from the texts measured at
// that width.
TEST(WallboardScreen, AgentGridColumnsAndEqualLineHeights) {
  const auto [three, wide] = wallboardGridColumns(1000);
  EXPECT_EQ(three, 3);
  // Three columns leave two gaps of 12: (1000 − 24) / 3 = 325.33.
  EXPECT_NEAR(wide, 325.3, 0.1);
  const auto [one, narrow] = wallboardGridColumns(250);
  EXPECT_EQ(one, 1);
  // A single column has no gap, so the card takes the full 250.
  EXPECT_DOUBLE_EQ(narrow, 250);

  Fixture f;
  json s = full_snapshot();
  // One short name and one far wider than a card, with a space in the middle where it can break.
  s["agents"] = {{{"extension", "201"}, {"displayName", "Ann"}},
                 {{"extension", "202"}, {"displayName", std::string(200, 'W') + " " + std::string(200, 'W')}}};
  f.loaded(s);
  const auto layout = f.state->gridLayout(1000);
  EXPECT_EQ(layout["columns"].toInt(), 3);
  // Every card takes the tallest name line: the long one wraps.
  EXPECT_GT(layout["nameHeight"].toDouble(), 30);
  EXPECT_GT(layout["statusHeight"].toDouble(), 0);
}

// Measuring text is the costly part of the layout, so results must be kept by text and width. With
// many agents on a screen that ticks each second, measuring again would add up.
TEST(WallboardScreen, TwoThousandAgentsAreMeasuredOncePerTextAndWidth) {
  Fixture f;
  json s = full_snapshot();
  s["agents"] = json::array();
  for (int i = 0; i < 2000; ++i) {
    // The names repeat after 50, while each status line holds its own extension and so differs
    // from the rest.
    s["agents"].push_back({{"extension", std::to_string(1000 + i)}, {"displayName", "Agent " + std::to_string(i % 50)},
                           {"status", "available"}});
  }
  f.loaded(s);
  f.state->gridLayout(1000);
  const size_t once = f.state->measurements();
  // At most one name line and one status line for each of 2000 agents.
  EXPECT_LE(once, 4000u);
  // Ticks change times but no agent text, and the width stays 1000, so the count must not grow at
  // all.
  for (int i = 0; i < 10; ++i) {
    f.state->tick();
    f.state->gridLayout(1000);
  }
  EXPECT_EQ(f.state->measurements(), once);
}

// A snapshot with wrongly typed members must still load: bad values are read as absent or empty
// and the rest is shown.
TEST(WallboardScreen, SnapshotMembersOfTheWrongKindAreReadByTheRules) {
  Fixture f;
  f.loaded(json::parse(R"({"summary": [1], "queues": {"name": "x"}, "activeCalls": [1, "x", {"from": {"a": 1},
      "participants": "201", "startedEpoch": "soon", "state": 5, "conferenceId": 3}],
      "agents": [{"extension": 201, "displayName": null, "status": []}], "parked": [{"number": 204}],
      "monitors": "none"})"));
  EXPECT_EQ(f.state->body(), "panels");
  // An object where a list is expected gives no rows, even though it looks like a queue.
  EXPECT_TRUE(f.state->queues().isEmpty());
  // The entries 1 and "x" are not objects and are dropped, which leaves one call.
  ASSERT_EQ(f.state->calls().size(), 1);
  // A numeric conferenceId still makes the row a conference. Its participants are a text and not a
  // list, so no names follow the separator.
  EXPECT_EQ(f.call_entry(0)["title"].toString().toStdString(), "Conference · ");
  ASSERT_EQ(f.state->agents().size(), 1);
  // A null name falls back to the extension, and a numeric extension is read as its digits.
  EXPECT_EQ(f.state->agents()[0].toMap()["nameLine"].toString().toStdString(), "201");
  // The missing slot leaves an empty place, hence the two spaces before the separator.
  EXPECT_EQ(f.state->parked()[0].toMap()["title"].toString().toStdString(), "Slot  · 204");
  EXPECT_FALSE(values(f.state->callMenuItems(f.call(0))).empty());
}

// Answers within the call, so a lookup is finished when it returns. The fails switch affects
// directory() alone; self() goes on answering, which is what the fallback needs.
struct FakeDirectory : NativeHostedDirectoryRepository {
  std::vector<TeamMember> members;
  bool fails = false;
  std::optional<TeamMember> me;
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override {
    if (fails) return done(failure());
    done(members);
  }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(me); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override { done(std::optional<AppBranding>()); }
};

// The lookup tries the directory's members first and then the signed-in member, who need not be in
// the directory list.
TEST(WallboardScreen, AgentsResolveThroughTheDirectoryThenTheSignedInMember) {
  FakeDirectory d;
  TeamMember ann{"ext-201", "201", "Ann", "", true, "available", "https://p.example/ann.png"};
  TeamMember bo{"ext-202", "202", "", "", true, "available", ""};
  d.members = {ann, bo};
  d.me = TeamMember{"ext-100", "100", "Me", "", true, "available", ""};
  auto lookup = [&](const char* key) {
    // Two levels of optional: the outer one tells whether the callback ran at all, the inner one
    // is its answer, where empty means nobody was found.
    std::optional<std::optional<CallContact>> out;
    resolveWallboardAgent(d, key, [&](std::optional<CallContact> c) { out = c; });
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::nullopt);
  };
  auto r = lookup("ext-201");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Ann");
  EXPECT_EQ(r->image_url.toString(), "https://p.example/ann.png");
  // The key may be the member's extension as well as the ext- form used above. This member has no
  // name, so the extension stands in for it.
  r = lookup("202");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "202");
  EXPECT_TRUE(r->image_url.isEmpty());
  // Extension 100 is not among the directory's members, so this answer comes from self().
  r = lookup("100");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Me");
  // A key must match in full: "20" is the start of both 201 and 202 and finds neither.
  EXPECT_FALSE(lookup("20"));
  // A failed directory request does not end the lookup; the signed-in member is still tried.
  d.fails = true;
  r = lookup("ext-100");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Me");
}

// The menu depends on the row alone plus the supervisor's own extension, so rows are built by hand
// here and not taken from the snapshot.
TEST(WallboardActions, CallMenuItemsByTheRowsState) {
  Fixture f;
  f.loaded();
  json talking = {{"state", "talking"}, {"from", "201"}, {"to", "202"}, {"bUuid", "b"}};
  // The full menu of a talking call with two legs; the other cases take items away from it or
  // replace them.
  const std::vector<std::string> full = {"listen", "whisper_a", "whisper_b", "barge", "transfer_a", "park_a",
                                         "transfer_b", "park_b", "record", "quality", "drop"};
  // Rules the rows show: without a bUuid the three B-leg items go. Waiting and voicemail calls
  // keep quality and drop even with a bUuid, and voicemail is told by the state or by via. An
  // unanswered call offers pickup and divert, but no pickup when it rings the supervisor. On a
  // call the supervisor is part of, listening, whispering and barging go, and a participant given
  // as the number 100 counts too.
  struct Case {
    const char* what;
    json row;
    std::vector<std::string> items;
  } cases[] = {
      {"talking with a B leg", talking, full},
      {"talking without", {{"state", "talking"}, {"from", "201"}, {"to", "202"}},
       {"listen", "whisper_a", "barge", "transfer_a", "park_a", "record", "quality", "drop"}},
      {"waiting", {{"state", "waiting"}, {"from", "201"}, {"bUuid", "b"}}, {"quality", "drop"}},
      {"voicemail state", {{"state", "to-voicemail"}, {"bUuid", "b"}}, {"quality", "drop"}},
      {"voicemail via", {{"state", "talking"}, {"via", "voicemail box"}, {"bUuid", "b"}}, {"quality", "drop"}},
      {"ringing", {{"state", "ringing"}, {"from", "201"}, {"to", "202"}}, {"pickup", "divert", "quality", "drop"}},
      {"dialing", {{"state", "dialing"}, {"from", "201"}}, {"pickup", "divert", "quality", "drop"}},
      {"ringing to me", {{"state", "ringing"}, {"from", "201"}, {"to", "100"}}, {"divert", "quality", "drop"}},
      {"my own call", {{"state", "talking"}, {"from", "100"}, {"to", "202"}, {"bUuid", "b"}},
       {"transfer_a", "park_a", "transfer_b", "park_b", "record", "quality", "drop"}},
      {"a conference", {{"conferenceId", "c"}, {"participants", {"201", "202"}}},
       {"conference_listen", "conference_barge", "conference_add", "participants", "conference_record",
        "conference_quality", "conference_end"}},
      {"a conference with me", {{"conferenceId", "c"}, {"participants", {"201", 100}}},
       {"conference_add", "participants", "conference_record", "conference_quality", "conference_end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(values(f.state->callMenuItems(c.row)), c.items) << c.what;
  // The fixed positions below follow the full list: 1 is whisper_a, 4 is transfer_a and 7 is
  // park_b. The A items name the from party and the B items the to party, where 202 has a blank
  // name and shows as its number.
  const auto items = f.state->callMenuItems(talking);
  EXPECT_EQ(items[1].label, "Whisper to Ann Agent (201)");
  EXPECT_EQ(items[4].label, "Transfer Ann Agent (201)…");
  EXPECT_EQ(items[7].label, "Park 202");
}

// The record item stays in the menu when it cannot be used, with a label and a disabled state that
// tell why.
TEST(WallboardActions, RecordingItemByCapability) {
  Fixture f;
  // Each case adds its members to the same talking row. An unknown status outranks recording:
  // true; a recording that cannot be stopped is put down to policy only when its ownership says
  // so; a null recordingKnown is treated like a missing one, so recording can be started.
  struct Case {
    json extra;
    const char* label;
    bool enabled;
  } cases[] = {
      {json::object(), "Record call", true},
      {{{"recordingKnown", false}, {"recording", true}}, "Recording status unavailable", false},
      {{{"recording", true}, {"recordingCanStop", false}}, "Recording status unavailable", false},
      {{{"recording", true}, {"recordingCanStop", false}, {"recordingOwnership", "policy"}},
       "Recording required by policy", false},
      {{{"recording", true}}, "Stop recording", true},
      {{{"recordingCanStart", false}}, "Record call", false},
      {{{"recordingKnown", nullptr}}, "Record call", true},
  };
  for (const auto& c : cases) {
    json row = {{"state", "talking"}, {"from", "201"}, {"to", "202"}};
    // Members of the case replace those of the same name in the base row.
    row.update(c.extra);
    // Starts empty for each case, so a menu without the item fails on the label instead of passing
    // with the previous case's item.
    WallboardMenuItem record;
    for (const auto& i : f.state->callMenuItems(row)) {
      if (i.value == "record") record = i;
    }
    EXPECT_EQ(record.label, c.label) << c.extra.dump();
    EXPECT_EQ(record.enabled, c.enabled) << c.extra.dump();
  }
  json conference = {{"conferenceId", "c"}, {"recordingCanStart", false}};
  // Position 4 is conference_record, after listen, barge, add and participants; no participants
  // are given, so nobody is taken for the supervisor.
  EXPECT_EQ(f.state->callMenuItems(conference)[4].label, "Record conference");
  EXPECT_FALSE(f.state->callMenuItems(conference)[4].enabled);
}

TEST(WallboardActions, ParticipantAndParkedMenus) {
  Fixture f;
  f.loaded();
  // A host cannot be transferred, parked or removed, so those three are left out.
  EXPECT_EQ(values(f.state->participantItems({{"extension", "201"}, {"host", true}})),
            (std::vector<std::string>{"conference_whisper", "conference_mute", "conference_quality"}));
  // Extension 100 is the supervisor, who gets no whisper to themselves. The muted flag turns mute
  // into unmute.
  EXPECT_EQ(values(f.state->participantItems({{"extension", "100"}, {"muted", true}})),
            (std::vector<std::string>{"conference_unmute", "conference_transfer", "conference_park", "conference_remove",
                                      "conference_quality"}));
  const auto items = f.state->parkedMenuItems(f.parked(0));
  // The third item depends on canRetrieveToConference, which the first parked row sets and the
  // second lacks.
  EXPECT_EQ(values(items), (std::vector<std::string>{"retrieve", "retrieve_to", "retrieve_conference"}));
  EXPECT_TRUE(items[0].enabled);
  // The party parked at 702 is the supervisor's own extension.
  const auto own = f.state->parkedMenuItems(f.parked(1));
  EXPECT_EQ(values(own), (std::vector<std::string>{"retrieve", "retrieve_to"}));
  // The item is switched off and given a note rather than left out, so the supervisor sees why it
  // cannot be chosen.
  EXPECT_FALSE(own[0].enabled);
  EXPECT_EQ(own[0].note, "Choose a different extension from the parked participant.");

  // With no extension of their own, the supervisor cannot retrieve to themselves whoever is
  // parked, and the note says something else.
  Fixture nobody("");
  nobody.loaded();
  const auto none = nobody.state->parkedMenuItems(nobody.parked(0));
  EXPECT_FALSE(none[0].enabled);
  EXPECT_EQ(none[0].note, "Your extension is unavailable. Choose another destination.");
  // Both numbers are trimmed before they are compared, so " 204 " and "204 " are the same party.
  EXPECT_EQ(wallboardRetrieveError({{"number", " 204 "}}, "204 "), "Choose a different extension from the parked participant.");
  // An unknown parked number cannot clash with a destination, so the result is empty, which means
  // allowed.
  EXPECT_EQ(wallboardRetrieveError({{"number", ""}}, "204"), "");
  EXPECT_EQ(wallboardRetrieveError({{"number", "204"}}, "   "), "Your extension is unavailable. Choose another destination.");
}

// Follows retrieve_to from the menu through the target dialog to the command sent and the refresh
// after the reply.
TEST(WallboardActions, RetrieveToAskesForAnotherDestination) {
  Fixture f;
  f.loaded();
  QSignalSpy asked(f.state.get(), &WallboardScreenState::targetRequested);
  QSignalSpy closed(f.state.get(), &WallboardScreenState::targetClosed);
  f.state->showParkedMenu(f.parked_key(0), 5, 5);
  f.state->menuClosed("retrieve_to");
  ASSERT_EQ(asked.size(), 1);
  std::vector<std::string> listed;
  // The signal's first argument is the list of agents to choose from.
  for (const auto& a : asked[0][0].toList()) listed.push_back(a.toMap()["extension"].toString().toStdString());
  EXPECT_EQ(listed, (std::vector<std::string>{"201", "202"}));  // 204 is the parked party
  // The answer is the error to show in the dialog, and the typed space does not get round the
  // comparison with the parked 204.
  EXPECT_EQ(f.state->targetSelect(" 204").toStdString(), "Choose a different extension from the parked participant.");
  // A blank entry gives no error text either, but the dialog stays open and nothing is sent. An
  // empty return therefore does not prove that the target was taken; targetClosed does.
  EXPECT_EQ(f.state->targetSelect("   ").toStdString(), "");
  EXPECT_EQ(closed.size(), 0);
  EXPECT_TRUE(f.repo.commands.empty());
  // Accepted and trimmed: the command below carries "202".
  EXPECT_EQ(f.state->targetSelect("202 ").toStdString(), "");
  EXPECT_EQ(closed.size(), 1);
  ASSERT_TRUE(wait_for([&] { return !f.repo.commands.empty(); }));
  // Compares the whole command as text, so the order of members counts too. Members that do not
  // apply are sent as null, the numeric slot 701 becomes the text "701", the callId stays a
  // number, and targetUuid repeats the parked call's aUuid.
  EXPECT_EQ(f.repo.commands[0].dump(),
            R"({"action":"retrieve","callId":77,"targetUuid":"p-a","aUuid":"p-a","bUuid":null,"partyExtension":null,)"
            R"("target":"202","slot":"701","sub":null,"conferenceId":null,"participantId":null})");
  f.repo.reply(json{{"ok", true}});
  EXPECT_EQ(f.messenger.text().toStdString(), kSupervisorActionAccepted);
  EXPECT_FALSE(f.state->acting());
  // A finished action asks for a new snapshot, so the board shows its effect without waiting for a
  // poll.
  EXPECT_EQ(f.repo.snapshots.size(), 1u);

  // Retrieve to me with the parked party's number: the snack bar, nothing sent.
  f.loaded();
  // act() repeats the check the menu makes, so a retrieve that comes by another way than the
  // disabled item is stopped as well.
  f.state->act("retrieve", f.parked(1));
  EXPECT_EQ(f.messenger.text().toStdString(), "Choose a different extension from the parked participant.");
  EXPECT_EQ(f.repo.commands.size(), 1u);
}

TEST(WallboardActions, RetrieveToConferenceAndRecordingOutcomes) {
  Fixture f;
  f.loaded();
  f.state->showParkedMenu(f.parked_key(0), 0, 0);
  // This choice needs no destination: the command goes out within the call, under the name
  // conference_retrieve and with a null target.
  f.state->menuClosed("retrieve_conference");
  ASSERT_EQ(f.repo.commands.size(), 1u);
  EXPECT_EQ(f.repo.commands[0]["action"], "conference_retrieve");
  EXPECT_TRUE(f.repo.commands[0]["target"].is_null());
  EXPECT_EQ(f.repo.commands[0]["slot"], "701");
  f.repo.reply(json{{"ok", true}});
  f.loaded();

  // For stopping a recording, ok alone is not enough. The reply must also say recording: false;
  // with true or nothing the supervisor is told the action was refused.
  struct Case {
    json reply;
    const char* snack;
  } cases[] = {
      {{{"ok", true}}, kSupervisorActionRefused},
      {{{"ok", true}, {"recording", true}}, kSupervisorActionRefused},
      {{{"ok", true}, {"recording", false}}, kSupervisorActionAccepted},
  };
  // Call 0 records: its item stops.
  for (const auto& c : cases) {
    f.state->showCallMenu(f.call_key(0), 0, 0);
    f.state->menuClosed("record");
    ASSERT_FALSE(f.repo.acts.empty());
    // The row says recording: true, so the same record item sends stop.
    EXPECT_EQ(f.repo.commands.back()["sub"], "stop");
    EXPECT_EQ(f.repo.commands.back()["callId"], 41);
    f.repo.reply(c.reply);
    EXPECT_EQ(f.messenger.text().toStdString(), c.snack) << c.reply.dump();
    // Uses up the refresh that follows the action, so the next pass starts from a loaded and idle
    // screen.
    f.loaded();
  }
  f.state->act("park_b", f.call(0));
  // A B-leg action names the row's to party.
  EXPECT_EQ(f.repo.commands.back()["partyExtension"], "+15550100");
  // A failed request gives the same message as a refusal; the error's own text "down" is not
  // shown.
  f.repo.reply(failure());
  EXPECT_EQ(f.messenger.text().toStdString(), kSupervisorActionRefused);
}

// A destructive action waits for an answer, and from the menu choice until that answer the screen
// counts as acting.
TEST(WallboardActions, ConfirmationsAndOneActionAtATime) {
  Fixture f;
  f.loaded();
  QSignalSpy confirm(f.state.get(), &WallboardScreenState::confirmRequested);
  f.state->showCallMenu(f.call_key(0), 0, 0);
  f.state->menuClosed("drop");
  ASSERT_EQ(confirm.size(), 1);
  EXPECT_EQ(confirm[0][0].toString().toStdString(), "End call");
  EXPECT_EQ(confirm[0][1].toString().toStdString(), "Ann Agent (201) → +15550100");
  // While acting, no menu opens and no other action starts.
  f.state->showCallMenu(f.call_key(1), 0, 0);
  EXPECT_FALSE(f.state->menu_open());
  // Dropped, not put off: after the confirmation is turned down no listen command follows.
  f.state->act("listen", f.call(1));
  f.state->confirmAnswered(false);
  EXPECT_TRUE(f.repo.commands.empty());
  EXPECT_FALSE(f.state->acting());
  // A cancelled action refreshes too, since polling may have been held back while it was open.
  EXPECT_EQ(f.repo.snapshots.size(), 1u);
  f.loaded();

  f.state->act("conference_end", f.call(2));
  // The spy gathers over the whole test, so this is the second confirmation. For a conference the
  // detail is the list of names without the word Conference.
  EXPECT_EQ(confirm[1][1].toString().toStdString(), "Ann Agent (201), Dee (204)");
  f.state->confirmAnswered(true);
  // A count of one also shows that the cancelled drop and the ignored listen sent nothing.
  ASSERT_EQ(f.repo.commands.size(), 1u);
  EXPECT_EQ(f.repo.commands[0]["conferenceId"], "conf-1");
  f.repo.reply(json{{"ok", true}});
  f.loaded();

  QSignalSpy participants(f.state.get(), &WallboardScreenState::participantsRequested);
  f.state->showCallMenu(f.call_key(2), 0, 0);
  f.state->menuClosed("participants");
  ASSERT_EQ(participants.size(), 1);
  const auto entries = f.state->participant_model()->rows();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].toMap()["detail"].toString().toStdString(), "moderator");
  // This participant has no role, so the text before the separator is empty.
  EXPECT_EQ(entries[1].toMap()["detail"].toString().toStdString(), " · Muted");
  // Refreshes go on behind the participants dialog.
  f.state->refresh();
  f.loaded();
  // The participant is found by id after a new snapshot came in, so the dialog's choice does not
  // hang on a row position.
  f.state->participantChosen("conference_remove", "p2");
  EXPECT_EQ(confirm[2][0].toString().toStdString(), "Remove");
  EXPECT_EQ(confirm[2][1].toString().toStdString(), "Dee (204)");
  f.state->confirmAnswered(true);
  EXPECT_EQ(f.repo.commands.back()["participantId"], "p2");
  f.repo.reply(json{{"ok", true}});
}

// Calls and parked calls that carry none of the members a row is known by
// still get keys of their own, and each row's menu is its own row's.
TEST(WallboardActions, RowsWithoutAnIdHaveKeysOfTheirOwn) {
  Fixture f;
  json snapshot = full_snapshot();
  // The last two calls are equal in every member, so a key made from the row's content alone could
  // not tell them apart.
  snapshot["activeCalls"] = json::array({{{"from", "201"}, {"to", "202"}, {"state", "talking"}},
                                         {{"from", "204"}, {"to", "+15550100"}, {"state", "talking"}},
                                         {{"from", "204"}, {"to", "+15550100"}, {"state", "talking"}}});
  snapshot["parked"] = json::array({{{"number", "204"}, {"parkedBy", "201"}}, {{"number", "100"}, {"parkedBy", "202"}}});
  f.loaded(snapshot);
  ASSERT_EQ(f.state->calls().size(), 3);
  EXPECT_NE(f.call_key(0), "");
  EXPECT_NE(f.call_key(0), f.call_key(1));
  EXPECT_NE(f.call_key(1), f.call_key(2));
  EXPECT_NE(f.parked_key(0), f.parked_key(1));
  // The model must find the row again from its key, since menus are asked for by key.
  EXPECT_EQ(f.state->call_model()->indexOfKey(f.call_key(1)), 1);

  QSignalSpy confirm(f.state.get(), &WallboardScreenState::confirmRequested);
  f.state->showCallMenu(f.call_key(1), 0, 0);
  ASSERT_TRUE(f.state->menu_open());
  f.state->menuClosed("drop");
  ASSERT_EQ(confirm.size(), 1);
  // The confirmation text proves which row was used: row 0 would read Ann Agent (201) → 202.
  EXPECT_EQ(confirm[0][1].toString().toStdString(), "Dee (204) → +15550100");
  f.state->confirmAnswered(false);
  f.loaded(snapshot);

  // The party parked second is the supervisor's own extension, so its
  // retrieve item is off; the first's is on.
  QSignalSpy menus(f.state.get(), &WallboardScreenState::menuRequested);
  // Goes through the rows backwards, so a menu that took the first row regardless would fail on
  // the first pass.
  for (const int i : {1, 0}) {
    f.state->showParkedMenu(f.parked_key(i), 0, 0);
    ASSERT_EQ(menus.size(), 1);
    // takeFirst empties the spy, which keeps the count at one per pass. Item 0 is retrieve: off
    // for row 1, whose number is 100, and on for row 0.
    EXPECT_EQ(menus.takeFirst()[0].toList()[0].toMap()["enabled"].toBool(), i == 0) << i;
    // Dismissing asks for a snapshot, which the next line answers.
    f.state->menuClosed("");
    f.loaded(snapshot);
  }
}

// A quality reply carries data to show, so it opens a dialog, and the action lasts until that
// dialog is closed.
TEST(WallboardActions, AQualityReplyOpensTheDialogInsteadOfTheSnackBar) {
  Fixture f;
  f.loaded();
  QSignalSpy quality(f.state.get(), &WallboardScreenState::qualityRequested);
  f.state->showCallMenu(f.call_key(0), 0, 0);
  f.state->menuClosed("quality");
  f.repo.reply(json{{"ok", true}, {"a", {{"mos", 4.1}}}, {"b", {{"mos", 3}}}});
  ASSERT_EQ(quality.size(), 1);
  ASSERT_TRUE(f.state->quality());
  // Section a is titled after the from party and b after the to party.
  EXPECT_EQ(f.state->quality()->built()[0].title, "Caller: Ann Agent (201)");
  EXPECT_EQ(f.state->quality()->built()[1].title, "Recipient: +15550100");
  EXPECT_TRUE(f.state->acting());
  EXPECT_TRUE(f.messenger.text().isEmpty());
  // Closing the dialog ends the action and brings the refresh that other actions make on their
  // reply.
  f.state->qualityClosed();
  EXPECT_FALSE(f.state->acting());
  EXPECT_EQ(f.repo.snapshots.size(), 1u);
}

TEST(WallboardActions, TransferAsksForADestinationAndACancelSendsNothing) {
  Fixture f;
  f.loaded();
  QSignalSpy asked(f.state.get(), &WallboardScreenState::targetRequested);
  f.state->act("transfer_a", f.call(0));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toList().size(), 3);  // without a parked row every agent is listed
  f.state->targetCancelled();
  // The cancel takes effect after the short release delay, so acting() is waited for.
  ASSERT_TRUE(wait_for([&] { return !f.state->acting(); }));
  EXPECT_TRUE(f.repo.commands.empty());
  f.loaded();
  f.state->act("transfer_a", f.call(0));
  // The number 204 is allowed here; it was refused for retrieving because 204 was the parked party
  // itself.
  EXPECT_EQ(f.state->targetSelect("204").toStdString(), "");
  ASSERT_TRUE(wait_for([&] { return !f.repo.commands.empty(); }));
  EXPECT_EQ(f.repo.commands[0]["target"], "204");
  // An A-leg transfer names the row's from party.
  EXPECT_EQ(f.repo.commands[0]["partyExtension"], "201");
  f.repo.reply(AppError::of(AppError::Kind::kOther, "nope"));
  EXPECT_EQ(f.messenger.text().toStdString(), kSupervisorActionRefused);
}

TEST(WallboardActions, CloseButtonCallsTheApplication) {
  Fixture f;
  f.state->close();
  EXPECT_EQ(f.closes, 1);
}

// The screen made with its state, as the window's root makes it, in a
// window of the wallboard's size.
struct ShownScreen {
  // Declared before root, so root is destroyed first, while the window that shows it still exists.
  // In the tests the fixture comes before this struct, so the view also goes before the state it
  // is bound to.
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  std::string error;
  explicit ShownScreen(QObject* state) {
    // The component may go at the end of the constructor; the item it made lives on in root.
    QQmlComponent component(&testing::app_test_engine(), QUrl("qrc:/qt/qml/Quillon/Wallboard/WallboardScreen.qml"));
    // The state is passed as an initial property, so it is there when the screen's bindings are
    // first evaluated. Setting it after creation would let them run against nothing.
    root.reset(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"screen", QVariant::fromValue(state)}})));
    // Kept for the tests' message: on a QML error root stays null and the constructor returns
    // early.
    error = component.errorString().toStdString();
    if (!root) return;
    window.resize(1100, 700);
    // Sets the visual parent, without which nothing is drawn. It does not pass ownership, which
    // stays with root.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1100, 700));
    window.show();
  }
};

// The view offscreen: the panels, a right-click's menu and the dialogs.
TEST(WallboardScreenView, ShowsThePanelsAndOpensTheCallMenuAtTheClick) {
  wallboard_screen_factory();  // registers the module
  Fixture f;
  f.loaded();
  ShownScreen shown(f.state.get());
  ASSERT_TRUE(shown.root) << shown.error;
  ASSERT_TRUE(wait_for([&] { return shown.window.isExposed(); }, 60000));
  QQuickItem* root = shown.root.get();
  auto* panels = qobject_cast<QQuickItem*>(testing::find_named(root, "wallboardPanels"));
  ASSERT_TRUE(panels);
  EXPECT_TRUE(panels->isVisible());
  auto* agent = qobject_cast<QQuickItem*>(testing::find_named(root, "wallboard-agent-201"));
  ASSERT_TRUE(agent);
  auto* other = qobject_cast<QQuickItem*>(testing::find_named(root, "wallboard-agent-202"));
  ASSERT_TRUE(other);
  // Agent 202 has no name of its own, yet its card is as high as the others in the grid.
  EXPECT_EQ(agent->height(), other->height());
  // Of 1100, 48 goes to the sides and 24 to two gaps of 12, which leaves 1028 / 3, about 342.7 per
  // card.
  EXPECT_NEAR(agent->width(), (1100 - 48 - 24) / 3.0, 1.0);
  auto* card = qobject_cast<QQuickItem*>(testing::find_named(root, "wallboardCall1"));
  ASSERT_TRUE(card);
  QSignalSpy menu(f.state.get(), &WallboardScreenState::menuRequested);
  // Emits the card's signal by name, as a right-click would, without depending on where the card
  // lies.
  QMetaObject::invokeMethod(card, "secondaryClicked", Q_ARG(qreal, 10), Q_ARG(qreal, 10));
  ASSERT_EQ(menu.size(), 1);
  auto* layer = qobject_cast<QQuickItem*>(testing::find_named(root, "wallboardMenu"));
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer->isVisible());
  EXPECT_TRUE(testing::find_named(root, "menuItem_listen"));
  // A function declared in QML takes its argument as a QVariant, so the text is wrapped in one for
  // the call to match.
  QMetaObject::invokeMethod(layer, "finish", Q_ARG(QVariant, QString("listen")));
  ASSERT_EQ(f.repo.commands.size(), 1u);
  EXPECT_EQ(f.repo.commands[0]["action"], "listen");
  // Card 1 belongs to the second call, so its id shows that the menu kept to the card's row.
  EXPECT_EQ(f.repo.commands[0]["callId"], "c-2");
  f.repo.reply(json{{"ok", true}});
}

// Every second's tick rewrites the calls' times and a poll may bring the
// calls in another order: the cards stay, repainted in place, the header's
// signals keep still, and a right-click acts on the call under the pointer.
TEST(WallboardScreenView, CardsOutliveTicksAndNewSnapshotsAndActOnTheirOwnCall) {
  wallboard_screen_factory();
  Fixture f;
  f.loaded();
  ShownScreen shown(f.state.get());
  ASSERT_TRUE(shown.root) << shown.error;
  ASSERT_TRUE(wait_for([&] { return shown.window.isExposed(); }, 60000));
  auto& root = shown.root;
  auto card = [&](const char* name) { return qobject_cast<QQuickItem*>(testing::find_named(root.get(), name)); };
  // A QPointer turns null when its item is deleted, so the later check on these four tells whether
  // a card was destroyed and made again.
  QPointer<QQuickItem> first = card("wallboardCall0"), conference = card("wallboardCall2");
  QPointer<QQuickItem> agent = card("wallboard-agent-201"), parked = card("wallboardParked0");
  ASSERT_TRUE(first && conference && agent && parked);
  EXPECT_NE(first->property("subtitle").toString().indexOf("1:05"), -1);

  QSignalSpy flags(f.state.get(), &WallboardScreenState::flagsChanged);
  QSignalSpy texts(f.state.get(), &WallboardScreenState::textsChanged);
  QSignalSpy revisions(f.state.get(), &WallboardScreenState::revisionChanged);
  f.now += 10;
  f.state->tick();
  EXPECT_NE(first->property("subtitle").toString().indexOf("1:15"), -1);
  // A tick changes row data alone; a signal here would make unrelated bindings of the screen run
  // again each second.
  EXPECT_EQ(flags.size() + texts.size() + revisions.size(), 0);

  // A new call on top, c-2 gone, the conference ahead of call 41.
  json next = full_snapshot();
  json calls = next["activeCalls"];
  next["activeCalls"] = json::array({{{"callId", "c-9"}, {"aUuid", "a-9"}, {"from", "204"}, {"to", "205"},
                                      {"state", "talking"}, {"durationSec", 3}},
                                     calls[2], calls[0]});
  f.state->refresh();
  f.loaded(next);
  // Lets queued work of the view run, such as moving the cards, before their places are read.
  QCoreApplication::processEvents();
  ASSERT_TRUE(first && conference && agent && parked) << "a card was built again";
  // Object names follow the position and the items follow the call: call 41 went from row 0 to row
  // 2, so the same item now has the other name.
  EXPECT_EQ(first->objectName(), "wallboardCall2");
  EXPECT_EQ(conference->objectName(), "wallboardCall1");
  // Checks the places on screen as well, since a name could change without the card moving.
  EXPECT_LT(conference->mapToScene({0, 0}).y(), first->mapToScene({0, 0}).y());

  // The menu of a call that has gone opens nothing; the card acts on its own call.
  f.state->showCallMenu("c-2", 0, 0);
  EXPECT_FALSE(f.state->menu_open());
  QMetaObject::invokeMethod(first, "secondaryClicked", Q_ARG(qreal, 10), Q_ARG(qreal, 10));
  ASSERT_TRUE(f.state->menu_open());
  f.state->menuClosed("listen");
  ASSERT_EQ(f.repo.commands.size(), 1u);
  // The item that was once the first card still acts on call 41, though another call is now on
  // top.
  EXPECT_EQ(f.repo.commands[0]["callId"], 41);
  f.repo.reply(json{{"ok", true}});

  // A card that lives on under an open dialog takes no hover through its scrim.
  f.loaded();
  // The key of a call with a callId is that id as text, so the number 41 is asked for as "41".
  f.state->showCallMenu("41", 0, 0);
  f.state->menuClosed("drop");
  auto* confirm = qobject_cast<QQuickItem*>(testing::find_named(root.get(), "confirmDialog"));
  ASSERT_TRUE(confirm && confirm->isVisible());
  QQuickItem* area = nullptr;
  // The mouse area has no name to look for, so it is found by its class among the card's direct
  // children.
  for (QQuickItem* child : first->childItems())
    if (child->inherits("QQuickMouseArea")) area = child;
  ASSERT_TRUE(area);
  // A point just inside the card. The dialog's scrim lies over it and must take the hover.
  QTest::mouseMove(&shown.window, first->mapToScene({8, 8}).toPoint());
  QCoreApplication::processEvents();
  EXPECT_FALSE(area->property("containsMouse").toBool());
  f.state->confirmAnswered(false);
}

// A call's card binds each field by its role: a tick rewrites the times,
// and the call's delegate, kept, hears of its subtitle alone; a monitor
// that ends changes its pill's fields alone.
TEST(WallboardScreenView, ACallsChangedRowSignalsOnlyItsChangedFields) {
  wallboard_screen_factory();
  Fixture f;
  f.loaded();
  ShownScreen shown(f.state.get());
  ASSERT_TRUE(shown.root) << shown.error;
  ASSERT_TRUE(wait_for([&] { return shown.window.isExposed(); }, 60000));
  auto& root = shown.root;
  auto row_of = [&](const char* card) {
    auto* item = qobject_cast<QQuickItem*>(testing::find_named(root.get(), card));
    // The card's parent is the delegate, which holds one property per role; the change signals
    // watched below are declared there.
    return item ? item->parentItem() : nullptr;
  };
  QPointer<QQuickItem> call = row_of("wallboardCall0"), parked = row_of("wallboardParked0");
  ASSERT_TRUE(call && parked);
  // These signals come from properties declared in QML, so there is no C++ member to point at and
  // they are named by text.
  QSignalSpy title(call, SIGNAL(titleChanged()));
  QSignalSpy subtitle(call, SIGNAL(subtitleChanged()));
  QSignalSpy monitor(call, SIGNAL(monitorChanged()));
  QSignalSpy monitor_color(call, SIGNAL(monitorColorChanged()));
  QSignalSpy parked_title(parked, SIGNAL(titleChanged()));
  QSignalSpy parked_subtitle(parked, SIGNAL(subtitleChanged()));

  f.now += 10;
  f.state->tick();
  // The times of both rows move from 1:05 to 1:15 and from 0:10 to 0:20, with one signal each; the
  // other fields hold still.
  EXPECT_EQ(subtitle.count(), 1);
  EXPECT_EQ(parked_subtitle.count(), 1);
  EXPECT_EQ(title.count() + monitor.count() + monitor_color.count() + parked_title.count(), 0);

  json next = full_snapshot();
  // Without monitors the first call loses its Listening pill, so that text and its colour change
  // together.
  next["monitors"] = json::array();
  f.state->refresh();
  f.loaded(next);
  EXPECT_EQ(monitor.count(), 1);
  EXPECT_EQ(monitor_color.count(), 1);
  EXPECT_EQ(title.count() + parked_title.count(), 0);
  // Still one from the tick: the clock has not moved since, so the new snapshot gives the same
  // subtitle.
  EXPECT_EQ(subtitle.count(), 1);
  // Counting signals proves little if the delegate was replaced, so its identity is checked too.
  EXPECT_EQ(row_of("wallboardCall0"), call.data()) << "the call's delegate was built again";
  EXPECT_EQ(row_of("wallboardParked0"), parked.data());
}

// The participants dialog lists the conference's participants from its
// keyed rows, and an action goes to the participant of its own row.
TEST(WallboardScreenView, TheParticipantsDialogActsOnItsOwnRow) {
  wallboard_screen_factory();
  Fixture f;
  f.loaded();
  ShownScreen shown(f.state.get());
  ASSERT_TRUE(shown.root) << shown.error;
  ASSERT_TRUE(wait_for([&] { return shown.window.isExposed(); }, 60000));
  auto& root = shown.root;

  QSignalSpy confirm(f.state.get(), &WallboardScreenState::confirmRequested);
  f.state->showCallMenu(f.call_key(2), 0, 0);
  f.state->menuClosed("participants");
  auto* dialog = qobject_cast<QQuickItem*>(testing::find_named(root.get(), "participantsDialog"));
  ASSERT_TRUE(dialog && dialog->isVisible());
  QQuickItem* dee = nullptr;
  // The rows of the dialog may be created after it opens, so the item is waited for.
  ASSERT_TRUE(wait_for([&] { return (dee = qobject_cast<QQuickItem*>(testing::find_named(root.get(), "participant-p2"))); }));
  ASSERT_TRUE(testing::find_named(root.get(), "participant-p1"));
  // Searches below this row and not from the root, where the first row's button could be found
  // instead.
  auto* more = testing::find_named(dee, "participantMore");
  ASSERT_TRUE(more);
  QMetaObject::invokeMethod(more, "clicked");
  QObject* remove = nullptr;
  // The item has to exist and be visible, which may take a few turns of the event loop after the
  // click.
  ASSERT_TRUE(wait_for([&] {
    remove = testing::find_named(dee, "participantItem_conference_remove");
    return remove && qobject_cast<QQuickItem*>(remove)->isVisible();
  }));
  QMetaObject::invokeMethod(remove, "clicked");
  ASSERT_EQ(confirm.size(), 1);
  EXPECT_EQ(confirm[0][1].toString().toStdString(), "Dee (204)");
  // The participants dialog gives way to the confirmation, so the two are not open together.
  EXPECT_FALSE(dialog->isVisible());
  f.state->confirmAnswered(true);
  ASSERT_EQ(f.repo.commands.size(), 1u);
  EXPECT_EQ(f.repo.commands.back()["participantId"], "p2");
  f.repo.reply(json{{"ok", true}});
}

// Names from the portal are shown as they are: markup stays text, a
// right-to-left name is isolated in its line and a 10,000-character one is
// laid out like any other.
TEST(WallboardScreenView, NamesAreShownAsPlainText) {
  wallboard_screen_factory();
  Fixture f;
  json s = full_snapshot();
  // Holds tags and an entity. Shown as rich text, the tags would vanish and &amp; would turn into
  // a single character.
  const std::string markup = "<b>Ann</b> &amp; <i>co</i>";
  const std::string rtl = "\u05E9\u05E8\u05D4 \u05DB\u05D4\u05DF";
  std::string long_name;
  while (long_name.size() < 10000) long_name += "Agent ";
  // Cuts the last repeat: 1666 × 6 = 9996, so the name ends in "Agen" and not in a space, and
  // trimming cannot make it differ from the text searched for below.
  long_name.resize(10000);
  s["agents"] = {{{"extension", "201"}, {"displayName", markup}, {"status", "on-call"}},
                 {{"extension", "202"}, {"displayName", rtl}, {"status", "available"}},
                 {{"extension", "204"}, {"displayName", long_name}, {"status", "away"}}};
  f.loaded(s);
  // U+2068 and U+2069 open and close a directional isolate. Without them the right-to-left name
  // could reorder the arrow and the number that follow it.
  EXPECT_EQ(f.call_entry(1)["title"].toString().toStdString(),
            "\u2068" + rtl + " (202)\u2069 \u2192 203");
  ShownScreen shown(f.state.get());
  ASSERT_TRUE(shown.root) << shown.error;
  ASSERT_TRUE(wait_for([&] { return shown.window.isExposed(); }, 60000));
  QQuickItem* root = shown.root.get();
  // The call menu names the parties too.
  f.state->showCallMenu(f.call_key(0), 10, 10);
  ASSERT_TRUE(f.state->menu_open());
  std::vector<QQuickItem*> texts;
  // A std::function, because the lambda calls itself and needs a name it can capture.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    // A field's placeholder is the control's, and what is typed there the user's.
    if (item->inherits("QQuickTextInput")) return;
    if (item->inherits("QQuickText")) texts.push_back(item);
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  bool markup_shown = false, long_shown = false;
  for (QQuickItem* t : texts) {
    const std::string text = t->property("text").toString().toStdString();
    EXPECT_EQ(t->property("textFormat").toInt(), 0) << text.substr(0, 80);  // Text.PlainText
    // The markup may stand inside a longer line such as a call title, so it is searched for; the
    // long name must be the whole text, which shows that it was not cut.
    markup_shown = markup_shown || text.find(markup) != std::string::npos;
    long_shown = long_shown || text == long_name;
  }
  EXPECT_TRUE(markup_shown);
  EXPECT_TRUE(long_shown);
  f.state->menuClosed("");
}

}  // namespace
}  // namespace quillon::ui
