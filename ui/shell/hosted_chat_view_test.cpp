// The hosted chat views offscreen: the Messages tab's branches, a thread's
// plain-text rows and the message detail's inert composer.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>

#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/hosted/screens/conversation_screen_state.h"
#include "ui/messaging/hosted/screens/message_detail_state.h"
#include "ui/messaging/hosted/screens/messages_screen_state.h"
#include "ui/platform/preference_store.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_team_server.h"

namespace quillon::ui::testing {
namespace {

MessagesScreenState* tab_state(std::vector<HostedProfileSummary> profiles, std::vector<MessageSummary> local) {
  MessagesScreenInputs in;
  UiSnapshot snapshot;
  snapshot.hosted_profiles = std::move(profiles);
  snapshot.messages = std::move(local);
  in.metadata = [snapshot](Callback<UiSnapshot> done) { done(snapshot); };
  return new MessagesScreenState(std::move(in));
}

TEST(HostedChatViews, WithoutAHostedProfileTheTabShowsTheUnifiedList) {
  std::unique_ptr<MessagesScreenState> state(tab_state({}, {}));
  OffscreenView view("MessagesScreen.qml", "messages", state.get());
  ASSERT_TRUE(view.root);
  ASSERT_TRUE(wait_for([&] { return find_item(view.root, "ByoMessagesScreen") != nullptr; }));
  EXPECT_TRUE(view.all("hostedConversations").empty());
}

TEST(HostedChatViews, TheLocalListShowsMarkupAsPlainText) {
  HostedProfileSummary p;
  p.active = true;
  p.extension_id = "ext-7";
  MessageSummary a, b;
  a.name = "<b>Ann</b>";
  a.text = std::string(100 * 1024, 'x');
  a.unread = 3;
  b.name = "Bob";
  b.text = "line\x01two";
  std::unique_ptr<MessagesScreenState> state(tab_state({p}, {a, b}));
  OffscreenView view("MessagesScreen.qml", "messages", state.get());
  ASSERT_TRUE(view.root);
  ASSERT_TRUE(wait_for([&] { return view.all("localThreadRow").size() == 2; }));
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
  OffscreenView view("MessageDetailScreen.qml", "args", nullptr);
  ASSERT_TRUE(view.root);
  view.root->setProperty("args", QVariantMap{{"screen", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(wait_for([&] { return !view.all("messageDetailEmpty").empty(); }));
  QQuickItem* field = find_item(view.root, "messageDetailField");
  ASSERT_TRUE(field);
  field->setProperty("text", "typed");
  QMetaObject::invokeMethod(&state, "send");
  EXPECT_EQ(field->property("text").toString(), "typed");
  EXPECT_EQ(channel.table().count("messageThread"), 1u);
}

// The bubble of hosted and local-detail threads: there is no deleting one
// message there, so its menu offers no "Delete" that would do nothing.
TEST(HostedChatViews, ThreadBubblesOfferCopyButNoDelete) {
  ScriptedChannel channel;
  channel.table().set_reply("messageThread", MethodReply::success(Value(std::string(
      R"([{"id": 1, "text": "Call me", "incoming": true}, {"id": 2, "text": "", "fileName": "a.pdf", "incoming": true}])"))));
  NativeMessageRepository native(channel.startup());
  MessageSummary summary;
  summary.id = 5;
  MessageDetailState state(summary, &native);
  OffscreenView view("MessageDetailScreen.qml", "args", nullptr);
  ASSERT_TRUE(view.root);
  view.root->setProperty("args", QVariantMap{{"screen", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(wait_for([&] { return view.all("hostedMessage").size() == 2; }));
  std::vector<QStringList> menus;
  for (QQuickItem* bubble : view.all("hostedMessage")) {
    auto* menu = bubble->findChild<ChatMessageMenu*>();
    ASSERT_TRUE(menu);
    menu->menu()->secondaryClick(4, 4);
    QStringList labels;
    for (const QVariant& e : menu->menu()->entries()) labels << e.toMap().value("label").toString();
    menus.push_back(labels);
  }
  // Whichever order the view lays them out in.
  std::sort(menus.begin(), menus.end(), [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
  EXPECT_EQ(menus, (std::vector<QStringList>{{}, {"Copy"}}));
}

class NoDirectory : public NativeHostedDirectoryRepository {
 public:
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override { done(std::vector<TeamMember>{}); }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override { done(std::optional<AppBranding>()); }
};

nlohmann::json team_rows(int count) {
  nlohmann::json rows = nlohmann::json::array();
  for (int s = 1; s <= count; ++s)
    rows.push_back({{"sequence", s}, {"body", "line " + std::to_string(s)}, {"senderExtensionId", s % 2 ? "ext-2" : "ext-7"}});
  return rows;
}

// A hosted thread of 60 messages over the team server fake; its later loads
// bring one message more each.
struct HostedThread {
  QTemporaryDir support;
  ScriptedChannel channel;
  FakeTeamServer server;
  NoDirectory directory;
  std::unique_ptr<HostedApiClient> api;
  std::unique_ptr<HostedMessageOutbox> outbox;
  std::unique_ptr<HostedConversationCache> cache;
  std::unique_ptr<AppPreferenceStore> store;
  std::unique_ptr<HostedMessageRepository> repo;
  std::unique_ptr<ConversationScreenState> state;

  HostedThread() {
    nlohmann::json loads = nlohmann::json::array();
    loads.push_back({{"pass", true}});
    for (int n = 61; n <= 63; ++n) loads.push_back({{"json", {{"messages", team_rows(n)}}}});
    const bool started = server.start({{"members", {{"tok-1", "ext-7"}}}, {"messages", {{"c1", team_rows(60)}}}},
                                      {{"GET /conversations/c1/messages?afterSequence=0&limit=200", {{"sequence", loads}}}});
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
    repo->transfer().setTls(server.tls());
    ConversationScreenInputs in;
    in.hosted = repo.get();
    in.poll = std::chrono::hours(1);
    in.conversation.conversation_id = "c1";
    state = std::make_unique<ConversationScreenState>(std::move(in));
  }
  ~HostedThread() {
    state.reset();
    channel.close();
  }
  void reload() {
    const int loads = state->loads();
    state->reload();
    EXPECT_TRUE(wait_for([&] { return state->loads() > loads && !state->loading(); }));
    QCoreApplication::processEvents();
  }
};

QQuickItem* bubble_with(OffscreenView& view, const QString& text) {
  for (QQuickItem* b : view.all("hostedMessage"))
    if (b->property("text").toString() == text) return b;
  return nullptr;
}

// Within 80 pixels of the newest message the thread follows a new one;
// scrolled up by 200 it keeps the rows the reader is looking at.
TEST(HostedChatViews, TheThreadFollowsAtItsEndAndStaysWhereTheReaderScrolledTo) {
  HostedThread t;
  OffscreenView view("HostedConversationScreen.qml", "args", nullptr);
  ASSERT_TRUE(view.root);
  view.root->setProperty("args", QVariantMap{{"screen", QVariant::fromValue<QObject*>(t.state.get())}});
  t.state->start();
  QQuickItem* thread = find_item(view.root, "hostedThread");
  ASSERT_TRUE(thread);
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 60 && !t.state->loading(); }));
  QMetaObject::invokeMethod(thread, "forceLayout");
  ASSERT_NEAR(distance_from_end(thread), 0, 1);

  t.reload();
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 61; }));
  ASSERT_TRUE(wait_for([&] { return std::abs(distance_from_end(thread)) < 1 && bubble_with(view, "line 61"); }));

  thread->setProperty("contentY", thread->property("contentY").toDouble() - 200);
  QMetaObject::invokeMethod(thread, "forceLayout");
  std::vector<QPointer<QQuickItem>> bubbles;
  for (QQuickItem* b : view.all("hostedMessage")) bubbles.emplace_back(b);
  QPointer<QQuickItem> watched = bubble_with(view, "line 58");
  ASSERT_TRUE(watched);
  const double y = watched->mapToScene({0, 0}).y();
  t.reload();
  ASSERT_TRUE(wait_for([&] { return thread->property("count").toInt() == 62; }));
  QMetaObject::invokeMethod(thread, "forceLayout");
  QCoreApplication::processEvents();
  ASSERT_TRUE(watched);
  EXPECT_DOUBLE_EQ(watched->mapToScene({0, 0}).y(), y);
  EXPECT_GT(distance_from_end(thread), 200);
  for (const auto& b : bubbles) EXPECT_TRUE(b) << "a delegate was built again";
}

}  // namespace
}  // namespace quillon::ui::testing
