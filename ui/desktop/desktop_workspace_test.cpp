// The desktop workspace's rail under the offscreen platform.

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "ui/app/page_stack.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

// Runs the event loop for the whole time, with no early exit. It suits a check that something
// stays as it was, where there is no change to wait for.
void settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Keeps what QML logs: a script error in a handler only shows up there.
class QmlLog {
 public:
  QmlLog() {
    // Set before the handler is installed, so the first message handled already finds its log.
    current() = this;
    previous_ = qInstallMessageHandler(&QmlLog::handle);
  }
  ~QmlLog() {
    // The old handler is back in place before the slot is cleared, so messages logged from here on
    // skip this log.
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  // Returns a copy made under the lock, so a caller can walk the lines while further messages are
  // being added.
  std::vector<std::string> lines() {
    QMutexLocker lock(&mutex_);
    return lines_;
  }

 private:
  // Qt's message handler is a plain function with no user data, so the live log is reached through
  // this one slot. It has room for one log at a time: a second would take it over and leave it
  // null when destroyed.
  static QmlLog*& current() {
    static QmlLog* log = nullptr;
    return log;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QmlLog* log = current();
    // Warnings and worse are kept only if they name a QML file or an error.
    // "qrc:/workspace_test.qml:5: ReferenceError" is kept, while a platform warning with neither
    // word is only passed on.
    if (log && type != QtDebugMsg && type != QtInfoMsg && (text.contains(".qml") || text.contains("Error"))) {
      QMutexLocker lock(&log->mutex_);
      log->lines_.push_back(text.toStdString());
    }
    // Every message goes on to the earlier handler, kept or not, and the lock is already released
    // by then.
    if (log && log->previous_) log->previous_(type, context, text);
  }

  QtMessageHandler previous_ = nullptr;
  // Qt calls the handler on whichever thread logs, so lines_ can be written while the test reads
  // it.
  QMutex mutex_;
  std::vector<std::string> lines_;
};

using testing::find_item;

TEST(DesktopWorkspaceRail, EveryTabSelectsItselfAndClearsTheDetailPane) {
  // Comes before the component so that messages from loading the QML are caught as well as those
  // from the clicks.
  QmlLog log;
  PageStack detail;
  QQmlComponent component(&testing::shared_qml_engine());
  // The workspace reports a pick through onSelect, and the handler here writes it to selectedTab.
  // The list screen's title is bound to that property, so it shows which tab is open.
  component.setData(R"(import QtQuick
import Quillon.Shell
DesktopWorkspace {
    property var picked: []
    teamEnabled: true; messagingEnabled: true
    onSelect: function(id) { picked.push(id); selectedTab = id }
    listScreen: Component { PlaceholderScreen { title: "Tab" + selectedTab } }
})",
                    QUrl("qrc:/workspace_test.qml"));
  // The detail stack takes its navigator when it is completed.
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"detailNavigator", QVariant::fromValue<QObject*>(&detail)}})));
  // Null if the QML did not compile or its root is not an item; the component's own errors say
  // why.
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(1000, 700);
  // This sets the visual parent only. The unique_ptr still owns the item.
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(1000, 700));
  window.show();
  // Clicks need an exposed window, and the pushes below need the detail stack to have taken up its
  // navigator.
  ASSERT_TRUE(wait_for([&] { return window.isExposed() && detail.exists(); }));

  const char* tabs[] = {"Contacts", "Team", "Recents", "Messages", "Settings", "Phone"};
  // Phone comes last because its id, 0, is the tab selected at the start. Clicked first, it would
  // meet the wait below without the click having done anything.
  const int ids[] = {1, 2, 3, 4, 5, 0};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(tabs[i]);
    // A page open in the detail pane goes when a tab is picked.
    detail.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, false);
    // Depth 1 is the stack's first page alone, so 2 means the pushed page is on it. Without this
    // wait, the check for depth 1 after the click could pass before the page was ever there.
    ASSERT_TRUE(wait_for([&] { return detail.depth() == 2; }));
    QQuickItem* entry = find_item(root.get(), QStringLiteral("rail_") + tabs[i]);
    ASSERT_TRUE(entry);
    // The click takes window coordinates, so the button's middle is mapped out of its own space.
    const QPointF centre = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(wait_for([&] { return root->property("selectedTab").toInt() == ids[i]; })) << "the tab did not open";
    EXPECT_TRUE(wait_for([&] { return detail.depth() == 1; }));
    // Finding "Tab2" after a click on Team, for example, shows that the list pane followed the
    // selection too.
    EXPECT_TRUE(find_item(root.get(), QStringLiteral("Tab%1").arg(ids[i])));
  }
  // Each tab was seen to open, so six picks in all means that no click was reported twice.
  EXPECT_EQ(root->property("picked").toList().size(), 6);
  for (const auto& line : log.lines()) ADD_FAILURE() << line;
}

// Changes around the rail (a page in the detail pane, a badge) keep its
// buttons where they are: a click at once opens the tab under the pointer.
TEST(DesktopWorkspaceRail, AClickRightAfterAChangeSelectsTheTabUnderThePointer) {
  PageStack detail;
  QQmlComponent component(&testing::shared_qml_engine());
  component.setData(R"(import QtQuick
import Quillon.Shell
DesktopWorkspace {
    teamEnabled: true; messagingEnabled: true
    onSelect: function(id) { selectedTab = id }
    listScreen: Component { PlaceholderScreen { title: "Tab" + selectedTab } }
})",
                    QUrl("qrc:/workspace_test.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"detailNavigator", QVariant::fromValue<QObject*>(&detail)}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(1000, 700);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(1000, 700));
  window.show();
  ASSERT_TRUE(wait_for([&] { return window.isExposed() && detail.exists(); }));
  // A QPointer turns null when its item is destroyed, so a button that was rebuilt shows up as a
  // null here and not as a dangling pointer.
  QPointer<QQuickItem> recents = find_item(root.get(), "rail_Recents");
  ASSERT_TRUE(recents);
  // Worked out once, before any change. Later clicks go to this same spot, so they would miss
  // Recents if the rail shifted.
  const QPoint centre = recents->mapToScene(QPointF(recents->width() / 2, recents->height() / 2)).toPoint();
  std::vector<QPointer<QQuickItem>> buttons;
  for (const char* tab : {"rail_Phone", "rail_Contacts", "rail_Team", "rail_Messages"})
    buttons.emplace_back(find_item(root.get(), tab));

  // The steps build on each other: the missed count is still 3 when the unread message arrives.
  struct Step {
    const char* name;
    std::function<void()> change;
  } const kSteps[] = {
      {"a page opens in the detail pane",
       [&] { detail.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, false); }},
      {"a missed call", [&] { root->setProperty("missedCount", 3); }},
      {"an unread message", [&] { root->setProperty("unreadCount", 2); }},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    // Back to Phone, so that the wait for 3 can be met only by this round's click.
    root->setProperty("selectedTab", 0);
    step.change();
    // There is deliberately no wait between the change and the click, since a layout that settles
    // late is what could put another button under the pointer.
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(wait_for([&] { return root->property("selectedTab").toInt() == 3; }));
    ASSERT_TRUE(recents);
    // The old button being alive is not enough: a lookup by name must also lead to it and not to a
    // second one.
    EXPECT_EQ(recents, find_item(root.get(), "rail_Recents"));
    for (const auto& b : buttons) EXPECT_TRUE(b) << "a rail button was built again";
  }
  // The 3 is the missed count. The 2 unread messages belong to another button and must not be
  // added in.
  EXPECT_EQ(recents->property("label").toString(), "Recents, 3 unread");
}

// A rail button binds its entry by role: a missed call signals the Recents
// badge alone, a picked tab the two selected flags, and the buttons stay.
TEST(DesktopWorkspaceRail, AChangedEntrySignalsOnlyItsChangedFields) {
  PageStack detail;
  QQmlComponent component(&testing::shared_qml_engine());
  component.setData(R"(import QtQuick
import Quillon.Shell
DesktopWorkspace {
    listScreen: Component { PlaceholderScreen { title: "Tab" } }
})",
                    QUrl("qrc:/workspace_test.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"detailNavigator", QVariant::fromValue<QObject*>(&detail)}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(1000, 700);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(1000, 700));
  window.show();
  QPointer<QQuickItem> phone, recents;
  // The lookup is repeated until both buttons exist, as the rail may not have built them by the
  // time the window is shown.
  ASSERT_TRUE(wait_for([&] {
    phone = find_item(root.get(), "rail_Phone");
    recents = find_item(root.get(), "rail_Recents");
    return phone && recents;
  }));
  // The spies use signal names as strings because these change signals belong to properties of a
  // QML item, with no C++ member to point at.
  QSignalSpy recents_badge(recents.data(), SIGNAL(badgeChanged()));
  QSignalSpy recents_icon(recents.data(), SIGNAL(iconChanged()));
  QSignalSpy recents_current(recents.data(), SIGNAL(currentChanged()));
  QSignalSpy phone_badge(phone.data(), SIGNAL(badgeChanged()));
  QSignalSpy phone_current(phone.data(), SIGNAL(currentChanged()));
  // A spy on a misspelt signal counts 0 for ever, which would pass the zero checks below. The two
  // spies on currentChanged need no such check, as each has to reach 1.
  ASSERT_TRUE(recents_badge.isValid() && recents_icon.isValid() && phone_badge.isValid());

  root->setProperty("missedCount", 3);
  ASSERT_TRUE(wait_for([&] { return recents && recents->property("badge").toInt() == 3; }));
  // The counts are never reset, so those after the tab change include this step: the badge must
  // still stand at 1 there.
  EXPECT_EQ(recents_badge.count(), 1);
  EXPECT_EQ(recents_icon.count(), 0);
  EXPECT_EQ(recents_current.count(), 0);
  EXPECT_EQ(phone_badge.count(), 0);
  EXPECT_EQ(phone_current.count(), 0);

  // Going from 0 to 3 turns Phone's flag off and Recents' flag on, which makes one signal on each
  // and none on the badges.
  root->setProperty("selectedTab", 3);
  ASSERT_TRUE(wait_for([&] { return recents && recents->property("current").toBool(); }));
  EXPECT_FALSE(phone->property("current").toBool());
  EXPECT_EQ(recents_current.count(), 1);
  EXPECT_EQ(phone_current.count(), 1);
  EXPECT_EQ(recents_badge.count(), 1);
  EXPECT_EQ(phone_badge.count(), 0);
  EXPECT_EQ(recents, find_item(root.get(), "rail_Recents"));
  EXPECT_EQ(phone, find_item(root.get(), "rail_Phone"));
}

// A page over the list pane (a narrow window) takes every press in its area:
// neither an empty spot nor the page's own button taps what lies below.
TEST(DesktopWorkspaceDetail, APageOverTheListPaneTakesEveryPointerEvent) {
  QmlLog log;
  PageStack detail;
  QQmlComponent component(&testing::shared_qml_engine());
  component.setData(R"(import QtQuick
import Quillon.Controls
import Quillon.Shell
DesktopWorkspace {
    property int under: 0
    listScreen: Component {
        AccessibleAction { label: "Under"; onTap: function() { under++ }; Rectangle { width: 600; height: 600 } }
    }
})",
                    QUrl("qrc:/workspace_test.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"detailNavigator", QVariant::fromValue<QObject*>(&detail)}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  // Less the 64-wide rail this leaves 436 for the panes, well under the 780 that two panes need.
  window.resize(500, 600);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(500, 600));
  window.show();
  ASSERT_TRUE(wait_for([&] { return window.isExposed() && detail.exists(); }));
  ASSERT_FALSE(root->property("twoPane").toBool());
  // Right of the rail, over the list's rectangle, and well away from the page's Back button, which
  // is pressed further down.
  const QPoint empty(300, 400);
  QTest::mouseClick(&window, Qt::LeftButton, {}, empty);
  // Proves that the spot is live. Otherwise a count that stays at 1 under the page would show
  // nothing.
  ASSERT_EQ(root->property("under").toInt(), 1);  // the list pane itself takes taps

  detail.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, false);
  ASSERT_TRUE(wait_for([&] { return detail.depth() == 2; }));
  QQuickItem* page = find_item(root.get(), QStringLiteral("detailStack"));
  ASSERT_TRUE(page);
  // The pane comes on stage after the frame of the push.
  ASSERT_TRUE(wait_for([&] { return page->isVisible(); }));
  QTest::mouseClick(&window, Qt::LeftButton, {}, empty);
  EXPECT_EQ(root->property("under").toInt(), 1) << "a click";
  QTest::mouseClick(&window, Qt::RightButton, {}, empty);
  QTest::mouseDClick(&window, Qt::LeftButton, {}, empty);
  EXPECT_EQ(root->property("under").toInt(), 1) << "a double click";
  // The page's Back button pops it; the press does not reach the list either.
  const QPoint back = page->mapToScene(QPointF(28, 28)).toPoint();
  QTest::mouseClick(&window, Qt::LeftButton, {}, back);
  ASSERT_TRUE(wait_for([&] { return detail.depth() == 1; }));
  EXPECT_EQ(root->property("under").toInt(), 1) << "the page's button";
  for (const auto& line : log.lines()) ADD_FAILURE() << line;
}

// A workspace in a window of its own, its detail stack with a view.
struct WorkspaceWindow {
  // Declared first and so destroyed last: the workspace is given a pointer to this navigator and
  // must not outlive it.
  PageStack detail;
  QQmlComponent component{&testing::shared_qml_engine()};
  QQuickWindow window;
  // Gone before the window, with the textures of its images.
  std::unique_ptr<QQuickItem> root;

  // Loads the QML, shows it at the given size and waits for the window and the detail stack. A
  // false return means it did not load, with the errors recorded, or was not ready in time; root
  // may be null then, so callers stop.
  bool open(const char* qml, QSize size) {
    component.setData(qml, QUrl("qrc:/workspace_test.qml"));
    root.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"detailNavigator", QVariant::fromValue<QObject*>(&detail)}})));
    if (!root) {
      ADD_FAILURE() << component.errorString().toStdString();
      return false;
    }
    window.resize(size);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    return wait_for([&] { return window.isExposed() && detail.exists(); });
  }
  // The root does not follow the window by itself, so both are sized. Needs a successful open()
  // first. What depends on the width may change later, so callers wait for it.
  void resize(QSize size) {
    window.resize(size);
    root->setSize(QSizeF(size));
  }
  QQuickItem* find(const QString& name) { return find_item(root.get(), name); }
};

// One count above 99 and one below, so that both the shortened and the plain form of a badge can
// be checked.
constexpr char kPlainWorkspace[] = R"(import QtQuick
import Quillon.Shell
DesktopWorkspace {
    messagingEnabled: true
    unreadCount: 120
    missedCount: 3
    listScreen: Component { PlaceholderScreen { title: "List" } }
})";

// The window widths at which the pane area is 780 and 779 (a 64-wide rail).
TEST(DesktopWorkspaceView, A844WideWindowShowsTwoPanesAnd843One) {
  QmlLog log;
  WorkspaceWindow w;
  ASSERT_TRUE(w.open(kPlainWorkspace, QSize(844, 600)));
  // These pointers are used again after the resize, so the panes have to survive the change of
  // layout.
  QQuickItem* list = w.find("listPane");
  QQuickItem* divider = w.find("paneDivider");
  QQuickItem* detail = w.find("detailStack");
  ASSERT_TRUE(list && divider && detail);
  EXPECT_TRUE(w.root->property("twoPane").toBool());
  EXPECT_EQ(w.find("rail")->width(), 64);
  EXPECT_EQ(list->width(), 360);
  EXPECT_TRUE(divider->isVisible());
  EXPECT_EQ(divider->width(), 1);
  // The rail ends at 64, the list at 424 and the divider at 425, where the detail pane begins.
  EXPECT_EQ(detail->mapToScene(QPointF(0, 0)).x(), 64 + 360 + 1);
  EXPECT_TRUE(detail->isVisible()) << "the placeholder shows beside the list";
  EXPECT_TRUE(w.find("detailPlaceholder"));

  // One pixel less leaves 779 for the panes, and the list takes all of it.
  w.resize(QSize(843, 600));
  ASSERT_TRUE(wait_for([&] { return !w.root->property("twoPane").toBool(); }));
  EXPECT_EQ(list->width(), 843 - 64);
  EXPECT_FALSE(divider->isVisible());
  // Only the placeholder: offstage, so a press reaches the list.
  EXPECT_FALSE(detail->isVisible());
  w.detail.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, false);
  ASSERT_TRUE(wait_for([&] { return detail->isVisible(); })) << "a page covers the list";
  // In one pane the page starts right at the rail, so it lies over the list and not beside it.
  EXPECT_EQ(detail->mapToScene(QPointF(0, 0)).x(), 64);
  w.detail.pop();
  ASSERT_TRUE(wait_for([&] { return !detail->isVisible(); }));
  for (const auto& line : log.lines()) ADD_FAILURE() << line;
}

// What the list screen keeps beside itself fills the detail pane while two
// panes show and no page is open there; a page, or one pane, hides it.
TEST(DesktopWorkspaceView, TheListsCompanionFillsTheEmptyDetailPane) {
  QmlLog log;
  WorkspaceWindow w;
  ASSERT_TRUE(w.open(R"(import QtQuick
import Quillon.Shell
DesktopWorkspace {
    listScreen: Component { PlaceholderScreen { title: "Phone" } }
    besideList: Component { Rectangle { objectName: "companion" } }
})",
                     QSize(1000, 600)));
  QQuickItem* beside = w.find("besideList");
  QQuickItem* detail = w.find("detailStack");
  ASSERT_TRUE(beside && detail);
  ASSERT_TRUE(wait_for([&] { return w.find("companion") != nullptr && beside->isVisible(); }));
  EXPECT_EQ(beside->mapToScene(QPointF(0, 0)).x(), 64 + 360 + 1);
  // What is left of the window: 1000 - 64 - 360 - 1 = 575.
  EXPECT_EQ(beside->width(), 1000 - 64 - 360 - 1);
  w.detail.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, false);
  ASSERT_TRUE(wait_for([&] { return !beside->isVisible(); })) << "a page opened beside the list covers it";
  w.detail.pop();
  ASSERT_TRUE(wait_for([&] { return beside->isVisible(); }));
  // The page has been popped by now, so only the lost width can hide the companion.
  w.resize(QSize(843, 600));
  ASSERT_TRUE(wait_for([&] { return !beside->isVisible(); })) << "one pane has no room for it";
  for (const auto& line : log.lines()) ADD_FAILURE() << line;
}

TEST(DesktopWorkspaceView, RailCellsHoldA44InkSquareAndSpeakTheirCounts) {
  QmlLog log;
  WorkspaceWindow w;
  ASSERT_TRUE(w.open(kPlainWorkspace, QSize(1000, 600)));
  QQuickItem* messages = w.find("rail_Messages");
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->size(), QSizeF(64, 56));
  // The spoken name gives the full count, while the badge below cuts it to "99+".
  EXPECT_EQ(messages->property("accessibleName").toString(), "Messages, 120 unread");
  QQuickItem* ink = find_item(messages, "railInk");
  ASSERT_TRUE(ink);
  EXPECT_EQ(ink->size(), QSizeF(44, 44));
  // Half of what the square leaves free: (64 - 44) / 2 = 10 across and (56 - 44) / 2 = 6 down.
  EXPECT_EQ(ink->mapToItem(messages, QPointF(0, 0)), QPointF(10, 6)) << "centred in the cell";
  QQuickItem* count = find_item(find_item(messages, "railBadge"), "count");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->property("text").toString(), "99+");
  EXPECT_TRUE(find_item(messages, "badge")->isVisible());
  QQuickItem* phone = w.find("rail_Phone");
  // With no count of its own the name is the bare label, and the badge stays hidden.
  EXPECT_EQ(phone->property("accessibleName").toString(), "Phone");
  EXPECT_FALSE(find_item(phone, "badge")->isVisible());
  EXPECT_EQ(w.find("rail_Recents")->property("accessibleName").toString(), "Recents, 3 unread");
  EXPECT_TRUE(phone->property("selected").toBool());
  // Hovering lights the square, not the whole cell.
  const QPointF corner = messages->mapToScene(QPointF(3, 3));
  QTest::mouseMove(&w.window, corner.toPoint());
  QCoreApplication::processEvents();
  EXPECT_EQ(ink->opacity(), 0);
  QTest::mouseMove(&w.window, messages->mapToScene(QPointF(32, 28)).toPoint());
  // Any opacity above 0 will do, so the check does not depend on how strong the highlight gets or
  // how fast.
  EXPECT_TRUE(wait_for([&] { return ink->opacity() > 0; }));
  QQuickItem* tip = find_item(messages, "railTip");
  ASSERT_TRUE(tip);
  EXPECT_TRUE(wait_for([&] { return tip->isVisible(); })) << "the label as a tooltip";
  // The tooltip's right edge lies beyond the 64-wide rail, so the label is not confined to it.
  EXPECT_GT(tip->mapToScene(QPointF(tip->width(), 0)).x(), 64);
  // The built-in logo while the branding names none, and when its logo cannot be had.
  QQuickItem* logo = w.find("builtInLogo");
  EXPECT_TRUE(logo->isVisible());
  w.root->setProperty("logoUrl", "http://127.0.0.1:9/logo.png");
  // A logo that stays visible gives no change to wait for, so the load simply gets time to fail.
  settle(300);
  EXPECT_TRUE(logo->isVisible());
  for (const auto& line : log.lines()) ADD_FAILURE() << line;
}

// A detail page reads its scope: no back button of its own beside the list,
// one once the window is too narrow; arrow keys stay inside it.
TEST(DesktopWorkspaceView, DetailPagesReadTheirScopeAndKeepArrowKeys) {
  QmlLog log;
  // Declared before the workspace, so the page's file is still there for as long as the workspace
  // is.
  QTemporaryDir dir;
  const QString page_file = dir.filePath("Page.qml");
  {
    // The inner block closes the file, which puts the text on disk before the stack loads it.
    QFile f(page_file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The page does not declare desktopNavigation: it finds the name in the scope it is loaded
    // into. The two readonly properties pass its values on to the test.
    f.write(R"(import QtQuick
Item {
    property var navigator; property int pageId; property var args
    objectName: "scopedPage"
    readonly property bool backButton: desktopNavigation.showBackButton
    readonly property bool inDetail: desktopNavigation.inDetailPane
    Item { objectName: "pageFocus"; focus: true }
})");
  }
  WorkspaceWindow w;
  // A key that nothing inside accepts travels up the parents to this handler, so the counters show
  // which keys got out of the page.
  ASSERT_TRUE(w.open(R"(import QtQuick
import Quillon.Shell
DesktopWorkspace {
    id: ws
    property int arrows: 0
    property int letters: 0
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Down) arrows++
        else letters++
    }
    listScreen: Component { Item { objectName: "listView"; readonly property bool inDetail: desktopNavigation.inDetailPane
                                    readonly property bool backButton: desktopNavigation.showBackButton } }
})",
                     QSize(1000, 600)));
  w.detail.push("/page", {{"qml", QUrl::fromLocalFile(page_file).toString()}}, false);
  QQuickItem* page = nullptr;
  ASSERT_TRUE(wait_for([&] { return (page = w.find("scopedPage")) != nullptr; }));
  EXPECT_TRUE(page->property("inDetail").toBool());
  EXPECT_FALSE(page->property("backButton").toBool());
  QQuickItem* list = w.find("listView");
  ASSERT_TRUE(list);
  // The list reads the same name as the page and gets other values at the same moment, so each
  // pane has a scope of its own.
  EXPECT_FALSE(list->property("inDetail").toBool());
  EXPECT_TRUE(list->property("backButton").toBool());
  // 700 - 64 = 636, too narrow for two panes. The page stays open and its value has to change in
  // place, then change back.
  w.resize(QSize(700, 600));
  EXPECT_TRUE(wait_for([&] { return page->property("backButton").toBool(); }));
  w.resize(QSize(1000, 600));
  EXPECT_TRUE(wait_for([&] { return !page->property("backButton").toBool(); }));

  QQuickItem* focus = w.find("pageFocus");
  ASSERT_TRUE(focus);
  // Key events go to the item with active focus, so it is put inside the page before any key is
  // sent.
  focus->forceActiveFocus();
  ASSERT_TRUE(wait_for([&] { return focus->hasActiveFocus(); }));
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Down}) QTest::keyClick(&w.window, key);
  QTest::keyClick(&w.window, Qt::Key_A);
  EXPECT_EQ(w.root->property("arrows").toInt(), 0) << "an arrow key left the page";
  // The letter arriving proves that keys do travel from the page to the root, so the 0 for arrows
  // means they were held back and not lost.
  EXPECT_EQ(w.root->property("letters").toInt(), 1) << "other keys go on";
  for (const auto& line : log.lines()) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace quillon::ui
