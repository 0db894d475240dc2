/*
 * Drives the favorite contact picker's QML pages in a shown window, on contacts that come as
 * snapshot JSON from a scripted channel. One fixture loads the contact page alone on a picker
 * state it builds itself, to check listing, searching and row layout. The other opens the picker
 * over a blank page in a stack view, clicks through the contact and number pages and stores what
 * the picker's callback reports. Pages and rows appear through the event loop, so the tests poll
 * for them before they read or click. Both fixtures delete the QML root before they close the
 * channel.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "ui/app/page_stack.h"
#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// The texts the view shows, in item order.
void texts_in(QQuickItem* item, QStringList& out) {
  if (!item) return;
  // Having both properties marks a text label. A TextInput has text but no textFormat, so what is
  // typed into a search field is not taken for a shown text.
  if (item->isVisible() && item->metaObject()->indexOfProperty("text") >= 0 &&
      item->metaObject()->indexOfProperty("textFormat") >= 0) {
    out << item->property("text").toString();
  }
  // Children are visited even below a hidden item. That adds nothing wrong, as isVisible() is also
  // false for an item whose parent is hidden.
  for (QQuickItem* child : item->childItems()) texts_in(child, out);
}

// Shows the view in a phone-sized window.
void show_in(QQuickWindow& window, QQuickItem* root) {
  window.resize(420, 640);
  // This sets the visual parent, not the QObject owner, so the fixture still has to delete root
  // itself.
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 640));
  window.show();
  wait_for([&] { return window.isExposed(); });
}

// The picker works on the snapshot repository by reference, so it is declared after it and
// destroyed before it.
struct PickerView {
  ScriptedChannel channel;
  DeviceContactNames names;
  std::unique_ptr<NativeUiSnapshotRepository> snapshots;
  std::unique_ptr<FavoriteContactPickerState> picker;
  QQuickWindow window;
  QQuickItem* root = nullptr;

  explicit PickerView(const std::string& snapshot) {
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(snapshot)));
    snapshots = std::make_unique<NativeUiSnapshotRepository>(channel.startup(), names);
    picker = std::make_unique<FavoriteContactPickerState>(*snapshots, nullptr, nullptr);
    // The load is finished before the page exists, so the page opens on a filled list and not on
    // its loading state.
    picker->load();
    EXPECT_TRUE(wait_for([&] { return !picker->loading(); }));
    QQmlComponent component(&testing::shared_qml_engine(),
                            QUrl("qrc:/qt/qml/Quillon/Shell/FavoriteContactPicker.qml"));
    root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"picker", QVariant::fromValue<QObject*>(picker.get())}}));
    // A constructor can't use the ASSERT macros, which return a value-less failure from a
    // function. The failure is recorded here and root stays null, so a test must check root before
    // it uses the view.
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    show_in(window, root);
  }
  // The page's bindings read the picker, so the page goes first, while the members are still
  // alive.
  ~PickerView() {
    delete root;
    channel.close();
  }
  QStringList texts() {
    // Lets pending events reach the page, so that the texts read are the current ones.
    QCoreApplication::processEvents();
    QStringList out;
    texts_in(root, out);
    return out;
  }
};

TEST(FavoriteContactPickerView, ListsContactsAsPlainTextAndSearches) {
  // The doubled backslash leaves a JSON escape in the snapshot. Parsing turns it into the single
  // right-to-left override character that the check below looks for.
  const std::string markup = "<b>Bold</b> \\u202Eevil";
  PickerView v(R"({"accounts": [], "hostedProfiles": [], "contacts": [
      {"id": 1, "firstName": "Ada", "number": "201"},
      {"id": 2, "firstName": "Grace", "number": "300",
       "details": [{"id": 21, "value": "300", "type": 0}, {"id": 22, "value": "301", "type": 0}]},
      {"id": 3, "firstName": ")" + markup + R"(", "number": "203"}]})");
  ASSERT_TRUE(v.root);
  auto* list = testing::find_item(v.root, "contacts");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->property("count").toInt(), 3);
  const QStringList shown = v.texts();
  // Grace's number 300 is also her first detail, and it is counted once: 300 and 301 make two.
  EXPECT_TRUE(shown.contains("2 numbers")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("<b>Bold</b> \u202Eevil"))) << shown.join("|").toStdString();
  // Matches Grace alone, by 300 and 301. Neither 201 nor 203 contains 30.
  v.picker->setSearch("30");
  EXPECT_TRUE(wait_for([&] { return list->property("count").toInt() == 1; }));
  v.picker->setSearch("nobody");
  EXPECT_TRUE(wait_for([&] { return v.texts().contains("No matching contacts"); }));
}

TEST(FavoriteContactPickerView, SaysSoWithoutContactsWithNumbers) {
  // The contact has neither a number nor details, so it is not listed. The message differs from
  // the one for a search without a match.
  PickerView v(R"({"accounts": [], "hostedProfiles": [], "contacts": [{"id": 3, "firstName": "No"}]})");
  ASSERT_TRUE(v.root);
  EXPECT_TRUE(v.texts().contains("No contacts with phone numbers")) << v.texts().join("|").toStdString();
}

TEST(FavoriteContactPickerView, AVeryLongNameStaysWithinItsRow) {
  const std::string name(10000, 'W');
  PickerView v(R"({"accounts": [], "hostedProfiles": [], "contacts": [{"id": 1, "firstName": ")" + name +
               R"(", "number": "201"}]})");
  ASSERT_TRUE(v.root);
  QQuickItem* row = nullptr;
  ASSERT_TRUE(wait_for([&] { return (row = testing::find_item(v.root, "contact0")) != nullptr; }));
  QStringList shown;
  texts_in(row, shown);
  // The text property keeps the whole name however little of it is painted, so this proves that
  // the row measured below is the one with the long name.
  ASSERT_TRUE(shown.contains(QString::fromStdString(name)));
  // Every text of the row lies inside it: two lines of the name at most.
  testing::for_each_item(row, [&](QQuickItem* item) {
    // Mapping into the row's coordinates makes nested items comparable with the row's own width
    // and height.
    const QRectF box = item->mapRectToItem(row, QRectF(0, 0, item->width(), item->height()));
    if (item->isVisible() && item->metaObject()->indexOfProperty("textFormat") >= 0) {
      // Half a pixel is allowed for fractional layout. A failure prints the text's length, not its
      // 10000 characters.
      EXPECT_LE(box.bottom(), row->height() + 0.5) << item->property("text").toString().size();
      EXPECT_LE(box.right(), row->width() + 0.5);
    }
  });
}

// Both pickers in a page stack view, as the detail pane shows them.
struct PickerFlow {
  ScriptedChannel channel;
  DeviceContactNames names;
  std::unique_ptr<NativeUiSnapshotRepository> snapshots;
  PageStack stack;
  QQmlComponent blank{&testing::shared_qml_engine()};
  QQuickWindow window;
  QQuickItem* root = nullptr;
  // The outer optional is empty until the callback has run; the inner one is empty when the picker
  // closed without a selection. Tests therefore wait on result and then look at *result.
  std::optional<std::optional<FavoriteContactSelection>> result;

  explicit PickerFlow(const std::string& snapshot) {
    channel.table().set_reply("uiSnapshot", MethodReply::success(Value(snapshot)));
    snapshots = std::make_unique<NativeUiSnapshotRepository>(channel.startup(), names);
    // The page the pickers open over.
    blank.setData("import QtQuick\nItem {}", QUrl());
    QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/RoutedStack.qml"));
    root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"navigator", QVariant::fromValue<QObject*>(&stack)}, {"firstPage", QVariant::fromValue<QObject*>(&blank)}}));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    show_in(window, root);
    ContactPageHost host;
    // The picker opens its pages through this callback, so they land on the stack that the view
    // under test shows.
    host.push = [this](const QString& route, const QVariantMap& p, std::function<void(QVariant)> done) {
      stack.push(route, p, false, std::move(done));
    };
    openFavoriteContactPicker(host, {snapshots.get(), nullptr, nullptr, nullptr},
                              [this](std::optional<FavoriteContactSelection> s) { result = s; });
  }
  ~PickerFlow() {
    // Deleting the view can leave objects queued by deleteLater. They are flushed here, while the
    // repository and the channel they may use still exist.
    delete root;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    channel.close();
  }
  // The page on top, once it has the object name.
  QQuickItem* top(const char* name) {
    QQuickItem* found = nullptr;
    // The search starts anew from the current item on each poll, so a page that is no longer on
    // top is not returned. The result is null if the page doesn't come up in time.
    wait_for([&] {
      auto* current = root->property("currentItem").value<QQuickItem*>();
      found = current ? testing::find_item(current, name) : nullptr;
      return found && found->isVisible();
    });
    return found;
  }
  // Waits until the item is visible and clicks its centre, in scene coordinates as the window
  // expects. It returns false without clicking if the item doesn't appear.
  bool click(QQuickItem* page, const QString& name) {
    QQuickItem* item = nullptr;
    if (!wait_for([&] { return (item = testing::find_item(page, name)) != nullptr && item->isVisible(); })) return false;
    QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    return true;
  }
};

TEST(FavoriteContactPickerView, ATappedContactAsksForItsNumberAndThePickerClosesWithIt) {
  PickerFlow f(R"({"accounts": [], "hostedProfiles": [], "contacts": [
      {"id": 1, "firstName": "Ada", "number": "201"},
      {"id": 2, "firstName": "Grace", "number": "300",
       "details": [{"id": 21, "label": 0, "value": "300", "type": 0}, {"id": 22, "label": 2, "value": "301", "type": 0}]}]})");
  ASSERT_TRUE(f.root);
  QQuickItem* contacts = f.top("FavoriteContactPicker");
  ASSERT_TRUE(contacts);
  auto* list = testing::find_item(contacts, "contacts");
  ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 2; }));

  // Typing in the search field filters by name or number.
  auto* search = testing::find_item(contacts, "searchField");
  ASSERT_TRUE(search);
  search->forceActiveFocus();
  for (char key : {'3', '0'}) QTest::keyClick(&f.window, key);
  // Once the list is down to Grace, contact0 is her row and no longer Ada's.
  EXPECT_TRUE(wait_for([&] { return list->property("count").toInt() == 1; }));
  ASSERT_TRUE(f.click(contacts, "contact0"));

  QQuickItem* numbers = f.top("FavoriteNumberPicker");
  ASSERT_TRUE(numbers);
  QStringList shown;
  texts_in(numbers, shown);
  EXPECT_TRUE(shown.contains("Choose number")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("Grace")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("Work")) << shown.join("|").toStdString();
  // The index counts from 0, so number1 is the second number, 301.
  ASSERT_TRUE(f.click(numbers, "number1"));

  ASSERT_TRUE(wait_for([&] { return f.result.has_value(); }));
  ASSERT_TRUE(*f.result);
  EXPECT_EQ((*f.result)->contact.id, 2);
  EXPECT_EQ((*f.result)->number.value, "301");
  ASSERT_TRUE((*f.result)->existing_favorite);  // a saved contact is its own favorite
  EXPECT_EQ((*f.result)->existing_favorite->id, 2);
  // A depth of 1 means that both pickers have closed and the blank page is left.
  EXPECT_TRUE(wait_for([&] { return f.root->property("depth").toInt() == 1; }));
}

TEST(FavoriteContactPickerView, LeavingTheNumberPickerKeepsTheContactPickerOpen) {
  PickerFlow f(R"({"accounts": [], "hostedProfiles": [], "contacts": [{"id": 1, "firstName": "Ada", "number": "201"}]})");
  ASSERT_TRUE(f.root);
  QQuickItem* contacts = f.top("FavoriteContactPicker");
  ASSERT_TRUE(contacts);
  ASSERT_TRUE(f.click(contacts, "contact0"));
  QQuickItem* numbers = f.top("FavoriteNumberPicker");
  ASSERT_TRUE(numbers);
  ASSERT_TRUE(f.click(numbers, "pageBackButton"));
  ASSERT_TRUE(f.top("FavoriteContactPicker"));
  auto* picker = qobject_cast<FavoriteContactPickerState*>(contacts->property("picker").value<QObject*>());
  ASSERT_TRUE(picker);
  EXPECT_TRUE(wait_for([&] { return !picker->busy(); }));
  // Going back from the numbers reports nothing: the outer optional is still empty. Closing the
  // contact page below does report, with an empty selection.
  EXPECT_FALSE(f.result);
  ASSERT_TRUE(f.click(contacts, "pageBackButton"));
  ASSERT_TRUE(wait_for([&] { return f.result.has_value(); }));
  EXPECT_FALSE(*f.result);
}

}  // namespace
}  // namespace quillon::ui
