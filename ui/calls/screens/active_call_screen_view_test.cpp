#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/incoming_call_screen_state.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

struct View {
  QQmlEngine& engine = testing::shared_qml_engine();
  QQuickWindow window;
  QQuickItem* root = nullptr;
  explicit View(QObject* screen, const char* page = "ActiveCallScreen") {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page)));
    root = qobject_cast<QQuickItem*>(component.create());
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 720);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 720));
    root->setProperty("screen", QVariant::fromValue<QObject*>(screen));
    window.show();
    wait_for([&] { return window.isExposed(); });
  }
  ~View() { delete root; }
  static QQuickItem* find_in(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = find_in(child, name)) return found;
    }
    return nullptr;
  }
  QQuickItem* find(const QString& name) { return find_in(root, name); }
  QString accessible_name(const QString& name) {
    QQuickItem* item = find(name);
    QAccessibleInterface* i = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return i ? i->text(QAccessible::Name) : QString();
  }
};

struct Fixture {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  SnackBarMessenger messenger;
  std::unique_ptr<ActiveCallScreenState> state;
  void start(Value::List calls) {
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(calls)));
    CallScreenInputs in;
    in.gateway = &gateway;
    in.messenger = &messenger;
    in.timings.poll = 20ms;
    CallSession first = CallSession::fromMap(*calls[0].get_if<ValueMap>()).value();
    state = std::make_unique<ActiveCallScreenState>(std::move(in), first);
    state->start();
    wait_for([&] { return channel.table().count("callsSnapshot") >= 2; });
  }
};

Value call_map(const std::string& id, int64_t state, const std::string& remote) {
  return Value(ValueMap{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", "201"}});
}

TEST(ActiveCallScreenView, ControlsCarryTheirLabelsStateAndKeys) {
  Fixture f;
  f.start({call_map("a", 3, "Ann")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  struct Expect {
    const char* key;
    const char* label;
    bool enabled;
  } const kControls[] = {
      {"hold", "Hold", true},         {"mute", "Mute", true},       {"speaker", "Speaker on", true},
      {"record", "Record", true},     {"keypad", "Keypad", true},   {"video", "Start video", true},
      {"add-call", "Add call", true}, {"blind-transfer", "Blind transfer", true},
  };
  for (const auto& c : kControls) {
    const QString name = QStringLiteral("call-control-") + c.key;
    QQuickItem* item = v.find(name);
    ASSERT_TRUE(item) << c.key;
    EXPECT_EQ(v.accessible_name(name).toStdString(), c.label) << c.key;
    EXPECT_EQ(item->isEnabled(), c.enabled) << c.key;
  }
  EXPECT_EQ(v.find("callPhase")->property("text").toString(), "Connected");
  EXPECT_EQ(v.find("remoteName")->property("text").toString(), "Ann");
  EXPECT_EQ(v.accessible_name("endButton"), "End call");
  EXPECT_TRUE(v.find("callBackButton"));
}

TEST(ActiveCallScreenView, OutsideTextIsPlainAndTheKeypadStaysLeftToRight) {
  Fixture f;
  const std::string hostile = "<img src=\"http://127.0.0.1:1/x.png\"><b>Eve</b>\u202e" + std::string(10000, 'x');
  f.start({call_map("a", 3, hostile)});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  QQuickItem* name = v.find("remoteName");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->property("textFormat").toInt(), 0);  // Text.PlainText
  EXPECT_EQ(name->property("text").toString().toStdString(), hostile);

  QQmlComponent mirror(&v.engine);
  mirror.setData("import QtQuick; Item { LayoutMirroring.enabled: true; LayoutMirroring.childrenInherit: true }", {});
  std::unique_ptr<QQuickItem> rtl(qobject_cast<QQuickItem*>(mirror.create()));
  ASSERT_TRUE(rtl);
  rtl->setParentItem(v.window.contentItem());
  rtl->setSize(QSizeF(420, 720));
  v.root->setParentItem(rtl.get());
  f.state->activate("keypad");
  ASSERT_TRUE(wait_for([&] { return v.find("inCallKeypad")->isVisible(); }));
  QQuickItem* one = v.find("keypad-key-1");
  QQuickItem* three = v.find("keypad-key-3");
  ASSERT_TRUE(one && three);
  EXPECT_LT(one->mapToScene({0, 0}).x(), three->mapToScene({0, 0}).x());
  EXPECT_EQ(v.accessible_name("keypad-key-*"), "Star");
  EXPECT_EQ(v.accessible_name("keypad-key-#"), "Hash");
  f.channel.table().set_reply("dtmf", MethodReply::success());
  QMetaObject::invokeMethod(one, "accessiblePress");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("dtmf") == 1; }));
  EXPECT_EQ(v.find("keypadSent")->property("text").toString(), "1");
  v.root->setParentItem(v.window.contentItem());
}

TEST(ActiveCallScreenView, TwoCallsShowOneKeyedCardEach) {
  Fixture f;
  f.start({call_map("a", 4, "Ann"), call_map("b", 3, "Bob")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("desktop-call-card-b") != nullptr; }));
  EXPECT_TRUE(v.find("desktop-call-card-a"));
  EXPECT_TRUE(v.find("desktopMultiCallScreen")->isVisible());
  EXPECT_FALSE(v.find("singleCallLayout")->isVisible());
  EXPECT_EQ(v.find("callCount")->property("text").toString(), "2 calls");
}

TEST(IncomingCallScreenView, ShowsTheThreeActionsThenTheActiveScreenInItsPlace) {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                 {"callId", "r1"}, {"state", int64_t{1}}, {"incoming", true},
                                                 {"remote", "<b>Ann</b>"}, {"callerNumber", "100"}})})));
  IncomingCallInputs in;
  in.gateway = &gateway;
  in.poll = 20ms;
  CallSession ringing;
  ringing.callId = "r1";
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  ringing.remote = {"100", "<b>Ann</b>", "100"};
  IncomingCallScreenState state(std::move(in), ringing);
  View v(&state, "IncomingCallScreen");
  ASSERT_TRUE(v.root);
  EXPECT_EQ(v.root->objectName(), "IncomingCallScreen");
  EXPECT_EQ(v.accessible_name("answerButton"), "Answer");
  EXPECT_EQ(v.accessible_name("destinationButton"), "Forward call");
  EXPECT_EQ(v.accessible_name("endButton"), "Decline");
  EXPECT_FALSE(v.find("answerVideoButton")->isVisible());
  EXPECT_EQ(v.find("remoteName")->property("textFormat").toInt(), 0);  // Text.PlainText
  state.start();
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                 {"callId", "r1"}, {"state", int64_t{3}}, {"incoming", true}})})));
  ASSERT_TRUE(wait_for([&] { return v.find("ActiveCallScreen") != nullptr; }));
}

}  // namespace
}  // namespace quillon::ui
