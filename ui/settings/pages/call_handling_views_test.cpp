// The call handling, rule, help and Outlook views under the offscreen
// platform, each over its state.

#include <QCoreApplication>
#include <QPointer>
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
  // Members are destroyed in reverse order, so root goes before the window. It has to:
  // setParentItem gives it only a visual parent, and the unique_ptr stays its owner.
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;

  // Passes the properties at creation, so the page's first bindings already see its state object.
  // A constructor can't return a failure: a page that doesn't load records the QML error and
  // leaves root null, which is why each test asserts page.root before using the helpers.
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
  // Searches below the given item, or the whole page without one. Names such as ruleTitle repeat
  // in each row, so row checks have to pass their row.
  QQuickItem* find(const QString& name, QQuickItem* from = nullptr) const {
    return testing::find_item(from ? from : root.get(), name);
  }
  // isVisible() takes hidden ancestors into account. A missing item counts as not shown, so a
  // false result doesn't prove that the item exists.
  bool shown(const char* name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  // A missing item reads as an empty string, so comparing with a non-empty text also checks that
  // the item is there.
  QString text(const char* name) const { return find(name) ? find(name)->property("text").toString() : QString(); }
};

// Builds a settings reply with the given number of identical, nameless rules. The management
// argument is pasted in unquoted, so it must itself be valid JSON.
std::string with_rules(int count, const char* management) {
  std::string rules;
  for (int i = 0; i < count; ++i) {
    rules += std::string(i ? "," : "") +
             R"({"name":"","enabled":true,"days":3,"allDay":true,"start":0,"end":0,"callers":"all","numbers":[]})";
  }
  return R"({"dnd":true,"until":1000,"rules":[)" + rules + R"(],"revision":"r","management":{"dnd":)" + management + "}}";
}

// Runs the form at the rule limit and just below it: with 50 rules adding is disabled, with 49 it
// is enabled.
TEST(CallHandlingView, TheDoNotDisturbFormItsManagementRowAndTheRuleLimit) {
  testing::ScriptedChannel channel;
  std::string reply = with_rules(50, R"({"managed":true,"available":true,"allowOverride":true,"overridden":true})");
  // The handler captures reply by reference and reads it on each call, so assigning a new text
  // below changes what the next request gets.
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
  // Rows are numbered from zero, so this is the last of the fifty. Its rule has an empty name, and
  // the title falls back to "Do Not Disturb".
  QQuickItem* rule = page.find("callHandlingRule-49");
  ASSERT_TRUE(rule);
  EXPECT_EQ(page.find("ruleTitle", rule)->property("text").toString(), "Do Not Disturb");
  // The days are a bit mask starting at Monday: 3 is binary 11, so bits 0 and 1 give "Mon, Tue".
  EXPECT_EQ(page.find("ruleSummary", rule)->property("text").toString(), "Mon, Tue · All day");

  // One rule fewer, unmanaged: adding is open, no management row.
  reply = with_rules(49, "{}");
  state.retry();
  // Waits for the new count, which only the second reply can produce, since settings from the
  // first one are already there.
  ASSERT_TRUE(wait_for([&] { return state.rules().size() == 49; }));
  EXPECT_TRUE(page.find("callHandlingAddRule")->isEnabled());
  EXPECT_FALSE(page.shown("callHandlingManagement"));
  channel.close();
}

// A rule's row keeps its delegate while another rule changes or goes, and
// its buttons act on their own rule wherever it is by then.
TEST(CallHandlingView, RuleRowsKeepTheirDelegatesAndActOnTheirOwnRule) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("sipSimple", MethodReply::success(Value(
      R"({"dnd":false,"until":0,"rules":[{"name":"A","days":1,"allDay":true},{"name":"B","days":2,"allDay":true},)"
      R"({"name":"C","days":4,"allDay":true}],"revision":"r","management":{}})")));
  CallHandlingInputs inputs;
  inputs.channel = &channel.startup();
  inputs.locale = QLocale::c();
  CallHandlingScreenState state(std::move(inputs));
  Page page("CallHandlingScreen", {{"handling", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(page.root);
  ASSERT_TRUE(wait_for([&] { return page.find("callHandlingRule-2") != nullptr; }));
  // Finds a row by its title rather than by its index, then climbs to the ancestor that carries
  // the row's object name. Gives null when the title isn't found or has no such ancestor.
  auto row_of = [&](const char* title) -> QQuickItem* {
    QQuickItem* item = testing::find_text(page.root.get(), "ruleTitle", title);
    while (item && !item->objectName().startsWith("callHandlingRule-")) item = item->parentItem();
    return item;
  };
  // Reads the names from the state's settings, not from the rows, so it shows which rule a button
  // really changed.
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& rule : state.settings()["rules"]) out.push_back(rule["name"].get<std::string>());
    return out;
  };
  // A QPointer turns null once its item is destroyed, which tells a kept delegate from one rebuilt
  // with the same content.
  QPointer<QQuickItem> a = row_of("A"), b = row_of("B"), c = row_of("C");
  ASSERT_TRUE(a && b && c);

  // The state addresses a rule by the key in its row map, not by its position.
  state.setRuleEnabled(state.rules()[0].toMap()["key"].toString(), false);
  EXPECT_FALSE(page.find("ruleEnabled", a)->property("value").toBool());
  EXPECT_TRUE(page.find("ruleEnabled", c)->property("value").toBool());
  QMetaObject::invokeMethod(page.find("ruleDelete", b), "accessiblePress");
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "C"}));
  // Removed delegates may be waiting in deleteLater(), and the test runs no event loop here.
  // Without delivering those events b could still be set, and a or c could look kept while already
  // due for deletion.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(b);
  EXPECT_TRUE(a && c) << "a row was built again";
  // C started as row 2. With B gone the same item has to take the name of row 1.
  EXPECT_EQ(c->objectName(), "callHandlingRule-1");
  // C is now where B was: its own delete takes C.
  QMetaObject::invokeMethod(page.find("ruleDelete", c), "accessiblePress");
  EXPECT_EQ(titles(), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(a);
  channel.close();
}

// The auto_answer input picks the other form of the same page, so the Do Not Disturb part must be
// hidden here.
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
  // The route arrives as "headset" and must select the entry at index 2 of the route choices.
  EXPECT_EQ(page.find("callHandlingRoute")->property("currentIndex").toInt(), 2);
  // Checked without waiting: the delay row has to follow the state at once, not a reply from the
  // channel.
  state.setAutoAnswer(false);
  EXPECT_FALSE(page.shown("callHandlingDelay"));
  channel.close();
}

// Needs no channel, as the editor's state is built straight from the JSON of one rule.
TEST(CallHandlingView, TheRuleEditorShowsTheNumbersOnlyForSelectedCallers) {
  DndRuleScreenState state(R"({"name":"Focus","allDay":false,"start":540,"end":720,"callers":"selected","numbers":["201","202"]})",
                           QLocale::c());
  Page page("DndRuleScreen", {{"draft", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(page.root);
  EXPECT_EQ(page.text("pageTitle"), "DND rule");
  EXPECT_EQ(page.text("dndRuleName"), "Focus");
  EXPECT_TRUE(page.shown("dndRuleNumbers"));
  // The editor shows the numbers array as text with one number per line.
  EXPECT_EQ(page.text("dndRuleNumbers"), "201\n202");
  EXPECT_TRUE(page.shown("dndRuleTime-start"));
  state.setCallers("all");
  state.setAllDay(true);
  EXPECT_FALSE(page.shown("dndRuleNumbers"));
  // Checks find() rather than shown(): with all day on, the time field must be gone from the page,
  // not merely hidden.
  EXPECT_FALSE(page.find("dndRuleTime-start"));
  // A chip keeps its delegate (and so its focus) when it is toggled.
  QPointer<QQuickItem> monday = page.find("dndRuleDay-0");
  ASSERT_TRUE(monday);
  const bool was = monday->property("checked").toBool();
  state.toggleDay(0);  // every day off after this and the six below
  ASSERT_TRUE(monday);
  EXPECT_NE(monday->property("checked").toBool(), was);
  for (int i = 1; i < 7; ++i) state.toggleDay(i);
  // With no day left the rule can't be saved, and the page shows the reason.
  state.save("", "");
  EXPECT_EQ(page.text("dndRuleError"), "Choose days and a valid time interval.");
}

TEST(CallHandlingView, HelpWithoutTheWebViewAndOutlookWithoutTheCompanion) {
  HelpWebState web("Guide", QUrl("https://help.example/guide"));
  Page help("HelpWebScreen", {{"web", QVariant::fromValue<QObject*>(&web)}});
  ASSERT_TRUE(help.root);
  EXPECT_EQ(help.text("pageTitle"), "Guide");
  // A missing web view and a failed page load have separate notices, and only the first may appear
  // here.
  EXPECT_TRUE(help.shown("helpWebUnavailable"));
  EXPECT_FALSE(help.shown("helpWebFailed"));

  testing::ScriptedChannel channel;
  auto outlook = std::make_unique<uikit::UiChannel>(*channel.ui, uikit::kOutlookChannel);
  // Scripts the native end of the Outlook channel; the UiChannel above is the end that the state
  // calls.
  channel.native->table(uikit::kOutlookChannel)
      .set_reply("status", MethodReply::success(Value(uikit::Value::Map{{Value("installed"), Value(false)}})));
  AppLifecycleSource lifecycle(false);
  OutlookIntegrationState state(outlook.get(), lifecycle);
  Page page("OutlookIntegrationScreen", {{"outlook", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(page.root);
  state.start();
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  // Without the companion there is nothing to configure, but refresh must stay enabled so that the
  // user can check again after installing it.
  EXPECT_FALSE(page.find("outlookConfigure")->isEnabled());
  EXPECT_TRUE(page.find("outlookRefresh")->isEnabled());
  EXPECT_EQ(page.text("outlookState"),
            "Install the Quillon Outlook Integration companion supplied with your Windows download, then refresh.");
  channel.close();
  outlook.reset();
}

}  // namespace
}  // namespace quillon::ui
