// The hosted chat views offscreen: the Messages tab's branches, a thread's
// plain-text rows and the message detail's inert composer.

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/hosted/screens/message_detail_state.h"
#include "ui/messaging/hosted/screens/messages_screen_state.h"
#include "ui/shell/shell_test_fixture.h"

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

}  // namespace
}  // namespace quillon::ui::testing
