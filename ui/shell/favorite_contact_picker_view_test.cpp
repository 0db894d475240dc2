#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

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
  if (item->isVisible() && item->metaObject()->indexOfProperty("text") >= 0 &&
      item->metaObject()->indexOfProperty("textFormat") >= 0) {
    out << item->property("text").toString();
  }
  for (QQuickItem* child : item->childItems()) texts_in(child, out);
}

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
    picker->load();
    EXPECT_TRUE(wait_for([&] { return !picker->loading(); }));
    QQmlComponent component(&testing::shared_qml_engine(),
                            QUrl("qrc:/qt/qml/Quillon/Shell/FavoriteContactPicker.qml"));
    root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"picker", QVariant::fromValue<QObject*>(picker.get())}}));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 640);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 640));
    window.show();
    wait_for([&] { return window.isExposed(); });
  }
  ~PickerView() {
    delete root;
    channel.close();
  }
  QStringList texts() {
    QCoreApplication::processEvents();
    QStringList out;
    texts_in(root, out);
    return out;
  }
};

TEST(FavoriteContactPickerView, ListsContactsAsPlainTextAndSearches) {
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
  EXPECT_TRUE(shown.contains("2 numbers")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("<b>Bold</b> \u202Eevil"))) << shown.join("|").toStdString();
  v.picker->setSearch("30");
  EXPECT_TRUE(wait_for([&] { return list->property("count").toInt() == 1; }));
  v.picker->setSearch("nobody");
  EXPECT_TRUE(wait_for([&] { return v.texts().contains("No matching contacts"); }));
}

TEST(FavoriteContactPickerView, SaysSoWithoutContactsWithNumbers) {
  PickerView v(R"({"accounts": [], "hostedProfiles": [], "contacts": [{"id": 3, "firstName": "No"}]})");
  ASSERT_TRUE(v.root);
  EXPECT_TRUE(v.texts().contains("No contacts with phone numbers")) << v.texts().join("|").toStdString();
}

}  // namespace
}  // namespace quillon::ui
