// A pushed page lies over a pointer shield and over what the page was opened
// from (the Phone tab's keypad, a list): its rows' presses are theirs alone.

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/contacts/contact_detail_state.h"
#include "ui/contacts/outlook_contact_import_state.h"
#include "ui/recents/recent_detail_state.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

// The scene made from `component` in a 420 by 700 window, shown; null (with
// the failure recorded) when it does not load or show.
std::unique_ptr<QQuickItem> show_scene(QQmlComponent& component, QQuickWindow& window,
                                       QQmlContext* context = nullptr) {
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(context)));
  if (!root) {
    ADD_FAILURE() << component.errorString().toStdString();
    return nullptr;
  }
  window.resize(420, 700);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 700));
  window.show();
  if (!wait_for([&] { return window.isExposed(); }, 60000)) {
    ADD_FAILURE() << "the window was never shown";
    return nullptr;
  }
  return root;
}

// The hosted pickers read everything from `args.screen`: a stand-in with one
// member, whose choice counts as the row's tap.
constexpr char kPickerScreen[] =
    "QtObject { property bool naming: false; property bool busy: false; property string title: \"Members\"\n"
    " property string listState: \"list\"; property int selectedCount: 0\n"
    " property var members: [{ extensionId: \"7\", name: \"Ann\", extension: \"201\", availabilityText: \"Available\","
    " selected: false }]\n"
    " signal closeRequested(var result)\n function start() {} function setQuery(t) {} function retry() {} function mayClose() { return true }\n"
    " function toggle(id) { scene.over++ } function choose(id) { scene.over++ } }";

// Rows that take their presses with a passive grab: once a handler of the
// page has seen a press, Qt hands it on to the handlers below the page and
// no longer to items, so a shield that is only a MouseArea let it through.
TEST(RoutedPageShield, ATappedRowReachesNothingBelowThePage) {
  struct Case {
    const char* kind;
    QString page;
    const char* row;
    // The row's own sign of the tap, where the page has no state to call.
    const char* flag = nullptr;
  };
  const Case cases[] = {
      {"list tile", R"(Column { width: parent.width; EdgeToEdgeListTile { objectName: "hit"; title: "Row";
                          onTap: function() { scene.over++ } } })",
       "hit"},
      {"check box", R"(AppCheckbox { objectName: "hit"; x: 40; y: 40; onChange: function(v) { scene.over++ } })", "hit"},
      {"group-member picker",
       QString("GroupMemberPickerScreen { anchors.fill: parent; args: ({ screen: stub })\n %1 }")
           .arg(QString(kPickerScreen).replace("QtObject {", "property QtObject stub: QtObject {")),
       "pickerMember"},
      {"new-message picker",
       QString("NewMessageScreen { anchors.fill: parent; args: ({ screen: stub })\n %1 }")
           .arg(QString(kPickerScreen).replace("QtObject {", "property QtObject stub: QtObject {")),
       "newChatMember"},
      {"contact detail row", R"(ContactDetailScreen { anchors.fill: parent; detail: contactDetail })",
       "contactDetailRow"},
      {"recent call leg",
       R"(RecentDetailScreen { anchors.fill: parent; detail: recentDetail })",
       "callLeg", "expanded"},
      {"contact import", R"(OutlookContactImportScreen { anchors.fill: parent; screen: outlookImport })",
       "outlookContact-0", "checked"},
  };
  // The recent detail requires its state by type: a real one, of one
  // recorded call.
  RecentDetailInputs detail_inputs;
  detail_inputs.row.name = "Ann";
  detail_inputs.row.number = "201";
  CallLeg recorded;
  recorded.recordings = {"/nonexistent/call-201.wav"};
  recorded.has_recording = true;
  detail_inputs.row.legs = {recorded};
  RecentDetailState detail(detail_inputs);
  // The contact page and the Outlook import require theirs too: a contact
  // of one number, whose call counts as the row's tap, and one contact read.
  QObject* scene = nullptr;
  ContactDetailInputs contact_inputs;
  contact_inputs.contact.first_name = "Ann";
  contact_inputs.contact.number = "201";
  contact_inputs.contact.details = {{0, 2, "555 0100", 0, false, false}};
  contact_inputs.call_number = [&scene](const std::string&, bool) {
    if (scene) scene->setProperty("over", scene->property("over").toInt() + 1);
  };
  ContactDetailState contact_detail(contact_inputs);
  using Json = nlohmann::ordered_json;
  const Json ann = {{"identifier", "1"},
                    {"firstName", "Ann"},
                    {"lastName", "Kim"},
                    {"details", Json::array({{{"value", "201"}, {"label", 2}, {"type", 0}}})}};
  OutlookImportInputs outlook_inputs;
  outlook_inputs.read = [ann](std::function<void(CorvaneRead)> done) {
    done(CorvaneRead{Json{{"status", "granted"}, {"contacts", Json::array({ann})}}, false, {}});
  };
  OutlookContactImportState outlook_import(outlook_inputs);
  outlook_import.read();
  QQmlContext context(testing::shared_qml_engine().rootContext());
  context.setContextProperty("recentDetail", &detail);
  context.setContextProperty("contactDetail", &contact_detail);
  context.setContextProperty("outlookImport", &outlook_import);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Below: a keypad key (its own press, an exclusive grab) and a list row
    // (a passive one), both counting what reaches them.
    QQmlComponent component(&testing::shared_qml_engine());
    component.setData(QStringLiteral("import QtQuick\nimport Quillon.Controls\n"
                                     "Item {\n id: scene\n property int under: 0\n property int over: 0\n"
                                     " AccessibleAction { anchors.fill: parent; label: \"Key\"; "
                                     "onTap: function() { scene.under++ } }\n"
                                     " Item { anchors.fill: parent; TapHandler { onTapped: scene.under++ } }\n"
                                     " Item { anchors.fill: parent\n PointerShield {}\n %1 }\n}")
                          .arg(c.page)
                          .toUtf8(),
                      QUrl("qrc:/qt/qml/Quillon/Shell/scene.qml"));
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root = show_scene(component, window, &context);
    ASSERT_TRUE(root);
    scene = root.get();
    QQuickItem* row = nullptr;
    ASSERT_TRUE(wait_for([&] { return (row = testing::find_item(root.get(), c.row)) && row->isVisible(); }));
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(wait_for([&] {
      return c.flag ? row->property(c.flag).toBool() : root->property("over").toInt() == 1;
    })) << "the row did not take the tap";
    EXPECT_EQ(root->property("under").toInt(), 0) << "the tap went on to what lies below";
  }
}

// Nor does a press on the page where it has nothing to press.
TEST(RoutedPageShield, APressBesideTheRowsReachesNothingBelow) {
  QQmlComponent component(&testing::shared_qml_engine());
  component.setData("import QtQuick\nimport Quillon.Controls\n"
                    "Item {\n id: scene\n property int under: 0\n"
                    " AccessibleAction { anchors.fill: parent; label: \"Key\"; onTap: function() { scene.under++ } }\n"
                    " Item { anchors.fill: parent; TapHandler { onTapped: scene.under++ } }\n"
                    " Item { anchors.fill: parent\n PointerShield {}\n"
                    " Rectangle { anchors.fill: parent; color: \"white\" } }\n}",
                    QUrl("qrc:/qt/qml/Quillon/Shell/scene.qml"));
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root = show_scene(component, window);
  ASSERT_TRUE(root);
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(200, 300));
  QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(200, 300));
  QTest::qWait(200);
  EXPECT_EQ(root->property("under").toInt(), 0);
}

// The shield takes presses from below, not from the page: a list of rows
// that tap passively still scrolls by a drag.
TEST(RoutedPageShield, AListOnThePageStillScrollsByADrag) {
  QQmlComponent component(&testing::shared_qml_engine());
  component.setData("import QtQuick\nimport Quillon.Controls\n"
                    "Item {\n id: scene\n property int under: 0\n"
                    " Item { anchors.fill: parent; TapHandler { onTapped: scene.under++ } }\n"
                    " Item { anchors.fill: parent\n PointerShield {}\n"
                    " ListView { objectName: \"list\"; anchors.fill: parent; model: 60\n"
                    "  delegate: EdgeToEdgeListTile { width: ListView.view.width; title: \"Row \" + index } } }\n}",
                    QUrl("qrc:/qt/qml/Quillon/Shell/scene.qml"));
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root = show_scene(component, window);
  ASSERT_TRUE(root);
  QQuickItem* list = testing::find_item(root.get(), "list");
  ASSERT_TRUE(list);
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(200, 600));
  for (int y = 590; y >= 200; y -= 10) QTest::mouseMove(&window, QPoint(200, y), 5);
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(200, 200), 5);
  EXPECT_TRUE(wait_for([&] { return list->property("contentY").toDouble() > 100; }))
      << list->property("contentY").toDouble();
  EXPECT_EQ(root->property("under").toInt(), 0);
}

// The stack's view pops only what it is asked to: back to a route, or a
// page with every page above it, and never the pages below.
TEST(RoutedStack, PopUntilAndCloseFromLeaveThePagesBelow) {
  QTemporaryDir dir;
  QFile blank(dir.filePath("Blank.qml"));
  ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
  blank.write("import QtQuick\nItem { property var navigator; property int pageId; property var args }\n");
  blank.close();
  PageStack pages;
  QQmlComponent component(&testing::shared_qml_engine());
  component.setData("import QtQuick\nimport Quillon.Shell\n"
                    "Item {\n property var pages: null\n"
                    " RoutedStack { anchors.fill: parent; navigator: parent.pages; firstPage: Component { Item {} } }\n}",
                    QUrl("qrc:/qt/qml/Quillon/Shell/scene.qml"));
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root = show_scene(component, window);
  ASSERT_TRUE(root);
  root->setProperty("pages", QVariant::fromValue(static_cast<QObject*>(&pages)));
  std::vector<QString> closed;
  auto open = [&](const QString& route) {
    return pages.push(route, {{"qml", QUrl::fromLocalFile(blank.fileName()).toString()}}, false,
                      [&closed, route](QVariant) { closed.push_back(route); });
  };
  open("/list");
  const int call = open("/call");
  open("/roster");
  open("/accounts");
  ASSERT_TRUE(wait_for([&] { return pages.depth() == 5; }));
  pages.popUntil("/call");
  ASSERT_TRUE(wait_for([&] { return pages.depth() == 3; }));
  EXPECT_EQ(closed, (std::vector<QString>{"/accounts", "/roster"}));
  open("/keypad");
  ASSERT_TRUE(wait_for([&] { return pages.depth() == 4; }));
  pages.closeFrom(call);
  ASSERT_TRUE(wait_for([&] { return closed.size() == 4; }));
  EXPECT_EQ(closed[2], "/keypad");
  EXPECT_EQ(closed[3], "/call");
  EXPECT_EQ(pages.depth(), 2);
  EXPECT_TRUE(pages.isOpen(1));
}

}  // namespace
}  // namespace quillon::ui
