#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

QQuickItem* find_in(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find_in(child, name)) return found;
  }
  return nullptr;
}

bool shown(QQuickItem* item) {
  for (QQuickItem* i = item; i; i = i->parentItem()) {
    if (!i->isVisible()) return false;
  }
  return item != nullptr;
}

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

  ~Fixture() {
    delete root;
    state.reset();
    channel.close();
  }
  void start(Value::List calls) {
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(calls)));
    for (const char* m : {"transferCall", "attendedTransfer", "verifyZrtpSas", "setCallVolume", "saveCallDevices"}) {
      channel.table().set_reply(m, MethodReply::success());
    }
    CallScreenInputs in;
    in.gateway = &gateway;
    in.messenger = &messenger;
    in.timings.poll = 20ms;
    in.close_page = [](bool) { return true; };
    state = std::make_unique<ActiveCallScreenState>(std::move(in),
                                                    CallSession::fromMap(*calls[0].get_if<ValueMap>()).value());
    state->start();
    ASSERT_TRUE(wait_for([&] { return state->sessions().size() == calls.size(); }));
    QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/ActiveCallScreen.qml"));
    root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window.resize(420, 720);
    root->setParentItem(window.contentItem());
    root->setSize({420, 720});
    root->setProperty("screen", QVariant::fromValue<QObject*>(state.get()));
    window.show();
    ASSERT_TRUE(wait_for([&] { return window.isExposed(); }));
  }
  QQuickItem* find(const QString& name) { return find_in(root, name); }
  void press(const QString& name) {
    QQuickItem* item = find(name);
    ASSERT_TRUE(item) << name.toStdString();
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
  f.state->cardAction(0, "attended-transfer");
  ASSERT_TRUE(wait_for([&] { return shown(f.find("attendedTransferChooser")); }));
  ASSERT_TRUE(f.find("attended-transfer-target-b"));
  ASSERT_TRUE(f.find("attended-transfer-target-c"));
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
  f.find("blindTransferTarget")->setProperty("text", " 300 ");
  f.press("blindTransferSend");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("transferCall") == 1; }));
  EXPECT_EQ(f.sent("transferCall")[0], Value(ValueMap{{"callId", "a"}, {"target", "300"}}));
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
  EXPECT_FALSE(shown(f.find("zrtpReset")));
  f.press("zrtpMatch");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("verifyZrtpSas") == 1; }));
  EXPECT_EQ(f.sent("verifyZrtpSas")[0], Value(ValueMap{{"callId", "a"}, {"sas", "k7p3"}, {"verified", true}}));
}

TEST(CallExtrasView, StatisticsAndDevicesOpenOverTheCall) {
  Fixture f;
  f.channel.table().set_reply(
      "callDevices", MethodReply::success(Value(std::string(
                         R"({"preferences":{"SpeakerMode":1,"SpeakerRecordSelection_UniqueId":"m1"},"volume":150,
                             "inputs":[{"id":"m1","name":"USB Mic"}],"outputs":[],"cameras":[]})"))));
  f.start({call_map("a", 3, "Ann", {{"statistics", Value(ValueMap{{"codec", "opus"}})}})});
  f.press("callStatisticsButton");
  ASSERT_TRUE(wait_for([&] { return shown(f.find("CallStatisticsScreen")); }));
  ASSERT_TRUE(wait_for([&] { return f.find("statistic-Codec") != nullptr; }));
  // The rows are made again with each sample.
  ASSERT_TRUE(wait_for([&] {
    QQuickItem* codec = find_in(f.find("statistic-Codec"), "statisticValue");
    return codec && codec->property("text").toString() == "opus";
  }));
  f.press("statisticsBackButton");
  ASSERT_TRUE(wait_for([&] { return !shown(f.find("CallStatisticsScreen")); }));

  f.press("desktop-call-devices");
  ASSERT_TRUE(wait_for([&] { return shown(f.find("callDevicesDialog")); }));
  ASSERT_TRUE(wait_for([&] { return f.find("call-device-microphone") != nullptr; }));
  EXPECT_EQ(f.find("call-device-microphone")->property("displayText").toString(), "USB Mic");
  EXPECT_EQ(f.find("callSpeakerVolumeText")->property("text").toString(), "100%");
  f.press("callDevicesDone");
  ASSERT_TRUE(wait_for([&] { return !shown(f.find("callDevicesDialog")); }));
}

}  // namespace
}  // namespace quillon::ui
