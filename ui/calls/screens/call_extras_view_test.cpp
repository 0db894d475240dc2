/*
 * Runs the call screens' real QML against a scripted channel and checks what is drawn and what is
 * sent. Fixture puts the active call screen in a window, while the incoming call tests build
 * theirs by hand; Stack adds a page stack for the pages that open above a call. A test scripts its
 * replies, starts the screen state, presses items by object name, and then waits for a page, a
 * text or a channel call. Changes in a call are made by replacing the callsSnapshot reply, which
 * the next poll picks up. Teardown goes from the views to the state and then to the channel.
 */
#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QPointer>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "ui/app/page_stack.h"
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

// A null item counts as not shown, since the loop is skipped and the last line gives false. The
// result of a failed find can therefore be passed straight in.
bool shown(QQuickItem* item) {
  for (QQuickItem* i = item; i; i = i->parentItem()) {
    if (!i->isVisible()) return false;
  }
  return item != nullptr;
}

// The caller number is made from the id, so "a" gives "20a". The extra entries are set last, on
// top of the basic ones.
Value call_map(const std::string& id, int64_t state, const std::string& remote, ValueMap extra = {}) {
  ValueMap m{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", "20" + id}};
  for (const auto& [k, v] : extra) m.set(k, v);
  return Value(std::move(m));
}

// The active call screen over a scripted call list, in a window.
struct Fixture {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  SnackBarMessenger messenger;
  std::unique_ptr<ActiveCallScreenState> state;
  QQuickWindow window;
  QQuickItem* root = nullptr;

  // The order matters: the QML item holds a pointer to the state, and the state works through the
  // gateway, which uses the channel. root has only a visual parent in the window, so it is deleted
  // here by hand.
  ~Fixture() {
    delete root;
    state.reset();
    channel.close();
  }
  // Takes at least one call, as the first one becomes the session the screen is opened for. The
  // replies are scripted before the state starts, so the first poll already finds them.
  void start(Value::List calls) {
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(calls)));
    for (const char* m : {"transferCall", "attendedTransfer", "verifyZrtpSas", "setCallVolume", "saveCallDevices"}) {
      channel.table().set_reply(m, MethodReply::success());
    }
    CallScreenInputs in;
    in.gateway = &gateway;
    in.messenger = &messenger;
    // A short interval, so that a changed snapshot reaches the screen well within a wait.
    in.timings.poll = 20ms;
    in.close_page = [](bool) { return true; };
    state = std::make_unique<ActiveCallScreenState>(std::move(in),
                                                    CallSession::fromMap(*calls[0].get_if<ValueMap>()).value());
    state->start();
    // The state was given the first call alone; the others come with the snapshot, and the tests
    // need the full list before they act.
    ASSERT_TRUE(wait_for([&] { return state->sessions().size() == calls.size(); }));
    QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/ActiveCallScreen.qml"));
    root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"screen", QVariant::fromValue<QObject*>(state.get())}}));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window.resize(420, 720);
    root->setParentItem(window.contentItem());
    root->setSize({420, 720});
    window.show();
    ASSERT_TRUE(wait_for([&] { return window.isExposed(); }));
  }
  QQuickItem* find(const QString& name) { return testing::find_item(root, name); }
  void press(const QString& name) {
    QQuickItem* item = find(name);
    ASSERT_TRUE(item) << name.toStdString();
    // Calls the item's QML function by name instead of sending a mouse event, so neither the
    // position of the item nor anything lying over it matters.
    QMetaObject::invokeMethod(item, "accessiblePress");
  }
  std::vector<Value> sent(const std::string& method) {
    std::vector<Value> out;
    for (const auto& c : channel.table().calls()) {
      if (c.call.method == method) out.push_back(c.call.arguments);
    }
    return out;
  }
};

TEST(CallExtrasView, TheChooserListsItsRowsByKeyAndATapSendsTheTransfer) {
  Fixture f;
  f.start({call_map("a", 3, "Ann"), call_map("b", 4, "Bob"), call_map("c", 4, "Cy")});
  f.state->cardAction("a", "attended-transfer");
  ASSERT_TRUE(wait_for([&] { return shown(f.find("attendedTransferChooser")); }));
  ASSERT_TRUE(f.find("attended-transfer-target-b"));
  ASSERT_TRUE(f.find("attended-transfer-target-c"));
  // The transfer starts from the card of "a", so that id is sent as callId and the row pressed
  // here as otherCallId.
  f.press("attended-transfer-target-c");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("attendedTransfer") == 1; }));
  EXPECT_EQ(f.sent("attendedTransfer")[0], Value(ValueMap{{"callId", "a"}, {"otherCallId", "c"}}));
  EXPECT_FALSE(shown(f.find("attendedTransferChooser")));
}

TEST(CallExtrasView, BlindTransferDialogSendsTheTypedTarget) {
  Fixture f;
  f.start({call_map("a", 3, "Ann")});
  f.state->activate("blind-transfer");
  ASSERT_TRUE(wait_for([&] { return shown(f.find("blindTransferDialog")); }));
  // The spaces are there on purpose: the target must arrive as "300", without them.
  f.find("blindTransferTarget")->setProperty("text", " 300 ");
  f.press("blindTransferSend");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("transferCall") == 1; }));
  EXPECT_EQ(f.sent("transferCall")[0], Value(ValueMap{{"callId", "a"}, {"target", "300"}}));
  // The field has to be empty again after the send, so an old target is not offered for the next
  // transfer.
  EXPECT_EQ(f.find("blindTransferTarget")->property("text").toString(), "");
}

TEST(CallExtrasView, ZrtpButtonOpensTheCheckWithoutResetUntilVerified) {
  Fixture f;
  f.start({call_map("a", 3, "Ann",
                    {{"mediaSecurity", Value(ValueMap{{"encryption", "ZRTP-SRTP"}, {"zrtpSas", "k7p3"},
                                                      {"zrtpVerified", false}})}})});
  ASSERT_TRUE(wait_for([&] { return f.state->encryption_indicator_look()["kind"] == "zrtp"; }))
      << "the call map's media security did not reach the session";
  QQuickItem* text = f.find("encryptionText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString(), "Verify ZRTP");
  f.press("encryptionIndicator");
  ASSERT_TRUE(wait_for([&] { return shown(f.find("zrtpVerificationDialog")); }));
  EXPECT_EQ(f.find("zrtpCode")->property("text").toString(), "k7p3");
  // The session has zrtpVerified false, so there is no earlier confirmation to take back and the
  // reset stays hidden.
  EXPECT_FALSE(shown(f.find("zrtpReset")));
  // Stands for the verdict that the codes match, hence "verified" true in the arguments below.
  f.press("zrtpMatch");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("verifyZrtpSas") == 1; }));
  EXPECT_EQ(f.sent("verifyZrtpSas")[0], Value(ValueMap{{"callId", "a"}, {"sas", "k7p3"}, {"verified", true}}));
}

// A page stack as the app has it, for the pages a call screen opens.
struct Stack {
  PageStack pages;
  QQmlComponent first{&testing::shared_qml_engine()};
  // Declared last and so destroyed first, because the QML item holds pointers to both pages and
  // first.
  std::unique_ptr<QQuickItem> view;
  explicit Stack(QQuickWindow& window) {
    // An empty item serves as the bottom page, so the depth is 1 while nothing is pushed.
    first.setData("import QtQuick; Item {}", {});
    QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/RoutedStack.qml"));
    view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"navigator", QVariant::fromValue<QObject*>(&pages)}, {"firstPage", QVariant::fromValue(&first)}})));
    // The ASSERT macros return from the function and cannot be used in a constructor. The failure
    // is recorded here instead, and each test checks view before going on.
    if (!view) ADD_FAILURE() << component.errorString().toStdString();
    if (!view) return;
    view->setParentItem(window.contentItem());
    view->setSize({420, 720});
    // The call screen shares this window's content item, so the higher z puts the pages above it.
    view->setZ(10);
  }
};

// Statistics come as a page of their own above the call's; the devices as a
// dialog over it.
TEST(CallExtrasView, StatisticsOpenAsAPageAndDevicesOverTheCall) {
  Fixture f;
  // This reply is a JSON text, not a value map. Its saved id "m1" matches the one input listed,
  // which is why the microphone row is expected to show "USB Mic".
  f.channel.table().set_reply(
      "callDevices", MethodReply::success(Value(std::string(
                         R"({"preferences":{"SpeakerMode":1,"SpeakerRecordSelection_UniqueId":"m1"},"volume":150,
                             "inputs":[{"id":"m1","name":"USB Mic"}],"outputs":[],"cameras":[]})"))));
  f.start({call_map("a", 3, "Ann", {{"statistics", Value(ValueMap{{"codec", "opus"}})}})});
  Stack stack(f.window);
  ASSERT_TRUE(stack.view);
  // The screen was created before the stack, which needs the fixture's window, so the navigator is
  // handed over afterwards. Statistics are pushed on it.
  f.root->setProperty("navigator", QVariant::fromValue<QObject*>(&stack.pages));
  f.press("callStatisticsButton");
  ASSERT_TRUE(wait_for([&] { return stack.pages.depth() == 2 && shown(testing::find_item(stack.view.get(), "CallStatisticsScreen")); }));
  EXPECT_TRUE(stack.pages.hasRoute("/call-statistics"));
  EXPECT_FALSE(f.find("CallStatisticsScreen")) << "a layer inside the call page";
  // Each sample repaints the values in the rows that are there.
  QPointer<QQuickItem> codec;
  // The row is looked up again on each try, as it may not exist until the page has its first
  // sample.
  ASSERT_TRUE(wait_for([&] {
    codec = testing::find_item(testing::find_item(stack.view.get(), "statistic-Codec"), "statisticValue");
    return codec && codec->property("text").toString() == "opus";
  }));
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{
                                                   call_map("a", 3, "Ann", {{"statistics", Value(ValueMap{{"codec", "G722"}})}})})));
  // codec is not looked up again here. If the row were rebuilt, the QPointer would turn null, end
  // the wait at once and fail the next check.
  ASSERT_TRUE(wait_for([&] { return !codec || codec->property("text").toString() == "G722"; }));
  EXPECT_TRUE(codec) << "the row was built again";
  QMetaObject::invokeMethod(testing::find_item(stack.view.get(), "statisticsBackButton"), "accessiblePress");
  ASSERT_TRUE(wait_for([&] { return stack.pages.depth() == 1 && !stack.pages.hasRoute("/call-statistics"); }));
  // The stack's view covers the call screen, and the devices dialog belongs to the call screen
  // itself.
  stack.view->setVisible(false);

  f.press("desktop-call-devices");
  ASSERT_TRUE(wait_for([&] { return shown(f.find("callDevicesDialog")); }));
  // The dialog can be visible before the device list has been loaded, so the row needs a wait of
  // its own.
  ASSERT_TRUE(wait_for([&] { return f.find("call-device-microphone") != nullptr; }));
  EXPECT_EQ(f.find("call-device-microphone")->property("displayText").toString(), "USB Mic");
  // The reply gives a volume of 150, yet the text is expected to stop at 100%.
  EXPECT_EQ(f.find("callSpeakerVolumeText")->property("text").toString(), "100%");
  f.press("callDevicesDone");
  ASSERT_TRUE(wait_for([&] { return !shown(f.find("callDevicesDialog")); }));
}

// The incoming call screen's header: the line the call came in on and the
// way into its statistics, as a page above it.
TEST(CallExtrasView, TheIncomingCallHeaderShowsTheLineAndOpensStatistics) {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                 {"callId", "r1"}, {"state", int64_t{1}}, {"incoming", true},
                                                 {"remote", "Ann"}, {"callerNumber", "100"}, {"lineLabel", "Sales"}})})));
  IncomingCallInputs in;
  in.gateway = &gateway;
  in.poll = 20ms;
  // This session has no line label. "Sales" is only in the snapshot, so the header can show it
  // only after a poll has updated the state.
  CallSession ringing;
  ringing.callId = "r1";
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  ringing.remote = {"100", "Ann", "100"};
  IncomingCallScreenState state(std::move(in), ringing);
  QQuickWindow window;
  window.resize(420, 720);
  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/IncomingCallScreen.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"screen", QVariant::fromValue<QObject*>(&state)}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  root->setParentItem(window.contentItem());
  root->setSize({420, 720});
  Stack stack(window);
  ASSERT_TRUE(stack.view);
  root->setProperty("navigator", QVariant::fromValue<QObject*>(&stack.pages));
  window.show();
  state.start();
  // The text changes when the first snapshot has been read, so it also shows that polling works.
  ASSERT_TRUE(wait_for([&] { return testing::find_item(root.get(), "callLine")->property("text").toString() == "Line: Sales"; }));
  EXPECT_TRUE(testing::find_item(root.get(), "callLine")->isVisible());
  QQuickItem* statistics = testing::find_item(root.get(), "callStatisticsButton");
  ASSERT_TRUE(statistics);
  EXPECT_TRUE(statistics->isEnabled());
  QMetaObject::invokeMethod(statistics, "accessiblePress");
  ASSERT_TRUE(wait_for([&] { return stack.pages.depth() == 2 && shown(testing::find_item(stack.view.get(), "CallStatisticsScreen")); }));
  // The state is stopped first, then the views that point to it are destroyed, and the channel is
  // closed once nothing on screen depends on it.
  state.dispose();
  root.reset();
  stack.view.reset();
  channel.close();
}

// A page that asks to leave while another stands above it goes once it is
// on top again, not never.
TEST(CallExtrasView, APageRemovedUnderAnotherGoesWhenUncovered) {
  QQuickWindow window;
  window.resize(420, 720);
  Stack stack(window);
  ASSERT_TRUE(stack.view);
  window.show();
  const QString kPlaceholder = "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml";
  bool lower_closed = false;
  // push returns the id by which remove can later reach this page, even when it is not on top.
  const int lower = stack.pages.push("/lower", {{"qml", kPlaceholder}}, false, [&](QVariant) { lower_closed = true; });
  stack.pages.push("/upper", {{"qml", kPlaceholder}}, false, [](QVariant) {});
  // Three pages: the stack's empty first page, /lower and /upper.
  ASSERT_TRUE(wait_for([&] { return stack.pages.depth() == 3; }));
  stack.pages.remove(lower);
  // Nothing is supposed to happen here, so there is no condition to wait for; the pause gives a
  // wrong removal time to show.
  QTest::qWait(50);
  EXPECT_EQ(stack.pages.depth(), 3) << "the page above stays";
  EXPECT_FALSE(lower_closed);
  // One pop takes the depth from 3 to 1: /upper leaves, and /lower follows because its removal is
  // still pending.
  stack.pages.pop();
  EXPECT_TRUE(wait_for([&] { return lower_closed && stack.pages.depth() == 1; })) << stack.pages.depth();
  EXPECT_FALSE(stack.pages.hasRoute("/lower"));
}

// Pages fade in easing out and leave easing in.
TEST(CallExtrasView, PagesFadeInEasingOutAndOutEasingIn) {
  QQuickWindow window;
  window.resize(420, 720);
  Stack stack(window);
  ASSERT_TRUE(stack.view);
  window.show();
  // The stack makes its transitions when it first needs them.
  stack.pages.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, true, [](QVariant) {});
  stack.pages.pop();
  // The page has to be gone before the transitions are read, so both the enter and the exit have
  // been used by then.
  ASSERT_TRUE(wait_for([&] { return stack.pages.depth() == 1; }));
  struct Case {
    const char* transition;
    QPointF first_control;  // of the cubic: ease-out starts flat at 0,0, ease-in at 0.42,0
  } const kCases[] = {{"pushEnter", {0, 0}}, {"popExit", {0.42, 0}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.transition);
    auto* transition = stack.view->property(c.transition).value<QObject*>();
    ASSERT_TRUE(transition);
    // animations is a QML list property, so it is read through QQmlProperty and a list reference
    // to get at its entries.
    const auto animations = QQmlProperty(transition, "animations").read().value<QQmlListReference>();
    ASSERT_EQ(animations.count(), 1);
    const auto easing = animations.at(0)->property("easing").value<QEasingCurve>();
    EXPECT_EQ(easing.type(), QEasingCurve::BezierSpline);
    ASSERT_FALSE(easing.toCubicSpline().isEmpty());
    // The spline lists its points in threes, two control points and an end point, so index 0 is
    // the first control point.
    EXPECT_EQ(easing.toCubicSpline()[0], c.first_control);
  }
}

// The caller hangs up while the incoming page's statistics stand above it:
// both pages close and the page's close reaches whoever pushed it.
TEST(CallExtrasView, ACallerWhoHangsUpUnderTheStatisticsClosesBothPages) {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                 {"callId", "r1"}, {"state", int64_t{1}}, {"incoming", true},
                                                 {"remote", "Ann"}, {"callerNumber", "100"}})})));
  IncomingCallInputs in;
  in.gateway = &gateway;
  in.poll = 20ms;
  CallSession ringing;
  ringing.callId = "r1";
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  ringing.remote = {"100", "Ann", "100"};
  IncomingCallScreenState state(std::move(in), ringing);
  QQuickWindow window;
  window.resize(420, 720);
  Stack stack(window);
  ASSERT_TRUE(stack.view);
  window.show();
  bool closed = false;
  // The page is pushed with its state, as the shell pushes it.
  stack.pages.push("/call",
                   {{"qml", "qrc:/qt/qml/Quillon/Shell/IncomingCallScreen.qml"},
                    {"screen", QVariant::fromValue<QObject*>(&state)},
                    {"required", QStringList{"screen"}}},
                   false, [&](QVariant) { closed = true; });
  // The page is destroyed by the stack when it closes, and a QPointer then turns null instead of
  // dangling.
  QPointer<QQuickItem> page;
  ASSERT_TRUE(wait_for([&] { return (page = testing::find_item(stack.view.get(), "IncomingCallScreen")) != nullptr; }));
  state.start();
  QMetaObject::invokeMethod(testing::find_item(page, "callStatisticsButton"), "accessiblePress");
  // Depth 3 is the empty first page, the call and its statistics, so the call page is covered when
  // the caller hangs up.
  ASSERT_TRUE(wait_for([&] { return stack.pages.depth() == 3 && stack.pages.hasRoute("/call-statistics"); }));

  // An empty list is how the hang-up appears to the state: the next poll no longer finds "r1".
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
  // closed is set by the callback given to push, so this proves that the close reached the code
  // that opened the page, not just that the page vanished.
  ASSERT_TRUE(wait_for([&] { return closed; })) << "depth " << stack.pages.depth();
  EXPECT_TRUE(wait_for([&] { return stack.pages.depth() == 1; }));
  EXPECT_FALSE(stack.pages.hasRoute("/call-statistics"));
  EXPECT_FALSE(stack.pages.hasRoute("/call"));
  state.dispose();
  stack.view.reset();
  channel.close();
}

}  // namespace
}  // namespace quillon::ui
