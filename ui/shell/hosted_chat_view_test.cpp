// The hosted chat views offscreen: the Messages tab's branches, a thread's
// plain-text rows and the message detail's inert composer.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/hosted/screens/conversation_screen_state.h"
#include "ui/messaging/hosted/screens/group_screens_state.h"
#include "ui/messaging/hosted/screens/message_detail_state.h"
#include "ui/messaging/hosted/screens/messages_screen_state.h"
#include "ui/platform/preference_store.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_team_server.h"

namespace quillon::ui::testing {
namespace {

// The metadata callback answers at once, from its own copy of the snapshot, so a load needs no
// channel. No hosted repository is set. The caller owns the returned state.
MessagesScreenState* tab_state(std::vector<HostedProfileSummary> profiles, std::vector<MessageSummary> local) {
  MessagesScreenInputs in;
  UiSnapshot snapshot;
  snapshot.hosted_profiles = std::move(profiles);
  snapshot.messages = std::move(local);
  in.metadata = [snapshot](Callback<UiSnapshot> done) { done(snapshot); };
  return new MessagesScreenState(std::move(in));
}

// With no hosted profile in the snapshot the tab takes its other branch, so the hosted list must
// be absent and not just empty.
TEST(HostedChatViews, WithoutAHostedProfileTheTabShowsTheUnifiedList) {
  std::unique_ptr<MessagesScreenState> state(tab_state({}, {}));
  OffscreenView view("MessagesScreen.qml", "messages", state.get());
  ASSERT_TRUE(view.root);
  ASSERT_TRUE(wait_for([&] { return find_item(view.root, "ByoMessagesScreen") != nullptr; }));
  EXPECT_TRUE(view.all("hostedConversations").empty());
}

TEST(HostedChatViews, TheLocalListShowsMarkupAsPlainText) {
  HostedProfileSummary p;
  // The profile is active but team_chat is left unset, and the tab then lists the snapshot's local
  // messages.
  p.active = true;
  p.extension_id = "ext-7";
  MessageSummary a, b;
  a.name = "<b>Ann</b>";
  // A text of 100 KiB has to fit through the row like a short one.
  a.text = std::string(100 * 1024, 'x');
  a.unread = 3;
  b.name = "Bob";
  // The hex escape ends before the t, which is no hex digit, so the text holds one control
  // character between the two words.
  b.text = "line\x01two";
  std::unique_ptr<MessagesScreenState> state(tab_state({p}, {a, b}));
  OffscreenView view("MessagesScreen.qml", "messages", state.get());
  ASSERT_TRUE(view.root);
  ASSERT_TRUE(wait_for([&] { return view.all("localThreadRow").size() == 2; }));
  // The spaces around the query and its case don't count: it finds Ann inside the markup of her
  // name and drops Bob.
  state->setQuery(" ann ");
  ASSERT_TRUE(wait_for([&] { return view.all("localThreadRow").size() == 1; }));
  state->setQuery("nobody");
  ASSERT_TRUE(wait_for([&] { return !view.all("messagesEmpty").empty(); }));
}

TEST(HostedChatViews, TheMessageDetailsComposerSendsNothing) {
  ScriptedChannel channel;
  channel.table().set_reply("messageThread", MethodReply::success(Value(std::string("[]"))));
  NativeMessageRepository native(channel.startup());
  MessageSummary summary;
  summary.id = 5;
  summary.name = "Ann";
  MessageDetailState state(summary, &native);
  OffscreenView view("MessageDetailScreen.qml", "screen", &state);
  ASSERT_TRUE(view.root);
  // The empty notice marks the end of the first load. Waiting for it keeps that load from being
  // mistaken for one caused by send below.
  ASSERT_TRUE(wait_for([&] { return !view.all("messageDetailEmpty").empty(); }));
  QQuickItem* field = find_item(view.root, "messageDetailField");
  ASSERT_TRUE(field);
  field->setProperty("text", "typed");
  // Called by name, as QML would call it. Nothing may follow from it: the typed text stays in the
  // field and no second messageThread call is made.
  QMetaObject::invokeMethod(&state, "send");
  EXPECT_EQ(field->property("text").toString(), "typed");
  // The one call is the load from opening the page.
  EXPECT_EQ(channel.table().count("messageThread"), 1u);
}

// The bubble of hosted and local-detail threads: there is no deleting one
// message there, so its menu offers no "Delete" that would do nothing.
TEST(HostedChatViews, ThreadBubblesOfferCopyButNoDelete) {
  ScriptedChannel channel;
  // The first message has a text to copy; the second is a file with an empty text, so its menu has
  // nothing to offer.
  channel.table().set_reply("messageThread", MethodReply::success(Value(std::string(
      R"([{"id": 1, "text": "Call me", "incoming": true}, {"id": 2, "text": "", "fileName": "a.pdf", "incoming": true}])"))));
  NativeMessageRepository native(channel.startup());
  MessageSummary summary;
  summary.id = 5;
  MessageDetailState state(summary, &native);
  OffscreenView view("MessageDetailScreen.qml", "screen", &state);
  ASSERT_TRUE(view.root);
  ASSERT_TRUE(wait_for([&] { return view.all("hostedMessage").size() == 2; }));
  std::vector<QStringList> menus;
  for (QQuickItem* bubble : view.all("hostedMessage")) {
    auto* menu = bubble->findChild<ChatMessageMenu*>();
    ASSERT_TRUE(menu);
    // The entries are read after a secondary click, as that is what opens the menu. The point lies
    // just inside the bubble's corner.
    menu->menu()->secondaryClick(4, 4);
    QStringList labels;
    for (const QVariant& e : menu->menu()->entries()) labels << e.toMap().value("label").toString();
    menus.push_back(labels);
  }
  // Whichever order the view lays them out in.
  std::sort(menus.begin(), menus.end(), [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
  // Sorted by length, the file's empty menu comes first and the text's single entry second.
  EXPECT_EQ(menus, (std::vector<QStringList>{{}, {"Copy"}}));
}

// Stands in for the member directory: its calls succeed at once and without data, so the hosted
// repository can be built with no directory requests reaching the fake server.
class NoDirectory : public NativeHostedDirectoryRepository {
 public:
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override { done(std::vector<TeamMember>{}); }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override { done(std::optional<AppBranding>()); }
};

// Builds messages numbered from 1. Odd ones come from ext-2 and even ones from ext-7, the member
// these tests run as, so a thread has both incoming and own bubbles. For a count of 3 the senders
// are ext-2, ext-7, ext-2.
nlohmann::json team_rows(int count) {
  nlohmann::json rows = nlohmann::json::array();
  for (int s = 1; s <= count; ++s)
    rows.push_back({{"sequence", s}, {"body", "line " + std::to_string(s)}, {"senderExtensionId", s % 2 ? "ext-2" : "ext-7"}});
  return rows;
}

// The hosted repository of member ext-7 over the team server fake.
struct TeamChat {
  // Declaration order matters: repo is built on the api, directory, outbox, cache and store above
  // it, so it comes last and is destroyed first. The outbox, cache, preferences and media live in
  // the temporary directory, which goes after them.
  QTemporaryDir support;
  ScriptedChannel channel;
  FakeTeamServer server;
  NoDirectory directory;
  std::unique_ptr<HostedApiClient> api;
  std::unique_ptr<HostedMessageOutbox> outbox;
  std::unique_ptr<HostedConversationCache> cache;
  std::unique_ptr<AppPreferenceStore> store;
  std::unique_ptr<HostedMessageRepository> repo;

  TeamChat(nlohmann::json state, const nlohmann::json& routes) {
    // The server knows the member by this token, and the channel below hands the same one to the
    // client. If the two differed, the requests would not be made as ext-7.
    state["members"] = {{"tok-1", "ext-7"}};
    const bool started = server.start(state, routes);
    EXPECT_TRUE(started);
    channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = server.tls();
    const std::vector<HostedProfile> profiles{{true, "ext-7", server.base_url(), "107"}};
    api = std::make_unique<HostedApiClient>([profiles](ProfilesCallback done) { done(profiles); }, channel.startup(),
                                            options);
    outbox = std::make_unique<HostedMessageOutbox>(support.path().toStdString());
    cache = std::make_unique<HostedConversationCache>(support.path().toStdString());
    store = std::make_unique<AppPreferenceStore>(support.filePath("prefs.json"));
    repo = std::make_unique<HostedMessageRepository>(
        *api, &directory, *outbox, *cache, DesktopListPreferences(store.get()), nullptr,
        std::make_unique<MessageAttachmentCache>(support.filePath("media").toStdString()));
    // Attachment transfers have a TLS setting of their own; the one in the client's options above
    // doesn't reach them.
    repo->transfer().setTls(server.tls());
  }
  ~TeamChat() { channel.close(); }
};

// Builds a route's list of answers, one per request. The first entry lets the request pass to the
// server's own state, and later requests get the given JSON in turn. Three arguments thus script
// four loads.
nlohmann::json loads_of(std::initializer_list<nlohmann::json> later) {
  nlohmann::json loads = nlohmann::json::array({{{"pass", true}}});
  for (const auto& answer : later) loads.push_back({{"json", answer}});
  return loads;
}

// A hosted thread of 60 messages; its later loads bring one message more each.
struct HostedThread : TeamChat {
  std::unique_ptr<ConversationScreenState> state;

  // The first load finds the 60 messages of the server's state and the next three get 61, 62 and
  // 63. The route is keyed by its full query, so the script holds for loads that ask from sequence
  // 0. The limit of 200 is above 63, so one request brings the whole thread.
  HostedThread()
      : TeamChat({{"messages", {{"c1", team_rows(60)}}}},
                 {{"GET /conversations/c1/messages?afterSequence=0&limit=200",
                   {{"sequence", loads_of({{{"messages", team_rows(61)}}, {{"messages", team_rows(62)}},
                                           {{"messages", team_rows(63)}}})}}}}) {
    ConversationScreenInputs in;
    in.hosted = repo.get();
    // An hour between polls keeps a timed load from using up one of the scripted answers during a
    // test.
    in.poll = std::chrono::hours(1);
    in.conversation.conversation_id = "c1";
    state = std::make_unique<ConversationScreenState>(std::move(in));
  }
  // The state points at repo, so it goes before the base class closes the channel and its members
  // are destroyed.
  ~HostedThread() { state.reset(); }
  void reload() {
    // The counter is read before the reload. Waiting for loading() to turn false would not be
    // enough, as it may still be false from before the load began.
    const int loads = state->loads();
    state->reload();
    EXPECT_TRUE(wait_for([&] { return state->loads() > loads && !state->loading(); }));
    QCoreApplication::processEvents();
  }
};

// Finds a bubble among the delegates the view has built, so the result is null for a message too
// far from the visible part as well as for an unknown text.
QQuickItem* bubble_with(OffscreenView& view, const QString& text) {
  for (QQuickItem* b : view.all("hostedMessage"))
    if (b->property("text").toString() == text) return b;
  return nullptr;
}

// Within 80 pixels of the newest message the thread follows a new one;
// scrolled up by 200 it keeps the rows the reader is looking at.
TEST(HostedChatViews, TheThreadFollowsAtItsEndAndStaysWhereTheReaderScrolledTo) {
  HostedThread t;
  OffscreenView view("HostedConversationScreen.qml", "screen", t.state.get());
  ASSERT_TRUE(view.root);
  t.state->start();
  QQuickItem* thread = find_item(view.root, "hostedThread");
  ASSERT_TRUE(thread);
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 60 && !t.state->loading(); }));
  // A list lays itself out with the next frame. Forcing it makes the distance below describe the
  // 60 rows that were just added.
  QMetaObject::invokeMethod(thread, "forceLayout");
  ASSERT_NEAR(distance_from_end(thread), 0, 1);

  t.reload();
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 61; }));
  ASSERT_TRUE(wait_for([&] { return std::abs(distance_from_end(thread)) < 1 && bubble_with(view, "line 61"); }));

  // 200 pixels is well beyond the 80 within which the thread follows, so the next message must not
  // move the view.
  thread->setProperty("contentY", thread->property("contentY").toDouble() - 200);
  QMetaObject::invokeMethod(thread, "forceLayout");
  // A QPointer turns null when its item is deleted. Any delegate that the reload throws away and
  // builds again shows up as a null entry at the end.
  std::vector<QPointer<QQuickItem>> bubbles;
  for (QQuickItem* b : view.all("hostedMessage")) bubbles.emplace_back(b);
  QPointer<QQuickItem> watched = bubble_with(view, "line 58");
  ASSERT_TRUE(watched);
  // The position on screen is compared and not contentY, since it is what the reader sees, even if
  // the list shifts its own coordinates.
  const double y = watched->mapToScene({0, 0}).y();
  t.reload();
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 62; }));
  QMetaObject::invokeMethod(thread, "forceLayout");
  QCoreApplication::processEvents();
  // Checked before use: if the delegate had been replaced, the next line would read through a null
  // pointer.
  ASSERT_TRUE(watched);
  EXPECT_DOUBLE_EQ(watched->mapToScene({0, 0}).y(), y);
  // The view was 200 from the end and the new message added its height below, so the distance has
  // to have grown.
  EXPECT_GT(distance_from_end(thread), 200);
  for (const auto& b : bubbles) EXPECT_TRUE(b) << "a delegate was built again";
}

// Takes weak pointers to the delegates built so far. Taken after scrolling and before a reload,
// they tell whether the reload kept those items.
std::vector<QPointer<QQuickItem>> watch(OffscreenView& view, const char* name) {
  std::vector<QPointer<QQuickItem>> out;
  for (QQuickItem* item : view.all(name)) out.emplace_back(item);
  return out;
}

// The layout is forced so that the delegates at the new place exist before the caller looks for
// them.
void scroll(QQuickItem* list, double y) {
  list->setProperty("contentY", y);
  QMetaObject::invokeMethod(list, "forceLayout");
  QCoreApplication::processEvents();
}

// The delegate of that object name whose row has that name: its role, or
// the field of its modelData where it reads the whole row.
QQuickItem* row_named(OffscreenView& view, const char* object_name, const QString& name) {
  for (QQuickItem* row : view.all(object_name)) {
    const QVariant role = row->property("name");
    if ((role.isValid() ? role : row->property("modelData").toMap()["name"]).toString() == name) return row;
  }
  return nullptr;
}

void expect_alive(const std::vector<QPointer<QQuickItem>>& items) {
  // An empty list would let the loop pass without checking anything. This assertion leaves just
  // the helper, and the calling test goes on with a recorded failure.
  ASSERT_FALSE(items.empty());
  for (const auto& item : items) EXPECT_TRUE(item) << "a delegate was built again";
}

// Conversations c1, c2 and so on, between the same two members and with nothing unread, so a test
// that changes one field knows it is the sole difference.
nlohmann::json conversation_rows(int count) {
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 1; i <= count; ++i) {
    rows.push_back({{"conversationId", "c" + std::to_string(i)}, {"title", "Conv " + std::to_string(i)},
                    {"participants", {"ext-7", "ext-2"}}, {"unread", 0}});
  }
  return rows;
}

// The Messages tab's inputs for a team chat profile on t's repository,
// polling too rarely to matter.
MessagesScreenInputs team_messages(TeamChat& t) {
  HostedProfileSummary p;
  p.active = true;
  // Besides the hosted repository, this flag is what sets the profile apart from the one in the
  // local list tests.
  p.team_chat = true;
  p.extension_id = "ext-7";
  UiSnapshot snapshot;
  snapshot.hosted_profiles = {p};
  MessagesScreenInputs in;
  in.metadata = [snapshot](Callback<UiSnapshot> done) { done(snapshot); };
  in.hosted = t.repo.get();
  in.poll = std::chrono::hours(1);
  return in;
}

// One conversation's new unread count repaints its row: the list keeps its
// rows and the place the reader scrolled to.
TEST(HostedChatViews, TheConversationListKeepsItsRowsAndPlaceWhenOneRowChanges) {
  nlohmann::json changed = conversation_rows(40);
  // Index 24 is the 25th conversation, c25.
  changed[24]["unread"] = 4;
  TeamChat t({{"conversations", conversation_rows(40)}},
             {{"GET /conversations", {{"sequence", loads_of({{{"conversations", changed}}})}}}});
  MessagesScreenState state(team_messages(t));
  OffscreenView view("MessagesScreen.qml", "messages", &state);
  ASSERT_TRUE(view.root);
  QQuickItem* list = find_item(view.root, "hostedConversations");
  ASSERT_TRUE(list);
  ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 40 && !state.reloading(); }));
  scroll(list, 1500);
  // No badge is shown yet, so the one that appears after the reload comes from the changed row.
  EXPECT_TRUE(view.all("conversationUnread").empty());
  const auto rows = watch(view, "hostedConversationRow");

  state.reload();
  // Two loads are the one from opening the page and this reload. Waiting for the count rules out
  // reading the list before the new answer is in.
  ASSERT_TRUE(wait_for([&] { return state.hostedLoads() == 2 && !state.reloading(); }));
  ASSERT_TRUE(wait_for([&] { return view.all("conversationUnread").size() == 1; }));
  // A list that was reset and filled again would have lost this position, as well as the delegates
  // checked next.
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 1500);
  expect_alive(rows);
}

// The conversation list's delegate (the row with its menu) that item is part of.
QQuickItem* conversation_of(QQuickItem* item) {
  while (item && !item->property("menuState").isValid()) item = item->parentItem();
  // Null if the walk reached the top without finding such a parent.
  return item;
}

// A conversation's new unread count and preview signal those fields alone:
// its row keeps its delegate and its context menu, and the title, members
// and menu are not read again.
TEST(HostedChatViews, AChangedConversationSignalsOnlyItsChangedFields) {
  nlohmann::json changed = conversation_rows(3);
  // Index 1 is Conv 2, the row watched below.
  changed[1]["unread"] = 2;
  changed[1]["lastMessage"] = {{"body", "See you at ten"}};
  TeamChat t({{"conversations", conversation_rows(3)}},
             {{"GET /conversations", {{"sequence", loads_of({{{"conversations", changed}}})}}}});
  MessagesScreenState state(team_messages(t));
  OffscreenView view("MessagesScreen.qml", "messages", &state);
  ASSERT_TRUE(view.root);
  QQuickItem* row = nullptr;
  ASSERT_TRUE(wait_for([&] {
    if (QQuickItem* shown = find_text(view.root, "conversationTitle", "Conv 2")) row = conversation_of(shown);
    return row && !state.reloading();
  }));
  QPointer<QQuickItem> watched = row;
  QObject* menu = row->property("menuState").value<QObject*>();
  ASSERT_TRUE(menu);
  // These signals belong to properties declared in QML and have no C++ member to point to, so the
  // spies find them by name.
  QSignalSpy unread(row, SIGNAL(unreadChanged()));
  QSignalSpy preview(row, SIGNAL(previewChanged()));
  QSignalSpy title(row, SIGNAL(titleChanged()));
  QSignalSpy members(row, SIGNAL(membersChanged()));
  QSignalSpy menu_changed(row, SIGNAL(menuStateChanged()));

  state.reload();
  ASSERT_TRUE(wait_for([&] { return state.hostedLoads() == 2 && !state.reloading(); }));
  ASSERT_TRUE(wait_for([&] { return view.all("conversationUnread").size() == 1; }));
  // Comes before the reads through watched and the signal counts: a rebuilt delegate would leave
  // the spies without an object, and their zeros would prove nothing.
  ASSERT_TRUE(watched) << "the row's delegate was built again";
  EXPECT_TRUE(find_text(watched, "conversationSubtitle", "See you at ten"));
  // One signal per changed field. Two would mean that the row was written twice for a single load.
  EXPECT_EQ(unread.count(), 1);
  EXPECT_EQ(preview.count(), 1);
  EXPECT_EQ(title.count(), 0);
  EXPECT_EQ(members.count(), 0);
  EXPECT_EQ(menu_changed.count(), 0);
  // The menu is the same object as before, so one that is open would stay with its row.
  EXPECT_EQ(watched->property("menuState").value<QObject*>(), menu);
}

// A local thread opens by its row: after the list changed around it, a tap
// opens the thread shown, and a thread no longer listed opens nothing.
TEST(HostedChatViews, ALocalThreadOpensByItsRowAfterTheListChanged) {
  HostedProfileSummary p;
  p.active = true;
  p.extension_id = "ext-7";
  // A thread whose name carries its id, so that a row can be found by name and its opening checked
  // by id.
  auto thread = [](int64_t id, int64_t unread = 0) {
    MessageSummary m;
    m.id = id;
    m.name = "Thread " + std::to_string(id);
    m.text = "hello";
    m.unread = unread;
    return m;
  };
  UiSnapshot snapshot;
  snapshot.hosted_profiles = {p};
  for (int64_t id = 1; id <= 30; ++id) snapshot.messages.push_back(thread(id));
  std::vector<int64_t> opened;
  MessagesScreenInputs in;
  // The snapshot is captured by reference, so the edits made further down are what the next reload
  // delivers.
  in.metadata = [&snapshot](Callback<UiSnapshot> done) { done(snapshot); };
  in.open_local = [&](const MessageSummary& m) { opened.push_back(m.id); };
  in.poll = std::chrono::hours(1);
  MessagesScreenState state(std::move(in));
  OffscreenView view("MessagesScreen.qml", "messages", &state);
  ASSERT_TRUE(view.root);
  QQuickItem* list = find_item(view.root, "localThreads");
  ASSERT_TRUE(list);
  ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 30 && !state.reloading(); }));
  scroll(list, 720);
  const auto rows = watch(view, "localThreadRow");
  QPointer<QQuickItem> fourteen = row_named(view, "localThreadRow", "Thread 14");
  ASSERT_TRUE(fourteen);

  // Thread 2 goes and thread 30, with a new message, moves to the top.
  snapshot.messages.erase(snapshot.messages.begin() + 1);
  // Removes the old entry of thread 30 before the new one goes in at the front, so its id is
  // listed once. With thread 2 gone, 30 threads become 29.
  snapshot.messages.pop_back();
  snapshot.messages.insert(snapshot.messages.begin(), thread(30, 1));
  state.reload();
  ASSERT_TRUE(wait_for([&] { return state.hostedLoads() == 2 && !state.reloading(); }));
  ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 29; }));
  expect_alive(rows);
  ASSERT_TRUE(fourteen);
  // Thread 14 is at index 13 again: one row above it went and one was added, giving 30, 1, 3 and
  // on to 14. It is centred so that the click lands inside the window.
  QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 13), Q_ARG(int, 1));  // Center
  QMetaObject::invokeMethod(list, "forceLayout");
  QCoreApplication::processEvents();
  ASSERT_TRUE(fourteen);
  // The point is given in the row's own coordinates and mapped to the scene, so it follows the row
  // to wherever the list has put it.
  QTest::mouseClick(&view.window, Qt::LeftButton, {}, fourteen->mapToScene({100, 36}).toPoint());
  ASSERT_TRUE(wait_for([&] { return !opened.empty(); }));
  // Thread 2 has no row left to tap, so the call is made directly with its id. The list of opened
  // threads must still hold 14 alone.
  QMetaObject::invokeMethod(&state, "openLocal", Q_ARG(QVariant, QVariant(QStringLiteral("2"))));
  EXPECT_EQ(opened, std::vector<int64_t>{14});
}

// Ticking a member repaints its check: the scrolled picker keeps its rows
// and its place.
// The new-chat page opens on its "To" field, which assistive technology
// reads as "To" and which hands every change to the page as the query.
TEST(HostedChatViews, TheNewChatToFieldHasTheFocusAndHandsOnEachChange) {
  // A small QML object takes the place of the page's state and records the query it is handed. The
  // query starts as a dash, so a field that hands on nothing can't pass for one that hands on an
  // empty text.
  QQmlComponent stub_component(&shared_qml_engine());
  stub_component.setData("import QtQuick\nQtObject { property string listState: \"list\"; property bool busy: false\n"
                         " property ListModel members: ListModel {}\n property string query: \"-\"\n"
                         " function start() {} function setQuery(t) { query = t } function choose(id) {} }",
                         QUrl("qrc:/qt/qml/Quillon/Shell/new_chat_stub.qml"));
  std::unique_ptr<QObject> stub(stub_component.create());
  ASSERT_TRUE(stub) << stub_component.errorString().toStdString();
  OffscreenView view("NewMessageScreen.qml", "args", nullptr);
  ASSERT_TRUE(view.root);
  // The view was created without a state object, so the page gets its args afterwards, with the
  // stub as its screen.
  view.root->setProperty("args", QVariantMap{{"screen", QVariant::fromValue(stub.get())}});
  // Keys go to the active window, so it is activated before the focus is checked and the typing
  // starts.
  view.window.requestActivate();
  QQuickItem* to = find_item(view.root, "newChatTo");
  ASSERT_TRUE(to);
  EXPECT_TRUE(view.all("searchField").empty());
  EXPECT_EQ(to->property("placeholderText").toString(), "To");
  EXPECT_EQ(OffscreenView::accessible_name(to), "To");
  ASSERT_TRUE(wait_for([&] { return to->hasActiveFocus(); }));
  for (const char c : {'2', '0'}) QTest::keyClick(&view.window, c);
  // Both keys have arrived, in order. The backspace below shows that removing text is handed on
  // just like adding it.
  EXPECT_EQ(stub->property("query").toString(), "20");
  QTest::keyClick(&view.window, Qt::Key_Backspace);
  EXPECT_EQ(stub->property("query").toString(), "2");
}

TEST(HostedChatViews, TickingAMemberKeepsThePickersRowsAndPlace) {
  std::vector<TeamMember> members;
  // Makes 60 members, ext-10 to ext-69, with the extensions 110 to 169.
  for (int i = 10; i < 70; ++i) {
    TeamMember m;
    m.extension_id = "ext-" + std::to_string(i);
    m.extension = std::to_string(100 + i);
    m.display_name = "Member " + std::to_string(i);
    members.push_back(m);
  }
  GroupMemberPickerState picker([members](ResultCallback<std::vector<TeamMember>> done) { done(members); }, nullptr, 10,
                                {});
  OffscreenView view("GroupMemberPickerScreen.qml", "args", nullptr);
  ASSERT_TRUE(view.root);
  view.root->setProperty("args", QVariantMap{{"screen", QVariant::fromValue<QObject*>(&picker)}});
  QQuickItem* list = find_item(view.root, "pickerMembers");
  ASSERT_TRUE(list);
  ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 60; }));
  // Member 30 has index 20, so rows of 64 pixels put it at 20 * 64 = 1280. Member 32 starts two
  // rows further down, at 1408, well inside the view.
  scroll(list, 1280);  // member 30 at the top
  const auto rows = watch(view, "pickerMember");
  QPointer<QQuickItem> row = row_named(view, "pickerMember", "Member 32");
  ASSERT_TRUE(row);

  // A y of 32 is the middle of a 64 pixel row.
  QTest::mouseClick(&view.window, Qt::LeftButton, {}, row->mapToScene({120, 32}).toPoint());
  ASSERT_TRUE(wait_for([&] { return picker.selected_count() == 1; }));
  EXPECT_EQ(picker.selection(), std::vector<std::string>{"ext-32"});
  QCoreApplication::processEvents();
  // The click must have changed the row in place. A picker that rebuilt its list would have
  // deleted this delegate, and the place and the other rows are checked for the same reason.
  ASSERT_TRUE(row);
  EXPECT_TRUE(find_item(row, "pickerCheck")->property("value").toBool());
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 1280);
  expect_alive(rows);
}

// Each hosted page goes on its stack with its state, named as one its page
// requires, and the state goes once the page has closed. A conversation
// pushed with a member alone (a message link) gets the state of their
// direct conversation.
TEST(HostedChatPages, EachPageIsPushedWithItsStateWhichGoesWhenItCloses) {
  ShellFixture f;
  DialerShellState& shell = f.start();
  // The new-chat and new-group pages are opened through the tab's own state, so this also covers
  // the way from the tab to the shell's stack.
  std::unique_ptr<QObject> tab_state(shell.makeMessagesState());
  auto* tab = qobject_cast<MessagesScreenState*>(tab_state.get());
  ASSERT_TRUE(tab);
  Conversation direct;
  direct.conversation_id = "c1";
  direct.title = "Ann";
  MessageSummary local;
  local.id = 5;
  local.name = "Bob";
  // A row names the route, the class its state must have and how to open it. A null peer skips the
  // peer check, as it applies to conversations alone.
  struct Case {
    const char* route;
    const char* state;
    std::function<void()> open;
    const char* peer = nullptr;  // of a conversation
  } const cases[] = {
      {"/hosted-conversation", "quillon::ui::ConversationScreenState",
       [&] { shell.openHostedConversation(direct, "ext-2", {}); }, "ext-2"},
      {"/group-info", "quillon::ui::GroupInfoState", [&] { shell.openGroupInfo("g1", {}); }},
      {"/message-detail", "quillon::ui::MessageDetailState", [&] { shell.openMessageDetail(local); }},
      {"/new-chat", "quillon::ui::NewMessageScreenState", [&] { tab->newChat(false); }},
      {"/new-group", "quillon::ui::GroupMemberPickerState", [&] { tab->newChat(true); }},
      {"/hosted-conversation", "quillon::ui::ConversationScreenState",
       [&] {
         // Pushes the route directly with a member and without a state. The checks below still
         // expect a screen among the properties, so the state has to be made on the way to the
         // view.
         shell.detail().push("/hosted-conversation",
                             {{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/HostedConversationScreen.qml")},
                              {"extensionId", "ext-3"}},
                             true);
       },
       "ext-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    std::vector<PageRecorder::Page>& pages = f.detail_view->pages;
    // The recorder gathers pages over the whole loop, so the count is compared with the one before
    // this push.
    const size_t before = pages.size();
    c.open();
    ASSERT_EQ(pages.size(), before + 1);
    EXPECT_EQ(pages.back().route, c.route);
    const QVariantMap& properties = pages.back().properties;
    // Held weakly, so that the test doesn't keep the state alive and can see it go after the page
    // closes.
    QPointer<QObject> state = properties.value("screen").value<QObject*>();
    ASSERT_TRUE(state);
    EXPECT_STREQ(state->metaObject()->className(), c.state);
    EXPECT_EQ(properties.value("required").toStringList(), QStringList{"screen"});
    if (c.peer) EXPECT_EQ(state->property("peer").toString(), c.peer);

    f.detail_view->close(pages.back());
    EXPECT_TRUE(wait_for([&] {
      // Objects released by deleteLater wait for a deferred-delete event. It is sent on each poll,
      // as ordinary event processing inside a test may leave it queued.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return !state;
    })) << "the state outlived its page";
  }
}

}  // namespace
}  // namespace quillon::ui::testing
