// The conference views: the roster page, a local conference's legs in its
// card, and the merge and split sheets.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/conference_roster_screen_state.h"
#include "ui/calls/screens/scripted_conference_roster.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

struct Page {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  Page(const char* name, const char* property, QVariant value, QSize size = {480, 720}) {
    QQmlComponent component(&testing::shared_qml_engine(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(name)));
    // Made with its state: the page requires it.
    root = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QString::fromLatin1(property), value}}));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(size);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    wait_for([&] { return window.isExposed(); });
  }
  ~Page() { delete root; }
  QQuickItem* find(const QString& name) { return testing::find_item(root, name); }
  qreal y_of(const QString& name) {
    QQuickItem* item = find(name);
    return item ? item->mapToItem(root, QPointF(0, 0)).y() : -1;
  }
};

TEST(ConferenceRosterView, ActiveTilesComeFirstAndRemovedOnesUnderTheirHeading) {
  CallParty self{"conference-self", "Ann Admin", "100"};
  self.isSelf = true;
  CallParty gone{"201", "Bob", "201"};
  gone.removed = true;
  ConferenceRosterScreenState roster(nullptr, "h", {self, gone, CallParty{"202", "Cleo", "202"}}, nullptr);
  roster.start();
  Page page("ConferenceRosterScreen", "roster", QVariant::fromValue<QObject*>(&roster));
  ASSERT_TRUE(page.root);
  for (const char* key : {"roster-participant-conference-self", "roster-participant-202", "roster-participant-201"}) {
    ASSERT_TRUE(page.find(key)) << key;
  }
  EXPECT_LT(page.y_of("roster-participant-202"), page.y_of("rosterRemovedHeading"));
  EXPECT_LT(page.y_of("rosterRemovedHeading"), page.y_of("roster-participant-201"));
  EXPECT_TRUE(page.find("rosterRemovedHeading")->isVisible());
  EXPECT_FALSE(page.find("rosterEmpty")->isVisible());
  EXPECT_EQ(page.find("rosterCount")->property("text").toString(), "2 on the call");
  // The removed tile offers only add back; every round action is 52 wide and,
  // without roster control, does nothing.
  EXPECT_TRUE(page.find("roster-add-201")->isVisible());
  EXPECT_FALSE(page.find("roster-end-201")->isVisible());
  for (const char* key : {"roster-add-201", "roster-mute-202", "roster-end-202", "rosterEndForAll"}) {
    QQuickItem* action = page.find(key);
    ASSERT_TRUE(action) << key;
    EXPECT_EQ(action->width(), 52) << key;
    EXPECT_FALSE(action->isEnabled()) << key;
  }
}

// A participant muted, then removed: each tile keeps its delegate while it
// stays in its list, and the other tiles are not built again.
TEST(ConferenceRosterView, TilesKeepTheirDelegatesWhileOneParticipantChanges) {
  testing::ScriptedRoster gateway;
  gateway.roster = {CallParty{"201", "Ann", "201"}, CallParty{"202", "Bob", "202"}, CallParty{"203", "Cleo", "203"}};
  ConferenceRosterScreenState roster(&gateway, "h", {}, nullptr);
  roster.start();
  Page page("ConferenceRosterScreen", "roster", QVariant::fromValue<QObject*>(&roster));
  ASSERT_TRUE(page.root);
  ASSERT_TRUE(page.find("roster-participant-203"));
  QPointer<QQuickItem> ann = page.find("roster-participant-201"), cleo = page.find("roster-participant-203");
  QPointer<QQuickItem> bob = page.find("roster-participant-202");
  QMetaObject::invokeMethod(page.find("roster-mute-202"), "accessiblePress");
  ASSERT_EQ(gateway.actions, std::vector<std::string>{"mute 202"});
  gateway.answer(Ok{});
  ASSERT_TRUE(bob);
  EXPECT_EQ(testing::find_item(bob, "roster-mute-202")->property("label").toString(), "Unmute Bob");
  QMetaObject::invokeMethod(page.find("roster-end-202"), "accessiblePress");
  gateway.answer(Ok{});
  ASSERT_TRUE(wait_for([&] { return page.find("roster-add-202") && page.find("roster-add-202")->isVisible(); }));
  EXPECT_TRUE(ann && cleo) << "a tile was built again";
  EXPECT_TRUE(wait_for([&] {
    return page.y_of("roster-participant-203") < page.y_of("rosterRemovedHeading") &&
           page.y_of("rosterRemovedHeading") < page.y_of("roster-participant-202");
  })) << "the removed tile under its heading";
}

TEST(ConferenceRosterView, AnEmptyRosterSaysSo) {
  ConferenceRosterScreenState roster(nullptr, "h", {}, nullptr);
  roster.start();
  Page page("ConferenceRosterScreen", "roster", QVariant::fromValue<QObject*>(&roster));
  ASSERT_TRUE(page.root);
  EXPECT_TRUE(page.find("rosterEmpty")->isVisible());
  EXPECT_FALSE(page.find("rosterRemovedHeading")->isVisible());
}

Value leg(const char* id, const char* name) {
  return Value(ValueMap{{"callId", id},
                        {"state", int64_t{3}},
                        {"remote", name},
                        {"callerNumber", std::string("20") + id},
                        {"conference", true},
                        {"conferenceCallIds", Value(Value::List{Value("l1"), Value("l2")})}});
}

TEST(ConferenceCardView, ALocalConferenceListsItsLegsAndTheSplitSheetItsCalls) {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{leg("l1", "Ann"), leg("l2", "Bob")})));
  channel.table().set_reply("callSnapshot", MethodReply::success());
  CallScreenInputs in;
  in.gateway = &gateway;
  in.timings.poll = 20ms;
  in.close_page = [](bool) { return true; };
  ActiveCallScreenState state(std::move(in), std::nullopt);
  state.start();
  ASSERT_TRUE(wait_for([&] { return state.sessions().size() == 1; }));
  // The window's smallest width: the card's actions still fit inside it.
  Page page("ActiveCallScreen", "screen", QVariant::fromValue<QObject*>(&state), QSize(420, 650));
  ASSERT_TRUE(page.root);
  ASSERT_TRUE(wait_for([&] { return page.find("conference-participant-l2") != nullptr; }));
  EXPECT_TRUE(page.find("conference-participant-l1")->isVisible());
  EXPECT_TRUE(page.find("conference-split-l2")->isEnabled());
  EXPECT_EQ(page.find("callCount")->property("text").toString(), "3 parties");
  QQuickItem* end = page.find("card-end-l1");
  ASSERT_TRUE(end);
  EXPECT_LE(end->mapToItem(page.root, QPointF(end->width(), 0)).x(), 420 - 16);
  // A leg renamed: its row repaints, the other leg's row (and its hover and
  // focus) stays the one it was.
  QPointer<QQuickItem> first = page.find("conference-participant-l1");
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{leg("l1", "Ann"), leg("l2", "Bobby")})));
  ASSERT_TRUE(wait_for([&] { return testing::find_shown_text(page.root, "Bobby") != nullptr; }));
  EXPECT_TRUE(first) << "the unchanged leg's row was built again";
  EXPECT_EQ(page.find("conference-participant-l1"), first.data());

  state.cardAction(QString::fromStdString((state).sessions()[0].callId), "split");
  QQuickItem* sheet = page.find("splitCallsSheet");
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(wait_for([&] { return sheet->isVisible() && page.find("split-call-l2"); }));
  EXPECT_TRUE(page.find("split-call-l1")->isVisible());
  EXPECT_FALSE(page.find("noCallsToSplit")->isVisible());
  state.dispose();
  channel.close();
}

TEST(ConferenceCardView, AHostedConferenceOffersShowConferenceBesideEndCall) {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                 {"callId", "h1"}, {"state", int64_t{3}}, {"remote", "Team call"},
                                                 {"conference", true}, {"hostedConference", true},
                                                 {"participants", Value(Value::List{Value("201"), Value("202")})}})})));
  channel.table().set_reply("callSnapshot", MethodReply::success());
  int opened = 0;
  CallScreenInputs in;
  in.gateway = &gateway;
  in.timings.poll = 20ms;
  in.close_page = [](bool) { return true; };
  in.show_conference = [&](ConferenceRosterScreenState* roster, std::function<void()> closed) {
    ++opened;
    EXPECT_EQ(roster->participants().size(), 2u);
    closed();
  };
  ActiveCallScreenState state(std::move(in), std::nullopt);
  state.start();
  ASSERT_TRUE(wait_for([&] { return state.show_conference_visible(); }));
  Page page("ActiveCallScreen", "screen", QVariant::fromValue<QObject*>(&state), QSize(420, 650));
  ASSERT_TRUE(page.root);
  QQuickItem* button = page.find("showConferenceButton");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->isVisible());
  QMetaObject::invokeMethod(button, "accessiblePress");
  EXPECT_EQ(opened, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  state.dispose();
  channel.close();
}

}  // namespace
}  // namespace quillon::ui
