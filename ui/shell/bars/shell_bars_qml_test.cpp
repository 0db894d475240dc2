// The call bars and the search field under the offscreen platform.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/app/app_main.h"
#include "ui/shell/shell_factory.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::find_item;


// Builds a QML string into a 600 by 300 window and waits until it is exposed, so input events have
// a live target. If creation fails, the constructor records a failure with the component's errors
// and leaves root null; hence each test asserts root first.
struct Sheet {
  QQmlEngine& engine = testing::shared_qml_engine();
  QQuickWindow window;
  QQuickItem* root = nullptr;
  explicit Sheet(const char* qml) {
    QQmlComponent component(&engine);
    // The URL serves as a base: with no import in the test source, types such as
    // CallDestinationBar are looked up in this URL's directory.
    component.setData(qml, QUrl("qrc:/qt/qml/Quillon/Shell/sheet.qml"));
    root = qobject_cast<QQuickItem*>(component.create());
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(600, 300);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(600, 300));
    window.show();
    testing::wait_for([&] { return window.isExposed(); });
  }
  // setParentItem gives the window no ownership, so root is deleted here, before the window member
  // goes.
  ~Sheet() { delete root; }
  QQuickItem* find(const char* name) { return find_item(root, QString::fromLatin1(name)); }
};

TEST(ShellBarsQml, DestinationBarFollowsTheForwardFlagAndCancels) {
  Sheet s(R"(
import QtQuick
Item {
  property int cancels: 0
  property alias forward: bar.forward
  CallDestinationBar { id: bar; width: 600; onCancel: function() { parent.cancels++ } }
})");
  ASSERT_TRUE(s.root);
  auto* title = s.find("destinationTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->property("text").toString(), "Select transfer destination");
  // The alias passes the flag to the bar and the bindings run inside setProperty, so the title can
  // be read at once.
  s.root->setProperty("forward", true);
  EXPECT_EQ(title->property("text").toString(), "Select forwarding destination");
  auto* cancel = s.find("destinationCancel");
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(cancel);
  ASSERT_TRUE(button && button->actionInterface());
  EXPECT_EQ(button->text(QAccessible::Name), "Cancel");
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(s.root->property("cancels").toInt(), 1);
}

TEST(ShellBarsQml, BackToCallIsOneButtonThatRunsItsAction) {
  Sheet s(R"(
import QtQuick
Item {
  property int taps: 0
  BackToCallBar { width: 600; onTap: function() { parent.taps++ } }
})");
  ASSERT_TRUE(s.root);
  auto* bar = s.find("backToCallBar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->height(), 44);
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(bar);
  ASSERT_TRUE(button);
  EXPECT_EQ(button->text(QAccessible::Name), "Back To Call");
  EXPECT_EQ(button->role(), QAccessible::Button);
  // With the bar at the window's origin, 600 wide and 44 high, this point is its centre.
  QTest::mouseClick(&s.window, Qt::LeftButton, {}, QPoint(300, 22));
  EXPECT_EQ(s.root->property("taps").toInt(), 1);
}

TEST(ShellBarsQml, SearchFieldPassesTheWholeTextAfterEachEdit) {
  Sheet s(R"(
import QtQuick
Item {
  property var seen: []
  SearchField { width: 300; onSearch: function(t) { parent.seen = parent.seen.concat([t]) } }
})");
  ASSERT_TRUE(s.root);
  auto* field = s.find("searchField");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->property("placeholderText").toString(), "Search");
  // Keys are sent to the window, which hands them to the item with active focus; without this the
  // field would get none.
  field->forceActiveFocus();
  QTest::keyClick(&s.window, Qt::Key_A);
  QTest::keyClick(&s.window, Qt::Key_B);
  const auto seen = s.root->property("seen").toStringList();
  // Two edits give two calls, each with the full text so far, not the single letter typed.
  EXPECT_EQ(seen, (QStringList{"a", "ab"}));
}

}  // namespace
}  // namespace quillon::ui
