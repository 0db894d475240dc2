/*
 * Checks which item holds the keyboard focus as a real window gains, loses and regains activation.
 * The steps build on each other: the root takes the focus first, then a field inside it does, and
 * the field must still have it after another window was active.
 */
#include "uikit/view.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace quillon::uikit {
namespace {

// A root like the app's: a plain item with a text field inside.
constexpr char kScene[] = R"(
import QtQuick
Item {
    TextInput { objectName: "field"; width: 100; height: 20 }
}
)";

// requestActivate only asks the window system, so this runs events for up to five seconds until
// the window is active. False means it never was, and focus checks would then prove nothing.
bool activate(QWindow* window) {
  window->requestActivate();
  return QTest::qWaitFor([&] { return window->isActive(); }, 5000);
}

TEST(View, AFieldThatHadTheFocusKeepsItWhenTheWindowIsActivatedAgain) {
  View view(300, 200);
  QQmlComponent component(view.engine());
  component.setData(kScene, QUrl());
  auto* root = qobject_cast<QQuickItem*>(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  view.set_root_item(root);
  view.window()->show();
  ASSERT_TRUE(activate(view.window()));
  EXPECT_TRUE(root->hasActiveFocus()) << "nothing inside was focused: the root takes the keys";

  auto* field = root->findChild<QQuickItem*>("field");
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(field->hasActiveFocus());

  // A second window takes the activation away, so that coming back runs the view's focus rule
  // again, this time with the field as the focused item.
  QWindow other;
  other.resize(50, 50);
  other.show();
  ASSERT_TRUE(activate(&other));
  ASSERT_TRUE(activate(view.window()));
  EXPECT_TRUE(field->hasActiveFocus()) << "typed keys must still reach the field";
  EXPECT_EQ(view.window()->activeFocusItem(), field);
}

}  // namespace
}  // namespace quillon::uikit
