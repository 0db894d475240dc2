// The invitation dialog, the presence tile and the join-room page under the
// offscreen platform, and the shell's XMPP and SIP messaging pages made with
// their states.

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"
#include "ui/xmpp/xmpp_invitation_review.h"
#include "ui/xmpp/xmpp_presence_state.h"
#include "ui/xmpp/xmpp_rooms_state.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using uikit::Value;

// Shows a piece of QML in a real window with a C++ object as testState. The state is not owned, so
// it must outlive the scene; the tests put the scene in an inner block for that reason.
struct Scene {
  // Declared before the window so that it is destroyed after it. The destructor body deletes root
  // before either of them goes, so no binding is left that reads a dead context.
  std::unique_ptr<QQmlContext> context;
  QQuickWindow window;
  QObject* root = nullptr;
  Scene(QObject* state, const char* qml) {
    QQmlEngine& engine = testing::shared_qml_engine();
    context = std::make_unique<QQmlContext>(engine.rootContext());
    context->setContextProperty("testState", state);
    QQmlComponent component(&engine);
    // The URL names no file that has to exist. It sets the base directory, from which the inline
    // QML finds the screens and dialogs it uses without an import.
    component.setData(qml, QUrl("qrc:/qt/qml/Quillon/Shell/scene.qml"));
    root = component.create(context.get());
    // A constructor cannot use the fatal ASSERT macros, so this records the error and carries on.
    // Each test then asserts root itself before using the scene.
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root);
    if (!item) return;
    window.resize(480, 400);
    // This sets the visual parent only, not the QObject parent, so deleting root stays the
    // destructor's job.
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(480, 400));
    window.show();
    // Waits until the window is really on show, since clicks and visibility checks depend on it.
    testing::wait_for([&] { return window.isExposed(); });
  }
  ~Scene() { delete root; }
  QQuickItem* find(const char* name) { return testing::find_item(window.contentItem(), QString::fromLatin1(name)); }
  void click(QQuickItem* item) {
    // Aims at the item's centre in window coordinates: an unscaled 100 by 40 item at (20, 30) is
    // clicked at (70, 50).
    const QPointF p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, p.toPoint());
  }
};

// Waits for a state deleted later, once its route has closed.
bool wait_for_state_gone(const QPointer<QObject>& state) {
  // A QPointer turns null by itself when its object is destroyed, so the check never touches a
  // deleted state.
  return testing::wait_for([&] { return state.isNull(); });
}

TEST(XmppInvitationDialogView, ShowsOutsideTextPlainlyAndLocksWhileAnswering) {
  testing::ScriptedChannel channel;
  std::atomic<int> answers{0};
  std::mutex mutex;
  std::unique_ptr<uikit::MethodResult> held;
  // Keeps the result instead of answering, which leaves the request open for as long as the test
  // wants to look at the locked dialog.
  channel.table().set_handler("xmpp", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    ++answers;
    held = std::move(r);
  });
  XmppInvitationReviewState review(
      channel.startup(),
      XmppInvitation::fromJson(json{{"id", 2}, {"profileId", 1}, {"kind", "room"}, {"jid", "lab@muc.x"},
                                    {"from", "<img src=x>"}, {"reason", "<b>come</b>"}}),
      [](const QString&, const QVariantMap&, std::function<void()> closed) { closed(); });
  {
    // The dialog is opened by a call to show() with the state, not by a property, so the wrapper
    // item offers go() for the test to invoke.
    Scene s(&review, "import QtQuick\nItem { function go() { d.show(testState) } XmppInvitationDialog { id: d } }");
    ASSERT_TRUE(s.root);
    QMetaObject::invokeMethod(s.root, "go");
    QQuickItem* message = nullptr;
    // The assignment inside the condition looks the item up again on each try and leaves message
    // set for the checks below.
    ASSERT_TRUE(testing::wait_for([&] { return (message = s.find("invitationMessage")) && message->isVisible(); }));
    EXPECT_EQ(message->property("text").toString(), "<img src=x> invited you to join lab@muc.x");
    // The sender and reason above contain tags. Plain text format makes them appear as typed
    // instead of being rendered as markup.
    EXPECT_EQ(message->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(s.find("invitationReason")->property("textFormat").toInt(), Qt::PlainText);
    QQuickItem* accept = s.find("acceptInvitation");
    ASSERT_TRUE(accept);
    QQuickItem* later = s.find("laterInvitation");
    s.click(accept);
    ASSERT_TRUE(testing::wait_for([&] { return answers.load() == 1; }));
    EXPECT_TRUE(review.answering());
    // The reply is still held here, so the three buttons must be disabled together; otherwise a
    // second answer could be sent for the same invitation.
    EXPECT_FALSE(accept->isEnabled());
    EXPECT_FALSE(later->isEnabled());
    EXPECT_FALSE(s.find("declineInvitation")->isEnabled());
    {
      // The handler counts before it stores the result, so the count can read 1 while held is
      // still empty. Taking the lock waits for the handler to leave, after which held is set.
      std::lock_guard lock(mutex);
      // The channel call itself succeeds and the error travels inside the payload. The dialog must
      // treat that as a failed answer: unlock and show the text.
      held->success(Value(std::string(R"({"error":"XMPP account is not connected"})")));
    }
    ASSERT_TRUE(testing::wait_for([&] { return !review.answering(); }));
    EXPECT_TRUE(later->isEnabled());
    EXPECT_EQ(s.find("invitationError")->property("text").toString(), "XMPP account is not connected");
  }
  channel.close();
}

TEST(XmppPresenceTileView, IdleShowsAwayWithoutACheckMark) {
  testing::ScriptedChannel channel;
  // State 6 is none of the six choices 0 to 5 looked up below, so the menu has no entry that could
  // rightly carry the check mark.
  channel.table().set_reply("xmpp", uikit::MethodReply::success(
                                        Value(std::string(R"({"xmppEnabled":true,"presenceState":6})"))));
  channel.table().set_reply("sipSimple", uikit::MethodReply::success(Value(std::string("{}"))));
  XmppPresenceState presence(channel.startup(), nullptr);
  {
    Scene s(&presence, "import QtQuick\nItem { XmppPresenceTile { presence: testState } }");
    ASSERT_TRUE(s.root);
    QQuickItem* tile = s.find("xmppPresenceTile");
    ASSERT_TRUE(tile);
    // Until a load has reported XMPP as enabled, the tile is hidden and has zero width, so it
    // leaves no gap in a row.
    EXPECT_FALSE(tile->isVisible());
    EXPECT_EQ(tile->width(), 0);
    presence.load();
    ASSERT_TRUE(testing::wait_for([&] { return tile->isVisible(); }));
    EXPECT_EQ(s.find("presenceDot")->property("color").value<QColor>(), QColor(0xD9, 0x77, 0x06));
    s.click(s.find("presenceButton"));
    QQuickItem* away = nullptr;
    ASSERT_TRUE(testing::wait_for([&] { return (away = s.find("presenceChoice2")) && away->isVisible(); }));
    for (const char* name : {"presenceChoice1", "presenceChoice2", "presenceChoice3", "presenceChoice4",
                             "presenceChoice5", "presenceChoice0"}) {
      QQuickItem* choice = s.find(name);
      ASSERT_TRUE(choice) << name;
      // Checks the choices one by one, Away included: the tile may look away while idle, but the
      // user did not choose that.
      EXPECT_FALSE(testing::find_item(choice, "presenceCheck")->isVisible()) << name;
    }
    EXPECT_EQ(away->property("text").toString(), "Away");
  }
  channel.close();
}

// Closing the join-room page stops its listing timer at once, not when the
// garbage collector takes its state.
TEST(XmppRoomsView, ClosingThePageStopsItsTimer) {
  testing::ScriptedChannel channel;
  std::atomic<int> listings{0};
  channel.table().set_handler("xmpp", [&](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    // The state also sends discoverRooms when it is made, so counting by op keeps that request out
    // of the listings.
    if (json::parse(*call.arguments.get_if<std::string>()).value("op", "") == "rooms") ++listings;
    r->success(Value(std::string(R"({"rooms":[]})")));
  });
  // A 10 ms poll replaces the two second default to keep the test short. No chat is opened here,
  // so the push callback can be null.
  XmppRoomsState rooms(channel.startup(), 3, nullptr, std::chrono::milliseconds(10));
  {
    Scene s(&rooms, "import QtQuick\nItem { XmppRoomsScreen { anchors.fill: parent; rooms: testState } }");
    ASSERT_TRUE(s.root);
    // The first listing comes from the constructor, so reaching three shows that timer ticks have
    // sent the others.
    ASSERT_TRUE(testing::wait_for([&] { return listings.load() >= 3; }));
    EXPECT_TRUE(rooms.polling());
  }
  // The scene has just been destroyed but rooms is still alive, so it is the page's closing, not
  // the state's destructor, that must have stopped the timer.
  EXPECT_FALSE(rooms.polling());
  const int seen = listings.load();
  // Ten poll intervals pass here, so a timer still running would take the count well beyond the
  // one extra listing allowed.
  QTest::qWait(100);
  EXPECT_LE(listings.load(), seen + 1);  // at most the one already on its way
  channel.close();
}

// Each page of these areas that the shell pushes is made with its state: the
// shell makes it from the route's args and names it in the route's required
// list, the page is made with it as the stacks make pages, and the state is
// disposed of and deleted once the route has closed.
TEST(XmppShellPages, EachPageIsMadeWithItsStateWhichGoesWithItsRoute) {
  testing::ShellFixture f;
  f.channel.table().set_reply("xmpp", uikit::MethodReply::success(Value(std::string("{}"))));
  f.channel.table().set_reply("sipSimple", uikit::MethodReply::success(Value(std::string("{}"))));
  auto& shell = f.start();
  struct Case {
    const char* route;
    const char* page;
    QVariantMap args;
    // Name of the page property that receives the state. It is also the key under which the
    // route's properties carry it.
    const char* property;
    const char* type;
  };
  const Case cases[] = {
      {"/xmpp-chat", "XmppChatScreen", {{"profileId", 3}, {"jid", "bob@x"}}, "screen", "XmppChatScreenState"},
      {"/xmpp-account",
       "XmppAccountScreen",
       {{"account", QVariant()}, {"defaultDomain", "x"}},
       "screen",
       "XmppAccountScreenState"},
      {"/xmpp-rooms", "XmppRoomsScreen", {{"profileId", 3}}, "rooms", "XmppRoomsState"},
      {"/xmpp-new-room", "XmppRoomActionScreen", {}, "entry", "XmppRoomActionState"},
      {"/xmpp-room-form", "XmppRoomFormScreen", {{"profileId", 3}}, "form", "XmppRoomFormState"},
      {"/xmpp-room-details",
       "XmppRoomDetailsScreen",
       {{"profileId", 3}, {"jid", "r@x"}},
       "details",
       "XmppRoomDetailsState"},
      {"/sip-message", "SipMessageScreen", {{"uri", "sip:bob@x"}}, "screen", "SipMessageScreenState"},
      {"/message-recipient", "MessageRecipientScreen", {{"kind", "IM"}}, "picker", "MessageRecipientScreenState"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    QVariantMap args = c.args;
    args.insert("qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(c.page));
    const int id = shell.pushShellRoute(c.route, args, false, {});
    const auto* pushed = f.detail_view->last(c.route);
    ASSERT_TRUE(pushed);
    // The copy carries what the shell added to the args: the required list and the state object.
    const QVariantMap properties = pushed->properties;
    EXPECT_EQ(properties.value("required").toStringList(), QStringList{c.property});
    QPointer<QObject> state = properties.value(c.property).value<QObject*>();
    ASSERT_TRUE(state);
    // The meta-object reports the qualified name, so the type "XmppRoomsState" is compared as
    // "quillon::ui::XmppRoomsState".
    EXPECT_EQ(QString::fromLatin1(state->metaObject()->className()), QStringLiteral("quillon::ui::") + c.type);
    {
      QQmlComponent component(&testing::shared_qml_engine(), QUrl(properties.value("qml").toString()));
      // Initial properties are set while the object is being created. Assigning them afterwards
      // would be too late, because creation fails when a required property has no value.
      std::unique_ptr<QObject> page(component.createWithInitialProperties(
          {{"pageId", id}, {"args", properties}, {c.property, properties.value(c.property)}}));
      ASSERT_TRUE(page) << component.errorString().toStdString();
      EXPECT_EQ(page->property(c.property).value<QObject*>(), state.data());
    }
    // The page was destroyed at the end of the block above, so the state goes without a page still
    // bound to it.
    shell.detail().remove(id);
    EXPECT_TRUE(wait_for_state_gone(state)) << "the state outlived its route";
  }
}

// The room form the shell makes for its route learns the page it was pushed
// as, so a created room's chat still takes the form's place rather than
// going on top of it.
TEST(XmppShellPages, AFormMadeForItsRouteGivesItsPlaceToTheNewRoomsChat) {
  testing::ShellFixture f;
  f.channel.table().set_handler("xmpp", [](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    // Only createRoom gets an address back; other requests receive an empty object, so the chat
    // route can be put down to the creation.
    const auto op = json::parse(call.arguments.as_string()).value("op", "");
    r->success(Value(std::string(op == "createRoom" ? R"({"jid":"team-room@conference.x"})" : "{}")));
  });
  f.channel.table().set_reply("sipSimple", uikit::MethodReply::success(Value(std::string("{}"))));
  auto& shell = f.start();
  // Lies under the form and shows later that just the form is replaced, not the whole stack.
  const int entry = shell.detail().push("/xmpp-new-room", {}, true, {});
  const int form_page = shell.pushShellRoute(
      "/xmpp-room-form", {{"qml", "qrc:/qt/qml/Quillon/Shell/XmppRoomFormScreen.qml"}, {"profileId", 3}}, true, {});
  QPointer<QObject> form = f.detail_view->last("/xmpp-room-form")->properties.value("form").value<QObject*>();
  ASSERT_TRUE(form);
  form->setProperty("name", "Team Room");
  // The form is known only as a QObject, so its name is set and save() is called through the
  // meta-object.
  ASSERT_TRUE(QMetaObject::invokeMethod(form, "save"));
  ASSERT_TRUE(testing::wait_for([&] { return f.detail_view->pushed("/xmpp-chat") == 1; }));
  // Checked without waiting: by the time the chat has been pushed, the form must already have
  // given up its place.
  EXPECT_EQ(f.detail_view->open_count("/xmpp-room-form"), 0) << "the form stayed under the chat";
  EXPECT_TRUE(testing::wait_for([&] { return !shell.detail().isOpen(form_page); }));
  EXPECT_TRUE(shell.detail().isOpen(entry));
  EXPECT_TRUE(wait_for_state_gone(form));
}

}  // namespace
}  // namespace quillon::ui
