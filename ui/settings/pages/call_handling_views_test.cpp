// The call handling, rule, help and Outlook views under the offscreen
// platform, each over its state.

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

#include "ui/settings/pages/call_handling_screen_state.h"
#include "ui/settings/pages/dnd_rule_screen_state.h"
#include "ui/settings/pages/help_screen_state.h"
#include "ui/settings/pages/outlook_integration_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// A page of the shell's module in a window, over the given properties.
struct Page {
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;

  Page(const char* name, const QVariantMap& properties) {
    QQmlComponent component(&testing::shared_qml_engine(), QUrl(QString("qrc:/qt/qml/Quillon/Shell/") + name + ".qml"));
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    if (!root) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window.resize(420, 650);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 650));
    window.show();
  }
  QQuickItem* find(const QString& name, QQuickItem* from = nullptr) const {
    QQuickItem* item = from ? from : root.get();
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = find(name, child)) return found;
    }
    return nullptr;
  }
  bool shown(const char* name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  QString text(const char* name) const { return find(name) ? find(name)->property("text").toString() : QString(); }
};

std::string with_rules(int count, const char* management) {
  std::string rules;
  for (int i = 0; i < count; ++i) {
    rules += std::string(i ? "," : "") +
             R"({"name":"","enabled":true,"days":3,"allDay":true,"start":0,"end":0,"callers":"all","numbers":[]})";
  }
  return R"({"dnd":true,"until":1000,"rules":[)" + rules + R"(],"revision":"r","management":{"dnd":)" + management + "}}";
}

TEST(CallHandlingView, TheDoNotDisturbFormItsManagementRowAndTheRuleLimit) {
  testing::ScriptedChannel channel;
  std::string reply = with_rules(50, R"({"managed":true,"available":true,"allowOverride":true,"overridden":true})");
  channel.table().set_handler("sipSimple", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    r->success(Value(reply));
  });
  CallHandlingInputs inputs;
  inputs.channel = &channel.startup();
  inputs.locale = QLocale::c();
  CallHandlingScreenState state(std::move(inputs));
  Page page("CallHandlingScreen", {{"handling", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(page.root);
  ASSERT_TRUE(wait_for([&] { return state.has_settings(); }));
  EXPECT_EQ(page.text("pageTitle"), "Do Not Disturb");
  EXPECT_TRUE(page.shown("callHandlingManagement"));
  EXPECT_EQ(page.text("callHandlingManagementTitle"), "Administrator defaults available");
  EXPECT_TRUE(page.shown("callHandlingDefaults"));
  EXPECT_TRUE(page.shown("callHandlingExpired"));
  EXPECT_FALSE(page.find("callHandlingAddRule")->isEnabled());
  EXPECT_FALSE(page.shown("callHandlingAutoAnswer"));
  QQuickItem* rule = page.find("callHandlingRule-49");
  ASSERT_TRUE(rule);
  EXPECT_EQ(page.find("ruleTitle", rule)->property("text").toString(), "Do Not Disturb");
  EXPECT_EQ(page.find("ruleSummary", rule)->property("text").toString(), "Mon, Tue · All day");

  // One rule fewer, unmanaged: adding is open, no management row.
  reply = with_rules(49, "{}");
  state.retry();
  ASSERT_TRUE(wait_for([&] { return state.rules().size() == 49; }));
  EXPECT_TRUE(page.find("callHandlingAddRule")->isEnabled());
  EXPECT_FALSE(page.shown("callHandlingManagement"));
  channel.close();
}

TEST(CallHandlingView, TheAutoAnswerFormShowsItsOptionsOnlyWhileOn) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("sipSimple", MethodReply::success(Value(
      R"({"autoAnswer":true,"delay":5,"route":"headset","tone":true,"revision":"r","management":{}})")));
  CallHandlingInputs inputs;
  inputs.channel = &channel.startup();
  inputs.account_id = 4;
  inputs.auto_answer = true;
  CallHandlingScreenState state(std::move(inputs));
  Page page("CallHandlingScreen", {{"handling", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(page.root);
  ASSERT_TRUE(wait_for([&] { return state.has_settings(); }));
  EXPECT_EQ(page.text("pageTitle"), "Auto Answer");
  EXPECT_FALSE(page.shown("callHandlingDnd"));
  EXPECT_TRUE(page.shown("callHandlingAutoAnswer"));
  EXPECT_TRUE(page.shown("callHandlingDelay"));
  EXPECT_EQ(page.text("callHandlingDelay"), "5 s");
  EXPECT_EQ(page.find("callHandlingRoute")->property("currentIndex").toInt(), 2);
  state.setAutoAnswer(false);
  EXPECT_FALSE(page.shown("callHandlingDelay"));
  channel.close();
}

TEST(CallHandlingView, TheRuleEditorShowsTheNumbersOnlyForSelectedCallers) {
  DndRuleScreenState state(R"({"name":"Focus","allDay":false,"start":540,"end":720,"callers":"selected","numbers":["201","202"]})",
                           QLocale::c());
  Page page("DndRuleScreen", {{"rule", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(page.root);
  EXPECT_EQ(page.text("pageTitle"), "DND rule");
  EXPECT_EQ(page.text("dndRuleName"), "Focus");
  EXPECT_TRUE(page.shown("dndRuleNumbers"));
  EXPECT_EQ(page.text("dndRuleNumbers"), "201\n202");
  EXPECT_TRUE(page.shown("dndRuleTime-start"));
  state.setCallers("all");
  state.setAllDay(true);
  EXPECT_FALSE(page.shown("dndRuleNumbers"));
  EXPECT_FALSE(page.find("dndRuleTime-start"));
  state.toggleDay(0);  // every day off after this and the six below
  for (int i = 1; i < 7; ++i) state.toggleDay(i);
  state.save("", "");
  EXPECT_EQ(page.text("dndRuleError"), "Choose days and a valid time interval.");
}

TEST(CallHandlingView, HelpWithoutTheWebViewAndOutlookWithoutTheCompanion) {
  HelpWebState web("Guide", QUrl("https://help.example/guide"));
  Page help("HelpWebScreen", {{"web", QVariant::fromValue<QObject*>(&web)}});
  ASSERT_TRUE(help.root);
  EXPECT_EQ(help.text("pageTitle"), "Guide");
  EXPECT_TRUE(help.shown("helpWebUnavailable"));
  EXPECT_FALSE(help.shown("helpWebFailed"));

  testing::ScriptedChannel channel;
  auto outlook = std::make_unique<uikit::UiChannel>(*channel.ui, uikit::kOutlookChannel);
  channel.native->table(uikit::kOutlookChannel)
      .set_reply("status", MethodReply::success(Value(uikit::Value::Map{{Value("installed"), Value(false)}})));
  AppLifecycleSource lifecycle(false);
  OutlookIntegrationState state(outlook.get(), lifecycle);
  Page page("OutlookIntegrationScreen", {{"outlook", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(page.root);
  state.start();
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  EXPECT_FALSE(page.find("outlookConfigure")->isEnabled());
  EXPECT_TRUE(page.find("outlookRefresh")->isEnabled());
  EXPECT_EQ(page.text("outlookState"),
            "Install the Quillon Outlook Integration companion supplied with your Windows download, then refresh.");
  channel.close();
  outlook.reset();
}

}  // namespace
}  // namespace quillon::ui
