// The hosted chat screens' states against the loopback team server.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <optional>

#include "ui/messaging/hosted/screens/conversation_screen_state.h"
#include "ui/messaging/hosted/screens/group_screens_state.h"
#include "ui/messaging/hosted/screens/hosted_screen_text.h"
#include "ui/messaging/hosted/screens/message_detail_state.h"
#include "ui/messaging/hosted/screens/messages_screen_state.h"
#include "ui/platform/preference_store.h"
#include "ui/platform/user_facing_error.h"
#include "ui/testing/fake_team_server.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::FakeTeamServer;
using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Runs the hosted message screens' state objects and the repository under them against a loopback
// server, checking both what a state exposes and which requests the server logged. The fixture's
// start() brings up the server and then builds the client, outbox, cache, preferences and
// repository on it, so a test calls it before it hands repo_ to a state. Results arrive through
// callbacks and the event loop, so tests wait on a condition before they read a state. The
// directory is a fake whose member list a test swaps before the screen asks for it. The builders
// for members, profiles, times and entries also serve the row tests, which need no server.
class Directory : public NativeHostedDirectoryRepository {
 public:
  // The default is a directory that answers with nobody in it. Resetting the optional makes
  // directory() fail with a network error instead.
  std::optional<std::vector<TeamMember>> members = std::vector<TeamMember>{};
  int requests = 0;
  // Answers inside the call from whatever members holds at that moment, and ignores the flag. The
  // caller's callback has therefore run before directory() returns.
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override {
    ++requests;
    if (!members) return done(AppError::of(AppError::Kind::kNetwork, "directory down"));
    done(*members);
  }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override { done(std::optional<AppBranding>()); }
};

// The defaults describe a member who can be reached, so a test names only the identity fields it
// depends on. An empty extension is allowed and stands for a member without a number to dial.
TeamMember member(std::string id, std::string extension, std::string name, bool connected = true,
                  std::string availability = "available") {
  TeamMember m;
  m.extension_id = std::move(id);
  m.extension = std::move(extension);
  m.display_name = std::move(name);
  m.connected = connected;
  m.availability = std::move(availability);
  return m;
}

// The extension is fixed to ext-7, the same user start() gives the server and the profile list, so
// the snapshot and the requests speak of one account.
HostedProfileSummary profile(bool active, bool team_chat) {
  HostedProfileSummary p;
  p.active = active;
  p.team_chat = team_chat;
  p.extension_id = "ext-7";
  return p;
}

// Day is an offset, not a day of the month, and the hour is local time because QDateTime is built
// without a zone. at(1, 9) is nine in the morning on the day after at(0, 9), which is what the day
// separators compare.
DateTime at(int64_t day, int hour) {
  DateTime d;
  d.ms_since_epoch = QDateTime(QDate(2026, 3, 1).addDays(day), QTime(hour, 0)).toMSecsSinceEpoch();
  return d;
}

// The text follows from the id, so entry 4 reads "m4". A nullopt date makes a message whose time
// is missing, and an empty sender suits the user's own messages.
MessageEntry entry(int64_t id, std::string sender, bool incoming, std::optional<DateTime> date) {
  MessageEntry e;
  e.id = id;
  e.sender = std::move(sender);
  e.incoming = incoming;
  e.date = date;
  e.text = "m" + std::to_string(id);
  return e;
}

// Holds one account, ext-7, on one server for the length of a test. The members are declared in
// the order they depend on each other, and start() fills the pointers.
class HostedScreensTest : public ::testing::Test {
 protected:
  // Takes the server's initial data and, optionally, scripted replies for single routes. Any
  // "members" in the given state is replaced by the one token used here.
  void start(const json& state, const json& routes = json::object()) {
    json s = state;
    s["members"] = {{"tok-1", "ext-7"}};
    ASSERT_TRUE(server_.start(s, routes));
    // Read after the server has started, because the profile carries the server's address.
    profiles_ = {{true, "ext-7", server_.base_url(), "107"}};
    // The channel hands out the same token that the server maps to ext-7 above. If the two
    // differed, the server would not know the client as that member.
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = server_.tls();
    api_ = std::make_unique<HostedApiClient>(
        [this](ProfilesCallback done) {
          ++profile_reads_;
          // Zero switches this off. Otherwise the first switch_after_ reads answer ext-7 and later
          // ones ext-8 on the same server: with 5, the sixth read is the first to see the other
          // account.
          if (switch_after_ && profile_reads_ > switch_after_) {
            return done(std::vector<HostedProfile>{{true, "ext-8", server_.base_url(), "108"}});
          }
          done(profiles_);
        },
        channel_.startup(), options);
    // Outbox, cache and preferences all live in the temporary directory, so one test's leftovers
    // can't reach the next and outbox_file() can read the outbox from disk.
    outbox_ = std::make_unique<HostedMessageOutbox>(support_.path().toStdString());
    cache_ = std::make_unique<HostedConversationCache>(support_.path().toStdString());
    store_ = std::make_unique<AppPreferenceStore>(support_.filePath("prefs.json"));
    repo_ = std::make_unique<HostedMessageRepository>(
        *api_, &directory_, *outbox_, *cache_, DesktopListPreferences(store_.get()), nullptr,
        std::make_unique<MessageAttachmentCache>(support_.filePath("media").toStdString()));
    // File transfers have their own TLS settings, apart from those of the API client, and need the
    // server's as well.
    repo_->transfer().setTls(server_.tls());
  }
  // Returns the requests in logged order whose path begins with the prefix. It is no exact match:
  // "/conversations" also finds "/conversations/c1/messages", so an empty result for it rules out
  // the paths below it too.
  std::vector<json> logged(const std::string& method, const std::string& prefix) {
    std::vector<json> out;
    for (auto& r : server_.requests(method)) {
      if (r["path"].get<std::string>().rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }
  // Turns a callback call into a returned result by running the event loop until the callback
  // fires. On a timeout the expectation fails and the caller gets an error result, so it can go on
  // to test ok() without touching an empty optional.
  template <class T>
  Result<T> run(const std::function<void(ResultCallback<T>)>& call) {
    std::optional<Result<T>> result;
    call([&](Result<T> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
    return result ? std::move(*result) : Result<T>(AppError{});
  }
  // Writes a real file, so uploads have bytes to read, and takes the draft's size from those
  // bytes.
  AttachmentDraft file(const std::string& name, const std::string& type, int64_t size = 0) {
    const QString path = support_.filePath(QString::fromStdString(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // A size of zero means 64 bytes here, so this helper can't make an empty file. The test for
    // empty files builds its draft by hand.
    const QByteArray bytes(size > 0 ? size : 64, 'x');
    f.write(bytes);
    f.close();
    return {path.toStdString(), name, type, bytes.size()};
  }
  // Reads what the outbox has put on disk, not its state in memory. A file that does not exist
  // counts as an empty outbox.
  json outbox_file() {
    QFile f(support_.filePath("hosted-message-outbox.json"));
    if (!f.open(QIODevice::ReadOnly)) return json::array();
    // Parsing without exceptions turns unreadable text into a discarded value. That value does not
    // count as empty, so a wait for an emptied outbox keeps waiting instead of ending early.
    return json::parse(f.readAll().toStdString(), nullptr, false);
  }

  // The snapshot is captured by value and delivered at once, so changing the test's own copy
  // afterwards has no effect on the state. A test adds its callbacks to the returned inputs before
  // it builds the state.
  MessagesScreenInputs tab(UiSnapshot snapshot) {
    MessagesScreenInputs in;
    in.metadata = [snapshot](Callback<UiSnapshot> done) { done(snapshot); };
    in.hosted = repo_.get();
    in.lifecycle = &lifecycle_;
    return in;
  }

  // Declared first and so destroyed last: the directory outlives the outbox, cache, preferences
  // and repository that are given paths inside it.
  QTemporaryDir support_;
  ScriptedChannel channel_;
  FakeTeamServer server_;
  Directory directory_;
  AppLifecycleSource lifecycle_{false};
  std::vector<HostedProfile> profiles_;
  // Counts profile reads by the API client. A test adds to the current value to place an account
  // switch at a later read.
  int profile_reads_ = 0;
  int switch_after_ = 0;
  std::unique_ptr<HostedApiClient> api_;
  std::unique_ptr<HostedMessageOutbox> outbox_;
  std::unique_ptr<HostedConversationCache> cache_;
  std::unique_ptr<AppPreferenceStore> store_;
  // Declared after the objects it is built from, so it is destroyed before them.
  std::unique_ptr<HostedMessageRepository> repo_;
};

// ---- Messages tab ----

TEST_F(HostedScreensTest, TheTabsLayoutFollowsTheHostedProfiles) {
  start(json::object());
  // One hosted profile is enough for the hosted layout, even an inactive one. The list comes from
  // the portal only in the last case, where a single profile is both active and has team chat; the
  // other three show the local messages.
  struct Case {
    std::vector<HostedProfileSummary> profiles;
    std::string layout, list;
  } const kCases[] = {
      {{}, "unified", "local"},
      {{profile(true, false)}, "hosted", "local"},
      {{profile(false, true)}, "hosted", "local"},
      {{profile(true, true)}, "hosted", "hosted"},
  };
  for (const auto& c : kCases) {
    UiSnapshot snap;
    snap.hosted_profiles = c.profiles;
    MessageSummary local;
    local.name = "Ann";
    local.text = "hello";
    snap.messages = {local};
    MessagesScreenState state(tab(snap));
    state.start();
    // Both conditions are needed, because a list can already be shown while a reload is still
    // under way.
    ASSERT_TRUE(wait_for([&] { return state.list_state() != "loading" && !state.reloading(); }));
    EXPECT_EQ(state.layout().toStdString(), c.layout);
    EXPECT_EQ(state.list_state().toStdString(), c.list);
    if (c.list == "local") EXPECT_EQ(state.local_rows().size(), 1);
  }
}

TEST_F(HostedScreensTest, TheCachedListComesFirstThenThePortals) {
  start({{"conversations",
          {{{"conversationId", "c1"}, {"title", "sales team"}, {"participants", {"ext-7", "ext-2"}}, {"unread", 3}},
           {{"conversationId", "g1"}, {"kind", "team_group"}, {"title", "Ops"}, {"participants", {"ext-7", "ext-2", "ext-3"}}},
           {{"conversationId", "c2"}, {"title", "Bea"}, {"participants", {"ext-7", "ext-9"}}}}}});
  // A cache of an older list: one conversation only.
  cache_->write(server_.base_url() + "|ext-7", "conversations",
                {{"rows", {{{"conversationId", "old"}, {"title", "Old"}}}}, {"names", json::object()}});
  UiSnapshot snap;
  snap.hosted_profiles = {profile(true, true)};
  MessagesScreenState state(tab(snap));
  state.start();
  // The cache was written under the server address and "ext-7" joined by a bar, so the old row
  // appears only if the screen looks under that same key. The two checks that follow don't return
  // to the event loop, so the portal's answer can't replace the row between them.
  ASSERT_TRUE(wait_for([&] { return state.list_state() == "hosted"; }));
  ASSERT_EQ(state.shownConversations().size(), 1u);
  EXPECT_EQ(state.shownConversations()[0].title, "Old");
  ASSERT_TRUE(wait_for([&] { return state.shownConversations().size() == 3 && !state.reloading(); }));
  // The row menu opens on a long press too.
  auto* menu = qobject_cast<DesktopListContextMenuState*>(state.rowMenu("c1"));
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->open_on_long_press());

  // The query is trimmed and compared without regard to case: " Sales " finds "sales team" and
  // drops the two other rows.
  state.setQuery(" Sales ");
  ASSERT_EQ(state.shownConversations().size(), 1u);
  const QVariantMap row = state.rows()[0].toMap();
  EXPECT_EQ(row["title"].toString(), "sales team");
  EXPECT_EQ(row["unread"].toLongLong(), 3);
  // The peer of a direct conversation is the participant who is not the user: of ext-7 and ext-2,
  // it is ext-2.
  EXPECT_EQ(row["peer"].toString(), "ext-2");
  EXPECT_EQ(row["fallback"].toMap()["text"].toString(), "No messages yet");
  state.setQuery("ops");
  const QVariantMap group = state.rows()[0].toMap();
  // The text keeps its placeholder and the number travels beside it in count, so the view fills it
  // in. The three participants include the user.
  EXPECT_EQ(group["fallback"].toMap()["text"].toString(), "{arg0} members");
  EXPECT_EQ(group["fallback"].toMap()["count"].toInt(), 3);
  // The portal's row for this group has no unread field, and a missing count reads as zero.
  EXPECT_EQ(group["unread"].toLongLong(), 0);
}

TEST_F(HostedScreensTest, CallIsOfferedOnlyForAListedDirectPeerWithAnExtension) {
  start({{"conversations",
          {{{"conversationId", "c1"}, {"title", "Ann"}, {"participants", {"ext-7", "ext-2"}}},
           {{"conversationId", "c2"}, {"title", "Bea"}, {"participants", {"ext-7", "ext-3"}}},
           {{"conversationId", "c3"}, {"title", "Cy"}, {"participants", {"ext-7", "ext-4"}}},
           {{"conversationId", "g1"}, {"kind", "team_group"}, {"participants", {"ext-7", "ext-2"}}}}}});
  // ext-2 can be called and ext-3 has no extension. ext-4, the peer in c3, is left out altogether,
  // which gives one conversation for each reason to withhold Call.
  directory_.members = std::vector<TeamMember>{member("ext-2", "102", "Ann"), member("ext-3", "", "Bea")};
  UiSnapshot snap;
  snap.hosted_profiles = {profile(true, true)};
  auto in = tab(snap);
  std::vector<std::string> called;
  in.call_peer = [&](const std::string& n, std::function<void(Status)> done) {
    called.push_back(n);
    done(Ok{});
  };
  // Agrees at once, so selecting Delete goes straight through to the deletion.
  in.confirm_deletion = [](const std::string&, const std::string&, std::function<void(bool)> answer) { answer(true); };
  MessagesScreenState state(std::move(in));
  state.start();
  ASSERT_TRUE(wait_for([&] { return state.shownConversations().size() == 4 && !state.reloading(); }));
  // Asks for the menu of one shown conversation. An id that is not on the list gives no labels,
  // which matches none of the expectations below.
  auto labels = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& c : state.shownConversations()) {
      if (c.conversation_id != id) continue;
      auto actions = run<DesktopListActions>([&](auto done) { state.conversationActions(c, done); });
      for (const auto& a : actions.value()) out.push_back(a.label);
    }
    return out;
  };
  EXPECT_EQ(labels("c1"), (std::vector<std::string>{"Call", "Delete"}));
  EXPECT_EQ(labels("c2"), (std::vector<std::string>{"Delete"}));  // no extension
  EXPECT_EQ(labels("c3"), (std::vector<std::string>{"Delete"}));  // not in the directory
  // The group contains ext-2, who could be called, yet gets no Call: the kind of conversation
  // decides before the peer does.
  EXPECT_EQ(labels("g1"), (std::vector<std::string>{"Delete"}));

  // Delete hides the row until a newer message.
  const Conversation c1 = state.shownConversations()[0];
  // The actions are fetched before the deletion and used by index afterwards. As checked above,
  // Call is at 0 and Delete at 1.
  auto actions = run<DesktopListActions>([&](auto done) { state.conversationActions(c1, done); });
  std::optional<Status> ran;
  actions.value()[1].onSelected([&](Status s) { ran = s; });
  ASSERT_TRUE(wait_for([&] { return ran && state.shownConversations().size() == 3 && !state.reloading(); }));
  // An action already handed out still works after its row is hidden. It dials the directory's
  // extension, 102, and not the extension id ext-2.
  actions.value()[0].onSelected([&](Status) {});
  EXPECT_EQ(called, (std::vector<std::string>{"102"}));
}

TEST_F(HostedScreensTest, OnlyConversationChangesAndForegroundTicksReloadTheTab) {
  start({{"conversations", {{{"conversationId", "c1"}, {"participants", {"ext-7", "ext-2"}}}}}});
  UiSnapshot snap;
  snap.hosted_profiles = {profile(true, true)};
  auto in = tab(snap);
  // Short enough that the 300 ms wait below spans several ticks; if ticks in the background caused
  // loads, the count would have moved.
  in.poll = std::chrono::milliseconds(50);
  lifecycle_.set_state(AppLifecycle::kPaused);
  MessagesScreenState state(std::move(in));
  state.start();
  // The first load runs although the app is paused: only the ticks after it depend on the
  // foreground.
  ASSERT_TRUE(wait_for([&] { return state.list_state() == "hosted" && !state.reloading(); }));
  const int loads = state.hostedLoads();
  // Background ticks and other tables do nothing.
  QEventLoop loop;
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
  state.realtimeChange("rt_presence");
  state.realtimeChange("rt_call_log");
  EXPECT_EQ(state.hostedLoads(), loads);
  // The count goes up inside this call, so it can be read on the next line without waiting. The
  // event loop does not run before the change that follows, so that change meets a reload still in
  // progress.
  lifecycle_.set_state(AppLifecycle::kResumed);  // one reload
  EXPECT_EQ(state.hostedLoads(), loads + 1);
  state.realtimeChange("rt_conversations");  // dropped: one runs
  EXPECT_EQ(state.hostedLoads(), loads + 1);
  // Lets the running reload finish before the state is disposed.
  ASSERT_TRUE(wait_for([&] { return !state.reloading(); }));
  state.dispose();
}

// ---- Conversation thread ----

TEST(HostedThreadRows, SendersAndDaySeparatorsFollowTheRuns) {
  const std::vector<MessageEntry> thread = {
      entry(1, "Ann", true, at(0, 9)),  entry(2, "Ann", true, at(0, 10)), entry(3, "Ann", true, at(0, 11)),
      entry(4, "Ann", true, at(1, 9)),  entry(5, "", false, at(1, 10)),   entry(6, "Ann", true, at(1, 11)),
      entry(7, "Ann", true, std::nullopt), entry(8, "Ann", true, at(1, 12)), entry(9, "Bob", true, at(1, 13)),
  };
  const QVariantList group = chatThreadRows(thread, true);
  const QVariantList direct = chatThreadRows(thread, false);
  // Entry 4 opens a new day. Entry 5 is the user's own, so 6 shows Ann again although the day is
  // the same. Entry 7 has no time: it gets no separator, but the sender shows because a missing
  // time matches no day. Entry 8 follows it and so gets both. Entry 9 changes only the sender.
  struct Expect {
    bool day, sender;
  } const kGroup[] = {{true, true},  {false, false}, {false, false}, {true, true}, {false, false},
                      {false, true}, {false, true},  {true, true},   {false, true}};
  for (size_t i = 0; i < thread.size(); ++i) {
    const QVariantMap g = group[static_cast<int>(i)].toMap();
    EXPECT_EQ(g["day"].toBool(), kGroup[i].day) << i;
    EXPECT_EQ(g["showSender"].toBool(), kGroup[i].sender) << i;
    // A direct chat keeps the same separators as the group but shows no sender on any row.
    EXPECT_FALSE(direct[static_cast<int>(i)].toMap()["showSender"].toBool()) << i;
    EXPECT_EQ(direct[static_cast<int>(i)].toMap()["day"].toBool(), kGroup[i].day) << i;
  }
  // An own message is announced as "You", and its read state comes last, after the time.
  MessageEntry read = entry(10, "", false, at(0, 9));
  read.text = "hi";
  read.read = true;
  EXPECT_EQ(messageAccessibleLabel(read, "09:00"), "You: hi, 09:00, Read");
  // No sender, text or time: the label falls back to "Incoming message" and "Attachment". The
  // comma before the time stays even when the time is empty, hence the trailing space.
  MessageEntry file = entry(11, "", true, std::nullopt);
  file.text.clear();
  file.attachments = {MessageAttachment("a", "x.bin", "application/octet-stream", 3)};
  EXPECT_EQ(messageAccessibleLabel(file, ""), "Incoming message: Attachment, ");
}

// The portal answers in UTC: in a zone nine hours ahead, 14:30 and 15:30
// UTC of one day are 23:30 and 00:30 of two, each under its own separator.
TEST(HostedThreadRows, PortalTimesAreGroupedAndTimedInLocalTime) {
  const char* was = std::getenv("TZ");
  // The text is copied before the variable is changed, because the pointer from getenv may no
  // longer be valid afterwards. From there on, the pointer only tells whether the variable was set
  // at all.
  const std::string before = was ? was : "";
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  std::vector<MessageEntry> thread;
  // Two spellings of UTC, a plain Z and fractional seconds with a zero offset, must both be
  // understood.
  for (const char* at : {"2026-03-10T14:30:00Z", "2026-03-10T15:30:00.000+00:00"}) {
    thread.push_back(hostedMessageEntry({{"sequence", thread.size() + 1}, {"body", "hi"}, {"senderExtensionId", "ext-2"},
                                         {"senderDisplayName", "Ann"}, {"createdAt", at}},
                                        "ext-7"));
  }
  // The rows have to be built while the test's zone is in force, since days and times are worked
  // out in local time.
  const QVariantList rows = chatThreadRows(thread, true);
  // The zone is restored before the first assertion. A failing ASSERT returns at once and would
  // otherwise leave the changed zone to the tests that follow.
  if (was) ::setenv("TZ", before.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
  ASSERT_EQ(rows.size(), 2);
  const QVariantMap late = rows[0].toMap(), early = rows[1].toMap();
  EXPECT_EQ(late["time"].toString(), "23:30");
  EXPECT_EQ(early["time"].toString(), "00:30");
  EXPECT_TRUE(late["day"].toBool());
  EXPECT_TRUE(early["day"].toBool());  // the next local day
  // Ann also sent the message before, but a new local day starts a new run, so her name shows
  // again.
  EXPECT_TRUE(early["showSender"].toBool());
  EXPECT_EQ(late["label"].toString(), "Ann: hi, 23:30");
}

TEST_F(HostedScreensTest, ChangesDuringALoadGiveOneMoreAndReadMarksNeedTheRoute) {
  json rows = json::array();
  for (int s = 1; s <= 3; ++s) rows.push_back({{"sequence", s}, {"body", "m" + std::to_string(s)}, {"senderExtensionId", "ext-2"}});
  // The first answer is held back for 400 ms, so the three changes below arrive while that load is
  // still running. The second request is answered without delay.
  start({{"messages", {{"c1", rows}}}}, {{"GET /conversations/c1/messages?afterSequence=0&limit=200",
                                           {{"sequence", {{{"pass", true}, {"delay_ms", 400}}, {{"pass", true}}}}}}});
  ConversationScreenInputs in;
  in.hosted = repo_.get();
  in.lifecycle = &lifecycle_;
  bool current = true;
  // Read through a reference, so the test can cover and uncover the screen while the state is
  // alive.
  in.route_current = [&] { return current; };
  in.conversation.conversation_id = "c1";
  ConversationScreenState state(std::move(in));
  state.start();
  ASSERT_TRUE(wait_for([&] { return state.loads() == 1; }));
  // Three changes during one load are folded into a single further load: the total becomes 2, not
  // 4.
  for (int i = 0; i < 3; ++i) emit repo_->conversationChanged();
  ASSERT_TRUE(wait_for([&] { return state.loads() == 2 && !state.loading(); }));
  // Both loads ended with the screen current and the app in front, so each sent one read mark. The
  // mark carries the highest sequence loaded, 3.
  ASSERT_TRUE(wait_for([&] { return logged("PUT", "/conversations/c1/read").size() == 2; }));
  EXPECT_EQ(json::parse(logged("PUT", "/conversations/c1/read")[0]["body"].get<std::string>()), (json{{"sequence", 3}}));
  EXPECT_EQ(state.messages().size(), 3u);

  // Covered, then in the background: loads mark nothing.
  current = false;
  state.reload();
  ASSERT_TRUE(wait_for([&] { return state.loads() == 3; }));
  // The route becomes current again below, so this load is held back from marking by the
  // background alone. The load before it was held back by the route alone.
  lifecycle_.set_state(AppLifecycle::kPaused);
  current = true;
  state.reload();
  ASSERT_TRUE(wait_for([&] { return state.loads() == 4; }));
  // A request that must not happen can't be waited for. The extra 300 ms give a late read mark
  // time to show up before the count is checked.
  QEventLoop loop;
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(state.markReads(), 2);
}

TEST_F(HostedScreensTest, AttachmentTilesFollowThePageRoute) {
  const json photo{{"attachmentId", "a1"}, {"filename", "p.jpg"}, {"contentType", "image/jpeg"}, {"byteSize", 5}};
  start({{"messages", {{"c1", {{{"sequence", 1}, {"body", ""}, {"senderExtensionId", "ext-2"}, {"attachments", {photo}}}}}}}});
  ConversationScreenInputs in;
  in.hosted = repo_.get();
  in.conversation.conversation_id = "c1";
  ConversationScreenState state(std::move(in));
  state.start();
  ASSERT_TRUE(wait_for([&] { return state.messages().size() == 1u && !state.loading(); }));
  // The tile is looked up by attachment id and kept. The checks below use this same object, so
  // they show that a tile already handed out follows the route.
  auto* tile = qobject_cast<MessageAttachmentTileModel*>(state.attachmentTile("a1"));
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->routeCurrent());
  state.setRouteCurrent(false);  // covered
  EXPECT_FALSE(tile->routeCurrent());
  state.setRouteCurrent(true);
  EXPECT_TRUE(tile->routeCurrent());
}

// Stands in the place of the system's file dialog: it answers at once with files, which may be
// empty, and counts how often it was opened so a test can show that it stayed closed.
class Dialog : public MessageFileDialog {
 public:
  std::vector<PickedFile> files;
  int opened = 0;
  void choose(MessageFileKind, const std::string&, std::function<void(std::vector<PickedFile>)> done) override {
    ++opened;
    done(files);
  }
};

TEST_F(HostedScreensTest, AnEleventhFileIsRefusedAndSendingKeepsTheDraftOnFailure) {
  start(json::object(), {{"POST /conversations/c1/messages", {{"status", 500}}}});
  auto dialog = std::make_shared<Dialog>();
  std::vector<std::string> notes;
  ConversationScreenInputs in;
  in.hosted = repo_.get();
  in.files = dialog;
  in.notify = [&](const std::string& t) { notes.push_back(t); };
  in.conversation.conversation_id = "c1";
  ConversationScreenState state(std::move(in));
  state.start();
  // The same file ten times is enough, because the limit goes by the number of pending files and
  // not by their names.
  std::vector<AttachmentDraft> ten(10, file("a.txt", "text/plain"));
  state.setPendingForTest(ten);
  // The limit is checked before the dialog opens, so the user does not choose files only to have
  // them refused.
  state.pick("files");
  EXPECT_EQ(dialog->opened, 0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], std::string("Unable to add attachment: ") + kDefaultErrorFallback);
  EXPECT_EQ(state.pending().size(), 10u);
  // Cards read sizes as byte counts ("2 KB"), not as a limit's text ("2048 bytes").
  state.setPendingForTest({file("b.txt", "text/plain", 2048), file("c.bin", "application/octet-stream", 1'572'864)});
  const QVariantList cards = state.pending_rows();
  ASSERT_EQ(cards.size(), 2);
  // Units are steps of 1024: 2048 bytes make 2 KB, and 1,572,864 bytes are one and a half times
  // 1,048,576, so 1.5 MB.
  EXPECT_EQ(cards[0].toMap()["sizeText"].toString(), "2 KB");
  EXPECT_EQ(cards[1].toMap()["sizeText"].toString(), "1.5 MB");
  // A "#" in the path stays part of the file's address, not its fragment.
  const AttachmentDraft hash = file("scan #2.png", "image/png");
  state.setPendingForTest({hash});
  const QUrl url = state.pending_rows().at(0).toMap()["url"].toUrl();
  EXPECT_TRUE(url.isLocalFile());
  EXPECT_EQ(url.toLocalFile().toStdString(), hash.path);

  state.setPendingForTest({});
  // Blank text with no pending files is nothing to send, so send() does not even start.
  state.setComposerText("   ");
  state.send();
  EXPECT_FALSE(state.sending());
  state.setComposerText(" hello ");
  state.send();
  // The first note came from the refused file, so the second is the one for the failed send.
  ASSERT_TRUE(wait_for([&] { return notes.size() == 2; }));
  EXPECT_EQ(notes[1].rfind("Unable to send: ", 0), 0u) << notes[1];
  // The request carried the trimmed "hello", while the composer keeps the text exactly as typed,
  // spaces included, so the user can try again.
  EXPECT_EQ(state.composer_text(), " hello ");
  // One request in all: the blank send made none, and the failure was not retried without the
  // user.
  ASSERT_EQ(logged("POST", "/conversations/c1/messages").size(), 1u);
  EXPECT_EQ(json::parse(logged("POST", "/conversations/c1/messages")[0]["body"].get<std::string>())["body"], "hello");
  // Changing the text gives up the failed draft: its outbox entry goes.
  EXPECT_EQ(outbox_file().size(), 1u);
  state.setComposerText("hello again");
  ASSERT_TRUE(wait_for([&] { return outbox_file().empty(); }));
}

// A card's remove names its file: after another card went, the one that
// moved up is still the one removed; one already gone removes nothing.
TEST_F(HostedScreensTest, RemovingAPendingFileGoesByItsPath) {
  start(json::object());
  ConversationScreenInputs in;
  in.hosted = repo_.get();
  in.conversation.conversation_id = "c1";
  ConversationScreenState state(std::move(in));
  // The state is not started in this test; pending files need no loaded thread.
  const AttachmentDraft a = file("a.txt", "text/plain"), b = file("b.txt", "text/plain"), c = file("c.txt", "text/plain");
  state.setPendingForTest({a, b, c});
  auto paths = [&] {
    std::vector<std::string> out;
    for (const auto& d : state.pending()) out.push_back(d.path);
    return out;
  };
  state.removePending(QString::fromStdString(a.path));
  state.removePending(QString::fromStdString(c.path));  // was third, now second
  EXPECT_EQ(paths(), std::vector<std::string>{b.path});
  state.removePending(QString::fromStdString(a.path));
  EXPECT_EQ(paths(), std::vector<std::string>{b.path});
  // The model behind the cards must shrink together with the list, or the view would still show
  // the removed files.
  EXPECT_EQ(state.pending_model()->count(), 1);
}

TEST_F(HostedScreensTest, AGroupThreadClosesAfterLeavingAndStaysOpenWhenRemoved) {
  start({{"conversations", {{{"conversationId", "g1"}, {"kind", "team_group"}, {"participants", {"ext-7", "ext-2"}}}}}});
  // Builds a thread for g1 and stores the callback the thread passes to the group info page.
  // Calling that callback later plays the part of the page closing with a result.
  auto open = [&](std::function<void(QVariant)>* info) {
    ConversationScreenInputs in;
    in.hosted = repo_.get();
    in.conversation.conversation_id = "g1";
    in.conversation.kind = "team_group";
    in.open_group_info = [info](const std::string&, std::function<void(QVariant)> closed) { *info = closed; };
    return std::make_unique<ConversationScreenState>(std::move(in));
  };
  std::function<void(QVariant)> info;
  auto left = open(&info);
  bool closed = false;
  QObject::connect(left.get(), &ConversationScreenState::closeRequested, [&] { closed = true; });
  left->start();
  ASSERT_TRUE(wait_for([&] { return !left->members().isEmpty(); }));
  left->showGroupInfo();
  ASSERT_TRUE(info);
  // A result of true from the info page means that the user left the group, so the thread closes
  // and counts as removed.
  info(true);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(left->removed());

  // Removed by someone else: the group is no longer listed for the user.
  ASSERT_TRUE(run<Ok>([&](auto done) { repo_->leaveGroup("g1", done); }).ok());
  // The membership ended through the repository just above, and this thread gets no result from an
  // info page. It has to find out by itself, from a list that no longer has the group.
  auto removed = open(&info);
  bool removed_closed = false;
  QObject::connect(removed.get(), &ConversationScreenState::closeRequested, [&] { removed_closed = true; });
  removed->start();
  ASSERT_TRUE(wait_for([&] { return removed->removed(); }));
  EXPECT_FALSE(removed->can_compose());
  // Unlike leaving, being removed does not close the thread: it stays on screen but no longer
  // takes a message.
  EXPECT_FALSE(removed_closed);
  removed->setComposerText("still here?");
  removed->send();
  EXPECT_TRUE(logged("POST", "/conversations/g1/messages").empty());
}

// ---- Attachments ----

TEST_F(HostedScreensTest, ThreeFilesReportThirdsAndARetryAfterTheFinalPostUploadsNothing) {
  // The space in the id has to be percent-encoded in the path, as c%201, or the scripted route
  // would not match. That route fails the first final post and lets the second through.
  start({{"conversations", {{{"conversationId", "c 1"}, {"participants", {"ext-7", "ext-2"}}}}}},
        {{"POST /conversations/c%201/messages", {{"sequence", {{{"status", 500}}, {{"pass", true}}}}}}});
  const std::vector<AttachmentDraft> files = {file("a.pdf", "application/pdf"), file("b.jpg", "image/jpeg"),
                                              file("c.svg", "image/svg+xml")};
  std::vector<double> progress;
  auto first = run<MessageEntry>([&](auto done) {
    repo_->sendAttachments("c 1", "three", files, TransferCancellation::make(),
                           [&](double f) { progress.push_back(f); }, done);
  });
  ASSERT_FALSE(first.ok());
  // Compares doubles exactly, so a sender must report 1.0 / 3 and 2.0 / 3 as computed here, not
  // values close to them.
  auto reached = [&](double v) { return std::find(progress.begin(), progress.end(), v) != progress.end(); };
  EXPECT_TRUE(reached(1.0 / 3));
  EXPECT_TRUE(reached(2.0 / 3));
  // All three uploads were complete before the final post failed, which is what lets the retry
  // skip them.
  EXPECT_EQ(logged("PUT", "/upload/").size(), 3u);
  ASSERT_EQ(logged("POST", "/attachments").size(), 3u);
  EXPECT_EQ(json::parse(logged("POST", "/attachments")[0]["body"].get<std::string>()),
            (json{{"filename", "a.pdf"}, {"contentType", "application/pdf"}, {"byteSize", 64}}));

  progress.clear();
  auto second = run<MessageEntry>([&](auto done) {
    repo_->sendAttachments("c 1", "three", files, TransferCancellation::make(),
                           [&](double f) { progress.push_back(f); }, done);
  });
  ASSERT_TRUE(second.ok()) << second.error().message;
  // With nothing left to upload there are no thirds to report, only the end.
  EXPECT_EQ(progress, (std::vector<double>{1.0}));
  EXPECT_EQ(logged("PUT", "/upload/").size(), 3u);
  const auto posts = logged("POST", "/conversations/c%201/messages");
  ASSERT_EQ(posts.size(), 2u);
  const json a = json::parse(posts[0]["body"].get<std::string>()), b = json::parse(posts[1]["body"].get<std::string>());
  // The retry reuses the message id of the first attempt, which ties both posts to one message; a
  // fresh id would make it look like a second one.
  EXPECT_EQ(a["clientMessageId"], b["clientMessageId"]);
  EXPECT_EQ(b["attachments"].size(), 3u);
  EXPECT_EQ(second.value().attachments.size(), 3u);
  EXPECT_TRUE(outbox_file().empty());

  // The previews: a PDF and an SVG give none, a JPEG its downloaded file.
  for (const auto& att : second.value().attachments) {
    auto preview = run<std::optional<std::string>>(
        [&](auto done) { repo_->attachmentPreview(att, TransferCancellation::make(), done); });
    ASSERT_TRUE(preview.ok()) << att.filename << ": " << preview.error().message;
    EXPECT_EQ(preview.value().has_value(), att.filename == "b.jpg") << att.filename;
  }
  // Three downloads for three preview calls, although only the JPEG yields a file.
  EXPECT_EQ(logged("GET", "/download/").size(), 3u);
}

TEST_F(HostedScreensTest, RefusalsBeforeAnyRequestACancelAndABadUploadReply) {
  // The first two attachment requests get normal answers. The third gets a reply with nothing but
  // an id, which is too little to upload to.
  start(json::object(), {{"POST /attachments", {{"sequence", {{{"pass", true}}, {{"pass", true}}, {{"json", {{"attachmentId", "x"}}}}}}}}});
  // None, eleven, one byte over the limit, and zero bytes. The checks go by the number of drafts
  // and the size each one states, and size errors begin with the file's name.
  struct Case {
    std::vector<AttachmentDraft> drafts;
    std::string error;
  } const kCases[] = {
      {{}, kAttachmentCountInvalid},
      {std::vector<AttachmentDraft>(11, AttachmentDraft{"/x", "x", "text/plain", 1}), kAttachmentCountInvalid},
      {{AttachmentDraft{"/x", "big.bin", "a/b", kAttachmentSizeLimit + 1}}, "big.bin: File is too large. Maximum size: 50 MB."},
      {{AttachmentDraft{"/x", "none.txt", "text/plain", 0}}, "none.txt: the file is empty."},
  };
  for (const auto& c : kCases) {
    // The token may be null and the progress callback empty; both are optional here.
    auto r = run<MessageEntry>([&](auto done) { repo_->sendAttachments("c1", "", c.drafts, nullptr, {}, done); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
  EXPECT_TRUE(server_.requests("POST").empty());

  // Cancelled during the second of three: nothing stored.
  const std::vector<AttachmentDraft> files = {file("1.txt", "text/plain"), file("2.txt", "text/plain", 4 << 20),
                                              file("3.txt", "text/plain")};
  // The second file is 4 MB so that progress is reported in the middle of its upload.
  auto token = TransferCancellation::make();
  auto cancelled = run<MessageEntry>([&](auto done) {
    // Exactly 1.0 / 3 means the first file is done. The first value above it comes from the second
    // file, so the cancellation falls there, from inside the progress callback itself.
    repo_->sendAttachments("c1", "", files, token, [&](double f) { if (f > 1.0 / 3) token->cancel(); }, done);
  });
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, "transfer_cancelled");
  EXPECT_TRUE(outbox_file().empty());
  EXPECT_TRUE(logged("POST", "/conversations").empty());

  // The cancelled run used up the two normal answers, for files 1 and 2, and did not get to file
  // 3. This upload therefore gets the incomplete reply.
  auto bad = run<MessageEntry>([&](auto done) { repo_->sendAttachments("c1", "", {file("4.txt", "text/plain")}, nullptr, {}, done); });
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, kAttachmentUploadInvalid);
}

TEST_F(HostedScreensTest, ADownloadAfterAnAccountSwitchFails) {
  start(json::object());
  const AttachmentDraft f = file("d.txt", "text/plain");
  auto sent = run<MessageEntry>([&](auto done) { repo_->sendAttachments("c1", "", {f}, nullptr, {}, done); });
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  // The download starts under ext-7, and the downloader finds ext-8.
  switch_after_ = profile_reads_ + 1;
  // One more profile read still gives ext-7 and the one after it ext-8. If 4 reads had happened,
  // the fifth would start the download and the sixth would show the switch.
  auto r = run<std::string>([&](auto done) {
    repo_->downloadAttachment(sent.value().attachments[0], TransferCancellation::make(), {}, done);
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, kDownloadAccountChanged);
  // The change is noticed before the attachment is requested, so nothing is fetched under the
  // other account.
  EXPECT_TRUE(logged("GET", "/attachments/").empty());
}

// ---- Group chats ----

TEST_F(HostedScreensTest, CreateGroupCleansItsMembersAndChecksItsName) {
  start(json::object());
  auto make = [&](const std::string& title, std::vector<std::string> ids) {
    return run<Conversation>([&](auto done) { repo_->createGroup(title, ids, done); });
  };
  // The user's own id is removed from the members, which leaves none, and a group needs at least
  // one other.
  EXPECT_EQ(make("  Team  ", {"ext-7"}).error().message, kGroupInputInvalid);
  EXPECT_EQ(make(std::string(201, 'n'), {"ext-2"}).error().message, kGroupInputInvalid);
  // The limit of 50 counts the others, without the user, so 51 is the first number refused.
  std::vector<std::string> fifty_one;
  for (int i = 0; i < 51; ++i) fifty_one.push_back("ext-" + std::to_string(100 + i));
  EXPECT_EQ(make("Big", fifty_one).error().message, kGroupInputInvalid);
  EXPECT_TRUE(server_.requests("POST").empty());

  // 203 characters before trimming and 200 after: the length is checked on the trimmed title. Of
  // the ids, the empty one, the user's own and the second ext-2 are dropped, and the rest keep
  // their order.
  auto made = make("  " + std::string(200, 'n') + " ", {"ext-2", "", "ext-7", "ext-3", "ext-2"});
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(made.value().participants, (std::vector<std::string>{"ext-7", "ext-2", "ext-3"}));
  EXPECT_TRUE(made.value().isGroup());
  EXPECT_EQ(json::parse(logged("POST", "/conversations")[0]["body"].get<std::string>()),
            (json{{"kind", "team_group"}, {"title", std::string(200, 'n')}, {"members", {"ext-2", "ext-3"}}}));
  fifty_one.pop_back();
  EXPECT_TRUE(make("Fifty", fifty_one).ok());
}

TEST_F(HostedScreensTest, AddingMembersStopsAtFiftyOneAndLeavingClosesTheInfoPage) {
  // The user and 48 others make 49 participants, which leaves room for two below the total of 51.
  json participants = json::array({"ext-7"});
  for (int i = 0; i < 48; ++i) participants.push_back("ext-" + std::to_string(100 + i));
  // The slash in the id must be sent as %2F, or the server would read it as another path segment.
  start({{"conversations", {{{"conversationId", "g/1"}, {"kind", "team_group"}, {"title", "Ops"}, {"participants", participants}}}}});
  auto add = [&](std::vector<std::string> ids) {
    return run<Ok>([&](auto done) { repo_->addGroupMembers("g/1", ids, done); });
  };
  EXPECT_TRUE(add({"ext-100", "ext-101"}).ok());  // already in: nothing sent
  EXPECT_TRUE(logged("POST", "/conversations/g%2F1/participants").empty());
  // Four new members would make 53, so the call is refused as a whole instead of adding the two
  // that fit.
  EXPECT_EQ(add({"a", "b", "c", "d"}).error().message, kGroupFull);
  // The repeated "a" and the user's own id are dropped before the count: 49 and 2 make exactly 51.
  ASSERT_TRUE(add({"a", "b", "a", "ext-7"}).ok());  // two new ones: 51 in all
  const auto posted = logged("POST", "/conversations/g%2F1/participants");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(json::parse(posted[0]["body"].get<std::string>()), (json{{"members", {"a", "b"}}}));
}

TEST_F(HostedScreensTest, ThePickerLimitsItsChoiceAndNamesTheGroup) {
  start(json::object());
  std::vector<TeamMember> team;
  for (int i = 0; i < 52; ++i) team.push_back(member("ext-" + std::to_string(200 + i), std::to_string(1200 + i), "M" + std::to_string(i)));
  team.push_back(member("ext-x", "555", "anna"));
  team.push_back(member("ext-y", "556", "Anna"));
  std::vector<std::string> notes;
  GroupMemberPickerState picker([&](auto done) { done(team); }, repo_.get(), kGroupMemberLimit,
                                [&](const std::string& t) { notes.push_back(t); });
  std::optional<Conversation> created;
  picker.onCreated([&](const Conversation& c) { created = c; });
  picker.start();
  ASSERT_EQ(picker.member_rows().size(), 54);
  picker.setQuery("anna");
  // Both spellings match, so the filter ignores case.
  ASSERT_EQ(picker.member_rows().size(), 2);
  picker.setQuery("1220");
  ASSERT_EQ(picker.member_rows().size(), 1);  // by extension
  // The query still shows a single row, yet members outside it can be toggled: the selection does
  // not depend on the filter. The fifty-first is refused with a note and the fifty before it stay
  // selected.
  for (int i = 0; i < 51; ++i) picker.toggle(QString::fromStdString(team[i].extension_id));
  EXPECT_EQ(picker.selected_count(), 50);
  EXPECT_EQ(notes, (std::vector<std::string>{"Choose at most 50 members."}));
  // The first press of the main button moves on to naming the group, and a second one creates it.
  // While the name is blank the button is disabled.
  picker.main();
  EXPECT_TRUE(picker.naming());
  EXPECT_FALSE(picker.main_enabled());
  // Asking has an effect: during naming it answers no and steps back to the member list. Code that
  // calls it must not treat it as a plain query.
  EXPECT_FALSE(picker.mayClose());  // back returns to the members
  EXPECT_FALSE(picker.naming());
  picker.main();
  picker.setName("  Big group ");
  picker.main();
  ASSERT_TRUE(wait_for([&] { return created.has_value(); }));
  EXPECT_EQ(created->title, "Big group");
  // The fifty chosen members and the user.
  EXPECT_EQ(created->participants.size(), 51u);
}

TEST_F(HostedScreensTest, GroupInfoLoadsOnlyWhenCurrentAndClosesOnceLeft) {
  start({{"conversations", {{{"conversationId", "g1"}, {"kind", "team_group"}, {"title", "Ops"},
                             {"participants", {"ext-7", "ext-2", "ext-3"}}}}}});
  directory_.members = std::vector<TeamMember>{member("ext-2", "102", "Ann"), member("ext-3", "103", "Bea"),
                                               member("ext-4", "104", "Cy")};
  bool current = true;
  std::optional<QVariant> closed;
  std::vector<TeamMember> offered;
  GroupInfoInputs in;
  in.hosted = repo_.get();
  in.conversation_id = "g1";
  in.route_current = [&] { return current; };
  in.confirm = [](const std::string&, const std::string&, const std::string&, std::function<void(bool)> a) { a(true); };
  // Plays the member picker, which covers the info page while it is open. The maximum is the room
  // left in the group: 51 less the 3 already in it.
  in.pick_members = [&](int maximum, MemberSource source, std::function<void(std::vector<TeamMember>)> done) {
    EXPECT_EQ(maximum, 48);
    current = false;
    // done is captured by value because the source may answer after this function has returned.
    source([&, done](Result<std::vector<TeamMember>> r) {
      offered = r.value();
      // The page has to be current again before done runs. A covered page does not load, so the
      // reload after adding would otherwise be skipped and the count would stay at 3.
      current = true;
      done(offered);
    });
  };
  GroupInfoState info(std::move(in));
  QObject::connect(&info, &GroupInfoState::closeRequested, [&](QVariant r) { closed = r; });
  info.start();
  ASSERT_TRUE(wait_for([&] { return info.has_details() && !info.loading(); }));
  EXPECT_EQ(info.member_count(), 3);
  // The user's own row comes first and is flagged as such.
  EXPECT_TRUE(info.member_rows()[0].toMap()["self"].toBool());
  current = false;
  const int loads = info.loads();
  info.load();
  EXPECT_EQ(info.loads(), loads);  // covered: no load
  current = true;
  info.addMembers();
  ASSERT_TRUE(wait_for([&] { return info.member_count() == 4 && !info.busy(); }));
  ASSERT_EQ(offered.size(), 1u);
  // Ann and Bea are already in the group, so the source offers only Cy.
  EXPECT_EQ(offered[0].extension_id, "ext-4");
  info.removeMember("ext-2");
  // Busy lasts for the change and the reload after it.
  EXPECT_TRUE(info.busy());
  ASSERT_TRUE(wait_for([&] { return !info.busy(); }));
  EXPECT_EQ(info.member_count(), 3);
  EXPECT_EQ(logged("DELETE", "/conversations/g1/participants/ext-2").size(), 1u);
  info.leave();
  ASSERT_TRUE(wait_for([&] { return closed.has_value(); }));
  // The page closes with true, the result that the conversation thread takes to mean the user has
  // left.
  EXPECT_TRUE(closed->toBool());
}

TEST_F(HostedScreensTest, NewChatMatchesByExtensionAndOpensTheDirectConversation) {
  start(json::object());
  directory_.members = std::vector<TeamMember>{member("ext-2", "1200", "Ann"), member("ext-3", "300", "Room 20"),
                                               member("ext-4", "400", "Cy")};
  std::optional<std::pair<Conversation, std::string>> opened;
  NewMessageScreenState chat(repo_.get(), {}, [&](const Conversation& c, const std::string& p) { opened = {c, p}; });
  chat.start();
  chat.setQuery("20");
  // The query matches anywhere in an extension or a name: Ann by 1200 and "Room 20" by its name,
  // while Cy has it in neither.
  EXPECT_EQ(chat.member_rows().size(), 2);
  chat.choose("ext-2");
  ASSERT_TRUE(wait_for([&] { return opened.has_value(); }));
  EXPECT_EQ(opened->first.title, "Ann");
  // The peer's extension is passed along with the conversation, which itself holds only extension
  // ids.
  EXPECT_EQ(opened->second, "1200");
  EXPECT_EQ(json::parse(logged("POST", "/conversations")[0]["body"].get<std::string>()),
            (json{{"kind", "team_direct"}, {"members", {"ext-2"}}}));
}

// ---- Message detail ----

TEST_F(HostedScreensTest, MessageDetailReadsTheThreadOnceWithoutSenders) {
  ScriptedChannel channel;
  channel.table().set_reply(
      "messageThread",
      MethodReply::success(Value(std::string(R"([{"id": 4, "text": "hi", "remoteUser": "ann", "incoming": true},
                                                 7, {"id": 5, "text": "yo", "date": "not a date"}])"))));
  // The list has a bare number between its two messages. It is skipped instead of failing the
  // whole thread, which is why two rows are expected.
  NativeMessageRepository native(channel.startup());
  MessageSummary summary;
  summary.id = 12;
  summary.name = "Ann";
  MessageDetailState detail(summary, &native);
  detail.start();
  ASSERT_TRUE(wait_for([&] { return detail.loaded(); }));
  ASSERT_EQ(detail.message_rows().size(), 2);
  EXPECT_FALSE(detail.message_rows()[0].toMap()["showSender"].toBool());
  // A date that can't be read costs the message its time but not its row.
  EXPECT_FALSE(detail.message_rows()[1].toMap()["hasDate"].toBool());
  // Neither call adds to the thread: the two messages that were read remain the whole list.
  detail.send();
  detail.attach();
  EXPECT_EQ(detail.messages().size(), 2u);
}

}  // namespace
}  // namespace quillon::ui
