// The settings views under the offscreen platform: the menu's rows as
// accessibility services see them, the page controls, the permissions,
// SIP log, about, reset, update, preferences and devices pages.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "ui/app/app_main.h"
#include "ui/l10n/app_locale_controller.h"
#include "ui/platform/preference_store.h"
#include "ui/settings/pages/about_screen_state.h"
#include "ui/settings/pages/advanced_sip_state.h"
#include "ui/settings/pages/desktop_devices_state.h"
#include "ui/settings/pages/permissions_screen_state.h"
#include "ui/settings/pages/preferences_screen_state.h"
#include "ui/settings/pages/qos_settings_state.h"
#include "ui/settings/pages/settings_screen_state.h"
#include "ui/settings/pages/sip_account_details_state.h"
#include "ui/settings/pages/sip_log_screen_state.h"
#include "ui/settings/pages/windows_update_screen_state.h"
#include "ui/shell/shell_factory.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"
#include "ui/theme/app_theme_mode_controller.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Shows one page or QML snippet in a window of its own, on the engine that the tests share. When
// the QML does not compile or its root is not an item, root stays null, so a test asserts root
// before it looks anything up. State objects handed in as properties must be declared before the
// View: they are then destroyed after it, and no binding outlives its state.
struct View {
  QQmlEngine& engine = testing::shared_qml_engine();
  QQuickWindow window;
  QQuickItem* root = nullptr;

  // source: a page of the shell's module by name, or QML text.
  View(const QString& source, const QVariantMap& properties = {}) {
    QQmlComponent component(&engine);
    // A brace tells QML text from a page name. The URL given with the text is just the base for
    // relative names and the file name in error messages; nothing is loaded from it.
    if (source.contains('{')) component.setData(source.toUtf8(), QUrl("qrc:/settings-test.qml"));
    else component.loadUrl(QUrl("qrc:/qt/qml/Quillon/Shell/" + source + ".qml"));
    // A view that does not compile fails the test instead of crashing it.
    if (component.isError()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    // The properties are set while the object is being made, so a page that declares them
    // `required` can be created and its first bindings already see the state.
    root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 650);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 650));
    window.show();
    wait_for([&] { return window.isExposed(); }, 60000);
  }
  // The caller owns what the component created, and setParentItem gives it a visual parent but no
  // owner. This body runs before the members are destroyed, so the item goes while its window
  // still exists. After a failed load root is null and the delete does nothing.
  ~View() { delete root; }

  QQuickItem* find(const QString& name) { return testing::find_item(root, name); }
  static QAccessibleInterface* accessible(QQuickItem* item) {
    // A failed lookup gives a null interface instead of a crash here, so callers can assert the
    // result.
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  }
  // The icon-font glyphs shown inside an item.
  static std::vector<QQuickItem*> icons_in(QQuickItem* item) {
    std::vector<QQuickItem*> out;
    testing::for_each_item(item, [&](QQuickItem* i) {
      // The engine names the class of a type from Icon.qml with this prefix and a suffix that can
      // vary, so the start of the name is compared. Hidden icons are left out, which lets a row
      // keep an invisible chevron and still count as having none.
      if (QString::fromLatin1(i->metaObject()->className()).startsWith("Icon_QML") && i->isVisible()) out.push_back(i);
    });
    return out;
  }
};

// A page frame at 420: a leading "Cancel" takes the back arrow's place, and
// a title too long for one line wraps onto a second rather than being cut.
TEST(PageScaffoldView, ALeadingButtonReplacesTheBackArrowAndLongTitlesWrap) {
  // Both cases set onLeading, so it is the text alone that decides: "Cancel" shows the leading
  // button and hides the arrow, an empty text does the opposite.
  struct Case {
    const char* leading;
    bool back;
  } const kCases[] = {{"Cancel", false}, {"", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.leading);
    View v(QStringLiteral(R"(import QtQuick
import Quillon.Shell
PageScaffold {
    title: "Advanced SIP settings of Demo provider"
    navigator: QtObject {}
    leadingText: "%1"
    onLeading: function() {}
    action: Component { Item { width: 44; height: 44 } }
})").arg(QLatin1String(c.leading)));
    ASSERT_TRUE(v.root);
    EXPECT_EQ(v.find("pageBackButton")->isVisible(), c.back);
    EXPECT_EQ(v.find("pageLeadingButton")->isVisible(), !c.back);
    QQuickItem* title = v.find("pageTitle");
    ASSERT_TRUE(title);
    // Two checks are needed, since a title can wrap to its last permitted line and still be cut
    // there: lineCount shows that it wrapped, truncated that nothing was dropped.
    EXPECT_GE(title->property("lineCount").toInt(), 2);
    EXPECT_FALSE(title->property("truncated").toBool()) << "the title was cut";
    // The bar holds both lines above the body.
    QQuickItem* bar = v.find("pageTitleBar");
    EXPECT_GE(bar->height(), title->height());
    // The title and the body have different parents, so their own y values cannot be compared.
    // Both are mapped to the scene: the top of the body must not lie above the bottom edge of the
    // title.
    EXPECT_GE(v.find("pageBody")->mapToScene(QPointF(0, 0)).y(), title->mapToScene(QPointF(0, title->height())).y());
  }
}

// Works the menu through its accessibility interface, as a screen reader would. Opening a page is
// replaced by a recorder, so the route and page name can be compared without a shell. The channel
// and the recorder are declared before the state that refers to them and so outlive it.
TEST(SettingsScreenView, EightButtonsNamedByTheirLabelsOnlyTheDestinationsWithAChevronAtTheEnd) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("closeWindow", MethodReply::success());
  std::vector<std::string> opened;
  SettingsInputs in;
  in.channel = &channel.startup();
  in.open_page = [&](const QString& route, const QString& page, const QVariantMap&) {
    opened.push_back((route + " " + page).toStdString());
  };
  SettingsScreenState state(std::move(in));
  View v("SettingsScreen", {{"settings", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(v.root);
  EXPECT_EQ(v.find("pageTitle")->property("text").toString(), "Settings");
  EXPECT_FALSE(v.find("pageBackButton")->isVisible());

  const char* keys[] = {"accounts", "preferences", "about", "help", "sipLog", "permissions", "reset", "exit"};
  const char* names[] = {"Accounts", "Preferences", "About", "Help", "SIP log", "Permissions", "Reset", "Exit"};
  // Starts above the window, so the first row passes wherever it lies. Each later row must be
  // strictly lower than the one before, which also fails two rows on the same line.
  double last_y = -1;
  for (int i = 0; i < 8; ++i) {
    QQuickItem* row = v.find(QString("settingsRow-") + keys[i]);
    ASSERT_TRUE(row) << keys[i];
    QAccessibleInterface* a = View::accessible(row);
    ASSERT_TRUE(a && a->actionInterface()) << keys[i];
    EXPECT_EQ(a->role(), QAccessible::Button) << keys[i];
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), names[i]);
    EXPECT_FALSE(a->state().disabled) << keys[i];
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Top to bottom, and nothing before the title: at most the chevron, at the trailing end.
    const double y = row->mapToScene(QPointF(0, 0)).y();
    EXPECT_GT(y, last_y) << keys[i];
    last_y = y;
    const auto icons = View::icons_in(row);
    // The first six keys open a page and carry one chevron. Reset and Exit, at index 6 and 7, act
    // in place and must show no icon at all.
    EXPECT_EQ(icons.size(), i < 6 ? 1u : 0u) << keys[i];
    // The icon's left edge is mapped into the row and must lie past its middle, so a leading icon
    // would fail even if the count were right.
    for (QQuickItem* icon : icons) EXPECT_GT(icon->mapToItem(row, QPointF(0, 0)).x(), row->width() / 2) << keys[i];
  }

  // Permissions is pressed before Accounts, the reverse of their order in the menu, so the
  // recorded list shows that each row opens its own page.
  View::accessible(v.find("settingsRow-permissions"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  View::accessible(v.find("settingsRow-accounts"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(opened, (std::vector<std::string>{"/permissions PermissionsScreen", "/accounts AccountsScreen"}));

  // Exit reads as disabled until the native side has answered.
  QAccessibleInterface* exit = View::accessible(v.find("settingsRow-exit"));
  exit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Checked straight after the press, with no wait in between: the row has to turn disabled at
  // once and not when the reply arrives. The wait below then lets the reply in.
  EXPECT_TRUE(exit->state().disabled);
  ASSERT_TRUE(wait_for([&] { return !state.exiting(); }));
  EXPECT_FALSE(exit->state().disabled);
  EXPECT_EQ(channel.table().count("closeWindow"), 1u);
  // Still the two pages from before: Exit asks the native side to close the window and opens
  // nothing.
  EXPECT_EQ(opened.size(), 2u);
  channel.close();
}

// This page is made without any state property, so it shows what a view has when there is neither
// a list nor an add handler.
TEST(SettingsPageControls, ShortcutKeysShowTheirEmptyStateAndADisabledAddButton) {
  View v("ShortcutKeysScreen");
  ASSERT_TRUE(v.root);
  EXPECT_EQ(v.find("pageTitle")->property("text").toString(), "Shortcut keys");
  EXPECT_EQ(v.find("emptyText")->property("text").toString(), "No shortcut keys");
  EXPECT_TRUE(v.find("emptyText")->isVisible());
  QAccessibleInterface* add = View::accessible(v.find("simpleRowsAdd"));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->text(QAccessible::Name), "Add Shortcut keys");
  EXPECT_TRUE(add->state().disabled);
  // Being disabled is not enough for assistive tools: the button must also offer no action, or a
  // press could still be requested.
  EXPECT_TRUE(add->actionInterface()->actionNames().isEmpty());
}

// The two rows differ in onChange. "fixed" has none, so its switch must show the value but be
// disabled; "live" stores the new value itself in its handler.
TEST(SettingsPageControls, ASwitchRowWithoutAHandlerShowsItsValueAndCannotBeToggled) {
  View v(R"(import QtQuick
import Quillon.Shell
Column {
  width: 400
  SwitchRow { objectName: "fixed"; title: "Fixed"; value: true }
  SwitchRow { objectName: "live"; title: "Live"; value: false; onChange: function(v) { value = v } }
})");
  ASSERT_TRUE(v.root);
  auto switch_of = [&](const char* row) {
    QQuickItem* found = nullptr;
    testing::for_each_item(v.find(row), [&](QQuickItem* i) {
      // The row has its own object name but the switch inside does not need one: it is found by
      // its Qt Quick class, which also matches styled switches derived from it. The first match is
      // kept.
      if (!found && i->inherits("QQuickSwitch")) found = i;
    });
    return found;
  };
  QQuickItem* fixed = switch_of("fixed");
  QQuickItem* live = switch_of("live");
  ASSERT_TRUE(fixed && live);
  EXPECT_TRUE(fixed->property("checked").toBool());
  EXPECT_FALSE(fixed->isEnabled());
  EXPECT_TRUE(live->isEnabled());
  // Calling toggle from code changes `checked` but does not emit `toggled`, which Qt keeps for a
  // user's own action. The signal is therefore sent by hand on the next line, and that is what
  // runs the row's handler.
  QMetaObject::invokeMethod(live, "toggle");
  QMetaObject::invokeMethod(live, "toggled");
  EXPECT_TRUE(v.find("live")->property("value").toBool());
}

TEST(PermissionsScreenView, PanelsWithTheirButtonsAndTheErrorWithRetry) {
  std::mutex mutex;  // these outlive the channel, which waits for its handlers
  std::unique_ptr<uikit::MethodResult> held;
  testing::ScriptedChannel channel;
  channel.table().set_reply("permissionStatuses",
                            MethodReply::success(Value(ValueMap{{"platform", "linux"},
                                                                {"camera", "notDetermined"},
                                                                {"microphone", "granted"},
                                                                {"notifications", "unavailable"}})));
  // The result is kept and not answered, so the request stays open until the test ends it. That
  // makes the running state of the button something to check at leisure. The mutex guards `held`,
  // which the handler writes and the test reads.
  channel.table().set_handler("requestPermission", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    held = std::move(r);
  });
  NativePermissionService service(channel.startup());
  AppLifecycleSource lifecycle(false);
  PermissionsScreenState state(service, lifecycle);
  View v("PermissionsScreen", {{"permissions", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(v.root);
  // Until the statuses arrive every panel exists behind the busy indicator.
  ASSERT_TRUE(wait_for([&] { return !v.find("permissionsLoading")->isVisible(); }));
  // Three statuses, three outcomes: "notDetermined" gives a panel with a button, "granted" a panel
  // whose button is hidden, and "unavailable" no panel at all.
  ASSERT_TRUE(v.find("permissionPanel-camera"));
  EXPECT_TRUE(v.find("permissionPanel-microphone"));
  EXPECT_FALSE(v.find("permissionPanel-notifications"));
  EXPECT_EQ(View::accessible(v.find("permissionPanel-camera"))->text(QAccessible::Name), "Camera, Not requested");
  EXPECT_TRUE(v.find("permissionButton-camera")->isVisible());
  EXPECT_FALSE(v.find("permissionButton-microphone")->isVisible());
  EXPECT_FALSE(v.find("permissionsError")->isVisible());

  // The panels are made again on every change: find the button anew.
  auto camera = [&] { return v.find("permissionButton-camera"); };
  QMetaObject::invokeMethod(camera(), "clicked");
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));
  // A poll can fall between the removal of the old panel and the making of the new one, so the
  // lookup is tested for null before the button is asked anything.
  ASSERT_TRUE(wait_for([&] { return camera() && !camera()->isEnabled(); }));
  EXPECT_TRUE(camera()->property("running").toBool());
  {
    std::lock_guard lock(mutex);
    // Answers the held request once and lets go of it under the same lock. The error's own text,
    // "Not in front.", is not what the page shows: it names the permission that could not be
    // changed.
    held->error("not_foreground", "Not in front.");
    held.reset();
  }
  ASSERT_TRUE(wait_for([&] { return v.find("permissionsError")->isVisible(); }));
  ASSERT_TRUE(wait_for([&] { return camera() && camera()->isEnabled(); }));
  EXPECT_EQ(v.find("permissionsErrorText")->property("text").toString(), "Unable to change Camera access.");
  EXPECT_EQ(channel.table().count("requestPermission"), 1u);

  QMetaObject::invokeMethod(v.find("permissionsRetry"), "clicked");
  ASSERT_TRUE(wait_for([&] { return !v.find("permissionsError")->isVisible(); }));
  // One read from the first load and one from Retry. The count also shows that the failed request
  // did not read the statuses again by itself.
  EXPECT_EQ(channel.table().count("permissionStatuses"), 2u);
  channel.close();
}

// Taking a QObject pointer makes the variant hold that base type for each state class passed in,
// which is the form the pages' properties are given in throughout these tests.
QVariant object(QObject* o) { return QVariant::fromValue(o); }

// Follows one log view through three native replies: a long text, the same text with a line added,
// and an empty log with logging off. Each step checks both the text shown and which actions are
// enabled.
TEST(SipLogScreenView, TheLogIsPlainTextNewestAtTheBottomWithTheActionsItsStateAllows) {
  testing::ScriptedChannel channel;
  // Markup, a NUL and a lone surrogate are shown as they are, not interpreted.
  QString text = QString(3000, 'a') + "\n<b>INVITE</b> &amp; ";
  // Appended as a QChar because a NUL inside a C string literal would end the text there.
  text += QChar(0);
  text += QChar(0xD800);
  text += "tail\n";
  channel.table().set_reply("sipLog", MethodReply::success(Value(ValueMap{{"enabled", true}, {"text", text.toStdString()}})));
  SipLogScreenState state(channel.startup(), {});
  View v("SipLogScreen", {{"log", object(&state)}});
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  EXPECT_EQ(v.find("pageTitle")->property("text").toString(), "SIP log");
  EXPECT_EQ(v.find("sipLogStatus")->property("text").toString(), "Logging enabled");
  EXPECT_FALSE(v.find("sipLogEmpty")->isVisible());
  std::vector<QQuickItem*> chunks;
  ASSERT_TRUE(wait_for([&] {
    // Cleared on each poll: the delegates appear over time, and leftovers from an earlier pass
    // would be counted twice or point to items that are gone.
    chunks.clear();
    testing::for_each_item(v.root, [&](QQuickItem* i) {
      if (i->objectName() == "sipLogChunk" && i->isVisible()) chunks.push_back(i);
    });
    return chunks.size() == 2;
  }));
  // The order in the item tree need not be the order on screen, so the chunks are sorted by their
  // scene position before the first and last are told apart.
  std::sort(chunks.begin(), chunks.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
  });
  EXPECT_EQ(chunks[0]->property("textFormat").toInt(), 0);  // plain text
  EXPECT_EQ(chunks[0]->property("text").toString(), QString(2048, 'a'));
  const QString last = chunks[1]->property("text").toString();
  EXPECT_TRUE(last.contains("<b>INVITE</b> &amp; ")) << last.toStdString();
  // The log ends in a newline, but the chunk ends in "tail": the final line break must not show as
  // an empty last line.
  EXPECT_TRUE(last.endsWith("tail"));
  for (const char* name : {"sipLog-refresh", "sipLog-copy", "sipLog-share", "sipLog-clear"}) {
    EXPECT_TRUE(v.find(name)->isEnabled()) << name;
  }
  EXPECT_EQ(View::accessible(v.find("sipLog-share"))->text(QAccessible::Name), "Share log");
  // New lines: the chunks shown keep their delegates, and a selection in them.
  std::vector<QPointer<QQuickItem>> kept(chunks.begin(), chunks.end());
  channel.table().set_reply("sipLog", MethodReply::success(Value(ValueMap{{"enabled", true}, {"text", (text + "more\n").toStdString()}})));
  state.refresh();
  // The second chunk grows in place from "tail" to "tail\nmore", so the added line must reach the
  // delegate that was already there.
  ASSERT_TRUE(wait_for([&] { return kept[1] && kept[1]->property("text").toString().endsWith("tail\nmore"); }));
  EXPECT_TRUE(kept[0]);

  // Cleared, with logging off: the empty state; Copy and Share off, Clear on.
  channel.table().set_reply("clearSipLog", MethodReply::success());
  channel.table().set_reply("sipLog", MethodReply::success(Value(ValueMap{{"enabled", false}, {"text", ""}})));
  state.clear();
  ASSERT_TRUE(wait_for([&] { return !state.busy() && v.find("sipLogEmpty")->isVisible(); }));
  // The empty log is awaited first, then the status is read again explicitly, because the page
  // learns that logging is off from a "sipLog" reply.
  state.refresh();
  ASSERT_TRUE(wait_for([&] { return !state.enabled(); }));
  EXPECT_EQ(v.find("emptyText")->property("text").toString(), "No recorded events.");
  EXPECT_EQ(v.find("sipLogStatus")->property("text").toString(), "Enable log in Preferences to record new events.");
  EXPECT_FALSE(v.find("sipLog-copy")->isEnabled());
  EXPECT_FALSE(v.find("sipLog-share")->isEnabled());
  EXPECT_TRUE(v.find("sipLog-clear")->isEnabled());
  EXPECT_FALSE(v.find("sipLogError")->isVisible());
  channel.close();
}

TEST(AboutScreenView, TheOwnMarkWithoutABrandLogoAndTheVersionAtTheBottom) {
  // The package version and the year are passed in, so the texts checked below depend neither on
  // an installed package nor on the clock.
  AboutScreenState state("", [] { return std::optional<PackageInfo>(PackageInfo{"1.0.0.0", ""}); }, 2031);
  View v("AboutScreen", {{"about", object(&state)}});
  ASSERT_TRUE(v.root);
  EXPECT_EQ(v.find("pageTitle")->property("text").toString(), "About");
  EXPECT_TRUE(v.find("aboutAssetLogo")->isVisible());
  EXPECT_FALSE(v.find("aboutBrandLogo")->isVisible());
  EXPECT_EQ(v.find("aboutProductName")->property("text").toString(), "Pellidor");
  EXPECT_TRUE(v.find("aboutNotice")->property("text").toString().contains("2031"));
  QQuickItem* version = v.find("aboutVersion");
  EXPECT_EQ(version->property("text").toString(), "App version 1.0.0.0");
  EXPECT_GT(version->mapToScene(QPointF(0, 0)).y(), v.find("aboutCheckForUpdates")->mapToScene(QPointF(0, 0)).y());
  // The view is 650 high, so the version line must start below 590, in the last 60 units. Being
  // under the update button alone would not prove that it sits at the bottom.
  EXPECT_GT(version->mapToScene(QPointF(0, 0)).y(), 650 - 60);
  EXPECT_EQ(v.find("aboutCheckForUpdates")->property("text").toString(), "Check for Updates");
}

// Uses two states on one dialog: `idle`, whose reset is never started, for closing with Escape,
// and `state`, whose reset lasts until the test calls the stored callback.
TEST(ResetDialogView, NothingClosesOrRepeatsTheDialogWhileTheResetRunsAndAFailureIsShownInIt) {
  std::function<void(Status)> running;
  ResetDialogState idle([](std::function<void(Status)>) {});
  // The completion callback is moved out to `running`, which must outlive this state because the
  // lambda refers to it. Nothing finishes the reset until the test calls it with a Status.
  ResetDialogState state([&](std::function<void(Status)> done) { running = std::move(done); });
  // A dialog is a popup and not an item, so it cannot be the root of a View. It is wrapped in an
  // Item and reached through the alias.
  View v(R"(import QtQuick
import Quillon.Shell
Item {
  property alias dialog: d
  ResetDialog { id: d }
})");
  ASSERT_TRUE(v.root);
  QObject* dialog = v.root->property("dialog").value<QObject*>();
  ASSERT_TRUE(dialog);
  auto open = [&](ResetDialogState& with) {
    dialog->setProperty("reset", object(&with));
    QMetaObject::invokeMethod(dialog, "open");
    // `opened` turns true only when the dialog has finished opening, later than `visible`. Keys
    // sent before that could miss it.
    return wait_for([&] { return dialog->property("opened").toBool(); });
  };
  constexpr int kCloseOnEscape = 0x10, kOutside = 0x0f;  // Popup.CloseOnEscape, the four outside presses
  // Until the reset runs, Escape (back) closes it; a tap outside never does.
  ASSERT_TRUE(open(idle));
  // Masking leaves just the four outside-press bits: a policy of 0x10 passes, while 0x11 would
  // fail because one of them is set.
  EXPECT_EQ(dialog->property("closePolicy").toInt() & kOutside, 0);
  QTest::keyClick(&v.window, Qt::Key_Escape);
  ASSERT_TRUE(wait_for([&] { return !dialog->property("visible").toBool(); })) << "Escape left it open";

  ASSERT_TRUE(open(state));
  // The dialog is in the window's overlay.
  auto item = [&](const char* name) { return testing::find_item(v.window.contentItem(), name); };
  QQuickItem* confirm = item("resetConfirm");
  QQuickItem* cancel = item("resetCancel");
  ASSERT_TRUE(confirm && cancel);
  EXPECT_EQ(dialog->property("title").toString(), "Reset Brevant?");
  // With the second state the dialog must again allow Escape before the reset starts, so the zero
  // checked after the click is a change made by the running reset.
  EXPECT_EQ(dialog->property("closePolicy").toInt() & kCloseOnEscape, kCloseOnEscape);
  QMetaObject::invokeMethod(confirm, "clicked");
  EXPECT_EQ(dialog->property("closePolicy").toInt(), 0);  // no outside tap, no escape
  QTest::keyClick(&v.window, Qt::Key_Escape);
  // The condition never holds, so this simply lets events run for a short while. A dialog that was
  // going to close would have begun to do so, and `opened` would be false.
  wait_for([] { return false; }, 50);
  EXPECT_TRUE(dialog->property("opened").toBool()) << "Escape closed it while the reset runs";
  EXPECT_TRUE(state.resetting());
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_TRUE(item("resetProgress")->isVisible());

  // Ends the reset with a failure by a direct call, so the checks that follow need no wait. The
  // dialog shows its own wording and not the message in the error, and it stays open for another
  // try.
  running(AppError::platform("reset_in_progress", "App reset is in progress."));
  EXPECT_TRUE(confirm->isEnabled());
  EXPECT_TRUE(item("resetError")->isVisible());
  EXPECT_EQ(item("resetError")->property("text").toString(), "Unable to complete reset. Please try again.");
  EXPECT_TRUE(dialog->property("opened").toBool());
  // An empty variant takes the state away from the dialog before the test's objects are torn down.
  dialog->setProperty("reset", QVariant());
}

TEST(WindowsUpdateScreenView, AsShippedTheFailureTheRedReasonAndCheckForUpdates) {
  testing::ScriptedChannel channel;
  // The reply carries a version and nothing else about updates. With just that, the page is
  // expected to be in its failed state from the start, without a request by the user.
  channel.table().set_reply("windowsUpdateInfo", MethodReply::success(Value(ValueMap{{"version", "1.0.0.0"}})));
  WindowsUpdater updater(channel.startup());
  WindowsUpdateScreenState state(updater);
  View v("WindowsUpdateScreen", {{"update", object(&state)}});
  ASSERT_TRUE(v.root);
  EXPECT_EQ(v.find("pageTitle")->property("text").toString(), "Check for Updates");
  EXPECT_EQ(v.find("updateMessage")->property("text").toString(), "Unable to update Pellidor.");
  EXPECT_EQ(v.find("updateError")->property("text").toString(), "Updates are not configured for this build.");
  EXPECT_TRUE(v.find("updateCheck")->isVisible());
  EXPECT_FALSE(v.find("updateProgress")->isVisible());
  // The version comes over the channel, so it is awaited. The failure texts above were checked
  // without a wait, since they do not depend on that reply.
  ASSERT_TRUE(wait_for([&] { return v.find("updateInstalledVersion")->isVisible(); }));
  EXPECT_EQ(v.find("updateInstalledVersion")->property("text").toString(), "Installed version 1.0.0.0");
  QMetaObject::invokeMethod(v.find("updateCheck"), "clicked");
  // Pressing Check for Updates leads back to the error phase at once: a build without an update
  // source has nothing to ask, and no progress state is left behind.
  EXPECT_EQ(updater.phase(), "error");
  channel.close();
}

// Two sources feed this page: the snapshot repository gives the language, the theme controller the
// appearance. Both are prepared before the state is made from them.
TEST(PreferencesScreenView, AManagedAppearanceIsDisabledAndSaysSoAndTheLanguageShowsItsName) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(
      R"({"accounts": [], "hostedProfiles": [], "preferences": {"language": "de", "sipLog": true}})")));
  DeviceContactNames names;
  NativeUiSnapshotRepository repository(channel.startup(), names);
  QTemporaryDir dir;
  AppPreferenceStore store(dir.filePath("prefs.json"));
  AppThemeModeController theme(store);
  bool done = false;
  theme.load([&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  // The flag is used for two waits. Without this reset the second would return at once, and the
  // page could be made before the policy had been applied.
  done = false;
  theme.apply_policy(AppAppearancePolicy{"p", 1, "dark", false}, true, [&] { done = true; });
  ASSERT_TRUE(wait_for([&] { return done; }));
  PreferencesInputs in;
  in.repository = &repository;
  in.theme = &theme;
  PreferencesScreenState state(std::move(in));
  View v("PreferencesScreen", {{"prefs", object(&state)}});
  ASSERT_TRUE(v.root);
  // The state can finish loading a moment before the list is shown, so both are awaited before the
  // controls are read.
  ASSERT_TRUE(wait_for([&] { return !state.loading() && v.find("preferencesList")->isVisible(); }));
  EXPECT_FALSE(v.find("pageSave")->property("running").toBool());
  EXPECT_TRUE(v.find("pageSave")->isEnabled());
  EXPECT_FALSE(v.find("preferencesAppearance")->isEnabled());
  EXPECT_TRUE(v.find("preferencesAppearanceManaged")->isVisible());
  // The snapshot holds the code "de", but the drop-down's value and its text are both the
  // language's name, so a change to either mapping shows here.
  EXPECT_EQ(v.find("preferencesLanguage")->property("currentValue").toString(), "German");
  EXPECT_EQ(v.find("preferencesLanguage")->property("displayText").toString(), "German");
  // The two device rows keep their English names.
  EXPECT_EQ(View::accessible(v.find("preferencesRow-devices"))->text(QAccessible::Name), "Devices");
  EXPECT_EQ(View::accessible(v.find("preferencesRow-outlook"))->text(QAccessible::Name), "Outlook integration");
  channel.close();
}

TEST(AdvancedSipScreenView, WithoutVideoOnlyTheAutoAnswerRowIsShown) {
  testing::ScriptedChannel channel;
  // Video is switched on for the account but not allowed. The permission must win: the heading and
  // the video rows stay hidden although the second reply says true.
  channel.table().set_reply("getSipVideoAllowed", MethodReply::success(Value(false)));
  channel.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(true)));
  DeviceContactNames names;
  NativeUiSnapshotRepository repository(channel.startup(), names);
  AdvancedSipState state(repository, 4, {});
  View v("AdvancedSipScreen", {{"advanced", object(&state)}});
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  EXPECT_EQ(v.find("pageTitle")->property("text").toString(), "Advanced SIP settings");
  EXPECT_TRUE(v.find("advancedList")->isVisible());
  // The hidden rows must still exist, because each lookup is used without a null check. Only their
  // visibility may change.
  EXPECT_FALSE(v.find("advancedVideoHeading")->isVisible());
  EXPECT_FALSE(v.find("advancedEnableVideo")->isVisible());
  EXPECT_FALSE(v.find("advancedAutoSpeaker")->isVisible());
  EXPECT_TRUE(v.find("advancedAutoAnswer")->isVisible());
  EXPECT_EQ(View::accessible(v.find("advancedAutoAnswer"))->text(QAccessible::Name), "Auto Answer");
  EXPECT_FALSE(v.find("advancedError")->isVisible());
  EXPECT_TRUE(v.find("pageSave")->isEnabled());
  channel.close();
}

// The video switches show the account's values and are read only: a click
// on "Enable video" leaves it where it is and writes nothing.
TEST(AdvancedSipScreenView, AClickOnEnableVideoLeavesItAndWritesNothing) {
  // Both values are tried: with one alone, a switch stuck at that position would pass.
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "video on" : "video off");
    testing::ScriptedChannel channel;
    channel.table().set_reply("getSipVideoAllowed", MethodReply::success(Value(true)));
    channel.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(enabled)));
    DeviceContactNames names;
    NativeUiSnapshotRepository repository(channel.startup(), names);
    AdvancedSipState state(repository, 4, {});
    View v("AdvancedSipScreen", {{"advanced", object(&state)}});
    ASSERT_TRUE(v.root);
    // Waits for the row as well as the load, since the click below needs the switch laid out at
    // its final position.
    ASSERT_TRUE(wait_for([&] { return !state.loading() && v.find("advancedEnableVideo")->isVisible(); }));
    QQuickItem* toggle = nullptr;
    testing::for_each_item(v.find("advancedEnableVideo"), [&](QQuickItem* i) {
      if (!toggle && i->inherits("QQuickSwitch")) toggle = i;
    });
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->property("checked").toBool(), enabled);
    EXPECT_FALSE(toggle->isEnabled());
    // Counted after the load, so the requests that filled the page are included, and a later
    // difference can only come from something sent since.
    const size_t sent = channel.table().calls().size();
    // A mouse event takes a position in the window, so the centre of the switch is mapped from its
    // own coordinates to the scene.
    const QPoint at = toggle->mapToScene({toggle->width() / 2, toggle->height() / 2}).toPoint();
    QTest::mouseClick(&v.window, Qt::LeftButton, {}, at);
    QTest::mouseClick(&v.window, Qt::LeftButton, {}, at);
    // The absence of a request cannot be waited for. Events run for a fixed time instead, so that
    // a late one would still be counted.
    wait_for([] { return false; }, 200);
    EXPECT_EQ(toggle->property("checked").toBool(), enabled);
    EXPECT_EQ(state.video_enabled(), enabled);
    EXPECT_EQ(channel.table().calls().size(), sent) << "a click asked the native side for something";
    channel.close();
  }
}

TEST(QosSettingsScreenView, AFailedFirstReadOffersRetryThenTheFourFieldsTakeDigitsOnly) {
  std::mutex mutex;
  // The handler sends whatever this holds at the time of the call. Changing it, under the lock, is
  // what turns the failed first read into a good one on Retry.
  std::string reply = "not json";
  testing::ScriptedChannel channel;
  channel.table().set_handler("sipSimple", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    r->success(Value(reply));
  });
  SipSimpleService service(channel.startup());
  QosSettingsState state(service);
  View v("QosSettingsScreen", {{"qos", object(&state)}});
  ASSERT_TRUE(v.root);
  // Nothing in this test calls start(), so loading can end only because the page itself started
  // the read.
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  EXPECT_TRUE(v.find("qosRetry")->isVisible());
  EXPECT_EQ(v.find("qosError")->property("text").toString(), "Unable to load QoS settings");
  // Before a good read there are no fields to edit and Save is off, which agrees with save()
  // refusing to run until loaded() is true.
  EXPECT_FALSE(v.find("qos-audioRtp"));
  EXPECT_FALSE(v.find("pageSave")->isEnabled());
  {
    std::lock_guard lock(mutex);
    reply = R"({"audioRtp": 184, "videoRtp": 136, "rtcp": 184, "sipIpv6": 0})";
  }
  QMetaObject::invokeMethod(v.find("qosRetry"), "clicked");
  // This field's value is 0, a valid byte. Waiting for it checks that zero is not mistaken for a
  // missing value, and since it is the last row the others are there too.
  ASSERT_TRUE(wait_for([&] { return v.find("qos-sipIpv6") != nullptr; }));
  EXPECT_FALSE(v.find("qosRetry")->isVisible());
  EXPECT_FALSE(v.find("qosError")->isVisible());
  EXPECT_TRUE(v.find("qosNote")->isVisible());
  EXPECT_TRUE(v.find("pageSave")->isEnabled());
  QQuickItem* audio = v.find("qos-audioRtp");
  EXPECT_EQ(audio->property("text").toString(), "184");
  // The field takes digits only.
  EXPECT_TRUE(audio->property("inputMethodHints").toInt() & Qt::ImhDigitsOnly);
  QObject* validator = audio->property("validator").value<QObject*>();
  ASSERT_TRUE(validator);
  const QRegularExpression digits = validator->property("regularExpression").toRegularExpression();
  EXPECT_TRUE(digits.match("255").hasMatch());
  // Written so that it holds whether or not the pattern is anchored: an anchored one does not
  // match "2x" at all, a loose one captures just the "2", and in neither case are two characters
  // taken.
  EXPECT_NE(digits.match("2x").capturedLength(), 2);
  // Typing goes on in the same field: an edit does not make the fields anew
  // (which took the focus after the first key).
  audio->setProperty("text", "1");
  // Setting the text from code does not emit textEdited, which is kept for typing, so the signal
  // is sent by hand to reach the page's edit handler and, through it, setText.
  QMetaObject::invokeMethod(audio, "textEdited");
  QCoreApplication::processEvents();
  // Items dropped with deleteLater go when their deferred-delete event is handled, which
  // processEvents here does not do. Forcing it means a replaced field would really be gone, and
  // the comparison below cannot match a leftover.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(v.find("qos-audioRtp"), audio);
  audio->setProperty("text", "18");
  QMetaObject::invokeMethod(audio, "textEdited");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(v.find("qos-audioRtp"), audio);
  EXPECT_EQ(audio->property("text").toString(), "18");
  // The edit has reached the state: row 0 is audioRtp, the first key in the field table. The line
  // after it checks that another row keeps the value it was loaded with.
  EXPECT_EQ(state.fields()[0].toMap()["text"].toString(), "18");
  EXPECT_EQ(v.find("qos-rtcp")->property("text").toString(), "184");
  channel.close();
}

// Goes from a failed load through Retry to a choice in a drop-down. While `devices` is empty the
// handler answers with an error; once it holds a text, the same request succeeds.
TEST(DesktopDevicesScreenView, AFailedFirstLoadOffersRetryThenTheDropDownsShowTheChoice) {
  std::mutex mutex;
  std::optional<std::string> devices;
  testing::ScriptedChannel channel;
  channel.table().set_handler("desktopDevices", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    if (!devices) return r->error("devices_unavailable", "Device settings are not ready.");
    r->success(Value(*devices));
  });
  DesktopDevicesState state(channel.startup(), {});
  View v("DesktopDevicesScreen", {{"devices", object(&state)}});
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return !state.error().isEmpty(); }));
  EXPECT_EQ(v.find("pageTitle")->property("text").toString(), "Devices");
  EXPECT_TRUE(v.find("devicesError")->isVisible());
  EXPECT_FALSE(v.find("devicesList")->isVisible());
  // Without device data there is nothing to save, but Refresh stays enabled so that the user has a
  // way on besides the Retry button.
  EXPECT_FALSE(v.find("pageSave")->isEnabled());
  EXPECT_TRUE(v.find("devicesRefresh")->isEnabled());
  EXPECT_EQ(View::accessible(v.find("devicesRefresh"))->text(QAccessible::Name), "Refresh devices");
  {
    std::lock_guard lock(mutex);
    // The stored headset id, "gone", is not among the outputs, while its name is still known. This
    // is the case of a device that was unplugged after it had been chosen.
    devices = R"({"outputs": [{"id": "", "name": "System default"}, {"id": "out-1", "name": "Speakers", "index": 2}],
      "inputs": [{"id": "", "name": "System default"}],
      "qualities": {"VGA": "VGA", "HD720": "HD", "HD1080": "Full HD"},
      "preferences": {"SpeakerMode": 1, "HeadsetPlayoutSelection_UniqueId": "gone", "HeadsetPlayoutSelection_DeviceName": "USB headset"}})";
  }
  QMetaObject::invokeMethod(testing::find_item(v.find("devicesError"), "retryButton"), "clicked");
  // The reply lists outputs and inputs but no cameras, and the camera row must be made all the
  // same, so its presence tells that the rows are there.
  ASSERT_TRUE(wait_for([&] { return v.find("devices-CameraDeviceSelection") != nullptr && !state.busy(); }));
  EXPECT_FALSE(v.find("devicesError")->isVisible());
  EXPECT_TRUE(v.find("pageSave")->isEnabled());
  EXPECT_TRUE(v.find("devicesCaption")->isVisible());
  // The stored preference is the number 1, and the switch row must take it as true.
  EXPECT_TRUE(v.find("devicesSpeakerMode")->property("value").toBool());
  QQuickItem* headset = v.find("devices-HeadsetPlayoutSelection");
  EXPECT_EQ(headset->property("displayText").toString(), "USB headset (unavailable — using default)");
  // Two outputs from the reply and one extra entry for the missing headset make three. Without
  // that entry the stored choice could not be shown.
  EXPECT_EQ(headset->property("count").toInt(), 3);
  EXPECT_EQ(View::accessible(headset)->text(QAccessible::Name), "Speaker");
  // One heading per section.
  EXPECT_TRUE(v.find("devicesSection-HeadsetPlayoutSelection")->isVisible());
  // The playout and record rows belong to one section, so the heading exists on both but shows on
  // the first alone. The ring output starts a section of its own.
  EXPECT_FALSE(v.find("devicesSection-HeadsetRecordSelection")->isVisible());
  EXPECT_TRUE(v.find("devicesSection-OnRingPlayoutSelection")->isVisible());
  // The preferences in the reply name no resolution, so this is the value the page falls back to.
  EXPECT_EQ(v.find("devicesResolution")->property("displayText").toString(), "HD");

  // Choosing a device shows it, from the state's new value.
  QMetaObject::invokeMethod(v.find("devices-OnRingPlayoutSelection"), "activated", Q_ARG(int, 1));
  ASSERT_TRUE(wait_for([&] { return state.preferences().contains("OnRingPlayoutSelection_UniqueId"); }));
  EXPECT_EQ(state.preferences()["OnRingPlayoutSelection_UniqueId"], "out-1");
  ASSERT_TRUE(wait_for([&] { return v.find("devices-OnRingPlayoutSelection")->property("displayText").toString() == "Speakers"; }));
  channel.close();
}

// The whole app with a signed-in account, two panes wide: the workspace's
// real page stacks.
struct SettingsApp {
  // The channel and the folder come first because the app uses both: members are destroyed in
  // reverse order, so these two go last.
  testing::ScriptedChannel channel;
  QTemporaryDir dir;
  std::unique_ptr<StartupApp> app;
  std::string error;
  QQuickItem* root = nullptr;
  QQuickWindow window;

  SettingsApp() {
    // The replies are set before the app is made, so its first requests already find an answer.
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(testing::account_snapshot())));
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
    channel.table().set_reply("callSnapshot", MethodReply::success());
    channel.table().set_reply("takePendingProvisioningLink", MethodReply::success());
    channel.table().set_reply("permissionStatuses",
                              MethodReply::success(Value(ValueMap{{"camera", "granted"}, {"microphone", "denied"}})));
    channel.table().set_reply("closeWindow", MethodReply::success());
    AppOptions options;
    options.follow_application_state = false;
    options.preferences_path = dir.filePath("prefs.json").toStdString();
    // Keeps a repeated snapshot request from slowing the tests down.
    options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(1);
    // The folders and the preferences file lie in the temporary directory, which is removed with
    // this object, so one test leaves nothing behind for the next.
    options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
    options.shell = dialer_shell_factory();
    app = std::make_unique<StartupApp>(*channel.ui, testing::shared_qml_engine(), options);
    root = app->create_root(error);
    // On failure root stays null and `error` holds the reason; the tests assert the one and print
    // the other.
    if (!root) return;
    window.resize(1000, 680);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1000, 680));
    window.show();
  }
  ~SettingsApp() {
    // The order matters. The item tree goes first, while the app whose states it is bound to still
    // exists. Deferred deletes and garbage collection then take turns, because each can release
    // objects that the other has to finish. The last pass handles what the third collection
    // posted, and only then is the app destroyed. The engine is shared, so anything left in it
    // would reach the next test.
    delete root;
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      testing::shared_qml_engine().collectGarbage();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.reset();
  }
};

// The whole app with a signed-in account, two panes wide: the Settings tab
// shows the menu, and its Permissions row opens the page beside it, which
// needs no back button there.
TEST(SettingsTabView, TheMenuOpensThePermissionsPageInTheDetailPane) {
  SettingsApp a;
  auto& app = a.app;
  auto& channel = a.channel;
  QQuickItem* root = a.root;
  ASSERT_TRUE(root) << a.error;
  // The shell exists only after the app has dealt with the snapshot, so current() is null at first
  // and must not be used before this wait.
  ASSERT_TRUE(wait_for([&] { return app->shell_host().current() != nullptr; }));
  auto* shell = qobject_cast<DialerShellState*>(app->shell_host().current());
  shell->selectTab(5);
  ASSERT_TRUE(wait_for([&] { return testing::find_item(root, "settingsRow-permissions") != nullptr; }));
  // The Settings tab has to replace the dialer's page and not lie on top of it.
  EXPECT_FALSE(testing::find_item(root, "DialerScreen"));

  View::accessible(testing::find_item(root, "settingsRow-permissions"))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(wait_for([&] { return testing::find_item(root, "permissionPanel-microphone") != nullptr; }));
  QQuickItem* page = testing::find_item(root, "PermissionsScreen");
  ASSERT_TRUE(page);
  // Looked up inside the page and not from the root: the menu beside it has a frame with the same
  // object names, so a search of the whole window could find the wrong back button.
  EXPECT_TRUE(testing::find_item(page, "permissionPanel-camera"));
  EXPECT_FALSE(testing::find_item(page, "pageBackButton")->isVisible());
  // The menu stays beside it.
  EXPECT_TRUE(testing::find_item(root, "settingsRow-exit")->isVisible());

  View::accessible(testing::find_item(root, "settingsRow-exit"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(wait_for([&] { return channel.table().count("closeWindow") == 1; }));
}

// A settings page pushed on the workspace's stack, from C++ or from a view,
// comes with its state: made from the route's arguments, named in the
// route's `required`, given to the page as it is made, and gone once the
// page has closed.
TEST(SettingsPageRoutes, EachPageIsMadeWithItsStateFromTheRouteWhichGoesWhenItCloses) {
  // Pushes each page on the detail stack of one running app, then checks the properties sent with
  // the push, the page made from them and, after the pop, that both page and state are gone.
  SettingsApp a;
  ASSERT_TRUE(a.root) << a.error;
  ASSERT_TRUE(wait_for([&] { return a.app->shell_host().current() != nullptr; }));
  auto* shell = qobject_cast<DialerShellState*>(a.app->shell_host().current());
  shell->selectTab(5);
  ASSERT_TRUE(wait_for([&] { return testing::find_item(a.root, "settingsRow-permissions") != nullptr; }));
  // The channel was sent `method` with that number, or a text that has `part`.
  auto sent = [&](const char* method, const std::string& part) {
    // A request may go out a little after the page is made, so the log of calls is polled until a
    // match turns up or the wait gives up.
    return wait_for([&] {
      for (const auto& logged : a.channel.table().calls()) {
        const Value& arg = logged.call.arguments;
        const std::string* text = arg.get_if<std::string>();
        // A number must be equal, so "4" matches 4 but not 14. In a text argument the part may
        // stand anywhere, as with "accountId":4 inside a JSON command.
        if (logged.call.method == method && ((arg.is_int32() && std::to_string(arg.as_int32()) == part) ||
                                             (text && text->find(part) != std::string::npos)))
          return true;
      }
      return false;
    });
  };
  // An account the snapshot does not have: what the page shows is the route's.
  SessionProfile desk;
  desk.id = 9;
  desk.name = "Front desk";
  desk.username = "109";
  desk.domain = "pbx.example";
  struct Case {
    // Used twice: as the name of the QML file to load and as the object name by which the finished
    // page is found.
    const char* page;
    const char* route;
    QVariantMap arguments;
    const char* property;
    const char* state;  // its class
    // Empty for pages with nothing to compare; the loop tests it before the call.
    std::function<void(QObject*)> made_from_arguments;
  } const cases[] = {
      {"AccountsScreen", "/accounts", {}, "screen", "AccountsScreenState", {}},
      {"SipAccountDetailsScreen",
       "/sip-account",
       {{"account", profile_to_map(desk)}},
       "screen",
       "SipAccountDetailsState",
       [](QObject* s) {
         EXPECT_EQ(s->property("accountName").toString(), "Front desk");
         EXPECT_EQ(s->property("username").toString(), "109");
       }},
      {"AdvancedSipScreen",
       "/advanced-sip",
       {{"accountId", QVariant::fromValue<qint64>(4)}},
       "advanced",
       "AdvancedSipState",
       [&](QObject*) { EXPECT_TRUE(sent("getSipVideoAllowed", "4")); }},
      {"CallHandlingScreen",
       "/call-handling",
       {{"accountId", QVariant::fromValue<qint64>(4)}, {"autoAnswer", true}},
       "handling",
       "CallHandlingScreenState",
       [&](QObject* s) {
         EXPECT_TRUE(s->property("autoAnswerForm").toBool());
         EXPECT_TRUE(sent("sipSimple", R"("accountId":4)"));
       }},
      {"DndRuleScreen",
       "/dnd-rule",
       {{"rule", R"({"name":"Focus","days":3})"}},
       "draft",
       "DndRuleScreenState",
       [](QObject* s) {
         // The rule travels as JSON text in the route's arguments, so these two values show that
         // the state has parsed it.
         EXPECT_EQ(s->property("name").toString(), "Focus");
         EXPECT_EQ(s->property("days").toInt(), 3);
       }},
      {"AboutScreen",
       "/about",
       {{"logoUrl", "https://brand.example/logo.png"}},
       "about",
       "AboutScreenState",
       [](QObject* s) { EXPECT_EQ(s->property("logoUrl").toString(), "https://brand.example/logo.png"); }},
      {"WindowsUpdateScreen",
       "/windows-update",
       {},
       "update",
       "WindowsUpdateScreenState",
       [](QObject* s) { EXPECT_TRUE(s->property("updater").value<QObject*>()); }},
      {"HelpScreen", "/help", {}, "help", "HelpScreenState", {}},
      {"HelpWebScreen",
       "/help-web",
       {{"title", "Guide"}, {"uri", "https://help.example/guide"}},
       "web",
       "HelpWebState",
       [](QObject* s) {
         EXPECT_EQ(s->property("title").toString(), "Guide");
         EXPECT_EQ(s->property("uri").toUrl(), QUrl("https://help.example/guide"));
       }},
      {"SipLogScreen", "/sip-log", {}, "log", "SipLogScreenState", {}},
      {"PermissionsScreen", "/permissions", {}, "permissions", "PermissionsScreenState", {}},
      {"AlertsAndSoundsScreen", "/alerts-and-sounds", {}, "alerts", "AlertsAndSoundsScreenState", {}},
      {"QosSettingsScreen", "/qos-settings", {}, "qos", "QosSettingsState", {}},
      {"DesktopDevicesScreen", "/desktop-devices", {}, "devices", "DesktopDevicesState", {}},
      {"OutlookIntegrationScreen", "/outlook-integration", {}, "outlook", "OutlookIntegrationState", {}},
  };
  // Watches the moment between the route and the view: the signal carries the properties after the
  // state has been added to them.
  QSignalSpy pushes(&shell->detail(), &PageStack::pushRequested);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    QVariantMap properties = c.arguments;
    properties.insert("qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(c.page));
    // Leaves one entry per case, so index 0 below is the push made here and not one from the page
    // before.
    pushes.clear();
    shell->detail().push(c.route, properties, false);
    ASSERT_EQ(pushes.size(), 1);
    const QVariantMap pushed = pushes.at(0).at(2).toMap();
    // Exactly one name is listed, and the state must be stored under that same name, or the page
    // would lack a required property.
    EXPECT_EQ(pushed.value("required").toStringList(), QStringList{c.property});
    // A guarded pointer, so the end of the state can be seen after the pop without touching freed
    // memory.
    QPointer<QObject> state = pushed.value(c.property).value<QObject*>();
    ASSERT_TRUE(state);
    // Qt's class name includes the namespace, while the table gives the bare name.
    EXPECT_EQ(QString::fromLatin1(state->metaObject()->className()), QStringLiteral("quillon::ui::") + c.state);
    QPointer<QQuickItem> page;
    // The assignment inside the condition is intended: each poll stores the lookup in `page`, and
    // the wait ends once it is not null.
    ASSERT_TRUE(wait_for([&] { return (page = testing::find_item(a.root, c.page)) != nullptr; }))
        << "the page was not made";
    // Compares addresses, so the page must hold the very object that was sent with the push and
    // not a second one of the same class.
    EXPECT_EQ(page->property(c.property).value<QObject*>(), state.data());
    if (c.made_from_arguments) c.made_from_arguments(state);

    shell->detail().pop();
    // Both pointers turn null by themselves when their objects are destroyed. If the wait gives
    // up, the message names the page when it is still there, otherwise the state.
    EXPECT_TRUE(wait_for([&] { return !page && !state; })) << (page ? "the page" : "its state") << " stayed";
  }
}

}  // namespace
}  // namespace quillon::ui
