// The desktop workspace's rail under the offscreen platform.

#include <QMutex>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/app/page_stack.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

// Keeps what QML logs: a script error in a handler only shows up there.
class QmlLog {
 public:
  QmlLog() {
    current() = this;
    previous_ = qInstallMessageHandler(&QmlLog::handle);
  }
  ~QmlLog() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  std::vector<std::string> lines() {
    QMutexLocker lock(&mutex_);
    return lines_;
  }

 private:
  static QmlLog*& current() {
    static QmlLog* log = nullptr;
    return log;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QmlLog* log = current();
    if (log && type != QtDebugMsg && type != QtInfoMsg && (text.contains(".qml") || text.contains("Error"))) {
      QMutexLocker lock(&log->mutex_);
      log->lines_.push_back(text.toStdString());
    }
    if (log && log->previous_) log->previous_(type, context, text);
  }

  QtMessageHandler previous_ = nullptr;
  QMutex mutex_;
  std::vector<std::string> lines_;
};

QQuickItem* find_in(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = find_in(child, name)) return found;
  }
  return nullptr;
}

TEST(DesktopWorkspaceRail, EveryTabSelectsItselfAndClearsTheDetailPane) {
  QmlLog log;
  PageStack detail;
  QQmlComponent component(&testing::shared_qml_engine());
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
  ASSERT_TRUE(root) << component.errorString().toStdString();
  QQuickWindow window;
  window.resize(1000, 700);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(1000, 700));
  window.show();
  ASSERT_TRUE(wait_for([&] { return window.isExposed() && detail.exists(); }));

  const char* tabs[] = {"Contacts", "Team", "Recents", "Messages", "Settings", "Phone"};
  const int ids[] = {1, 2, 3, 4, 5, 0};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(tabs[i]);
    // A page open in the detail pane goes when a tab is picked.
    detail.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, false);
    ASSERT_TRUE(wait_for([&] { return detail.depth() == 2; }));
    QQuickItem* entry = find_in(root.get(), QStringLiteral("rail_") + tabs[i]);
    ASSERT_TRUE(entry);
    const QPointF centre = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(wait_for([&] { return root->property("selectedTab").toInt() == ids[i]; })) << "the tab did not open";
    EXPECT_TRUE(wait_for([&] { return detail.depth() == 1; }));
    EXPECT_TRUE(find_in(root.get(), QStringLiteral("Tab%1").arg(ids[i])));
  }
  EXPECT_EQ(root->property("picked").toList().size(), 6);
  for (const auto& line : log.lines()) ADD_FAILURE() << line;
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
  window.resize(500, 600);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(500, 600));
  window.show();
  ASSERT_TRUE(wait_for([&] { return window.isExposed() && detail.exists(); }));
  ASSERT_TRUE(root->property("narrow").toBool());
  const QPoint empty(300, 400);
  QTest::mouseClick(&window, Qt::LeftButton, {}, empty);
  ASSERT_EQ(root->property("under").toInt(), 1);  // the list pane itself takes taps

  detail.push("/page", {{"qml", "qrc:/qt/qml/Quillon/Shell/PlaceholderScreen.qml"}}, false);
  ASSERT_TRUE(wait_for([&] { return detail.depth() == 2; }));
  QQuickItem* page = find_in(root.get(), QStringLiteral("detailStack"));
  ASSERT_TRUE(page);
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

}  // namespace
}  // namespace quillon::ui
