// The Contacts tab over the scripted main channel: the pills, rows, search,
// reloads, the import entry and the CSV export; and its view offscreen.

#include "ui/contacts/contacts_screen_state.h"

#include <QAccessible>
#include <QFile>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/shell/shell_test_fixture.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::ShellFixture;
using testing::wait_for;

json contact(int id, const std::string& first, const std::string& last, const std::string& number,
             json extra = json::object()) {
  json c = {{"id", id}, {"firstName", first}, {"lastName", last}, {"number", number}, {"details", json::array()}};
  c.update(extra);
  return c;
}

json detail(int label, const std::string& value, int type = 0) {
  return {{"id", 0}, {"label", label}, {"value", value}, {"type", type}};
}

std::string snapshot_json(const json& contacts, const json& groups = json::array()) {
  return json{{"accounts", json::array()}, {"hostedProfiles", json::array()}, {"contacts", contacts}, {"groups", groups}}
      .dump();
}

const json kGroups = json::array({{{"id", 1}, {"name", "Family"}, {"identifier", "g-fam"}},
                                  {{"id", 2}, {"name", "CSV"}, {"identifier", "g-csv"}}});

const json kContacts = json::array(
    {contact(3, "John", "Smithers", "201", {{"groups", ",g-fam,"}}),
     contact(4, "anna", "", "202", {{"favorite", true}}), contact(5, "Anna", "", "203"),
     contact(6, "Zed", "", "204", {{"details", json::array({detail(1, "Smithfield Road", 6), detail(0, "204")})}}),
     // Buddies are the buddy list's, not listed here.
     contact(7, "Jabber", "", "205", {{"xmppJid", "j@x.example"}}), contact(8, "Pres", "", "206", {{"presenceEnabled", true}})});

struct ContactsFixture {
  ShellFixture f;
  bool current = true;
  std::vector<std::function<void(bool)>> imports;
  std::vector<FileDialogRequest> dialogs;
  std::function<void(std::optional<std::string>)> answer;
  bool own_dialog = true;
  std::unique_ptr<ContactsScreenState> state;

  ContactsFixture() { f.set_snapshot(snapshot_json(kContacts, kGroups)); }
  ~ContactsFixture() {
    state.reset();
    f.channel.close();
  }

  ContactsScreenState& make() {
    ContactsInputs in;
    in.snapshots = &f.deps->snapshots();
    in.lifecycle = &f.lifecycle;
    in.messenger = &f.messenger;
    in.route_current = [this] { return current; };
    in.open_import = [this](std::function<void(bool)> done) { imports.push_back(std::move(done)); };
    if (own_dialog) {
      in.save_dialog = [this](const FileDialogRequest& r, std::function<void(std::optional<std::string>)> done) {
        dialogs.push_back(r);
        answer = std::move(done);
      };
    }
    state = std::make_unique<ContactsScreenState>(std::move(in));
    return *state;
  }
  bool settled() {
    return wait_for([&] { return state->list_state() != QLatin1String("loading"); });
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& r : state->shown_rows()) out.push_back(r.title);
    return out;
  }
  size_t loads() {
    size_t n = 0;
    for (const auto& c : f.channel.table().calls()) n += c.call.method == "uiSnapshot";
    return n;
  }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ContactsScreen, PillsRowsSearchAndSort) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  std::vector<std::string> ids;
  for (const auto& p : s.pills()) ids.push_back(p.toMap()["id"].toString().toStdString());
  EXPECT_EQ(ids, (std::vector<std::string>{"all", "favorites", "localgroup:g-fam", "localgroup:g-csv"}));
  EXPECT_EQ(s.pills()[2].toMap()["label"].toString(), "Family");
  // anna and Anna both listed, in either order, before John; no buddies.
  auto all = c.titles();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(sorted({all[0], all[1]}), (std::vector<std::string>{"Anna", "anna"}));
  EXPECT_EQ(all[2], "John Smithers");
  EXPECT_EQ(all[3], "Zed");

  struct Case {
    const char* pill;
    const char* search;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"all", "  smith ", {"John Smithers", "Zed"}},  // the title, then a detail value
      {"all", "203", {"Anna"}},
      {"favorites", "", {"anna"}},
      {"localgroup:g-fam", "", {"John Smithers"}},
      {"localgroup:g-csv", "", {}},
      {"all", "nobody", {}},
  };
  for (const Case& k : cases) {
    s.selectPill(k.pill);
    s.setSearchText(k.search);
    EXPECT_EQ(sorted(c.titles()), sorted(k.rows)) << k.pill << " / " << k.search;
  }
  EXPECT_EQ(s.list_state(), "empty");
  EXPECT_EQ(s.rows().size(), 0);
}

TEST(ContactsScreen, ADeletedGroupFallsBackAndReloadKeepsTheOldRows) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  s.selectPill("localgroup:g-fam");
  EXPECT_TRUE(s.group_selected());
  // The group gone elsewhere: the snapshot alone does not reload the tab.
  c.f.set_snapshot(snapshot_json(kContacts, json::array()));
  const size_t before = c.loads();
  QCoreApplication::processEvents();
  EXPECT_EQ(s.pill(), "localgroup:g-fam");
  // A resume reloads; meanwhile the old rows stay.
  c.f.lifecycle.set_state(AppLifecycle::kPaused);
  c.f.lifecycle.set_state(AppLifecycle::kResumed);
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"John Smithers"}));
  ASSERT_TRUE(wait_for([&] { return s.pill() == "all"; }));
  EXPECT_GT(c.loads(), before);
  EXPECT_FALSE(s.group_selected());
  // Not the page shown: no reload on resume.
  c.current = false;
  const size_t after = c.loads();
  c.f.lifecycle.set_state(AppLifecycle::kPaused);
  c.f.lifecycle.set_state(AppLifecycle::kResumed);
  QCoreApplication::processEvents();
  EXPECT_EQ(c.loads(), after);
}

TEST(ContactsScreen, AFailedReadShowsProgressUntilALaterLoad) {
  ContactsFixture c;
  c.f.set_snapshot("{");
  auto& s = c.make();
  ASSERT_TRUE(wait_for([&] { return c.loads() >= 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(s.list_state(), "loading");
  c.f.set_snapshot(snapshot_json(kContacts));
  s.reload();
  ASSERT_TRUE(c.settled());
  EXPECT_EQ(s.list_state(), "rows");
}

TEST(ContactsScreen, ImportFromFileOpensTheImportAndReloadsWhenItCloses) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  s.overflowAction("file");
  ASSERT_EQ(c.imports.size(), 1u);
  c.f.set_snapshot(snapshot_json(json::array({contact(9, "New", "", "209")})));
  c.imports[0](false);
  ASSERT_TRUE(wait_for([&] { return c.titles() == std::vector<std::string>{"New"}; }));
}

TEST(ContactsScreen, ExportWritesOnlyLocalContacts) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("out.csv").toStdString();
  ContactsFixture c;
  // Ids below 1 and contacts merged in from elsewhere are not exported.
  ContactSummary merged;
  merged.id = 9;
  merged.identifier = "x";
  EXPECT_TRUE(exportable_contacts({merged}).empty());
  c.f.set_snapshot(snapshot_json(json::array({contact(0, "Zero", "", "1"), contact(-2, "Minus", "", "2")})));
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return c.f.messenger.text() == "No local contacts to export"; }));
  EXPECT_TRUE(c.dialogs.empty());
  EXPECT_FALSE(s.exporting());

  c.f.set_snapshot(snapshot_json(json::array({contact(3, "John", "Smithers", "201"), contact(0, "Zero", "", "1")}), kGroups));
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return c.answer != nullptr; }));
  EXPECT_TRUE(s.exporting());
  s.export_contacts();  // a second one while the dialog is open: nothing
  QCoreApplication::processEvents();
  ASSERT_EQ(c.dialogs.size(), 1u);
  EXPECT_EQ(c.dialogs[0].title, "Export local contacts to CSV");
  EXPECT_EQ(c.dialogs[0].suggested_name, "contacts.csv");
  std::exchange(c.answer, nullptr)(path);
  EXPECT_EQ(c.f.messenger.text(), "Contacts exported");
  EXPECT_FALSE(s.exporting());
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString csv = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(csv.contains("Smithers"));
  EXPECT_FALSE(csv.contains("Zero"));

  // Cancelled: no notice; a write that fails: the failure notice.
  c.f.messenger.show("");
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return c.answer != nullptr; }));
  std::exchange(c.answer, nullptr)(std::nullopt);
  EXPECT_TRUE(c.f.messenger.text().isEmpty());
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return c.answer != nullptr; }));
  std::exchange(c.answer, nullptr)(dir.filePath("missing/dir/out.csv").toStdString());
  EXPECT_EQ(c.f.messenger.text(), "Unable to export contacts");
  EXPECT_FALSE(s.exporting());
}

TEST(ContactsScreen, TheViewsSaveDialogAnswersThroughTheState) {
  QTemporaryDir dir;
  ContactsFixture c;
  c.own_dialog = false;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  QString title, name;
  QObject::connect(&s, &ContactsScreenState::saveDialogRequested, [&](const QString& t, const QString& n) {
    title = t;
    name = n;
  });
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return !name.isEmpty(); }));
  EXPECT_EQ(title, "Export local contacts to CSV");
  EXPECT_EQ(name, "contacts.csv");
  s.saveDialogAnswered(QUrl::fromLocalFile(dir.filePath("c.csv")).toString());
  EXPECT_EQ(c.f.messenger.text(), "Contacts exported");
  EXPECT_TRUE(QFile::exists(dir.filePath("c.csv")));
  s.saveDialogAnswered("");  // nothing pending: ignored
}

TEST(ContactsScreen, DetailTextsOfALocalContact) {
  const std::vector<GroupSummary> groups = {{1, "Family", "g-fam"}, {2, "Work", "g-work"}};
  auto rows = [](const QVariantMap& m) {
    std::vector<std::string> out;
    for (const auto& r : m["rows"].toList()) {
      const auto row = r.toMap();
      out.push_back(row["caption"].toString().toStdString() + "=" + row["value"].toString().toStdString() +
                    (row["phone"].toBool() ? " (phone)" : ""));
    }
    return out;
  };
  ContactSummary main_only;
  main_only.first_name = "Ann";
  main_only.number = "201";
  main_only.groups = {"g-work", "g-gone"};  // an unknown group is not shown
  QVariantMap m = contact_detail_texts(main_only, groups);
  EXPECT_EQ(m["name"].toString(), "Ann");
  EXPECT_EQ(m["groups"].toString(), "Work");
  EXPECT_EQ(rows(m), (std::vector<std::string>{"Home \u00b7 Main=201 (phone)"}));

  ContactSummary nothing;
  EXPECT_TRUE(rows(contact_detail_texts(nothing, groups)).empty());

  ContactSummary mixed;
  mixed.number = "202";
  mixed.groups = {"g-fam", "g-work"};
  mixed.details = {{0, 2, "202", 0, true, false}, {0, 4, "a@example.com", 1, true, false}, {0, 42, "x", 0, false, false}};
  m = contact_detail_texts(mixed, groups);
  EXPECT_EQ(m["name"].toString(), "202");
  EXPECT_EQ(m["groups"].toString(), "Family, Work");
  EXPECT_EQ(rows(m), (std::vector<std::string>{"Work \u00b7 Main=202 (phone)", "Email=a@example.com", "Other=x (phone)"}));
}

TEST(ContactsScreen, TappingARowPushesItsDetailAndReloadsWhenItCloses) {
  ContactsFixture c;
  std::vector<std::pair<QVariantMap, std::function<void(bool)>>> pushed;
  ContactsInputs in;
  in.snapshots = &c.f.deps->snapshots();
  in.push_detail = [&](const QVariantMap& m, std::function<void(bool)> done) { pushed.push_back({m, done}); };
  ContactsScreenState s(std::move(in));
  ASSERT_TRUE(wait_for([&] { return s.list_state() == QLatin1String("rows"); }));
  s.selectPill("localgroup:g-fam");
  s.tapRow(0);
  s.tapRow(7);  // no such row
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].first["name"].toString(), "John Smithers");
  EXPECT_EQ(pushed[0].first["groups"].toString(), "Family");
  const size_t before = c.loads();
  pushed[0].second(false);
  ASSERT_TRUE(wait_for([&] { return c.loads() > before; }));
}

TEST(ContactsScreen, TheShellsTabOpensTheImportPage) {
  ShellFixture f;
  f.set_snapshot(snapshot_json(kContacts, kGroups));
  auto& shell = f.start();
  shell.selectTab(1);
  EXPECT_EQ(shell.list_screen(), "ContactsScreen");
  std::unique_ptr<QObject> owned(shell.makeContactsState());
  auto* s = qobject_cast<ContactsScreenState*>(owned.get());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(wait_for([&] { return s->list_state() == QLatin1String("rows"); }));
  s->overflowAction("file");
  ASSERT_EQ(f.detail_view->pushed("/contact-import"), 1);
  s->tapRow(0);
  ASSERT_EQ(f.detail_view->pushed("/contact"), 1);
  EXPECT_EQ(f.detail_view->last("/contact")->properties["qml"].toString(), shell_page("ContactDetailScreen"));
}

// The view, offscreen.
struct ContactsView : testing::OffscreenView {
  explicit ContactsView(ContactsScreenState& state) : OffscreenView("ContactsScreen.qml", "contacts", &state) {}
};

TEST(ContactsScreenView, RowsPillsAndPlainTexts) {
  ContactsFixture c;
  json contacts = kContacts;
  contacts.push_back(contact(10, "<b>Bold</b>\u202e", std::string(10000, 'x'), "<i>1</i>"));
  c.f.set_snapshot(snapshot_json(contacts, kGroups));
  auto& s = c.make();
  ContactsView v(s);
  ASSERT_TRUE(wait_for([&] { return v.all("contactRow").size() == 5; }));
  EXPECT_EQ(v.all("pill-localgroup:g-fam").size(), 1u);
  EXPECT_EQ(ContactsView::accessible_name(v.all("contactsMoreButton").at(0)), "More");
  const auto titles = v.all("contactTitle");
  ASSERT_EQ(titles.size(), 5u);
  EXPECT_EQ(titles[0]->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_TRUE(titles[0]->property("text").toString().startsWith("<b>Bold</b>"));
  EXPECT_EQ(ContactsView::accessible_name(v.all("contactRow")[1]).left(6), "anna, ");

  s.setSearchText("nobody");
  ASSERT_TRUE(wait_for([&] { return v.all("contactsEmpty").size() == 1; }));
  EXPECT_EQ(v.all("contactsEmpty")[0]->property("message").toString(), "No contacts");
}

TEST(ContactsScreenView, TheDetailPageShowsItsTextsPlain) {
  ContactSummary contact;
  contact.first_name = "<b>Ann</b>";
  contact.number = "201";
  contact.details = {{0, 0, "201", 0, true, false}, {0, 4, "ann@example.com", 1, false, false}};
  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/ContactDetailScreen.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  root->setProperty("args", QVariantMap{{"contact", contact_detail_texts(contact, {})}});
  root->setSize(QSizeF(420, 640));
  QQuickItem* name = testing::find_item(root.get(), "contactName");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("text").toString(), "<b>Ann</b>");
  EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
  std::vector<QString> captions;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == "contactDetailCaption") captions.push_back(item->property("text").toString());
    for (QQuickItem* c : item->childItems()) walk(c);
  };
  walk(root.get());
  EXPECT_EQ(captions, (std::vector<QString>{QString::fromUtf8("Mobile \u00b7 Main"), "Email"}));
}

}  // namespace
}  // namespace quillon::ui
