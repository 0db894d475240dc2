// The recents list over the scripted main channel and a fake portal: what it
// loads and when, searching, deleting and calling back.

#include "ui/recents/recents_screen_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "ui/recents/recent_detail_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::ShellFixture;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Two SIP accounts; 4 is the hosted extension 100 when a profile is given.
std::string snapshot_json(const json& recents, const std::string& api_url = "") {
  // Account 4 is the active one and account 5 is not, so a test that dials a row of account 5 also
  // exercises the switch of account.
  json s = {{"accounts",
             {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"}, {"enabled", true}, {"active", true}},
              {{"id", 5}, {"name", "Home"}, {"username", "555"}, {"domain", "pbx.example"}, {"enabled", true}, {"active", false}}}},
            {"hostedProfiles", json::array()},
            {"recents", recents}};
  // Without a URL the profile list stays an empty array. With one, the single profile carries
  // extension 100, the username of account 4, which is what ties that account's local rows to the
  // hosted history.
  if (!api_url.empty()) {
    s["hostedProfiles"] = {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"}, {"apiUrl", api_url},
                            {"sipProfileId", 0}}};
  }
  return s.dump();
}

// Builds one stored call with a count of 1, on account 4 unless told otherwise. Duration,
// recording and line label are left out on purpose: a row without a duration must behave
// differently from one whose duration is 0.
json recent(int id, const std::string& name, const std::string& number, int type, const std::string& date,
            int account = 4, json extra = json::object()) {
  // The extra fields are merged last, so they can add a key or replace one of the defaults.
  json r = {{"id", id}, {"accountId", account}, {"name", name}, {"number", number}, {"type", type}, {"date", date}, {"count", 1}};
  r.update(extra);
  return r;
}

// Newest first, with ids falling in the same order. The expectations below lean on the details: 7
// is the highest id, rows 5 and 2 are missed (type 2) and belong to account 5, only row 3 has a
// recording, only row 7 has a duration, and row 2 has no name.
const json kLocal = json::array({recent(7, "Alice", "201", 1, "2024-05-01T10:00:00", 4, {{"duration", 65}}),
                                 recent(5, "Walter", "0155", 2, "2024-05-01T09:00:00", 5),
                                 recent(3, "Room 55", "301", 0, "2024-05-01T08:00:00", 4, {{"hasRecording", true}}),
                                 recent(2, "", "sip:401@pbx.example", 2, "2024-04-30T08:00:00", 5)});

// Holds what a RecentsScreenState points to and records what it asks of its surroundings. A test
// scripts the channel, calls start_portal() if it wants a hosted side, then make(), and waits with
// settled() before it looks at rows.
struct RecentsFixture {
  ShellFixture f;
  testing::FakeHostedPortal portal;
  std::unique_ptr<HostedApiClient> api;
  std::unique_ptr<HostedCallHistoryRepository> hosted;
  ObservableCall destination;
  bool current = true;
  std::vector<int64_t> shown;
  // The callbacks are kept unanswered, here and in confirms and details, so that a test chooses
  // when and with what result a transfer, a question or a page ends.
  std::vector<std::pair<std::string, std::function<void(Status)>>> completions;
  std::vector<CallSession> presented;
  std::vector<std::pair<AppError, std::string>> errors;
  std::vector<std::function<void(bool)>> confirms;
  std::vector<std::pair<QObject*, std::function<void(bool)>>> details;
  std::vector<std::string> picked;
  // An hour keeps the periodic reload out of a test, so that a change in history_loads() comes
  // from something the test did. ReloadTriggers shortens it.
  std::chrono::milliseconds interval{std::chrono::hours(1)};
  std::unique_ptr<RecentsScreenState> state;

  RecentsFixture() { f.set_snapshot(snapshot_json(kLocal)); }
  // The state goes first, while the repositories, destination call and messenger it was given
  // still exist. Only then is the channel closed.
  ~RecentsFixture() {
    state.reset();
    f.channel.close();
  }

  // Must run before make(), which hands over hosted.get(): with no repository yet that pointer is
  // null and the list would be local only. The time limit is the client's, for tests of a slow
  // portal.
  void start_portal(const json& routes, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    ASSERT_TRUE(portal.start(routes));
    f.channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = portal.tls();
    options.time_limit = limit;
    // The profile list is answered at once from inside the call, with the address the portal got
    // when it started.
    api = std::make_unique<HostedApiClient>(
        [this](ProfilesCallback done) {
          done(std::vector<HostedProfile>{{true, "ext-7", portal.base_url(), "100"}});
        },
        f.channel.startup(), options);
    // The repository is built on the client, and is declared after it in the fixture, so it is
    // destroyed before it.
    hosted = std::make_unique<HostedCallHistoryRepository>(*api, nullptr);
    // The snapshot is set a second time because the portal's address is known only now. The
    // recents stay the same.
    f.set_snapshot(snapshot_json(kLocal, portal.base_url()));
  }

  // Builds the state in one of its two modes. Setting on_pick_number is what selects compact mode,
  // so the full-mode callbacks are left empty there and on_pick_number is left empty in full mode.
  RecentsScreenState& make(bool compact = false) {
    RecentsInputs in;
    in.snapshots = &f.deps->snapshots();
    in.gateway = &f.deps->calls();
    in.hosted = hosted.get();
    in.lifecycle = &f.lifecycle;
    in.messenger = &f.messenger;
    in.route_current = [this] { return current; };
    in.reload_interval = interval;
    if (compact) {
      in.on_pick_number = [this](const std::string& n) { picked.push_back(n); };
    } else {
      in.on_history_shown = [this](int64_t id) { shown.push_back(id); };
      in.call_destination = &destination;
      in.on_call_destination = [this](const std::string& t, auto done) { completions.push_back({t, done}); };
      // Presenting succeeds at once, unlike a transfer, whose completion is stored for the test to
      // answer.
      in.present_call = [this](const CallSession& c, auto done) {
        presented.push_back(c);
        done(Ok{});
      };
      in.show_call_error = [this](const AppError& e, const std::string& title) { errors.push_back({e, title}); };
      in.push_detail = [this](QObject* d, auto done) { details.push_back({d, done}); };
      in.confirm_deletion = [this](const std::string&, const std::string&, auto done) { confirms.push_back(done); };
      in.video_enabled = [] { return true; };
    }
    // On a second make() the new state is built before the old one is deleted. A test that counts
    // loads resets the old state itself first, so that the two do not overlap.
    state = std::make_unique<RecentsScreenState>(std::move(in));
    return *state;
  }

  // Settled means only that loading is over: the list may be in error, empty or showing rows.
  // Tests of the hosted side also check merged() or the names, since a failed portal settles too.
  bool settled() {
    return wait_for([&] { return state->list_state() != QLatin1String("loading"); });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : state->shown_rows()) out.push_back(r.name.empty() ? r.number : r.name);
    return out;
  }
  // Counts the snapshot reads that ask for no images. A uiSnapshot call without that argument, or
  // with it true, is not counted, which keeps reads of another kind out of the figure.
  size_t history_loads() {
    size_t n = 0;
    for (const auto& c : f.channel.table().calls()) {
      const auto* m = c.call.arguments.get_if<ValueMap>();
      const Value* images = m ? m->find("includeImages") : nullptr;
      n += c.call.method == "uiSnapshot" && images && images->get_if<bool>() && !*images->get_if<bool>();
    }
    return n;
  }
  // The names come out in the order the calls were made, so a test can check a sequence while
  // ignoring unrelated traffic.
  std::vector<std::string> methods(const std::set<std::string>& wanted) {
    std::vector<std::string> out;
    for (const auto& c : f.channel.table().calls())
      if (wanted.count(c.call.method)) out.push_back(c.call.method);
    return out;
  }
  // The path is compared whole, query included. "/call-history?limit=300", "/call-history" and
  // "/call-history/h1" are therefore three separate counts.
  size_t portal_count(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : portal.requests()) n += r["method"] == method && r["path"] == path;
    return n;
  }
};

// The key the view taps the first row shown by.
QString first_key(RecentsScreenState& s) {
  // An empty list gives an empty key.
  const QVariantList rows = s.rows();
  return rows.isEmpty() ? QString() : rows[0].toMap()["itemKey"].toString();
}

TEST(RecentsScreen, LocalListSearchFilterAndTheHighestIdShown) {
  RecentsFixture r;
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  EXPECT_EQ(s.list_state(), "rows");
  EXPECT_EQ(r.names(), (std::vector<std::string>{"Alice", "Walter", "Room 55", "sip:401@pbx.example"}));
  // The report of the highest id is waited for on its own, since the list being settled does not
  // say that the callback has run.
  ASSERT_TRUE(wait_for([&] { return !r.shown.empty(); }));
  EXPECT_EQ(r.shown.front(), 7);
  EXPECT_GE(r.history_loads(), 1u);

  struct Case {
    const char* search;
    const char* filter;
    std::vector<std::string> rows;
  };
  // The search is trimmed and ignores case: "  AL  " finds Alice and W-al-ter. It looks at names
  // and numbers: "55" finds Walter by 0155 and Room 55 by name. The last case leaves "zz" and
  // "all" set, which the checks of the empty list after the loop rely on.
  const Case cases[] = {
      {"  AL  ", "all", {"Alice", "Walter"}},
      {"55", "all", {"Walter", "Room 55"}},
      {"", "missed", {"Walter", "sip:401@pbx.example"}},
      {"", "recorded", {"Room 55"}},
      {"zz", "all", {}},
  };
  for (const Case& c : cases) {
    s.setSearchText(c.search);
    s.setFilter(c.filter);
    EXPECT_EQ(r.names(), c.rows) << c.search << " " << c.filter;
  }
  EXPECT_EQ(s.list_state(), "empty");
  EXPECT_EQ(s.empty_text(), "No recent calls");
  // The empty text follows the filter and not the search: here the missed filter has rows of its
  // own, and "nobody" is what empties the list.
  s.setSearchText("");
  s.setFilter("missed");
  s.setSearchText("nobody");
  EXPECT_EQ(s.empty_text(), "No missed calls");

  // The route not current: no report.
  r.current = false;
  const size_t reports = r.shown.size();
  // The refresh still reads the history although the page is not current. What must not happen is
  // a report of calls as shown when nobody sees them.
  s.refreshLocal();
  ASSERT_TRUE(wait_for([&] { return r.history_loads() >= 2; }));
  // The wait above ends when the second read is requested. Its reply has to be handled before the
  // number of reports means anything.
  QCoreApplication::processEvents();
  EXPECT_EQ(r.shown.size(), reports);
}

TEST(RecentsScreen, RowTextsAndTheMissedFlagOfAnOlderCall) {
  RecentsFixture r;
  // Calls 9 and 8 share number and account and form one row, hence two rows from three calls. The
  // newer one was answered with a known duration of 0, the older one was missed, and call 6 has no
  // duration at all.
  json rows = json::array({recent(9, "", "sip:401@pbx.example", 1, "2024-05-01T10:00:00", 4, {{"lineLabel", "Sales"}, {"duration", 0}}),
                           recent(8, "", "sip:401@pbx.example", 2, "2024-05-01T09:00:00", 4),
                           recent(6, "<img src=https://x.example/a.png>", "202", 0, "2024-05-01T08:00:00")});
  r.f.set_snapshot(snapshot_json(rows));
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  const QVariantList shown = s.rows();
  ASSERT_EQ(shown.size(), 2);
  const QVariantMap grouped = shown[0].toMap();
  EXPECT_EQ(grouped["title"].toString(), "401 (2)");
  EXPECT_EQ(grouped["subtitle"].toString(), "Sales");  // no number: it is the title
  EXPECT_TRUE(grouped["connected"].toBool());           // a known 0 s answered call
  EXPECT_EQ(grouped["duration"].toString(), "0:00");
  // The row's own type is that of its newest call, incoming. The filter also looks at the older
  // calls, so the row stays.
  s.setFilter("missed");
  EXPECT_EQ(s.shown_rows().size(), 1u);  // its older call was missed
  s.setFilter("all");
  // Markup in a caller's name is carried through unchanged as text. With a name as title, the
  // number moves to the subtitle.
  const QVariantMap html = s.rows()[1].toMap();
  EXPECT_EQ(html["title"].toString(), "<img src=https://x.example/a.png>");
  EXPECT_EQ(html["subtitle"].toString(), "202");
  // No duration is stored for this call, which counts as not connected, unlike the stored 0 above.
  EXPECT_FALSE(html["connected"].toBool());
}

// The periodic reload runs only while the app is resumed, the page is current and no delete-all is
// under way. Each condition is switched off alone, with the others met, so that one cannot hide
// another.
TEST(RecentsScreen, ReloadTriggers) {
  RecentsFixture r;
  r.interval = std::chrono::milliseconds(20);
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  // Asks for two further loads, because one could have been under way before the condition
  // changed.
  auto loads_grow = [&] {
    const size_t before = r.history_loads();
    return wait_for([&] { return r.history_loads() >= before + 2; }, 3000);
  };
  auto loads_stay = [&] {
    const size_t before = r.history_loads();
    // The condition is never true, so this waits out its whole limit, long enough for several 20
    // ms intervals to pass.
    uikit::testing::wait_until([] { return false; }, 150);
    return r.history_loads() <= before + 1;  // one may have been under way
  };
  EXPECT_TRUE(loads_grow());
  r.f.lifecycle.set_state(AppLifecycle::kPaused);
  EXPECT_TRUE(loads_stay());
  // Resuming and leaving the page happen together, so from here on only the page can be holding
  // the reload back.
  r.f.lifecycle.set_state(AppLifecycle::kResumed);
  r.current = false;
  EXPECT_TRUE(loads_stay());
  r.current = true;
  s.deleteAllRecents();  // waits for its question
  ASSERT_EQ(r.confirms.size(), 1u);
  EXPECT_TRUE(loads_stay());
  r.confirms[0](false);
  EXPECT_TRUE(loads_grow());

  // A call list from the gateway reloads at once.
  r.state.reset();
  // Back to an hour, so that the exact count of one more load can only come from the gateway's
  // signal.
  r.interval = std::chrono::hours(1);
  r.make();
  ASSERT_TRUE(r.settled());
  const size_t before = r.history_loads();
  emit r.f.deps->calls().callCollection({});
  EXPECT_TRUE(wait_for([&] { return r.history_loads() == before + 1; }));
}

TEST(RecentsScreen, DeleteAllLocal) {
  RecentsFixture r;
  r.f.channel.table().set_reply("deleteRecentCall", MethodReply::success());
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  // Cancelled: nothing deleted, the flag clears, nothing reloads.
  s.deleteAllRecents();
  // The running flag is set before the question is answered, so a second request asks no second
  // question.
  s.deleteAllRecents();  // while the first waits: nothing
  ASSERT_EQ(r.confirms.size(), 1u);
  EXPECT_TRUE(s.delete_all_running());
  const size_t loads = r.history_loads();
  // Answering the question runs the rest directly, which is why the flag is checked with no wait
  // in between.
  r.confirms[0](false);
  EXPECT_FALSE(s.delete_all_running());
  EXPECT_EQ(r.history_loads(), loads);
  EXPECT_EQ(r.f.channel.table().count("deleteRecentCall"), 0u);

  s.deleteAllRecents();
  // The second question is at index 1: the cancelled one is still recorded at 0.
  r.confirms[1](true);
  ASSERT_TRUE(wait_for([&] { return !s.delete_all_running(); }));
  std::vector<int64_t> ids;
  for (const auto& c : r.f.channel.table().calls())
    if (c.call.method == "deleteRecentCall") ids.push_back(*channel_int_result(c.call.arguments));
  // Without a hosted side the delete covers both accounts, one call for each row in list order.
  EXPECT_EQ(ids, (std::vector<int64_t>{7, 5, 3, 2}));
}

// Calling back uses the account the call came in on: row 1 belongs to account 5 while 4 is active,
// so the switch must be sent before the dial. The rest checks how a tap and the menu change while
// a call waits for a transfer target.
TEST(RecentsScreen, SwitchesTheAccountBeforeDiallingAndReportsFailures) {
  RecentsFixture r;
  r.f.channel.table().set_reply("setActiveSipAccount", MethodReply::success());
  r.f.channel.table().set_reply("dial", MethodReply::error("not_registered", "Not registered."));
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  s.call(s.shown_rows()[1], false);  // Walter, on account 5
  ASSERT_TRUE(wait_for([&] { return r.errors.size() == 1; }));
  EXPECT_EQ(r.methods({"setActiveSipAccount", "dial"}), (std::vector<std::string>{"setActiveSipAccount", "dial"}));
  // The title names the number, not the caller, although this row has the name Walter.
  EXPECT_EQ(r.errors[0].second, "Unable to call 0155");
  EXPECT_EQ(r.errors[0].first.code, "not_registered");

  // A pick for a transfer: the number goes there, nothing is dialled.
  CallSession waiting;
  waiting.callId = "c1";
  waiting.direction = CallDirection::kOutgoing;
  waiting.phase = CallPhase::kConnected;
  // A call in the destination is all that puts the list into picking mode. Clearing it further
  // down brings the normal menu back.
  r.destination.set(waiting);
  EXPECT_TRUE(s.selecting());
  s.tapKey(first_key(s));
  ASSERT_EQ(r.completions.size(), 1u);
  // The tap hands over the row's number and opens no detail page.
  EXPECT_EQ(r.completions[0].first, "201");
  EXPECT_TRUE(r.details.empty());
  // The stored callback now reports a failed transfer, whose message is joined to a fixed prefix
  // in the snack bar.
  r.completions[0].second(AppError::platform("transfer_failed", "Retrieve this call before transferring."));
  EXPECT_EQ(r.f.messenger.text().toStdString(), "Unable to transfer: Retrieve this call before transferring.");
  // The one dial is the failed call to Walter at the start. The pick added none.
  EXPECT_EQ(r.f.channel.table().count("dial"), 1u);

  // The context menu while picking: Call but no Video call.
  std::vector<std::string> labels;
  for (const auto& a : s.recent_actions(s.shown_rows()[0])) labels.push_back(a.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Call", "Delete", "Delete all"}));
  r.destination.set(std::nullopt);
  labels.clear();
  for (const auto& a : s.recent_actions(s.shown_rows()[0])) labels.push_back(a.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Call", "Video call", "Delete", "Delete all"}));
  RecentSummary blank = s.shown_rows()[0];
  // A number of spaces counts as no number, so both call actions go while the delete actions stay.
  // Only the test's copy of the row is changed.
  blank.number = "  ";
  labels.clear();
  for (const auto& a : s.recent_actions(blank)) labels.push_back(a.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Delete", "Delete all"}));
}

TEST(RecentsScreen, DialsAndPresentsTheNewCall) {
  RecentsFixture r;
  // No call list: the gateway reads the one call of callSnapshot instead.
  r.f.channel.table().set_reply("callsSnapshot", MethodReply::success());
  // Separates the time before the dial from the time after it. The gateway has to see no call
  // first and then d1, so that d1 is recognised as the call just dialled.
  std::atomic<bool> dialled{false};
  r.f.channel.table().set_handler("dial", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> res) {
    dialled = true;
    res->success();
  });
  r.f.channel.table().set_handler("callSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> res) {
    if (!dialled) return res->success();
    // The reply has neither a name nor a number. The Alice and 201 expected below must therefore
    // be filled in from the row that was called.
    res->success(Value(ValueMap{{"callId", "d1"}, {"state", 1}, {"incoming", false}}));
  });
  r.f.channel.table().set_reply("setActiveSipAccount", MethodReply::success());
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  s.call(s.shown_rows()[0], false);
  ASSERT_TRUE(wait_for([&] { return r.presented.size() == 1; }));
  EXPECT_EQ(r.presented[0].callId, "d1");
  EXPECT_EQ(r.presented[0].remote.displayName, "Alice");
  EXPECT_EQ(r.presented[0].remote.number, "201");
  // The reply does not mention recording either, yet the call is presented with its recording
  // state known and changeable.
  EXPECT_TRUE(r.presented[0].recordingKnown && r.presented[0].canChangeRecording);
  EXPECT_TRUE(r.errors.empty());
}

// The compact list has no search or filter of its own. Both are set here, and the four rows remain
// although the missed filter alone would leave two.
TEST(RecentsScreen, CompactRowsPickTheNumber) {
  RecentsFixture r;
  auto& s = r.make(true);
  ASSERT_TRUE(r.settled());
  s.setFilter("missed");
  s.setSearchText("x");
  EXPECT_EQ(s.shown_rows().size(), 4u);
  s.tapKey(first_key(s));
  EXPECT_EQ(r.picked, std::vector<std::string>{"201"});
  // A row with a name shows its number below it. Row 3 has no name, its number is already the
  // title, and so the call type stands there instead.
  EXPECT_EQ(s.rows()[0].toMap()["compactSubtitle"].toString(), "201");
  EXPECT_EQ(s.rows()[3].toMap()["compactSubtitle"].toString(), "Missed call");
}

// The page deletes through the list that opened it, then asks to be closed with true. That result
// comes back through the callback given to push_detail, and it is what makes the list reload.
TEST(RecentsScreen, TheDetailOfARowDeletesAndReloads) {
  RecentsFixture r;
  r.f.channel.table().set_reply("deleteRecentCall", MethodReply::success());
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  s.tapKey(first_key(s));
  ASSERT_EQ(r.details.size(), 1u);
  auto* detail = qobject_cast<RecentDetailState*>(r.details[0].first);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->display_name(), "Alice");
  // A row with a single call gets the general title. With two calls it becomes "2 calls", as the
  // test of an open page shows.
  EXPECT_EQ(detail->history_title(), "Call history");
  bool closed = false;
  QObject::connect(detail, &RecentDetailState::closeRequested, [&](bool result) { closed = result; });
  detail->deleteRow();
  ASSERT_TRUE(wait_for([&] { return closed; }));
  EXPECT_EQ(r.f.channel.table().count("deleteRecentCall"), 1u);
  const size_t loads = r.history_loads();
  // The fixture has no navigation, so the test passes on the page's result itself.
  r.details[0].second(true);
  EXPECT_TRUE(wait_for([&] { return r.history_loads() > loads; }));
}

// Runs the list as the shell builds it, with the shell's own callbacks instead of the fixture's,
// to check that they are wired to the right places.
TEST(RecentsScreen, ShellTabAcknowledgesAndItsCallErrorsAreTitled) {
  ShellFixture f;
  f.set_snapshot(snapshot_json(kLocal));
  f.channel.table().set_reply("sipSimple", MethodReply::success(Value(std::string(R"({"profileId": 4})"))));
  f.channel.table().set_reply("dial", MethodReply::error("call_failed", "x"));
  f.channel.table().set_reply("setActiveSipAccount", MethodReply::success());
  auto& shell = f.start();
  shell.selectTab(3);
  EXPECT_EQ(shell.list_screen(), "RecentsScreen");
  // The shell returns a plain object that the test takes over. It is declared after the shell
  // fixture and so is deleted first.
  std::unique_ptr<RecentsScreenState> s(qobject_cast<RecentsScreenState*>(shell.makeRecentsState(false)));
  // Showing the tab must acknowledge the missed calls up to the highest id, 7 in kLocal. The
  // command travels as text in sipSimple, which also carries other requests, so it is looked for
  // by content.
  ASSERT_TRUE(wait_for([&] {
    for (const auto& call : f.channel.table().calls()) {
      const auto* t = call.call.arguments.get_if<std::string>();
      if (call.call.method == "sipSimple" && t && t->find("seeMissedCalls") != std::string::npos)
        return t->find("7") != std::string::npos;
    }
    return false;
  }));
  std::vector<std::string> titles;
  QObject::connect(&shell, &DialerShellState::callErrorShown,
                   [&](const QString& title, const QString&) { titles.push_back(title.toStdString()); });
  s->call(s->shown_rows()[2], false);  // Room 55
  ASSERT_TRUE(wait_for([&] { return !titles.empty(); }));
  EXPECT_EQ(titles[0], "Unable to call 301");
  // A call that ended before its page: nothing to report.
  f.channel.table().set_reply("dial", MethodReply::error("call_ended", "The call ended."));
  // A dial that fails with "call_ended" still completes, and done is what tells the test so. Only
  // the error page is left out, which is why the count of titles stays at one.
  bool done = false;
  s->call(s->shown_rows()[2], false, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(titles.size(), 1u);
  s->dispose();
}

// The hosted side: merged rows, its failures and its deletes.
TEST(RecentsScreenHosted, MergesAndFallsBackToTheLocalListSilently) {
  // The first call ran from its answer at 09:58:55 for 60 seconds, to 09:59:55, five seconds
  // before the time of local row 7, and its address has the user part 201: the two are one call.
  // The second has no local counterpart and is the newest, so it leads the list.
  const json calls = {{"calls",
                       {{{"peer", "sip:201@pbx.example"}, {"outgoing", false}, {"disposition", "answered"},
                         {"startedAt", "2024-05-01T09:58:50"}, {"answeredAt", "2024-05-01T09:58:55"}, {"duration", 60},
                         {"cdrId", "h1"}},
                        {{"peer", "0777"}, {"outgoing", true}, {"disposition", "no-answer"},
                         {"startedAt", "2024-05-01T11:00:00"}, {"cdrId", "h2"}}}}};
  struct Case {
    json route;
    std::vector<std::string> rows;
  };
  // One good answer and three bad ones: a server error, a call whose "outgoing" is text instead of
  // a boolean, and a body cut short. Each bad one gives up the hosted side as a whole and leaves
  // the local list, account 5 included.
  const Case cases[] = {
      // Account 5's calls are not the extension's.
      {{{"json", calls}}, {"0777", "Alice", "Room 55"}},
      {{{"status", 500}}, {"Alice", "Walter", "Room 55", "sip:401@pbx.example"}},
      {{{"json", {{"calls", {{{"peer", "201"}, {"outgoing", "yes"}}}}}}}, {"Alice", "Walter", "Room 55", "sip:401@pbx.example"}},
      {{{"body", "{"}}, {"Alice", "Walter", "Room 55", "sip:401@pbx.example"}},
  };
  for (const Case& c : cases) {
    RecentsFixture r;
    r.start_portal({{"GET /call-history?limit=300", c.route}});
    auto& s = r.make();
    ASSERT_TRUE(r.settled());
    ASSERT_TRUE(wait_for([&] { return s.list_state() == QLatin1String("rows") && r.names() == c.rows; }))
        << c.route.dump();
    // A failed hosted load is not announced, since the user still has a usable list.
    EXPECT_TRUE(r.f.messenger.text().isEmpty());
    // Compares addresses, which works because the loop variable refers to the array's element and
    // is not a copy.
    if (&c == &cases[0]) {
      EXPECT_TRUE(s.merged());
      EXPECT_EQ(s.shown_rows()[1].legs.size(), 1u);  // the hosted call and the local one paired
      // "rt_call_log" reloads the hosted side only.
      const size_t local = r.history_loads();
      // This table does not concern the call history. The count of two below is the first load
      // plus the one for "rt_call_log".
      s.realtime_change("rt_voicemail");
      s.realtime_change("rt_call_log");
      ASSERT_TRUE(wait_for([&] { return r.portal_count("GET", "/call-history?limit=300") == 2; }));
      EXPECT_EQ(r.history_loads(), local);
    }
  }
}

// The portal answers after 2000 ms but the client gives up at 300, so the list is held in loading
// until the hosted load fails and then shows the local rows. It does not show them early and swap
// them for merged ones later.
TEST(RecentsScreenHosted, ATimedOutPortalLeavesTheLocalList) {
  RecentsFixture r;
  r.start_portal({{"GET /call-history?limit=300", {{"delay_ms", 2000}, {"json", {{"calls", json::array()}}}}}},
                 std::chrono::milliseconds(300));
  auto& s = r.make();
  EXPECT_EQ(s.list_state(), "loading");
  ASSERT_TRUE(wait_for([&] { return s.list_state() == QLatin1String("rows"); }));
  EXPECT_FALSE(s.merged());
  EXPECT_EQ(r.names().size(), 4u);
  EXPECT_TRUE(r.f.messenger.text().isEmpty());
}

// The hosted delete goes first and the local one follows only if it succeeded. The other order
// could remove the local row and leave the hosted call, which would then return as a row on the
// next load.
TEST(RecentsScreenHosted, DeletesOnBothSidesAndAFailedHostedDeleteKeepsTheLocalRows) {
  const json calls = {{"calls",
                       {{{"peer", "201"}, {"outgoing", false}, {"disposition", "answered"},
                         {"startedAt", "2024-05-01T09:58:50"}, {"answeredAt", "2024-05-01T09:58:55"}, {"duration", 60},
                         {"cdrId", "h1"}}}}};
  for (const bool fails : {false, true}) {
    RecentsFixture r;
    r.f.channel.table().set_reply("deleteRecentCall", MethodReply::success());
    r.start_portal({{"GET /call-history?limit=300", {{"json", calls}}},
                    {"DELETE /call-history/h1", {{"status", fails ? 500 : 204}}},
                    {"DELETE /call-history", {{"status", 204}}}});
    auto& s = r.make();
    ASSERT_TRUE(wait_for([&] { return s.merged() && s.list_state() == QLatin1String("rows"); }));
    s.swipeDelete(s.rows()[0].toMap()["itemKey"].toString());  // Alice: h1 and local row 7
    ASSERT_TRUE(wait_for([&] { return r.portal_count("DELETE", "/call-history/h1") == 1; }));
    if (fails) {
      ASSERT_TRUE(wait_for([&] { return !r.f.messenger.text().isEmpty(); }));
      // The local row must survive the failure, so that the user can try again on the same row.
      EXPECT_EQ(r.f.channel.table().count("deleteRecentCall"), 0u);
      continue;
    }
    ASSERT_TRUE(wait_for([&] { return r.f.channel.table().count("deleteRecentCall") == 1; }));
    // Delete all: one DELETE, then only the extension's local rows (7 and 3).
    s.deleteAllRecents();
    ASSERT_EQ(r.confirms.size(), 1u);
    r.confirms[0](true);
    ASSERT_TRUE(wait_for([&] { return !s.delete_all_running(); }));
    // Delete-all clears the hosted history with a single request to the collection, not one for
    // each call.
    EXPECT_EQ(r.portal_count("DELETE", "/call-history"), 1u);
    std::vector<int64_t> ids;
    for (const auto& c : r.f.channel.table().calls())
      if (c.call.method == "deleteRecentCall") ids.push_back(*channel_int_result(c.call.arguments));
    // The first 7 is from the swipe. The scripted snapshot does not change when a row is deleted,
    // so row 7 is listed again after the reload and goes a second time. Rows 5 and 2 belong to
    // account 5, are not in the merged list and are kept.
    EXPECT_EQ(ids, (std::vector<int64_t>{7, 7, 3}));
  }
}

// A hosted call of 0777, and on the next loads a newer one of 0999 before
// it: the merge numbers its rows afresh, so 0777's row is 0, then 1.
json hosted_calls(bool with_newer) {
  // The newer call is put in front, so the list stays newest first.
  json calls = json::array();
  if (with_newer) {
    calls.push_back({{"peer", "0999"}, {"outgoing", false}, {"disposition", "answered"},
                     {"startedAt", "2024-05-02T09:00:00"}, {"answeredAt", "2024-05-02T09:00:05"}, {"duration", 30},
                     {"cdrId", "h-0999"}});
  }
  calls.push_back({{"peer", "0777"}, {"outgoing", true}, {"disposition", "answered"},
                   {"startedAt", "2024-05-01T12:00:00"}, {"answeredAt", "2024-05-01T12:00:05"}, {"duration", 30},
                   {"cdrId", "h-0777"}});
  return {{"calls", calls}};
}

// Whatever changed in the list between showing a row and acting on it, a
// row action deletes the row the user saw, or fails and deletes nothing.
TEST(RecentsScreenHosted, ARowActionDeletesTheRowTheUserSawOrNothing) {
  // Each case changes the list after the user has opened a page or menu for 0777 and before the
  // delete is chosen.
  struct Case {
    const char* name;
    json second_load;  // the reload while the page or menu is open
    bool from_menu;
    bool deletes;      // 0777's call goes; else nothing at all
  } const kCases[] = {
      {"a newer call arrives while the page is open", {{"json", hosted_calls(true)}}, false, true},
      {"the hosted history fails while the page is open", {{"status", 500}}, false, false},
      {"a newer call arrives while the menu is open", {{"json", hosted_calls(true)}}, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecentsFixture r;
    r.f.channel.table().set_reply("deleteRecentCall", MethodReply::success());
    // The first load gets the first answer of the sequence and the reload gets the second. The
    // newer call can be deleted too, so a delete aimed at the wrong row would go through and show
    // up in the counts.
    r.start_portal({{"GET /call-history?limit=300", {{"sequence", {{{"json", hosted_calls(false)}}, c.second_load}}}},
                    {"DELETE /call-history/h-0777", {{"status", 204}}},
                    {"DELETE /call-history/h-0999", {{"status", 204}}}});
    auto& s = r.make();
    ASSERT_TRUE(wait_for([&] { return s.merged() && s.list_state() == QLatin1String("rows"); }));
    std::optional<RecentSummary> seen;
    for (const auto& row : s.shown_rows())
      if (row.number == "0777") seen = row;
    ASSERT_TRUE(seen);
    // The id is the row's place in the merge. After a newer call arrives, id 0 belongs to 0999,
    // which is why a row action must not go by id.
    ASSERT_EQ(seen->id, 0);
    DesktopListActions actions;
    RecentDetailState* detail = nullptr;
    // The actions are made now and run only after the reload, as with a menu left open.
    if (c.from_menu) {
      actions = s.recent_actions(*seen);
    } else {
      s.tapKey(QString::fromStdString(s.row_key(*seen)));
      ASSERT_EQ(r.details.size(), 1u);
      detail = qobject_cast<RecentDetailState*>(r.details[0].first);
      ASSERT_TRUE(detail);
    }
    s.refreshHistory();
    // The portal counts the request before the list has its answer, so the list must have settled
    // as well.
    ASSERT_TRUE(wait_for([&] { return r.portal_count("GET", "/call-history?limit=300") == 2 && r.settled(); }));

    std::optional<Status> outcome;
    // The page reports success only by asking to be closed. If the delete fails, outcome stays
    // empty.
    if (detail) {
      QObject::connect(detail, &RecentDetailState::closeRequested, [&](bool) { outcome = Status(Ok{}); });
      detail->deleteRow();
      // With the hosted side gone the list is local again and holds no row with this key. The
      // delete is refused with a message and the page stays open.
      if (!c.deletes) {
        ASSERT_TRUE(wait_for([&] { return !r.f.messenger.text().isEmpty(); }));
        EXPECT_EQ(r.f.messenger.text(), "Unable to delete call history");
        EXPECT_FALSE(outcome);
      }
    } else {
      for (auto& a : actions)
        if (a.label == "Delete") a.onSelected([&](Status st) { outcome = st; });
    }
    if (c.deletes) ASSERT_TRUE(wait_for([&] { return outcome.has_value(); }));
    if (outcome) EXPECT_EQ(outcome->ok(), c.deletes);
    EXPECT_EQ(r.portal_count("DELETE", "/call-history/h-0777"), c.deletes ? 1u : 0u);
    EXPECT_EQ(r.portal_count("DELETE", "/call-history/h-0999"), 0u);
    // 0777 exists only on the hosted side, so a local delete in any of the cases would have hit
    // some other call.
    EXPECT_EQ(r.f.channel.table().count("deleteRecentCall"), 0u);
  }
}

// A call made from an open page shows there once the list has it.
TEST(RecentsScreen, AnOpenDetailFollowsItsRow) {
  RecentsFixture r;
  auto& s = r.make();
  ASSERT_TRUE(r.settled());
  const QString key = s.rows()[0].toMap()["itemKey"].toString();
  s.tapKey(key);
  ASSERT_EQ(r.details.size(), 1u);
  auto* detail = qobject_cast<RecentDetailState*>(r.details[0].first);
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->shown_legs().size(), 1u);
  EXPECT_EQ(detail->shown_legs()[0].duration, 65);
  // Called back: the call just made is stored under a new, higher id and
  // joins the row as its newest call, which the row's id now names.
  json rows = kLocal;
  // Same number and account as row 7 but newer, so it joins Alice's row and becomes its first
  // call: durations 125, then 65. The row's id moves from 7 to 9 while the page is open.
  rows.insert(rows.begin(), recent(9, "Alice", "201", 0, "2024-05-01T11:00:00", 4, {{"duration", 125}}));
  r.f.set_snapshot(snapshot_json(rows));
  // Watching starts after the page is open, so the single signal expected below belongs to the
  // reload.
  QSignalSpy changed(detail, &RecentDetailState::rowChanged);
  s.refreshLocal();
  ASSERT_TRUE(wait_for([&] { return detail->shown_legs().size() == 2; }));
  EXPECT_EQ(detail->shown_legs()[0].duration, 125);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(detail->display_name(), "Alice");
  EXPECT_EQ(detail->history_title(), "2 calls");
  // The list kept the row under its key: the same delegate shows it.
  EXPECT_EQ(s.rows()[0].toMap()["itemKey"].toString(), key);
}

TEST(RecentsScreenView, RowsWithTheirLabelsAndPlainTexts) {
  RecentsFixture r;
  json rows = kLocal;
  // A name that would be bold text with a remote image if a text item took it as markup.
  rows.push_back(recent(1, "<b>Bold</b><img src=https://x.example/a.png>", "209", 0, "2024-04-29T08:00:00"));
  r.f.set_snapshot(snapshot_json(rows));
  auto& s = r.make();
  testing::OffscreenView v("RecentsScreen.qml", "recents", &s);
  ASSERT_TRUE(wait_for([&] { return v.all("recentRow").size() == 5; }));
  std::vector<QString> icons;
  for (QQuickItem* i : v.all("recentTypeIcon")) icons.push_back(testing::OffscreenView::accessible_name(i));
  // Follows the stored types in list order: 1, 2, 0, 2, 0.
  EXPECT_EQ(icons, (std::vector<QString>{"Incoming call", "Missed call", "Outgoing call", "Missed call", "Outgoing call"}));
  const auto markers = v.all("recordedMarker");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(testing::OffscreenView::accessible_name(markers[0]), "Call recording");
  const auto titles = v.all("recentTitle");
  ASSERT_EQ(titles.size(), 5u);
  EXPECT_EQ(titles[4]->property("text").toString(), "<b>Bold</b><img src=https://x.example/a.png>");
  // Qt's text items detect markup by default. Plain text has to be set explicitly, or the name
  // would be rendered and its image requested.
  EXPECT_EQ(titles[4]->property("textFormat").toInt(), Qt::PlainText);
  // Alice's call was connected: its duration shows.
  EXPECT_EQ(v.all("recentDuration").size(), 1u);
}

// Five hundred local rows scrolled into the middle: a row that changes is
// repainted in its delegate, a new call on top moves nothing on screen, and
// no delegate is built again.
TEST(RecentsScreenView, AChangedOrNewRowKeepsTheListAndItsDelegates) {
  RecentsFixture r;
  json rows = json::array();
  // Each caller gets a number of their own, 1001 to 1500, since rows of one number would be
  // grouped. Caller i is at index 500 - i, so 295 is at 205.
  for (int i = 500; i >= 1; --i)
    rows.push_back(recent(i, "Caller " + std::to_string(i), std::to_string(1000 + i), 1, "2024-05-01T10:00:00"));
  r.f.set_snapshot(snapshot_json(rows));
  auto& s = r.make();
  testing::OffscreenView v("RecentsScreen.qml", "recents", &s);
  QQuickItem* list = nullptr;
  ASSERT_TRUE(wait_for([&] {
    list = testing::find_item(v.root, "recentsList");
    return list && list->property("count").toInt() == 500;
  }));
  // Rows are taken as 64 high, which puts index 200 at the top edge and Caller 295, at index 205,
  // a few rows below it and on screen.
  list->setProperty("contentY", 64.0 * 200);
  // Lays the list out now, so that the delegates around the new position exist before they are
  // recorded.
  QMetaObject::invokeMethod(list, "forceLayout");
  QCoreApplication::processEvents();
  auto title_of = [&](const QString& text) { return testing::find_text(v.root, "recentTitle", text); };
  // A QPointer becomes null when its item is deleted, which is how a rebuilt delegate is noticed
  // at the end.
  std::vector<QPointer<QQuickItem>> delegates;
  for (QQuickItem* row : testing::find_items(v.root, "recentRow")) delegates.emplace_back(row);
  QPointer<QQuickItem> watched = title_of("Caller 295");
  ASSERT_TRUE(watched);
  const double y = watched->mapToScene({0, 0}).y();

  rows[205]["name"] = "Renamed";  // Caller 295
  r.f.set_snapshot(snapshot_json(rows));
  s.refreshLocal();
  // The new text must appear in the item found earlier. Finding "Renamed" somewhere in the list
  // would also pass if the delegate had been replaced.
  ASSERT_TRUE(wait_for([&] { return watched && watched->property("text").toString() == "Renamed"; }));
  // The number 9999 is not used by another row, so this call gets a row of its own, above the
  // visible part.
  rows.insert(rows.begin(), recent(5001, "Newest", "9999", 0, "2024-05-02T10:00:00"));
  r.f.set_snapshot(snapshot_json(rows));
  s.refreshLocal();
  ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 501; }));
  QMetaObject::invokeMethod(list, "forceLayout");
  QCoreApplication::processEvents();
  ASSERT_TRUE(watched);
  // One row more lies above, so the scroll position must have moved with it for the title to keep
  // its place on screen.
  EXPECT_DOUBLE_EQ(watched->mapToScene({0, 0}).y(), y);
  for (const auto& d : delegates) EXPECT_TRUE(d) << "a delegate was built again";
}

// A row's delegate binds each field by its role: a renamed caller signals
// the fields that changed and leaves the others, and the row's context menu
// (made from its key) is not made again.
TEST(RecentsScreenView, ARenamedRowSignalsOnlyItsChangedFields) {
  RecentsFixture r;
  json rows = json::array({recent(2, "Caller 2", "1002", 1, "2024-05-01T10:00:00"),
                           recent(1, "Caller 1", "1001", 1, "2024-05-01T09:00:00")});
  r.f.set_snapshot(snapshot_json(rows));
  auto& s = r.make();
  testing::OffscreenView v("RecentsScreen.qml", "recents", &s);
  QQuickItem* row = nullptr;
  ASSERT_TRUE(wait_for([&] {
    for (QQuickItem* item : v.all("recentRow"))
      if (item->property("number").toString() == "1002") row = item;
    return row != nullptr;
  }));
  QPointer<QQuickItem> watched = row;
  // The menu object is remembered, and compared at the end by identity, not by content.
  QObject* menu = row->property("menuState").value<QObject*>();
  ASSERT_TRUE(menu);
  // These signals come from properties declared in QML and have no C++ member to name, so the
  // spies connect by signature.
  QSignalSpy title(row, SIGNAL(titleChanged()));
  QSignalSpy number(row, SIGNAL(numberChanged()));
  QSignalSpy date(row, SIGNAL(dateLabelChanged()));
  QSignalSpy menu_changed(row, SIGNAL(menuStateChanged()));

  rows[0]["name"] = "Renamed";
  r.f.set_snapshot(snapshot_json(rows));
  s.refreshLocal();
  // The title is the last thing known to change, so the counts are read only once it has arrived.
  ASSERT_TRUE(wait_for([&] { return watched && watched->property("title").toString() == "Renamed"; }));
  EXPECT_EQ(title.count(), 1);
  EXPECT_EQ(number.count(), 0);
  EXPECT_EQ(date.count(), 0);
  EXPECT_EQ(menu_changed.count(), 0);
  EXPECT_EQ(watched->property("menuState").value<QObject*>(), menu);
}

// A snapshot that cannot be parsed puts the list in its error state, and the retry button must
// lead out of it again.
TEST(RecentsScreenView, AnUnreadableSnapshotShowsTheErrorWithRetry) {
  RecentsFixture r;
  r.f.set_snapshot("{");
  auto& s = r.make();
  testing::OffscreenView v("RecentsScreen.qml", "recents", &s);
  ASSERT_TRUE(wait_for([&] { return !v.all("recentsError").empty(); }));
  EXPECT_EQ(v.all("recentsError")[0]->property("message").toString(), "Unable to load call history.");
  // The readable snapshot is in place before the click, so the retry finds it on its first read.
  r.f.set_snapshot(snapshot_json(kLocal));
  const auto retry = v.all("retryButton");
  ASSERT_EQ(retry.size(), 1u);
  QMetaObject::invokeMethod(retry[0], "clicked");
  EXPECT_TRUE(wait_for([&] { return v.all("recentRow").size() == 4; }));
}


// A drag with the left button held, in steps, as a pointer makes it; the
// button stays down when `release` is false.
void drag(QQuickWindow& window, QPoint from, QPoint to, bool release = true) {
  QTest::mousePress(&window, Qt::LeftButton, {}, from);
  constexpr int kSteps = 12;
  // Intermediate moves are needed for the view to recognise a drag, and the last one lands exactly
  // on the target. Over 120 pixels the steps are 10, 20 and so on up to 120.
  for (int i = 1; i <= kSteps; ++i) QTest::mouseMove(&window, from + (to - from) * i / kSteps);
  // A caller that keeps the button down can look at the view in mid-drag and must then send the
  // release itself.
  if (release) QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
}

// In scene coordinates, which is what the mouse events sent to the window use.
QPoint centre_of(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

// The same call as local row 7 of kLocal. Merged with that list it leaves two rows, Alice and Room
// 55, as account 5's calls drop out.
const json kHostedCall = {{"calls",
                           {{{"peer", "201"}, {"outgoing", false}, {"disposition", "answered"},
                             {"startedAt", "2024-05-01T09:58:50"}, {"answeredAt", "2024-05-01T09:58:55"},
                             {"duration", 60}, {"cdrId", "h1"}}}}};

// Swiping a merged row towards the start over its red background deletes it
// on both sides once past the mark; a shorter swipe springs back and deletes
// nothing. Rows of the local list do not swipe.
TEST(RecentsScreenView, ASwipePastTheMarkDeletesAMergedRow) {
  RecentsFixture r;
  r.f.channel.table().set_reply("deleteRecentCall", MethodReply::success());
  r.start_portal({{"GET /call-history?limit=300", {{"json", kHostedCall}}},
                  {"DELETE /call-history/h1", {{"status", 204}}}});
  auto& s = r.make();
  testing::OffscreenView v("RecentsScreen.qml", "recents", &s);
  // Alice: h1 paired with local row 7, keyed by the merged row's id and number.
  ASSERT_TRUE(wait_for([&] { return s.merged() && v.all("recentRow").size() == 2; }));
  const QString key = QString("hosted-recent-%1-201").arg(s.shown_rows()[0].id);
  ASSERT_EQ(v.all(key).size(), 1u) << key.toStdString();
  QQuickItem* row = v.all(key)[0];
  // Starts right of the centre to leave room for the long swipe. In a row 300 wide it starts at
  // 250: the short swipe ends at 150 and the long one, 210 pixels, at 40, still inside the row.
  const QPoint start = centre_of(row) + QPoint(static_cast<int>(row->width() / 3), 0);

  // A third of the width: back in place, nothing sent.
  drag(v.window, start, start - QPoint(static_cast<int>(row->width() / 3), 0), false);
  // Checked while the button is down: the row follows the pointer, and the background exists only
  // during the swipe.
  EXPECT_LT(row->x(), 0);
  EXPECT_EQ(v.all("swipeBackground").size(), 1u);
  QTest::mouseRelease(&v.window, Qt::LeftButton, {}, start - QPoint(static_cast<int>(row->width() / 3), 0));
  EXPECT_EQ(row->x(), 0);
  EXPECT_TRUE(v.all("swipeBackground").empty());
  // Gives a delete started by mistake the chance to be sent before the count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(r.portal_count("DELETE", "/call-history/h1"), 0u);

  drag(v.window, start, start - QPoint(static_cast<int>(row->width() * 0.7), 0));
  // The local delete comes last, so once it is seen the hosted one has been sent as well.
  ASSERT_TRUE(wait_for([&] { return r.f.channel.table().count("deleteRecentCall") == 1; }));
  EXPECT_EQ(r.portal_count("DELETE", "/call-history/h1"), 1u);
  for (const auto& c : r.f.channel.table().calls())
    if (c.call.method == "deleteRecentCall") EXPECT_EQ(*channel_int_result(c.call.arguments), 7);
  // Both histories read again.
  EXPECT_TRUE(wait_for([&] { return r.portal_count("GET", "/call-history?limit=300") == 2; }));
}

// Local rows are deleted from the menu or the detail page. The same long drag that deletes a
// merged row must leave a local one where it is.
TEST(RecentsScreenView, LocalRowsDoNotSwipe) {
  RecentsFixture r;
  auto& s = r.make();
  testing::OffscreenView v("RecentsScreen.qml", "recents", &s);
  ASSERT_TRUE(wait_for([&] { return v.all("recentRow").size() == 4; }));
  QQuickItem* row = v.all("recentRowTap")[0];
  const QPoint start = centre_of(row) + QPoint(static_cast<int>(row->width() / 3), 0);
  // The button is held so that the row's position is checked during the drag, not after it might
  // have sprung back.
  drag(v.window, start, start - QPoint(static_cast<int>(row->width() * 0.7), 0), false);
  EXPECT_EQ(row->x(), 0);
  EXPECT_TRUE(v.all("swipeBackground").empty());
  QTest::mouseRelease(&v.window, Qt::LeftButton, {}, start);
  // Nor pull: the local list has no pull-to-refresh.
  const size_t loads = r.history_loads();
  // A pull of 300 pixels, where the merged list would show its indicator, must neither show one
  // here nor read the history again.
  drag(v.window, centre_of(row), centre_of(row) + QPoint(0, 300), false);
  EXPECT_TRUE(v.all("pullToRefresh").empty());
  QTest::mouseRelease(&v.window, Qt::LeftButton, {}, centre_of(row) + QPoint(0, 300));
  QCoreApplication::processEvents();
  EXPECT_EQ(r.history_loads(), loads);
}

// Pulling the merged list down shows the indicator, which turns with the
// pull and is fully drawn past the mark; released there, both histories
// reload and the list area waits on the progress indicator meanwhile. A
// pull released short of the mark reloads nothing.
TEST(RecentsScreenView, PullingTheMergedListPastTheMarkRefreshesIt) {
  RecentsFixture r;
  r.start_portal({{"GET /call-history?limit=300", {{"json", kHostedCall}}}});
  auto& s = r.make();
  testing::OffscreenView v("RecentsScreen.qml", "recents", &s);
  ASSERT_TRUE(wait_for([&] { return s.merged() && v.all("recentRow").size() == 2; }));
  QQuickItem* list = v.all("recentsList")[0];
  // A point 40 pixels below the top edge, in the middle of the list, from which both pulls start.
  const QPoint top = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();

  drag(v.window, top, top + QPoint(0, 40), false);
  ASSERT_EQ(v.all("pullToRefresh").size(), 1u);
  QQuickItem* indicator = v.all("pullToRefresh")[0];
  // After 40 pixels the indicator is there but not armed, so letting go must not reload.
  EXPECT_FALSE(indicator->property("armed").toBool());
  EXPECT_EQ(testing::OffscreenView::accessible_name(indicator), "Refresh");
  QTest::mouseRelease(&v.window, Qt::LeftButton, {}, top + QPoint(0, 40));
  QCoreApplication::processEvents();
  // The one request is the load made when the state was created.
  EXPECT_EQ(r.portal_count("GET", "/call-history?limit=300"), 1u);
  // While pulled down, the list's content position lies before its origin. The second pull has to
  // wait until the list is back at rest, or it would start from a leftover offset.
  ASSERT_TRUE(wait_for([&] { return list->property("contentY").toDouble() >= list->property("originY").toDouble(); }));

  const size_t loads = r.history_loads();
  drag(v.window, top, top + QPoint(0, 400), false);
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_TRUE(indicator->property("armed").toBool());
  // At 400 pixels the pull is past the mark, and the progress stands at exactly 1.
  EXPECT_DOUBLE_EQ(indicator->property("progress").toDouble(), 1.0);
  QTest::mouseRelease(&v.window, Qt::LeftButton, {}, top + QPoint(0, 400));
  // Done at once: the indicator goes, the progress indicator stands in.
  EXPECT_FALSE(indicator->isVisible());
  // The reload enters the loading state within the release itself, so no wait is needed here.
  EXPECT_EQ(s.list_state(), "loading");
  EXPECT_EQ(v.all("recentsProgress").size(), 1u);
  ASSERT_TRUE(wait_for([&] { return r.portal_count("GET", "/call-history?limit=300") == 2; }));
  // The pull reads the local history as well, unlike the realtime change, which reloads only the
  // hosted side.
  EXPECT_GT(r.history_loads(), loads);
  EXPECT_TRUE(wait_for([&] { return v.all("recentRow").size() == 2; }));
}

}  // namespace
}  // namespace quillon::ui
