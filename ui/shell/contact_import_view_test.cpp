// The contact import pages under the offscreen platform, opened through the
// shell from a host page as the Contacts tab will open them, over a scripted
// native program that keeps contacts.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/contacts/contact_import_screen_state.h"
#include "ui/contacts/contact_store_fixture.h"
#include "ui/contacts/outlook_contact_import_state.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::find_item;
using testing::Json;
using testing::wait_for;

// Stands in for a tab that hosts the import: the stack shows the pages of the detail navigator,
// and the button reaches the shell through the context property shellHost.
constexpr char kHostPage[] = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Shell
Item {
    property var detail: null
    RoutedStack {
        objectName: "hostStack"
        anchors.fill: parent
        navigator: parent.detail
        firstPage: Component {
            Button {
                objectName: "openImport"
                text: "Import contacts"
                onClicked: shellHost.current.openContactImportPage()
            }
        }
    }
}
)";

// The texts shown under item, in item order.
void texts_in(QQuickItem* item, QStringList& out) {
  // A hidden item ends the walk for its whole subtree, so a text counts as shown only if its
  // ancestors are visible too.
  if (!item || !item->isVisible()) return;
  // The textFormat property tells text items from controls: a button has a text of its own but no
  // textFormat, so its caption is taken once, from the label inside it.
  if (item->metaObject()->indexOfProperty("textFormat") >= 0 && !item->property("text").toString().isEmpty()) {
    out << item->property("text").toString();
  }
  for (QQuickItem* child : item->childItems()) texts_in(child, out);
}

// A started shell over a scripted contact store, with the host page in a window. Tests drive it by
// object names through click and pick, and read the outcome from texts, dialogs, closed and the
// store.
struct ImportView {
  testing::Store store;  // before the shell: the channel's handlers use it
  testing::ShellFixture f;
  QQmlPropertyMap host;  // what the pages read as `shellHost`
  QTemporaryDir dir;
  std::unique_ptr<QQmlContext> context;
  QQuickWindow window;
  QQuickItem* root = nullptr;
  // The sign keeps the style: a destructive dialog is stored as its id, another one as the negated
  // id.
  std::vector<int> dialogs;
  bool replace_answer = true;
  // Filled by the callback that open passes; a page opened with the host's button leaves it empty.
  std::vector<bool> closed;

  ImportView() {
    // The handlers are in place before the shell starts, so requests made during the start already
    // find the store.
    testing::serve_contact_store(f.channel, store);
    f.start();
    f.detail_view.reset();  // the host page's stack is the detail pane's view
    host.insert("current", QVariant::fromValue<QObject*>(f.shell.get()));
    QObject::connect(&f.app_pages, &PageStack::dialogRequested, &f.app_pages,
                     [this](int id, const QString&, const QString&, const QString&, const QString&, bool destructive) {
                       dialogs.push_back(destructive ? id : -id);
                       // The dialog is answered inside its own signal, so a click that asks for
                       // confirmation carries on without a further step in the test.
                       f.app_pages.dialogAnswered(id, replace_answer);
                     });
    // A child context keeps shellHost local to this view; the engine is shared between tests, and
    // its root context stays as it was.
    context = std::make_unique<QQmlContext>(testing::shared_qml_engine().rootContext());
    context->setContextProperty("shellHost", &host);
    QQmlComponent component(&testing::shared_qml_engine());
    component.setData(kHostPage, QUrl("qrc:/contact_import_host.qml"));
    // Passed as an initial property, detail is set before the bindings first run, so the stack
    // never sees a null navigator.
    root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"detail", QVariant::fromValue<QObject*>(&f.shell->detail())}}, context.get()));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(480, 1000);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(480, 1000));
    window.show();
    wait_for([&] { return window.isExposed(); }, 60000);
  }
  ~ImportView() {
    // The page goes first, while the shell, the host map and the context that its bindings read
    // still exist; the channel is closed before the members are destroyed.
    delete root;
    f.channel.close();
  }

  QQuickItem* find(const QString& name) { return find_item(root, name); }
  QQuickItem* wait_find(const QString& name) {
    QQuickItem* item = nullptr;
    // On a timeout the last lookup is still returned, so the result is null if the item never
    // existed but may be an item that stayed hidden.
    wait_for([&] { return (item = find(name)) != nullptr && item->isVisible(); }, 10000);
    return item;
  }
  void click(const QString& name) {
    QQuickItem* item = wait_find(name);
    ASSERT_TRUE(item) << name.toStdString();
    // The signal is invoked directly, past any mouse handling, and would run on a disabled button
    // too; this check keeps the click honest. A failed assertion here leaves just this helper, and
    // the calling test goes on.
    ASSERT_TRUE(item->isEnabled()) << name.toStdString();
    QMetaObject::invokeMethod(item, "clicked");
  }
  QStringList texts() {
    // Lets queued updates reach the items before their texts are read.
    QCoreApplication::processEvents();
    QStringList out;
    texts_in(root, out);
    return out;
  }
  // Opens the page from the host and gives its state.
  ContactImportScreenState* open() {
    // Opens through the shell call that takes a callback, not through the host's button, so the
    // page's result lands in closed.
    f.shell->openContactImport([this](bool result) { closed.push_back(result); });
    QQuickItem* page = wait_find("ContactImportScreen");
    return page ? qobject_cast<ContactImportScreenState*>(page->property("screen").value<QObject*>()) : nullptr;
  }
  // Opened, with a file of that many rows picked.
  ContactImportScreenState* open_with(const std::string& name, int rows);
  std::string file(const std::string& name, const std::string& bytes) {
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile out(path);
    // Opened without text mode, so line ends are written as given. A name used twice overwrites
    // the earlier file, as people.csv does in the first test.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
  }
  // The page's file dialog opens and answers with path, or is cancelled.
  void pick(ContactImportScreenState& s, const std::optional<std::string>& path) {
    // Browsing makes the state busy until the dialog is answered, so the helper checks busy after
    // the click and waits for it to clear at the end. With no path, the reject below is the sole
    // answer and stands for a cancel.
    click("browse");
    ASSERT_TRUE(s.busy());
    QObject* dialog = root->findChild<QObject*>("csvFileDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), "Import contacts");
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"CSV (*.csv)"});
    EXPECT_TRUE(dialog->property("visible").toBool());
    // Answered as its accept does; the dialog's own close then counts no more.
    if (path) s.fileChosen(QUrl::fromLocalFile(QString::fromStdString(*path)).toString());
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(wait_for([&] { return !s.busy(); }));
  }
};

std::string csv(int rows) {
  std::string out = "Name,Phone,Group\r\n";
  // The first row carries markup and a group, the later ones a plain name and no group. Row i gets
  // the number 300 + i, so csv(3) holds 301, 302 and 303.
  out += "<b>Bold</b> Kim,301,Team\r\n";
  for (int i = 2; i <= rows; ++i) out += "P" + std::to_string(i) + "," + std::to_string(300 + i) + ",\r\n";
  return out;
}

// Defined after csv, which it needs. A page that failed to open gives null, and no file is picked.
ContactImportScreenState* ImportView::open_with(const std::string& name, int rows) {
  ContactImportScreenState* s = open();
  if (s) pick(*s, file(name, csv(rows)));
  return s;
}

TEST(ContactImportView, OpensFromTheHostPreviewsAFileAndReplacesAfterAsking) {
  ImportView v;
  ASSERT_TRUE(v.root);
  // This contact is there to be replaced; the name list at the end of the test shows that it is
  // gone.
  v.store.contacts = Json::array({{{"id", 1}, {"firstName", "Old"}, {"groups", ""}}});
  v.click("openImport");
  QQuickItem* page = v.wait_find("ContactImportScreen");
  ASSERT_TRUE(page);
  auto* s = qobject_cast<ContactImportScreenState*>(page->property("screen").value<QObject*>());
  ASSERT_TRUE(s);
  EXPECT_TRUE(v.texts().contains("Import contacts"));
  EXPECT_FALSE(v.find("filePreview")->isVisible());
  EXPECT_FALSE(v.find("startImport")->isEnabled());

  v.pick(*s, v.file("people.csv", csv(7)));
  QStringList shown = v.texts();
  EXPECT_TRUE(shown.contains("people.csv")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("7 contacts ready to import"));
  EXPECT_TRUE(shown.contains("<b>Bold</b> Kim"));  // plain text
  EXPECT_TRUE(shown.contains("Team"));
  // The preview holds five rows, previewRow-0 to previewRow-4, so seven contacts leave two for
  // this line.
  EXPECT_TRUE(shown.contains("and 2 more"));
  EXPECT_TRUE(v.find("previewRow-4"));
  EXPECT_FALSE(v.find("previewRow-5"));

  v.pick(*s, std::nullopt);  // cancelled: the preview stays
  EXPECT_TRUE(v.texts().contains("people.csv"));
  // The quote opened in the second line is never closed, so reading fails. The error takes the
  // place of the earlier preview, and the import can no longer be started.
  v.pick(*s, v.file("bad.csv", "Name\n\"x"));
  shown = v.texts();
  EXPECT_TRUE(shown.contains("An unfinished quoted field was found in the CSV file.")) << shown.join("|").toStdString();
  EXPECT_FALSE(v.find("filePreview")->isVisible());
  EXPECT_FALSE(v.find("startImport")->isEnabled());

  v.pick(*s, v.file("people.csv", csv(3)));
  s->setReplace(true);
  // The first save works and the second fails, which leaves 1 of 3 contacts saved and the import
  // waiting for a retry.
  v.store.fail_at_save = 2;
  v.click("startImport");
  ASSERT_TRUE(wait_for([&] { return !s->busy() && !s->error().isEmpty(); }));
  EXPECT_EQ(v.dialogs.size(), 1u);
  EXPECT_GT(v.dialogs[0], 0);  // in the destructive style
  shown = v.texts();
  EXPECT_TRUE(shown.contains("Import stopped. Retry to continue from the last saved contact."));
  EXPECT_TRUE(shown.contains("Saved 1 of 3 contacts")) << shown.join("|").toStdString();
  EXPECT_EQ(v.find("startImport")->property("text").toString(), "Retry");
  // A retry goes on with the contacts already read, so both ways to choose another source are shut
  // until it is over.
  EXPECT_FALSE(v.find("browse")->isEnabled());
  EXPECT_FALSE(v.find("importFromOutlook")->isEnabled());

  v.click("startImport");
  ASSERT_TRUE(wait_for([&] { return !v.find("ContactImportScreen"); }));  // popped
  EXPECT_TRUE(v.find("openImport")->isVisible());
  EXPECT_EQ(v.dialogs.size(), 1u);  // Retry did not ask again
  EXPECT_EQ(v.f.messenger.text(), "Imported 3 contacts.");
  std::vector<std::string> names;
  // The first contact appears once although the import ran in two parts: the retry went on after
  // it and did not save it again.
  for (const auto& c : v.store.contacts) names.push_back(c["firstName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"<b>Bold</b> Kim", "P2", "P3"}));
}

TEST(ContactImportView, BackAndCancelWaitWhileTheImportRuns) {
  ImportView v;
  ASSERT_TRUE(v.root);
  ContactImportScreenState* s = v.open_with("two.csv", 2);
  ASSERT_TRUE(s);
  // The host's answer never comes while the import waits on it.
  v.f.channel.table().set_handler("saveGroup", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult>) {});
  v.click("startImport");
  // Checked with no wait, since the import becomes busy within the click itself.
  ASSERT_TRUE(s->busy());
  EXPECT_FALSE(v.find("cancelImport")->isEnabled());
  EXPECT_FALSE(v.find("pageBackButton")->isEnabled());
  EXPECT_TRUE(v.find("importProgress")->isVisible());
  EXPECT_FALSE(v.find("importProgress")->property("indeterminate").toBool());  // counts the saved ones
  // Closed while the page still exists and its import is waiting, ahead of the fixture's
  // destructor.
  v.f.channel.close();
}

// Leaving by the back arrow after a failed import keeps the contacts it
// saved, as Cancel does: left under the import's own identifiers, the next
// start would remove them.
TEST(ContactImportView, BackAfterAFailedImportKeepsWhatItSaved) {
  ImportView v;
  ASSERT_TRUE(v.root);
  ContactImportScreenState* s = v.open_with("three.csv", 3);
  ASSERT_TRUE(s);
  v.store.fail_at_save = 2;
  v.click("startImport");
  ASSERT_TRUE(wait_for([&] { return !s->busy() && !s->error().isEmpty(); }));
  QQuickItem* back = v.find("pageBackButton");
  ASSERT_TRUE(back && back->isEnabled());
  QMetaObject::invokeMethod(back, "accessiblePress");
  ASSERT_TRUE(wait_for([&] { return !v.closed.empty(); }));
  // The import failed, yet one contact was saved, so the page reports true; leaving before any
  // import gives false.
  EXPECT_EQ(v.closed, std::vector<bool>{true});
  ASSERT_TRUE(wait_for([&] {
    // The lock keeps this read apart from handlers that may still be changing the store. A contact
    // counts as kept when its importIdentifier is empty or absent, so the wait ends once the mark
    // is cleared.
    std::lock_guard lock(v.store.mutex);
    return v.store.contacts.size() == 1 && v.store.contacts[0].value("importIdentifier", "").empty();
  }));
}

TEST(ContactImportView, CancelBeforeAnyImportClosesWithFalse) {
  ImportView v;
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(v.open());
  v.click("cancelImport");
  ASSERT_TRUE(wait_for([&] { return !v.closed.empty(); }));
  EXPECT_EQ(v.closed, std::vector<bool>{false});
}

TEST(ContactImportView, TheOutlookImportTakesThePagesPlaceAndLeadsBack) {
  ImportView v;
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(v.open_with("two.csv", 2));
  v.click("importFromOutlook");
  ASSERT_TRUE(v.wait_find("OutlookContactImportScreen"));
  // The CSV page is hidden, not destroyed: its button can still be found, and that is why the
  // chosen file is there again after the way back.
  EXPECT_FALSE(v.find("browse")->isVisible());
  EXPECT_TRUE(v.texts().contains("Import Outlook contacts"));
  // No companion lies beside the test program.
  v.click("readOutlook");
  ASSERT_TRUE(wait_for([&] { return v.texts().contains("Unable to read Outlook contacts. Please try again."); }));
  v.click("importCsvInstead");
  ASSERT_TRUE(v.wait_find("browse"));
  EXPECT_TRUE(v.texts().contains("two.csv"));  // the CSV page as it was
  // The Outlook page, by contrast, is gone altogether once left.
  EXPECT_FALSE(v.find("OutlookContactImportScreen"));
}

// Builds one contact with a fixed last name and a single number, in the shape the read result
// carries.
nlohmann::ordered_json outlook_contact(const std::string& id, const std::string& first, const std::string& number) {
  return {{"identifier", id}, {"firstName", first}, {"lastName", "Kim"},
          {"details", nlohmann::ordered_json::array({{{"value", number}, {"label", 2}, {"type", 0}}})}};
}

// Tests the page without a shell: the state gets its reader, message and close functions from the
// test, which can change the read result between clicks.
TEST(OutlookContactImportView, ListsTicksAndImportsTheChosenContacts) {
  testing::Store store;
  testing::ScriptedChannel channel;
  testing::serve_contact_store(channel, store);
  DeviceContactNames names;
  NativeUiSnapshotRepository snapshots(channel.startup(), names);
  std::vector<QString> messages;
  std::vector<bool> closed;
  std::optional<CorvaneRead> answer;
  OutlookImportInputs in;
  in.repository = &snapshots;
  // Answers within the call, so a click on readOutlook is complete when it returns. The answer
  // must be set before that click, because the optional is read unchecked.
  in.read = [&](auto done) { done(*answer); };
  in.show_message = [&](const QString& m) { messages.push_back(m); };
  in.close = [&](bool r) { closed.push_back(r); };
  OutlookContactImportState state(in);
  QAccessible::setActive(true);

  QQuickWindow window;
  QQmlComponent component(&testing::shared_qml_engine(),
                          QUrl("qrc:/qt/qml/Quillon/Shell/OutlookContactImportScreen.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"screen", QVariant::fromValue<QObject*>(&state)}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  window.resize(480, 900);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(480, 900));
  window.show();
  auto texts = [&] {
    QCoreApplication::processEvents();
    QStringList out;
    texts_in(root.get(), out);
    return out;
  };
  auto click = [&](const char* name) {
    QQuickItem* item = find_item(root.get(), name);
    ASSERT_TRUE(item && item->isEnabled() && item->isVisible()) << name;
    QMetaObject::invokeMethod(item, "clicked");
  };

  // Access is granted but the list is empty: the page says so and hides the import button.
  answer = CorvaneRead{nlohmann::ordered_json{{"status", "granted"}, {"contacts", nlohmann::ordered_json::array()}},
                       false, {}};
  click("readOutlook");
  EXPECT_TRUE(texts().contains("No contacts found in your default Outlook contacts folder."));
  EXPECT_FALSE(find_item(root.get(), "importOutlook")->isVisible());

  // A second read replaces the first result, so the empty notice must go and the three contacts
  // appear.
  answer = CorvaneRead{nlohmann::ordered_json{{"status", "granted"},
                        {"contacts", {outlook_contact("1", "<i>Olga</i>", "301"), outlook_contact("2", "Ian", "302"),
                                      outlook_contact("3", "Uma", "303")}}},
                       false, {}};
  click("readOutlook");
  QStringList shown = texts();
  EXPECT_TRUE(shown.contains("<i>Olga</i> Kim")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("302"));
  EXPECT_FALSE(shown.contains("No contacts found in your default Outlook contacts folder."));
  // Nothing is ticked after a read, so the button is visible but disabled.
  EXPECT_FALSE(find_item(root.get(), "importOutlook")->isEnabled());

  // Rows read as check boxes and tick through the accessibility action.
  QAccessibleInterface* all = QAccessible::queryAccessibleInterface(find_item(root.get(), "selectAll"));
  ASSERT_TRUE(all && all->actionInterface());
  EXPECT_EQ(all->role(), QAccessible::CheckBox);
  EXPECT_EQ(all->text(QAccessible::Name), "Select all");
  all->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(state.all_selected());
  EXPECT_TRUE(all->state().checked);
  // The number in the object name is the row, counted from 0, not the contact's identifier: row 1
  // is Ian, whose identifier is 2.
  QAccessibleInterface* ian = QAccessible::queryAccessibleInterface(find_item(root.get(), "outlookContact-1"));
  ASSERT_TRUE(ian && ian->actionInterface());
  EXPECT_EQ(ian->text(QAccessible::Name), "Ian Kim");
  ian->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(state.all_selected());
  // All three were ticked and Ian was taken out again, which leaves two.
  EXPECT_EQ(find_item(root.get(), "importOutlook")->property("text").toString(), "Import 2 contacts");

  // Of the two chosen contacts the first is saved and the second fails.
  store.fail_at_save = 2;
  click("importOutlook");
  ASSERT_TRUE(wait_for([&] { return !state.busy() && !state.error().isEmpty(); }));
  EXPECT_TRUE(texts().contains("Import stopped. Retry to continue from the last saved contact."));
  EXPECT_EQ(find_item(root.get(), "importOutlook")->property("text").toString(), "Retry import");
  EXPECT_FALSE(find_item(root.get(), "selectAll")->isEnabled());
  EXPECT_FALSE(find_item(root.get(), "readOutlook")->isEnabled());
  EXPECT_FALSE(find_item(root.get(), "importCsvInstead")->isEnabled());
  click("importOutlook");
  ASSERT_TRUE(wait_for([&] { return !closed.empty(); }));
  // The contact saved before the failure counts as imported, not as already imported, so the retry
  // reports 2 and 0.
  EXPECT_EQ(messages, std::vector<QString>{"Imported 2 contacts. 0 already imported."});
  // The page is deleted before the channel closes, while the state that it shows is still alive.
  root.reset();
  channel.close();
}

}  // namespace
}  // namespace quillon::ui
