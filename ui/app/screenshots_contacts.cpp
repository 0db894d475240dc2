// Contacts and favorites: the pickers, the import pages, the Contacts tab, the
// favorites board and the contact forms.

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/contacts/contact_detail_state.h"
#include "ui/contacts/contact_import_screen_state.h"
#include "ui/contacts/contact_photo_crop_state.h"
#include "ui/contacts/edit_contact_state.h"
#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/contacts/favorite_number_picker.h"
#include "ui/contacts/outlook_contact_import_state.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::screenshots {

namespace {

// Taps the contacts list's row shown at that place by its key, as the view
// does.
void tap_contact_row(QObject* contacts, int row) {
  // The row number is turned into its key before the tap, since tapKey takes a key and not a
  // place. If the property holds no KeyedListModel, the cast gives null and nothing is tapped, so
  // a scene then goes on with the list as it was.
  if (auto* rows = contacts->property("rows").value<ui::KeyedListModel*>())
    QMetaObject::invokeMethod(contacts, "tapKey", Q_ARG(QString, rows->keyAt(row)));
}

// A page of the shell's module as pushed (with its back button), over a
// state object, in the theme asked for, saved to that file of the folder.
bool shoot_page(const QString& folder, const QString& file, const char* page, QObject* state, bool dark) {
  // The theme and the control colors are two separate settings and must be switched together,
  // before the page is created. Neither is put back here, so the next scene has to set its own.
  ui::theme_qml().set_dark(dark);
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  // The page gets a plain pointer to this stack as its navigator. The stack lives in this call
  // alone, so the page must not use the navigator once the call is over.
  ui::PageStack stack;
  QQmlComponent component(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + page + ".qml"));
  // Initial properties are set before the page's creation completes, so properties the page
  // declares as required are already filled and its first bindings see the state. The names
  // "picker" and "navigator" must match the page's own. A root that is not a QQuickItem ends up as
  // null as well.
  auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"picker", QVariant::fromValue(state)}, {"navigator", QVariant::fromValue<QObject*>(&stack)}}));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  // The theme becomes part of the file name, so "favorite-picker" gives favorite-picker-dark.png
  // or favorite-picker-light.png, and the two runs do not overwrite each other.
  return save_view(root, QDir(folder).filePath(file + (dark ? "-dark.png" : "-light.png")));
}

}  // namespace

// The favorite contact picker over a scripted address book: its contacts
// with one and with several numbers, or (empty) none with a number.
bool shoot_favorite_picker(const QString& folder, bool dark, bool empty) {
  // Locals are destroyed in reverse order, so the picker goes first, then the repository it reads
  // from, then the names and at last the channel. Moving a declaration up or down changes that.
  ui::testing::ScriptedChannel channel;
  const char* contacts = empty ? R"({"accounts": [], "hostedProfiles": [], "contacts": [{"id": 3, "firstName": "No"}]})"
                               : R"({"accounts": [], "hostedProfiles": [], "contacts": [
      {"id": 1, "firstName": "Ada", "lastName": "Lovelace", "number": "201"},
      {"id": 2, "firstName": "Grace", "lastName": "Hopper", "number": "0151 2345 678",
       "details": [{"id": 21, "label": 0, "value": "0151 2345 678", "type": 0},
                   {"id": 22, "label": 2, "value": "202", "type": 0}]},
      {"id": 3, "firstName": "<b>Bold</b> \u202Eevil", "number": "203"}]})";
  // The scripted reply has to be in place before load() starts reading. The empty variant still
  // sends one contact, without a number, so the page must reach its empty look by leaving that
  // contact out.
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(contacts)));
  ui::DeviceContactNames names;
  ui::NativeUiSnapshotRepository snapshots(channel.startup(), names);
  ui::FavoriteContactPickerState picker(snapshots, nullptr, nullptr);
  picker.load();
  // The result of the wait is not looked at: if the limit passes while the picker is still
  // loading, the picture is taken of that loading state.
  uikit::testing::wait_until([&] { return !picker.loading(); }, 5000);
  const bool ok = shoot_page(folder, empty ? "favorite-picker-empty" : "favorite-picker", "FavoriteContactPicker",
                             &picker, dark);
  channel.close();
  return ok;
}

namespace {

// A page of the shell's module over a state, alone in a window.
bool shoot_screen_page(const QString& folder, bool dark, const QString& name, const char* page, QObject* state,
                QSize size = QSize(480, 760)) {
  ui::theme_qml().set_dark(dark);
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QQmlComponent component(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page)));
  // Pages shot here take their state as "screen" and get no navigator, unlike those of shoot_page,
  // so a page that declares "navigator" as required could not be created this way.
  auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"screen", QVariant::fromValue(state)}}));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  QQuickWindow window;
  place(window, root, size);
  window.show();
  // The outcome is kept in a variable so that tear_down runs after a failed save too, and while
  // the window holding the page still exists.
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  tear_down(root);
  return ok;
}

// With groups, the first rows name theirs; without, every contact goes to "CSV".
std::string import_file(int rows, bool groups) {
  // Each entry has exactly four commas, also where the last fields are empty, because the group
  // column is later cut off at the last comma. A ninth entry would also need the limit of 8 below
  // raised.
  static const char* const people[] = {
      "Ada,Lovelace,+44 20 7946 0018,ada@example.org,Engineering", "Grace,Hopper,0151 2345 678,,Engineering",
      "Alan,Turing,,alan.turing@example.org,", "Katherine,Johnson,+1 757 555 0142,,Flight research",
      "Dorothy,Vaughan,201,,", "Mary,Jackson,202,,", "Hedy,Lamarr,203,,", "Radia,Perlman,204,,"};
  std::string out = groups ? "First Name,Last Name,Mobile Phone,Email,Group 1\r\n" : "First Name,Last Name,Mobile Phone,Email\r\n";
  for (int i = 0; i < rows; ++i) {
    // Rows past the table are numbered guests. For i = 8 this gives "Guest,Number 9,308,," and for
    // i = 99 "Guest,Number 100,399,,", so no two of them share a name or a number.
    std::string row = i < 8 ? std::string(people[i]) : "Guest,Number " + std::to_string(i + 1) + "," + std::to_string(300 + i) + ",,";
    // Cutting from the last comma removes the group field and its separator.
    // "Dorothy,Vaughan,201,," becomes "Dorothy,Vaughan,201,", which has the four fields of the
    // shorter header.
    if (!groups) row.erase(row.rfind(','));
    out += row + "\r\n";
  }
  return out;
}

}  // namespace

// The contact import page: in the workspace's detail pane as the shell opens
// it, then alone: empty, with a preview, with a refused file, with an import
// under way at the 40th of 100 contacts, and stopped there; then the Outlook
// import with the contacts it read.
bool shoot_contact_import_scenes(const QString& folder, const char* account) {
  // Results are joined with &=, which does not short-circuit, so one failed picture makes the
  // function return false but does not keep the later ones from being taken.
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "contact-import-workspace", [](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) shell->openContactImport();
      settle(700);
    }, false, {{}, QSize(1000, 680)});
  }
  ui::testing::ScriptedChannel channel;
  // Both groups, "CSV" and "Outlook Contacts", are already in the snapshot. Apart from this reply,
  // the channel is scripted for saveContactFull and nothing else.
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(
      R"({"accounts": [], "hostedProfiles": [], "contacts": [], "groups": [{"id": 7, "name": "CSV", "identifier": "g7"}, {"id": 8, "name": "Outlook Contacts", "identifier": "g8"}]})")));
  // Saves answer until the 40th, which waits, or with fail set is refused.
  auto saves = std::make_shared<std::atomic<int>>(0);
  // The counter, this flag and the held results are shared pointers copied into the handler, so
  // they live as long as the channel keeps it. The atomics and the mutex allow the handler to run
  // on another thread than the loop below that resets and reads them.
  auto fail = std::make_shared<std::atomic<bool>>(false);
  // Holds the results of saves that are not to be answered. Keeping a result here, rather than
  // letting it be destroyed at the end of the handler, leaves its call pending, and so the import
  // stays under way for the picture.
  auto held = std::make_shared<std::pair<std::mutex, std::vector<std::unique_ptr<uikit::MethodResult>>>>();
  channel.table().set_handler("saveContactFull", [saves, fail, held](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    // The increment is atomic and gives each call its own n. Calls 1 to 39 are answered with the
    // ids 1001 to 1039; from n = 40 on, a call is refused or held.
    const int n = ++*saves;
    if (n < 40) return r->success(Value(static_cast<int64_t>(1000 + n)));
    if (*fail) return r->error("contact_failed", "The contact could not be saved.");
    std::lock_guard lock(held->first);
    held->second.push_back(std::move(r));
  });
  ui::DeviceContactNames names;
  ui::NativeUiSnapshotRepository snapshots(channel.startup(), names);
  // In the last file, \xe9 is a single byte followed by a comma, which is not valid UTF-8. The
  // comma also ends the hex escape; a following hex digit would be read as part of it.
  std::map<std::string, std::string> files = {
      {"/home/ada/Documents/team-contacts.csv", import_file(8, true)},
      {"/home/ada/Documents/all-contacts.csv", import_file(100, false)},
      {"/home/ada/Documents/exported.csv", std::string("Name,Phone\r\nJos\xe9,201\r\n")}};
  // Builds an import state whose dialogs are replaced by answers. With a path it browses at once,
  // so the state comes back with that file picked; with nullopt it is left untouched, which is the
  // empty page. The inputs point to snapshots and files of this function, so no state may outlive
  // them.
  auto make = [&](std::optional<std::string> pick) {
    ui::ContactImportInputs in;
    in.repository = &snapshots;
    // The chosen path is handed over before this call returns, so no dialog is shown and no event
    // loop is needed to get the answer.
    in.open_file = [pick](const std::string&, const std::vector<std::string>&, auto done) { done(pick); };
    // at() throws std::out_of_range for a path that is not in the map, so any path given to make()
    // must be one of the keys above, spelled the same.
    in.read_file = [&files](const std::string& path) -> std::optional<std::string> { return files.at(path); };
    in.confirm_replace = [](auto done) { done(true); };
    auto state = std::make_unique<ui::ContactImportScreenState>(std::move(in));
    if (pick) state->browse();
    return state;
  };
  for (const bool dark : {false, true}) {
    {
      auto empty = make(std::nullopt);
      ok &= shoot_screen_page(folder, dark, "contact-import-empty", "ContactImportScreen", empty.get());
      auto preview = make("/home/ada/Documents/team-contacts.csv");
      ok &= shoot_screen_page(folder, dark, "contact-import-preview", "ContactImportScreen", preview.get(), QSize(480, 900));
      auto refused = make("/home/ada/Documents/exported.csv");
      ok &= shoot_screen_page(folder, dark, "contact-import-error", "ContactImportScreen", refused.get());
    }
    for (const bool stopped : {false, true}) {
      *saves = 0;
      *fail = stopped;
      // The counter was set back just above. Without that the second pass would count on from 40,
      // and its very first save would be refused instead of its 40th.
      auto running = make("/home/ada/Documents/all-contacts.csv");
      // Replace is chosen before the start. If the import asks for confirmation, confirm_replace
      // says yes straight away, so nothing waits for a user.
      running->setReplace(true);
      running->startImport();
      // Reaching 40 is enough for the running import, as the held save keeps it there. For the
      // stopped one the count rises before the refusal is sent, so the wait goes on until busy()
      // is false; otherwise the picture could still show it running.
      uikit::testing::wait_until([&] { return *saves >= 40 && (!stopped || !running->busy()); }, 10000);
      ok &= shoot_screen_page(folder, dark, stopped ? "contact-import-stopped" : "contact-import-saving", "ContactImportScreen",
                       running.get(), QSize(480, 900));
    }
    nlohmann::ordered_json contacts = nlohmann::ordered_json::array();
    // Identifier, first name and phone number. The empty number of the third one is deliberate
    // input for the branch below.
    const char* const outlook[][3] = {{"1", "Ada", "+44 20 7946 0018"}, {"2", "Grace", "0151 2345 678"},
                                      {"3", "Alan", ""}, {"4", "Katherine", "+1 757 555 0142"}, {"5", "Hedy", "203"}};
    for (const auto& c : outlook) {
      nlohmann::ordered_json details = nlohmann::ordered_json::array();
      // Tests the first character of the number, so an empty string counts as no number. Alan then
      // gets an email entry with type 1 in place of a phone entry with type 0, which puts a
      // contact without a phone number in the list.
      if (*c[2]) details.push_back({{"value", c[2]}, {"label", 0}, {"type", 0}});
      else details.push_back({{"value", "alan@example.org"}, {"label", 4}, {"type", 1}});
      contacts.push_back({{"identifier", c[0]}, {"firstName", c[1]}, {"lastName", "Example"}, {"details", details}});
    }
    ui::OutlookImportInputs in;
    in.repository = &snapshots;
    // The contacts are captured by value and delivered as "granted" within the call, so no wait is
    // needed between read() and the selection.
    in.read = [contacts](auto done) {
      done(ui::CorvaneRead{nlohmann::ordered_json{{"status", "granted"}, {"contacts", contacts}}, false, {}});
    };
    ui::OutlookContactImportState listed(in);
    listed.read();
    // Selection goes by key, the prefix "outlook-contacts:" followed by the identifier from the
    // table, so these two lines pick Ada and Katherine. It comes after read(), which brings in the
    // contacts the keys refer to.
    listed.setSelected("outlook-contacts:1", true);
    listed.setSelected("outlook-contacts:4", true);
    ok &= shoot_screen_page(folder, dark, "outlook-import", "OutlookContactImportScreen", &listed, QSize(480, 760));
  }
  // Closed after both themes are done. By then the import states have gone out of scope, as each
  // was made inside the loop.
  channel.close();
  return ok;
}

// The number picker of a contact whose own number is also its first detail,
// with two more details and a blank-padded repeat, as the favorite switch
// opens it.
bool shoot_favorite_number_picker(const QString& folder, bool dark) {
  ui::ContactSummary contact;
  contact.id = 2;
  contact.first_name = "Grace";
  contact.last_name = "Hopper";
  contact.number = "0151 2345 678";
  // Label and value of each detail. Without the padding, the first and the last value equal
  // contact.number, so the four entries hold three different numbers.
  const std::pair<int64_t, const char*> details[] = {
      {0, "0151 2345 678"}, {2, "sip:grace@pbx.example"}, {5, "+1 (555) 0100"}, {2, " 0151 2345 678 "}};
  for (const auto& [label, value] : details) {
    ui::ContactDetail d;
    d.label = label;
    d.value = value;
    contact.details.push_back(d);
  }
  ui::FavoriteNumberPickerState picker(contact, "Choose favorite number");
  return shoot_page(folder, "favorite-number-picker", "FavoriteNumberPicker", &picker, dark);
}

namespace {

// The Contacts tab with a hosted profile: the portal's contacts in their
// groups, a Microsoft 365 contact, and the portal failing while local
// contacts are listed.
bool shoot_contact_source_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  // Makes the one-element array that "numbers" needs. json::array() is spelled out so that the
  // outer braces cannot be taken for an object.
  auto number = [](const std::string& n) { return nlohmann::json::array({{{"type", "work"}, {"label", ""}, {"number", n}, {"main", true}}}); };
  // A braced list becomes an object when every element is a pair starting with a string, and an
  // array otherwise; that is why a list of objects has one more level of braces. Contact 4 has an
  // empty group name, while contact 5 has none at all and names "microsoft" as its source.
  const nlohmann::json contacts = {{"cloudTabName", "Company"}, {"contacts", {
      {{"contactId", "1"}, {"displayName", "Ada Lovelace"}, {"groupName", "Engineering"}, {"numbers", number("301")}},
      {{"contactId", "2"}, {"displayName", "Alan Turing"}, {"groupName", "Engineering"}, {"numbers", number("302")}},
      {{"contactId", "3"}, {"displayName", "Grace Hopper"}, {"groupName", "Sales"}, {"numbers", number("303")}},
      {{"contactId", "4"}, {"displayName", "Edsger Dijkstra"}, {"groupName", ""}, {"numbers", number("304")}},
      {{"contactId", "5"}, {"displayName", "Mia Microsoft"}, {"contactSource", "microsoft"}, {"numbers", number("+1 555 0100")}}}}};
  ui::testing::FakeHostedPortal portal, failing;
  // A portal that does not start ends the function at once, before any picture and before
  // scene_options() is set, so there is nothing to undo on these two returns.
  if (!portal.start({{"GET /contacts", {{"json", contacts}}}})) return false;
  if (!failing.start({{"GET /contacts", {{"status", 500}, {"body", "down"}}}})) return false;
  // The two snapshots differ in the portal address alone. Alice and Bob are in both, so the scene
  // with the failing portal still has local contacts to list.
  auto snapshot = [](const std::string& api) {
    return nlohmann::json{{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                         {"enabled", true}, {"active", true}}}},
                          {"hostedProfiles", {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                                               {"apiUrl", api}}}},
                          {"contacts", {{{"id", 3}, {"firstName", "Alice"}, {"lastName", "Example"}, {"number", "201"}},
                                        {{"id", 4}, {"firstName", "Bob"}, {"lastName", "Builder"}, {"number", "202"}}}}}
        .dump();
  };
  // The addresses are asked for after both portals have started, and each is baked into its
  // snapshot text here.
  const std::string good = snapshot(portal.base_url());
  const std::string bad = snapshot(failing.base_url());
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                     },
                     wide};
  // Looks the screen up anew on each call and gives null while it is not shown. The waits rely on
  // this, since they begin before the tab has come up.
  auto contacts_item = [] {
    QQuickItem* screen = find_shown("ContactsScreen");
    return screen ? screen->property("contacts").value<QObject*>() : nullptr;
  };
  // A null pill means that none is selected and that the wait is for the list alone.
  auto open_tab = [&](ui::StartupApp& a, const char* pill) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
    // Leaving "loading" is not enough when a pill is to be selected: the wait also asks for at
    // least three pills, so that selectPill is not sent while the row of pills is still being
    // filled.
    uikit::testing::wait_until([&] {
      QObject* c = contacts_item();
      QObject* pills = c ? c->property("pills").value<QObject*>() : nullptr;
      return c && c->property("listState").toString() != QLatin1String("loading") &&
             (!pill || (pills && pills->property("count").toInt() > 2));
    }, 8000);
    if (QObject* c = contacts_item(); c && pill) QMetaObject::invokeMethod(c, "selectPill", Q_ARG(QString, pill));
    settle(500);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    // The hook must be set before shoot() starts the app that uses it. It takes the TLS settings
    // of the portal whose address is in the snapshot, so this pairing has to change together with
    // the snapshot, as it does for the failing portal below.
    scene_options() = [&](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
    ok &= shoot(folder, good.c_str(), dark, "contacts-portal-groups",
                [&](ui::StartupApp& a) { open_tab(a, "source:portal"); }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "contacts-all-sources",
                [&](ui::StartupApp& a) { open_tab(a, "all"); }, false, hosted);
    // A portal contact's page, with its group and the star.
    ok &= shoot(folder, good.c_str(), dark, "contacts-server-detail", [&](ui::StartupApp& a) {
      open_tab(a, "source:portal");
      if (QObject* c = contacts_item()) tap_contact_row(c, 0);
      uikit::testing::wait_until([] { return find_shown("ServerContactDetailScreen") != nullptr; }, 5000);
      settle(500);
    }, false, hosted);
    scene_options() = [&](ui::AppOptions& o) { o.dependencies.hosted_api.tls = failing.tls(); };
    // No pill is asked for, because waiting for a third one could use up the whole limit when the
    // portal answers with status 500.
    ok &= shoot(folder, bad.c_str(), dark, "contacts-error-indicator",
                [&](ui::StartupApp& a) { open_tab(a, nullptr); }, false, hosted);
    // The hook refers to the two portals, which end with this function. Left set, it would be
    // called by a later scene with references to objects that are gone.
    scene_options() = nullptr;
  }
  return ok;
}

// The favorites board: the grid at three widths, the list with busy lamps
// (one ringing with its pickup), the pickup prefix dialog and the reorder page.
bool shoot_favorites_scenes(const QString& folder) {
  // Makes one favorite. Details are an empty array, so the number field is the single number each
  // of them has.
  auto fav = [](int id, const std::string& first, const std::string& last, const std::string& number, bool blf) {
    return nlohmann::json{{"id", id}, {"firstName", first}, {"lastName", last}, {"number", number},
                          {"favorite", true}, {"blf", blf}, {"details", nlohmann::json::array()}};
  };
  const nlohmann::json s = {
      {"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"}, {"enabled", true},
                     {"active", true}}}},
      {"hostedProfiles", nlohmann::json::array()},
      {"groups", nlohmann::json::array()},
      {"contacts", {fav(1, "Bob", "Stone", "201", true), fav(2, "Alice", "Example", "202", true),
                    fav(3, "Carol", "Smithers", "203", true), fav(4, "Reception", "", "200", false),
                    fav(5, "Dave", "Longname-Withaveryverylongsurname", "+44 20 7946 0005", false),
                    fav(6, "Erin", "", "206", true), fav(7, "Frank", "", "207", false)}}};
  const std::string snapshot = s.dump();
  // Ids match the contacts above and profileId matches account 4. Entries exist for contacts 1 to
  // 3, one per lamp state; contact 6 has blf set in the snapshot but gets no state here, and the
  // others have blf off.
  const std::string sip = nlohmann::json{
      {"enabled", true}, {"registered", true}, {"blfEnabled", true}, {"profileId", 4},
      {"contacts", {{{"id", 1}, {"blf", 1}, {"favorite", 1}, {"presence", 0}, {"blfState", "Ringing"}},
                    {{"id", 2}, {"blf", 1}, {"favorite", 1}, {"presence", 0}, {"blfState", "Idle"}},
                    {{"id", 3}, {"blf", 1}, {"favorite", 1}, {"presence", 0}, {"blfState", "On The Phone"}}}}}.dump();
  auto script = [sip](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("sipSimple", MethodReply::success(Value(sip)));
  };
  auto contacts_item = [] {
    QQuickItem* screen = find_shown("ContactsScreen");
    return screen ? screen->property("contacts").value<QObject*>() : nullptr;
  };
  // May be null at any time, as the screen or its board may not exist yet, so callers test it
  // before they invoke anything.
  auto board = [&]() -> QObject* {
    QObject* c = contacts_item();
    return c ? c->property("favorites").value<QObject*>() : nullptr;
  };
  // Goes from tab to list to board, waiting at each stage, because the pill is selected on an
  // object that exists once the screen is shown and the board has its own status to reach.
  auto open_board = [&](ui::StartupApp& a, bool list) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
    uikit::testing::wait_until([&] {
      QObject* c = contacts_item();
      return c && c->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "selectPill", Q_ARG(QString, "favorites"));
    uikit::testing::wait_until([&] { return board() && board()->property("status").toString() == "shown"; }, 8000);
    // This flips the view rather than setting it, so it yields the list on the understanding that
    // the board has opened as a grid.
    if (list && board()) QMetaObject::invokeMethod(board(), "toggleView");
    settle(600);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    const std::pair<const char*, QSize> grids[] = {{"favorites-grid-narrow", QSize(420, 700)},
                                                   {"favorites-grid", QSize(1000, 700)},
                                                   {"favorites-grid-wide", QSize(1280, 800)}};
    for (const auto& [name, size] : grids) {
      ok &= shoot(folder, snapshot.c_str(), dark, name, [&](ui::StartupApp& a) { open_board(a, false); }, false,
                  {script, size});
    }
    ok &= shoot(folder, snapshot.c_str(), dark, "favorites-list", [&](ui::StartupApp& a) { open_board(a, true); },
                false, {script, QSize(1000, 700)});
    ok &= shoot(folder, snapshot.c_str(), dark, "favorites-pickup-settings", [&](ui::StartupApp& a) {
      open_board(a, false);
      if (board()) QMetaObject::invokeMethod(board(), "pickupSettings");
      settle(600);
    }, false, {script, QSize(1000, 700)});
    ok &= shoot(folder, snapshot.c_str(), dark, "favorites-action-sheet", [&](ui::StartupApp& a) {
      open_board(a, false);
      // The sheet a long press on Bob's tile opens.
      QQuickItem* screen = find_shown("contactsFavorites");
      // findChild searches by object name through all levels below the board. If the sheet is not
      // found, the scene is still saved, without it.
      QObject* sheet = screen ? screen->findChild<QObject*>("favoriteActionSheet") : nullptr;
      const QVariant bob = QVariantMap{{"name", "Bob Stone"}, {"number", "201"}};
      // QML functions with untyped parameters take QVariant, and invokeMethod matches argument
      // types by name, so both arguments are passed as QVariant, the plain 0 included.
      if (sheet) QMetaObject::invokeMethod(sheet, "show", Q_ARG(QVariant, 0), Q_ARG(QVariant, bob));
      settle(700);
    }, false, {script, QSize(420, 700)});
    ok &= shoot(folder, snapshot.c_str(), dark, "favorites-reorder", [&](ui::StartupApp& a) {
      open_board(a, false);
      if (board()) QMetaObject::invokeMethod(board(), "reorder");
      uikit::testing::wait_until([] { return find_shown("ReorderFavorites") != nullptr; }, 5000);
      settle(600);
    }, false, {script, QSize(1000, 700)});
  }
  return ok;
}

// The contact form for a saved contact and for a new one, the quick-favorite
// form, and the photo crop page over a picture.
bool shoot_contact_form_scenes(const QString& folder, const std::string& snapshot,
                               const std::function<void(ui::StartupApp&)>& open_tab) {
  const QSize size(760, 900);
  auto contacts_item = [] {
    QQuickItem* screen = find_shown("ContactsScreen");
    return screen ? screen->property("contacts").value<QObject*>() : nullptr;
  };
  // A page of the shell's with its state.
  auto push = [](ui::StartupApp& a, const char* route, const char* qml, const char* key, QObject* state) {
    if (auto* shell = shell_of(a)) {
      // Makes the shell the owner before the route is pushed, so a state created with new is
      // deleted with the shell at the latest. The caller must not delete it.
      state->setParent(shell);
      shell->pushShellRoute(route,
                            {{"qml", ui::contact_page_url(qml)},
                             {key, QVariant::fromValue(state)},
                             {"required", QStringList{QString::fromLatin1(key)}}},
                            false, {});
    }
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-edit", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QObject* c = contacts_item()) tap_contact_row(c, 1);
      uikit::testing::wait_until([] { return find_shown("ContactDetailScreen") != nullptr; }, 5000);
      // The page is looked up again because the wait may have run out. In that case the edit step
      // is skipped and the second wait runs to its limit.
      if (QQuickItem* page = find_shown("ContactDetailScreen")) {
        if (QObject* d = page->property("detail").value<QObject*>()) QMetaObject::invokeMethod(d, "edit");
      }
      uikit::testing::wait_until([] { return find_shown("EditContactScreen") != nullptr; }, 5000);
      settle(500);
    }, false, {{}, size});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-add", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "addPressed");
      uikit::testing::wait_until([] { return find_shown("EditContactScreen") != nullptr; }, 5000);
      settle(500);
    }, false, {{}, QSize(420, 760)});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-quick-favorite", [&](ui::StartupApp& a) {
      open_tab(a);
      // No id is set, and the name, number and groups come from these inputs rather than from the
      // snapshot behind the form.
      ui::EditContactInputs in;
      in.contact.first_name = "Paula";
      in.contact.last_name = "Phonebook";
      in.contact.number = "+44 20 7946 0102";
      in.contact.details = {{0, 2, "+44 20 7946 0102", 0, true, false}};
      in.groups = {{1, "Family", "g-fam"}, {2, "Sales team", "g-sales"}};
      in.quick_favorite = true;
      // Answers at once with an empty optional, the same as choosing no contact.
      in.choose_contact = [](auto done) { done(std::optional<ui::FavoriteContactSelection>()); };
      push(a, "/contact-edit", "EditContactScreen", "edit", new ui::EditContactState(std::move(in)));
      settle(500);
    }, false, {{}, size});
    // The form with a cropped photo, which shows round.
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-edit-photo", [&](ui::StartupApp& a) {
      open_tab(a);
      QImage picture(512, 512, QImage::Format_RGB32);
      QPainter painter(&picture);
      // A new QImage has undefined pixels, so the whole area is filled before anything else is
      // drawn on it.
      painter.fillRect(picture.rect(), QColor(0x4a, 0x90, 0xd9));
      painter.setBrush(QColor(0xff, 0xeb, 0x3b));
      painter.drawEllipse(QPoint(256, 256), 120, 120);
      // The painter must be finished before the image is saved, so that all drawing has reached
      // the pixels.
      painter.end();
      QByteArray png;
      // The buffer writes into png through a pointer, so png has to outlive it. The bytes are then
      // copied into the inputs, which keeps the form independent of these locals.
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "PNG");
      ui::EditContactInputs in;
      // Id 9 is not among the snapshot's contacts, which have the ids 3 to 8. The form is filled
      // from these inputs alone.
      in.contact.id = 9;
      in.contact.first_name = "Petra";
      in.contact.last_name = "Photo";
      in.contact.number = "205";
      in.contact.details = {{1, 0, "205", 0, true, false}};
      in.contact.image_bytes = ui::Bytes(png.begin(), png.end());
      push(a, "/contact-edit", "EditContactScreen", "edit", new ui::EditContactState(std::move(in)));
      settle(500);
    }, false, {{}, QSize(420, 760)});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-photo-crop", [&](ui::StartupApp& a) {
      open_tab(a);
      QImage picture(1200, 800, QImage::Format_RGB32);
      QPainter painter(&picture);
      QLinearGradient sky(0, 0, 0, 800);
      sky.setColorAt(0, QColor(0x4a, 0x90, 0xd9));
      sky.setColorAt(1, QColor(0xf5, 0xd7, 0x9e));
      painter.fillRect(picture.rect(), sky);
      painter.setBrush(QColor(0x2e, 0x7d, 0x32));
      // The center lies below the picture: with y = 900 and a vertical radius of 350, the ellipse
      // reaches from 550 to 1250, and the image ends at 800. What remains is a hill in the lowest
      // 250 rows.
      painter.drawEllipse(QPoint(600, 900), 700, 350);
      painter.setBrush(QColor(0xff, 0xeb, 0x3b));
      painter.drawEllipse(QPoint(850, 220), 90, 90);
      painter.end();
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "PNG");
      auto* crop = new ui::ContactPhotoCropState(png, {});
      // Zoom and shift are applied before the push, so the page opens with them. A crop away from
      // the middle makes a wrong offset visible, which a centered one would hide.
      crop->setZoom(1.6);
      crop->move("right");
      push(a, "/contact-photo-crop", "ContactPhotoCropScreen", "crop", crop);
      settle(600);
    }, false, {{}, QSize(520, 760)});
  }
  return ok;
}

}  // namespace

// The Contacts tab: all contacts, a local group, a search without a match,
// a contact's detail and the "More" menu open.
bool shoot_contacts_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  // Builds a contact with the common fields and lays extra over them.
  auto contact = [](int id, const std::string& first, const std::string& last, const std::string& number,
                    nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json c = {{"id", id}, {"firstName", first}, {"lastName", last}, {"number", number},
                        {"details", nlohmann::json::array()}};
    // update() overwrites keys that exist and adds the rest, so Alice's "details" replaces the
    // empty array while "groups" and "favorite" are new. The default extra is an empty object and
    // changes nothing.
    c.update(extra);
    return c;
  };
  // The six contacts cover awkward input: a name with markup and a 300-character surname, one with
  // neither name nor number but an email, and one in lower case with a first name alone. The
  // groups field has commas at both ends, as in ",g-fam,", and refers to a group's identifier, not
  // its id.
  const nlohmann::json s = {
      {"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"}, {"enabled", true},
                     {"active", true}}}},
      {"hostedProfiles", nlohmann::json::array()},
      {"groups", {{{"id", 1}, {"name", "Family"}, {"identifier", "g-fam"}}, {{"id", 2}, {"name", "Sales team"}, {"identifier", "g-sales"}}}},
      {"contacts", {contact(3, "Alice", "Example", "201", {{"groups", ",g-fam,"}, {"favorite", true},
                              {"details", {{{"id", 1}, {"label", 0}, {"value", "201"}, {"type", 0}, {"primary", true}},
                                           {{"id", 2}, {"label", 2}, {"value", "+44 20 7946 0001"}, {"type", 0}},
                                           {{"id", 3}, {"label", 4}, {"value", "alice@example.com"}, {"type", 1}}}}}),
                    contact(4, "Bob", "Builder", "+44 20 7946 0000", {{"groups", ",g-sales,"}}),
                    contact(5, "Carol", "Smithers", "sip:carol@pbx.example", {{"groups", ",g-sales,"}}),
                    contact(6, "<b>Mallory</b>", std::string(300, 'x'), "203"),
                    contact(7, "", "", "", {{"details", {{{"id", 1}, {"label", 4}, {"value", "dan@example.com"}, {"type", 1}}}}}),
                    contact(8, "anna", "", "204")}}};
  const std::string snapshot = s.dump();
  auto contacts_item = [] {
    QQuickItem* screen = find_shown("ContactsScreen");
    return screen ? screen->property("contacts").value<QObject*>() : nullptr;
  };
  // Also handed to shoot_contact_form_scenes, which uses it during that call only, so capturing
  // contacts_item by reference holds.
  auto open_tab = [&](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
    uikit::testing::wait_until([&] {
      QObject* c = contacts_item();
      return c && c->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    settle(400);
  };
  // Alice watched for presence, Bob a busy-lamp favorite, and an XMPP buddy
  // who is busy.
  auto buddies = [](ui::testing::ScriptedChannel& c) {
    // Ids tie the entries to contacts: 3 is Alice and 4 is Bob. In the second reply the buddy's
    // profileId of 5 matches the connected account instead.
    const std::string sip = nlohmann::json{
        {"enabled", true}, {"registered", true}, {"presenceEnabled", true}, {"blfEnabled", true}, {"profileId", 4},
        {"contacts", {{{"id", 3}, {"presence", 1}, {"presenceState", "Available"}, {"name", "Alice Example"}},
                      {{"id", 4}, {"blf", 1}, {"favorite", 1}, {"presence", 0}, {"blfState", "Ringing"}}}}}.dump();
    const std::string xmpp = nlohmann::json{
        {"xmppEnabled", true},
        {"accounts", {{{"enabled", 1}, {"id", 5}, {"jid", "me@chat.example"}, {"state", "Connected"}}}},
        {"roster", {{{"profileId", 5}, {"jid", "kim@chat.example"}, {"name", "Kim Jabber"}, {"show", 3}}}}}.dump();
    c.table().set_reply("sipSimple", MethodReply::success(Value(sip)));
    c.table().set_reply("xmpp", MethodReply::success(Value(xmpp)));
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-all", [&](ui::StartupApp& a) {
      open_tab(a);
      // The buddies come after the list.
      uikit::testing::wait_until([&] {
        QObject* c = contacts_item();
        return c && c->property("rows").value<ui::KeyedListModel*>() &&
               c->property("rows").value<ui::KeyedListModel*>()->count() > 6;
      }, 4000);
      settle(600);
    }, false, {buddies, wide});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-group", [&](ui::StartupApp& a) {
      open_tab(a);
      // The key is "localgroup:" followed by the group's identifier. Bob and Carol carry g-sales
      // in their groups field, so they are the ones to be listed.
      if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "selectPill", Q_ARG(QString, "localgroup:g-sales"));
      settle(400);
    }, false, {{}, QSize(420, 650)});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-empty", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "setSearchText", Q_ARG(QString, "nobody"));
      settle(400);
    }, false, {{}, QSize(420, 650)});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-detail", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QObject* c = contacts_item()) tap_contact_row(c, 1);
      uikit::testing::wait_until([] { return find_shown("ContactDetailScreen") != nullptr; }, 5000);
      settle(500);
    }, false, {{}, wide});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-more-menu", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QQuickItem* more = find_shown("contactsMoreButton")) QMetaObject::invokeMethod(more, "accessiblePress");
      settle(500);
    }, false, {{}, wide});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-transfer-pick", [&](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) {
        ui::CallSession held;
        held.callId = "c1";
        held.direction = ui::CallDirection::kOutgoing;
        held.phase = ui::CallPhase::kConnected;
        held.remote.number = "300";
        held.remote.displayName = "Zoe Caller";
        // The held call is set before the tab is opened, so the tab comes up with a destination
        // already being sought. The same call, c1 from Zoe Caller at 300, is in the scripted
        // callsSnapshot; the two must be kept alike.
        shell->destination_call().set(held);
      }
      open_tab(a);
    }, false, {[](ui::testing::ScriptedChannel& c) {
                 c.table().set_reply("callsSnapshot", MethodReply::success(call_list("c1", 3, false, "Zoe Caller", "300")));
               }, wide});
  }
  ok &= shoot_contact_source_scenes(folder);
  ok &= shoot_contact_form_scenes(folder, snapshot, open_tab);
  ok &= shoot_favorites_scenes(folder);
  return ok;
}

// A local contact's page with its SIP switches and badges: a favorite with
// its busy lamp ringing (the BLF switch), and a contact opened before it was
// made a favorite (the Favorite switch on, and the BLF switch).
bool shoot_contact_sip_scenes(const QString& folder) {
  // Bob has neither "favorite" nor "blf" here, while the SIP reply below lists him with favorite 1
  // and blf 0. This difference is what makes him the contact opened before he became a favorite.
  const nlohmann::json s = {
      {"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"}, {"enabled", true},
                     {"active", true}}}},
      {"hostedProfiles", nlohmann::json::array()},
      {"groups", nlohmann::json::array()},
      {"contacts", {{{"id", 3}, {"firstName", "Alice"}, {"lastName", "Example"}, {"number", "201"}, {"favorite", true},
                     {"blf", true}, {"details", {{{"id", 1}, {"label", 2}, {"value", "201"}, {"type", 0}, {"primary", true}}}}},
                    {{"id", 4}, {"firstName", "Bob"}, {"lastName", "Builder"}, {"number", "202"},
                     {"details", nlohmann::json::array()}}}}};
  const std::string snapshot = s.dump();
  const std::string sip = nlohmann::json{
      {"enabled", true}, {"registered", true}, {"blfEnabled", true}, {"profileId", 4},
      {"contacts", {{{"id", 3}, {"blf", 1}, {"favorite", 1}, {"presence", 0}, {"blfState", "Ringing"}},
                    {{"id", 4}, {"blf", 0}, {"favorite", 1}, {"presence", 0}, {"blfState", ""}}}}}.dump();
  auto script = [sip](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("sipSimple", MethodReply::success(Value(sip)));
  };
  // Returns the step for one row. The row is captured by value because the returned function runs
  // after open_row has ended.
  auto open_row = [](int row) {
    return [row](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) shell->selectTab(1);
      QObject* c = nullptr;
      // The wait stores the last contacts object it saw in c, which is used after it. If the
      // screen never came up, c is null and the tap is left out.
      uikit::testing::wait_until([&] {
        QQuickItem* screen = find_shown("ContactsScreen");
        c = screen ? screen->property("contacts").value<QObject*>() : nullptr;
        return c && c->property("listState").toString() != QLatin1String("loading");
      }, 8000);
      if (c) tap_contact_row(c, row);
      // Waits for the SIP options and not just for the page, since these switches are what both
      // pictures are about.
      uikit::testing::wait_until([] { return find_shown("sipContactOptions") != nullptr; }, 5000);
      settle(800);
    };
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    // Row 0 is Alice, with her ringing lamp, and row 1 is Bob. The second scene is also shot in a
    // narrow window.
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-detail-blf", open_row(0), false, {script, QSize(1000, 680)});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-detail-sip", open_row(1), false, {script, QSize(420, 650)});
  }
  return ok;
}

}  // namespace quillon::screenshots
