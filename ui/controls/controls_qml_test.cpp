// The shared controls loaded as QML, offscreen.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include "ui/controls/action_accessibility.h"
#include "ui/controls/call_contact_resolver.h"
#include "ui/controls/contact_avatar_state.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/controls_module.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

// Loads control QML into one window per test. Tests build items with load, read or call into them
// with eval, and feed them through the messenger and resolver placed in the root context. The
// palette is not fixture state: it belongs to ControlColors::instance(), so a test that changes it
// has to put it back.
class ControlsQmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_controls_module(engine_);
    // Set before a control is loaded, as QML finds the two objects by these names. The context
    // keeps the pointers without owning them.
    engine_.rootContext()->setContextProperty("snackBarMessenger", &messenger_);
    engine_.rootContext()->setContextProperty("callContactResolver", &resolver_);
    window_.resize(400, 400);
  }

  // Gives an item already placed in the window, or null after a recorded failure. The fixture
  // keeps ownership in items_, so a test must not delete the item. EXPECT only records, so callers
  // assert the result before they use it.
  QQuickItem* load(const QByteArray& body) {
    QQmlComponent component(&engine_);
    // The body starts on a line of its own after the two imports, so it may open with further
    // imports, as the tooltip and menu tests do.
    component.setData("import QtQuick\nimport Quillon.Controls\n" + body, QUrl("qrc:/test.qml"));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return nullptr;
    item->setParentItem(window_.contentItem());
    items_.emplace_back(item);
    return item;
  }
  QVariant eval(QQuickItem* item, const QString& expression) {
    // The item's own context and scope let an expression use ids and properties by bare name, as
    // in menu.popup(396, 390) or toggle().
    QQmlExpression e(engine_.contextForObject(item), item, expression);
    const QVariant value = e.evaluate();
    EXPECT_FALSE(e.hasError()) << e.error().toString().toStdString();
    return value;
  }

  // Runs `check` under the light and then the dark control colours, the
  // window shown; the light ones are back afterwards.
  void in_each_theme(const std::function<void(const ControlColors::Palette&)>& check) {
    window_.show();
    ASSERT_TRUE(wait_for([&] { return window_.isExposed(); }, 60000));
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      const ControlColors::Palette colors = dark ? ControlColors::dark_defaults() : ControlColors::light_defaults();
      ControlColors::instance()->apply(colors);
      check(colors);
      // An ASSERT inside check returns from check alone. Asking here skips the second theme and
      // still reaches the line that restores the light palette.
      if (HasFatalFailure()) break;
    }
    ControlColors::instance()->apply(ControlColors::light_defaults());
  }

  // Members are destroyed in reverse order: the items first, then the window, the resolver and the
  // messenger, and the engine last. The items need that, since their bindings use the engine and
  // may read the two context objects until they are gone.
  QQmlEngine engine_;
  SnackBarMessenger messenger_;
  CallContactResolver resolver_;
  QQuickWindow window_;
  std::vector<std::unique_ptr<QQuickItem>> items_;
};

TEST_F(ControlsQmlTest, AccessibleActionReadsAsOneButton) {
  QAccessible::setActive(true);
  auto* item = load(R"(AccessibleAction {
      property int taps: 0
      label: "Call back"; width: 100; height: 40
      onTap: function() { taps++ }
      Row { Text { text: "Call" } Text { text: "back" } } })");
  ASSERT_TRUE(item);
  window_.show();
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Name).toStdString(), "Call back");
  EXPECT_EQ(node->childCount(), 0);  // the texts inside are not read on their own
  ASSERT_TRUE(node->actionInterface());
  EXPECT_FALSE(node->state().disabled);
  EXPECT_TRUE(node->state().focusable);
  EXPECT_EQ(node->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  // The press goes through the accessible action, not the mouse, and must reach the same onTap:
  // taps goes from 0 to 1.
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(item->property("taps").toInt(), 1);

  // Disabled: the node reads so, offers no press, and neither a press nor a tap runs.
  item->setProperty("enabled", false);
  node = QAccessible::queryAccessibleInterface(item);
  ASSERT_TRUE(node && node->actionInterface());
  EXPECT_TRUE(node->state().disabled);
  EXPECT_FALSE(node->state().focusable);
  EXPECT_TRUE(node->actionInterface()->actionNames().isEmpty());
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(wait_for([&] { return window_.isExposed(); }, 60000));
  // (50, 20) is the middle of the 100 by 40 item at the window's origin. The click comes after the
  // refused press, and taps still at 1 shows that neither got through.
  QTest::mouseClick(&window_, Qt::LeftButton, {}, QPoint(50, 20));
  EXPECT_EQ(item->property("taps").toInt(), 1);

  // Reading as disabled only: no press for assistive technology, a tap still runs.
  item->setProperty("enabled", true);
  item->setProperty("accessibleEnabled", false);
  // The node fetched earlier is asked again without a new query, so its state has to follow the
  // item's properties at the time of the call.
  EXPECT_TRUE(node->state().disabled);
  EXPECT_TRUE(node->actionInterface()->actionNames().isEmpty());
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(item->property("taps").toInt(), 1);
  QTest::mouseClick(&window_, Qt::LeftButton, {}, QPoint(50, 20));
  EXPECT_EQ(item->property("taps").toInt(), 2);
}

// A view over the keyed model builds no delegate again when a row changes
// or rows arrive off screen, and the rows the reader sees stay where they were.
TEST_F(ControlsQmlTest, KeyedRowsKeepTheirDelegatesAndTheViewItsPlace) {
  KeyedListModel model;
  QVariantList rows;
  // The ids equal the row numbers here, which row_item(105) and rows[105] rely on later. 5000 rows
  // of height 20 are far more than a view 300 high can show, so there are rows off screen on both
  // sides.
  for (int i = 0; i < 5000; ++i) rows.push_back(QVariantMap{{"id", i}, {"text", QString("row %1").arg(i)}});
  model.setRows(rows);
  engine_.rootContext()->setContextProperty("keyedRows", &model);
  auto* view = load(R"(ListView {
      width: 300; height: 300; model: keyedRows
      property var made: ({})
      property int remade: 0
      delegate: Text {
          required property var modelData
          objectName: "row " + modelData.id
          height: 20; text: modelData.text
          Component.onCompleted: {
              const view = ListView.view
              if (view.made[modelData.id]) view.remade++
              view.made[modelData.id] = true
          } } })");
  ASSERT_TRUE(view);
  window_.show();
  ASSERT_TRUE(wait_for([&] { return window_.isExposed(); }, 60000));
  // At 20 a row, 2000 puts row 100 at the top edge, and a height of 300 shows rows 100 to 114.
  // These are the ones collected below.
  view->setProperty("contentY", 2000.0);
  auto layout = [&] {
    // The view may otherwise wait for a later frame; forcing the layout makes each model change
    // take effect before the next step.
    QMetaObject::invokeMethod(view, "forceLayout");
    QCoreApplication::processEvents();
  };
  layout();
  auto row_item = [&](int id) -> QQuickItem* {
    const auto items = qvariant_cast<QQuickItem*>(view->property("contentItem"))->childItems();
    for (QQuickItem* item : items) {
      if (item->objectName() == QString("row %1").arg(id)) return item;
    }
    return nullptr;
  };
  // A QPointer turns null once its delegate is destroyed, so holding these across both changes
  // shows that the very same items survived. row_item finds only rows that have a delegate at the
  // moment.
  QPointer<QQuickItem> shown = row_item(105);
  ASSERT_TRUE(shown);
  std::vector<QPointer<QQuickItem>> visible;
  for (int id = 100; id < 115; ++id) visible.emplace_back(row_item(id));
  const qreal y = shown->mapToScene({0, 0}).y();

  QVariantMap changed = rows[105].toMap();
  changed["text"] = "Read";
  rows[105] = changed;
  model.setRows(rows);
  layout();
  rows.insert(0, QVariantMap{{"id", -1}, {"text", "newer"}});
  rows.push_back(QVariantMap{{"id", 5000}, {"text", "newest"}});
  // Two rows are added, one above the view and one below. The row with id 105 becomes row 106, yet
  // its delegate and its height on screen must stay.
  model.setRows(rows);
  layout();
  // Each completed delegate enters its id in made; completing a second time for one id adds to
  // remade, so 0 means no row was built again.
  EXPECT_EQ(view->property("remade").toInt(), 0);
  for (const auto& item : visible) EXPECT_TRUE(item);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown, row_item(105));
  EXPECT_EQ(shown->property("text").toString(), "Read");
  EXPECT_DOUBLE_EQ(shown->mapToScene({0, 0}).y(), y);
}

TEST_F(ControlsQmlTest, AccessibleActionTogglesAndLongPress) {
  QAccessible::setActive(true);
  auto* item = load(R"(AccessibleAction {
      property int longs: 0
      label: "Mute"; width: 100; height: 40; toggled: true; selected: false
      onTap: function() {}
      onLongPress: function() { longs++ } })");
  auto* plain = load(R"(AccessibleAction { label: "Plain"; width: 10; height: 10; onTap: function() {} })");
  ASSERT_TRUE(item && plain);
  window_.show();
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
  ASSERT_TRUE(node && node->actionInterface());
  EXPECT_TRUE(node->state().checkable);
  EXPECT_TRUE(node->state().checked);
  EXPECT_FALSE(node->state().selected);
  ASSERT_TRUE(node->actionInterface()->actionNames().contains(QString::fromLatin1(kLongPressAction)));
  // A separate action, on offer because onLongPress is set. Once the item is disabled the same
  // call must do nothing, so longs stays at 1.
  node->actionInterface()->doAction(QString::fromLatin1(kLongPressAction));
  EXPECT_EQ(item->property("longs").toInt(), 1);
  item->setProperty("enabled", false);
  node->actionInterface()->doAction(QString::fromLatin1(kLongPressAction));
  EXPECT_EQ(item->property("longs").toInt(), 1);

  QAccessibleInterface* other = QAccessible::queryAccessibleInterface(plain);
  ASSERT_TRUE(other && other->actionInterface());
  EXPECT_FALSE(other->state().checkable);
  EXPECT_EQ(other->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
}

TEST_F(ControlsQmlTest, CheckboxAndFilterTabOnlyReportWhatTheUserWants) {
  auto* box = load("AppCheckbox { value: true }");
  ASSERT_TRUE(box);
  // toggle() asks for a change and does not make it. Without onChange there is nobody to ask, so
  // value stays true and the box is not focusable.
  eval(box, "toggle()");
  EXPECT_TRUE(box->property("value").toBool());
  EXPECT_FALSE(eval(box, "Accessible.focusable").toBool());  // no change action: disabled
  EXPECT_EQ(eval(box, "Accessible.role").toInt(), QAccessible::CheckBox);

  auto* live = load(R"(AppCheckbox { property var asked: []; value: false; onChange: function(v) { asked.push(v) } })");
  ASSERT_TRUE(live);
  eval(live, "toggle()");
  EXPECT_EQ(eval(live, "asked.length").toInt(), 1);
  // The handler gets the wanted value, the opposite of the current one: false asks for true.
  EXPECT_TRUE(eval(live, "asked[0]").toBool());
  EXPECT_FALSE(live->property("value").toBool());  // the owner decides
  EXPECT_TRUE(eval(live, "Accessible.focusable").toBool());

  auto* tab = load(R"(AppFilterTab { property int picks: 0; text: "All"; isSelected: false; onSelect: function() { picks++ } })");
  ASSERT_TRUE(tab);
  eval(tab, "onTap()");
  EXPECT_EQ(tab->property("picks").toInt(), 1);
  EXPECT_FALSE(tab->property("isSelected").toBool());
}

TEST_F(ControlsQmlTest, ListAvatarAndBadge) {
  auto* avatar = load(R"(ContactAvatar { name: "Ada Lovelace"; radius: 25; initialsFontSize: 30 })");
  ASSERT_TRUE(avatar);
  // Radius 25 is replaced by 22, hence a width of 44, and the requested font size 30 by 16.
  EXPECT_EQ(avatar->width(), 44);
  auto* initials = avatar->findChild<QQuickItem*>("initials");
  ASSERT_TRUE(initials);
  EXPECT_EQ(initials->property("text").toString().toStdString(), "AL");
  EXPECT_EQ(eval(initials, "font.pixelSize").toInt(), 16);
  // Without initials, and for a group, a glyph of 0.9 x the radius.
  for (const char* body : {R"(ContactAvatar { name: "42"; radius: 25 })", R"(ContactAvatar { group: true; radius: 25 })"}) {
    auto* plain = load(body);
    ASSERT_TRUE(plain);
    auto* glyph = plain->findChild<QQuickItem*>("glyph");
    ASSERT_TRUE(glyph);
    EXPECT_TRUE(glyph->isVisible()) << body;
    // The name 42 holds no letters and so gives no initials. The glyph follows the replaced
    // radius: 0.9 x 22 = 19.8, not 0.9 x 25 = 22.5.
    EXPECT_DOUBLE_EQ(glyph->property("size").toDouble(), 0.9 * plain->width() / 2) << body;
  }

  auto* badge = load(R"(UnreadBadge { unreadCount: 100 })");
  ASSERT_TRUE(badge);
  auto* count = badge->findChild<QQuickItem*>("count");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->property("text").toString().toStdString(), "99+");
  badge->setProperty("unreadCount", 0);
  EXPECT_FALSE(badge->findChild<QQuickItem*>("badge")->isVisible());
  badge->setProperty("showWhenZero", true);
  EXPECT_TRUE(badge->property("badgeShown").toBool());
  EXPECT_EQ(count->property("text").toString().toStdString(), "");  // a dot
}

// `image` as PNG bytes, as an avatar's picture arrives.
QByteArray png_of(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

TEST_F(ControlsQmlTest, TheSamePictureBytesDoNotReloadThePicture) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  const QByteArray png = png_of(image);
  int lookups = 0;
  resolver_.set_lookup([&](const QString&, std::function<void(std::optional<CallContact>)> done) {
    ++lookups;
    done(CallContact{png, {}, "Ada Lovelace"});
  });
  auto* avatar = load(R"(ContactAvatar { number: "1001"; radius: 20 })");
  ASSERT_TRUE(avatar);
  auto* picture = avatar->findChild<QQuickItem*>("picture");
  ASSERT_TRUE(picture);
  ASSERT_TRUE(wait_for([&] { return eval(picture, "status === Image.Ready").toBool(); }));
  const QVariant source = picture->property("source");
  // Made after the picture is ready, so the first load is not counted. The signals are named by
  // string, and a signature that matches nothing would leave a count of 0 that looks like success,
  // hence the check of isValid.
  QSignalSpy status_changes(picture, SIGNAL(statusChanged(QQuickImageBase::Status)));
  QSignalSpy source_changes(picture, SIGNAL(sourceChanged(QUrl)));
  ASSERT_TRUE(status_changes.isValid());
  resolver_.bump_revision();  // a snapshot event asks again
  resolver_.bump_revision();
  // One lookup for the load and one for each bump make 3; waiting for that shows the repeats were
  // asked before the picture is compared.
  ASSERT_TRUE(wait_for([&] { return lookups == 3; }));
  EXPECT_EQ(picture->property("source"), source);
  EXPECT_TRUE(eval(picture, "status === Image.Ready").toBool());
  EXPECT_EQ(eval(avatar, "shownName").toString().toStdString(), "Ada Lovelace");
  EXPECT_EQ(status_changes.count(), 0);
  EXPECT_EQ(source_changes.count(), 0);
}

// A picture is drawn round: a landscape red picture with a blue middle
// square fills the circle with blue and leaves the corners of its square
// bounds to what lies below.
TEST_F(ControlsQmlTest, APictureIsShownInsideTheCircle) {
  QImage image(120, 60, QImage::Format_ARGB32);
  image.fill(Qt::red);
  for (int y = 0; y < 60; ++y) {
    // Blue fills x from 30 to 89, a 60 by 60 square. Filling a circle 72 wide scales the height
    // from 60 to 72 and the width from 120 to 144, so 36 is cut from each side. That is 30 pixels
    // of the picture, just the red parts.
    for (int x = 30; x < 90; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  }
  const QByteArray png = png_of(image);
  // The scene graph's texture of the picture is freed with deleteLater once
  // the pixmap cache lets it go, after the last turn of the event loop: a
  // leak of Qt's at exit, not of ours.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  __lsan::ScopedDisabler leaks_of_qt;
#endif
#endif
  const QString url = register_avatar_image(png).toString();
  auto* avatar = load("ContactAvatar { x: 10; y: 10; radius: 36; image: \"" + url.toLatin1() + "\" }");
  ASSERT_TRUE(avatar);
  window_.setColor(Qt::white);
  window_.show();
  ASSERT_TRUE(wait_for([&] { return window_.isExposed(); }, 60000));
  const QRect square(10, 10, static_cast<int>(avatar->width()), static_cast<int>(avatar->height()));
  ASSERT_EQ(square.width(), 72);
  const auto looks = [&](const QImage& shot, QPoint at, QRgb colour) {
    const QRgb p = shot.pixel(at);
    // The channel differences are added up and must stay below 30. Red, white and blue differ from
    // one another by 510, so slight blending passes but a wrong colour does not.
    return std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
               std::abs(qBlue(p) - qBlue(colour)) < 30;
  };
  QImage shot;
  ASSERT_TRUE(wait_for([&] {
    shot = window_.grabWindow();
    return !shot.isNull() && looks(shot, square.center(), qRgb(0, 0, 255));
  }));
  // The extra point at (16, 16) lies about 42 from the centre, beyond the radius of 36, and so
  // catches a shape that only trims the very corners.
  for (const QPoint& corner : {square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight(),
                               square.topLeft() + QPoint(6, 6)}) {
    EXPECT_TRUE(looks(shot, corner, qRgb(255, 255, 255)))
        << corner.x() << "," << corner.y() << " " << std::hex << shot.pixel(corner);
  }
  // Inside the circle, near its edge, the middle square only: no red.
  for (const QPoint& edge :
       {QPoint(square.left() + 3, square.center().y()), QPoint(square.center().x(), square.top() + 3)}) {
    // These points lie 3 inside the bounds, about 33 from the centre. Red here would mean the
    // sides were squeezed in, not cut off.
    EXPECT_TRUE(looks(shot, edge, qRgb(0, 0, 255))) << edge.x() << "," << edge.y();
  }
  window_.close();
}

// A large picture shown small is averaged, not sampled: a 512 pixel
// checkerboard of single black and white pixels reads as even grey.
TEST_F(ControlsQmlTest, ALargePictureIsAveragedDownToTheAvatar) {
  QImage image(512, 512, QImage::Format_RGB32);
  for (int y = 0; y < 512; ++y) {
    // Neighbours alternate between 0 and 255, so an average is near 128 while a single picked
    // pixel is 0 or 255. At 72 across, each shown pixel stands for about 7 by 7 of the picture.
    for (int x = 0; x < 512; ++x) image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
  const QByteArray png = png_of(image);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  __lsan::ScopedDisabler leaks_of_qt;  // as in APictureIsShownInsideTheCircle
#endif
#endif
  const QString url = register_avatar_image(png).toString();
  auto* avatar = load("ContactAvatar { x: 10; y: 10; radius: 36; image: \"" + url.toLatin1() + "\" }");
  ASSERT_TRUE(avatar);
  // Red under the picture serves twice: a red channel other than 255 tells that the picture has
  // been drawn, and an uncovered pixel has green 0, which fails the check below.
  window_.setColor(Qt::red);
  window_.show();
  ASSERT_TRUE(wait_for([&] { return window_.isExposed(); }, 60000));
  const QPoint middle(10 + 36, 10 + 36);
  QImage shot;
  ASSERT_TRUE(wait_for([&] {
    shot = window_.grabWindow();
    return !shot.isNull() && qRed(shot.pixel(middle)) != 255;
  }));
  // The 25 by 25 pixels around the middle reach about 17 from it at most, well inside the radius
  // of 36.
  for (int y = middle.y() - 12; y <= middle.y() + 12; ++y) {
    for (int x = middle.x() - 12; x <= middle.x() + 12; ++x) {
      const QRgb p = shot.pixel(x, y);
      EXPECT_NEAR(qGreen(p), 128, 40) << x << "," << y;
      if (std::abs(qGreen(p) - 128) > 40) return;
    }
  }
  window_.close();
}

TEST_F(ControlsQmlTest, LoadErrorStatusRaisesOneSnackBarPerEpisode) {
  auto* status = load(R"(LoadErrorStatus { onRetry: function() {} })");
  ASSERT_TRUE(status);
  status->setProperty("error", "Unable to load contacts.");
  // A condition that never holds makes wait_for use up its limit, so a snack bar raised a little
  // late would still be counted.
  wait_for([] { return false; }, 50);
  EXPECT_EQ(messenger_.shown_count(), 0);  // show is false: no icon, no snack bar
  EXPECT_FALSE(status->isVisible());
  status->setProperty("show", true);
  ASSERT_TRUE(wait_for([&] { return messenger_.shown_count() == 1; }));
  EXPECT_EQ(messenger_.text().toStdString(), "Unable to load contacts.");
  // An episode lasts until error is empty. Hiding and showing again, or a new text, belongs to the
  // same one and the count stays at 1; clearing the error first lets the next text raise the
  // second snack bar.
  status->setProperty("show", false);
  status->setProperty("show", true);
  status->setProperty("error", "Still unable to load contacts.");
  wait_for([] { return false; }, 50);
  EXPECT_EQ(messenger_.shown_count(), 1);
  status->setProperty("error", "");
  status->setProperty("error", "Unable to load contacts.");
  ASSERT_TRUE(wait_for([&] { return messenger_.shown_count() == 2; }));
}

// The tooltip the controls share wears the theme's colours, dark as light,
// and lies beside the control it names: below one at the window's top,
// above one at its foot, never over it and never past the window's edges.
TEST_F(ControlsQmlTest, TheSharedToolTipIsThemedAndClearOfItsControl) {
  auto* page = load(R"(import QtQuick.Controls
      Item {
        width: 400; height: 400
        property string shown: ""
        Rectangle { objectName: "top"; x: 0; y: 0; width: 60; height: 44
                    ToolTip.text: "Refresh the list of recent calls"; ToolTip.visible: parent.shown === "top" }
        Rectangle { objectName: "foot"; x: 340; y: 356; width: 60; height: 44
                    ToolTip.text: "Delete all"; ToolTip.visible: parent.shown === "foot" }
      })");
  ASSERT_TRUE(page);
  in_each_theme([&](const ControlColors::Palette& colors) {
    for (const char* name : {"top", "foot"}) {
      SCOPED_TRACE(name);
      // The name picks which rectangle asks for the tip. One sits in the top left corner and the
      // other in the bottom right, so between them each window edge is tested.
      page->setProperty("shown", QString::fromLatin1(name));
      auto* tip = qvariant_cast<QObject*>(eval(page, "ToolTip.toolTip"));
      ASSERT_TRUE(tip);
      // Unseen while the pointer may still be passing by, then shown.
      ASSERT_TRUE(wait_for([&] { return tip->property("visible").toBool(); }));
      // The tip counts as visible from the start of its opening, while it is still transparent;
      // opened follows when the opening has finished.
      EXPECT_LT(tip->property("opacity").toDouble(), 0.01);
      ASSERT_TRUE(wait_for([&] { return tip->property("opened").toBool(); }));
      EXPECT_EQ(tip->property("opacity").toDouble(), 1.0);
      auto* background = qvariant_cast<QQuickItem*>(tip->property("background"));
      auto* text = qvariant_cast<QQuickItem*>(tip->property("contentItem"));
      ASSERT_TRUE(background && text);
      EXPECT_EQ(background->property("color").value<QColor>(), colors.background);
      EXPECT_EQ(text->property("color").value<QColor>(), colors.textPrimary);
      auto* control = page->findChild<QQuickItem*>(QString::fromLatin1(name));
      ASSERT_TRUE(control);
      const QRectF box = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
      const QRectF own = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
      EXPECT_FALSE(box.intersects(own)) << box.y() << "+" << box.height() << " over " << own.y();
      EXPECT_TRUE(QRectF(0, 0, 400, 400).contains(box)) << box.x() << "," << box.y() << " " << box.width();
      // The text is drawn: pixels of the text colour inside the box.
      const QImage shot = window_.grabWindow();
      bool inked = false;
      for (int y = int(box.top()); y < int(box.bottom()) && !inked; ++y)
        for (int x = int(box.left()); x < int(box.right()) && !inked; ++x)
          inked = QColor(shot.pixel(x, y)) == colors.textPrimary;
      EXPECT_TRUE(inked) << "no text in the box";
      // Both rectangles share the attached tip, so it has to be gone before the next name, or that
      // round would find it already visible and opaque.
      page->setProperty("shown", QString());
      ASSERT_TRUE(wait_for([&] { return !tip->property("visible").toBool(); }));
    }
  });
}

// A menu opened at the window's right edge, as a row's ⋮ or a right click
// there opens it, stays inside the window, in the theme's colours.
TEST_F(ControlsQmlTest, AMenuOpenedAtTheEdgeStaysInsideTheWindow) {
  auto* page = load(R"(import QtQuick.Controls
      Item {
        width: 400; height: 400
        AppMenu { id: menu; objectName: "menu"; MenuItem { text: "Export local contacts to CSV" }
                  MenuItem { objectName: "off"; text: "Reorder"; enabled: false } }
      })");
  ASSERT_TRUE(page);
  in_each_theme([&](const ControlColors::Palette& colors) {
    auto* menu = page->findChild<QObject*>("menu");
    ASSERT_TRUE(menu);
    // Only 4 is left to the right of this point and 10 below it, so the menu has to open elsewhere
    // to fit.
    eval(page, "menu.popup(396, 390)");
    ASSERT_TRUE(wait_for([&] { return menu->property("opened").toBool(); }));
    auto* background = qvariant_cast<QQuickItem*>(menu->property("background"));
    ASSERT_TRUE(background);
    const QRectF box = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    // From 8 to 392 both ways: the menu must keep 8 clear of each edge of the 400 window, not
    // merely lie inside it.
    EXPECT_TRUE(QRectF(8, 8, 384, 384).contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x"
                                                      << box.height();
    EXPECT_EQ(background->property("color").value<QColor>(), colors.background);
    // An entry that cannot be chosen reads as such.
    auto* off = page->findChild<QQuickItem*>("off");
    ASSERT_TRUE(off);
    auto* label = qvariant_cast<QQuickItem*>(off->property("contentItem"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("color").value<QColor>(), colors.iconDisabled);
    QMetaObject::invokeMethod(menu, "close");
    // Closed before the next theme, so that popup opens it afresh and opened cannot still be true
    // from this round.
    ASSERT_TRUE(wait_for([&] { return !menu->property("visible").toBool(); }));
  });
}

}  // namespace
}  // namespace quillon::ui
