// The Contacts tab over the scripted main channel: the pills, rows, search,
// reloads, the import entry and the CSV export; and its view offscreen.

#include "ui/contacts/contacts_screen_state.h"

#include "ui/contacts/contact_photo_crop_state.h"
#include "ui/contacts/team/team_screen_state.h"
#include "ui/controls/contact_avatar_state.h"
#include "ui/messaging/sip/sip_contact_options_state.h"

#include <QAccessible>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "ui/shell/shell_test_fixture.h"
#include "ui/shell/shell_text.h"

// The software scene graph keeps a window's textures of a picture from an
// image provider in a cycle with its pixmap when the window goes.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// LeakSanitizer looks this hook up by its name, so nothing here calls it. Each "leak:" pattern is
// matched against the function names in the stack of an allocation. That is why the option above
// turns the fast unwinder off: a stack cut short in a library without frame pointers would not
// reach these names, and the suppression would not apply.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:QSGRenderContext::textureForFactory\nleak:AvatarImageProvider::requestImage\n";
}

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::ShellFixture;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Builds one contact as the snapshot carries it, with no details unless `extra` brings them. A
// test names just the fields it is about, so the defaults here must stay neutral: no favorite, no
// group, no buddy fields, no picture.
json contact(int id, const std::string& first, const std::string& last, const std::string& number,
             json extra = json::object()) {
  json c = {{"id", id}, {"firstName", first}, {"lastName", last}, {"number", number}, {"details", json::array()}};
  // The update comes last so that `extra` wins over the defaults. It replaces whole top-level
  // values: Zed's "details" array takes the place of the empty one and is not appended to it.
  c.update(extra);
  return c;
}

// One entry of a contact's "details". The tests below show the values they rely on: label 0 reads
// "Mobile", 2 "Work" and 4 "Email"; type 0 is offered for calls, while type 1 is an e-mail and is
// not.
json detail(int label, const std::string& value, int type = 0) {
  return {{"id", 0}, {"label", label}, {"value", value}, {"type", type}};
}

// A load with at least one profile counts as hosted, since `ContactsData::hosted_profile` only
// asks whether the list is empty. Passing this array therefore switches the tab's behaviour: no
// buddy data is read and the phone book pill goes away.
const json kHostedProfile = json::array({{{"id", 1}, {"active", true}, {"extensionId", "e1"}, {"apiUrl", "https://p.example"}}});

// Gives the text the scripted channel returns as the snapshot. It is a string and not a JSON
// value, so a test can also script text that does not parse. Leaving out `profiles` means a tab
// without a hosted profile.
std::string snapshot_json(const json& contacts, const json& groups = json::array(),
                          const json& profiles = json::array()) {
  return json{{"accounts", json::array()}, {"hostedProfiles", profiles}, {"contacts", contacts}, {"groups", groups}}
      .dump();
}

// A group has two ids with different uses. The "identifier" is what contacts refer to and what the
// pill id is built from ("localgroup:g-fam"); the numeric "id" is what `saveGroup` and
// `deleteGroup` are sent. The group named "CSV" is here because adding a contact under it must
// start without a group.
const json kGroups = json::array({{{"id", 1}, {"name", "Family"}, {"identifier", "g-fam"}},
                                  {{"id", 2}, {"name", "CSV"}, {"identifier", "g-csv"}}});

// The shared contacts, chosen so that each rule has one witness: two names equal but for case, one
// favorite, one group member, and one that matches "smith" by a detail alone. Some tests address
// them by position (3 is Zed, 5 is Pres), so a new entry belongs at the end. Four of the six are
// listed under All.
const json kContacts = json::array(
    {contact(3, "John", "Smithers", "201", {{"groups", ",g-fam,"}}),
     contact(4, "anna", "", "202", {{"favorite", true}}), contact(5, "Anna", "", "203"),
     contact(6, "Zed", "", "204", {{"details", json::array({detail(1, "Smithfield Road", 6), detail(0, "204")})}}),
     // Buddies are the buddy list's, not listed here.
     contact(7, "Jabber", "", "205", {{"xmppJid", "j@x.example"}}), contact(8, "Pres", "", "206", {{"presenceEnabled", true}})});

// A server or phone book contact with a single number. An empty `source` makes it the portal's
// own, and an empty `group` puts it among the ungrouped. The number has the type "work" but a
// blank label, which the contact page shows as "Phone".
HostedContact hosted(const std::string& id, const std::string& name, const std::string& number,
                     const std::string& source = "", const std::string& group = "", const std::string& email = "") {
  HostedContact c;
  c.contact_id = id;
  c.display_name = name;
  c.contact_source = source;
  c.group_name = group;
  c.email = email;
  c.numbers = {{"work", "", number, true}};
  return c;
}

// The portal's server contacts, answered at once or failing.
struct FakeServerContacts : HostedServerContactsRepository {
  // `contacts` and `fail` are read at each load, so a test may change them between two loads of
  // the same state to play a portal that changes or breaks down.
  HostedContacts contacts;
  bool fail = false;
  int loads = 0;
  std::vector<std::pair<std::string, bool>> favorites;
  // Answers before it returns, so no waiting is due to this fake; the snapshot read is what makes
  // a load take time. The tab must ask with `refresh` set on each load, or the portal's answer
  // could be an old one, and the check here covers every test that uses the fixture.
  void load(bool refresh, ResultCallback<HostedContacts> done) override {
    ++loads;
    EXPECT_TRUE(refresh);
    // The return ends the call after the error, so the callback runs once and never gets both an
    // error and contacts.
    if (fail) return done(AppError::of(AppError::Kind::kHttp, "Hosted API GET /contacts returned 500: x"));
    done(contacts);
  }
  // Records the request and reports success but leaves `contacts` as they are. After the reload
  // that follows, the contact therefore still comes back with its old favorite mark, so tests look
  // at the recorded pairs and not at the row.
  void setFavorite(const std::string& id, bool favorite, ResultCallback<Ok> done) override {
    favorites.push_back({id, favorite});
    done(Ok{});
  }
};

// Parsing has two kinds of outcome, an error and a result that may itself hold no layout. An error
// fails the test here but goes on with no layout, so the caller's own expectations still run and
// show what came of it.
std::optional<ContactTabLayout> layout_of(const char* text) {
  auto parsed = ContactTabLayout::parse(ContactTabLayout::Json::parse(text));
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? parsed.value() : std::nullopt;
}

// The tab's state over fakes that record what they are asked. Tests set fields first, then call
// `make`, then `settled`. The callbacks capture this object and read the fields at the time of
// each call, so a field changed later takes effect at the next question the state asks; the
// fixture must not be moved or copied once `make` has run.
struct ContactsFixture {
  ShellFixture f;
  bool current = true;
  std::vector<std::function<void(bool)>> imports;
  std::vector<FileDialogRequest> dialogs;
  std::function<void(std::optional<std::string>)> answer;
  bool own_dialog = true;
  FakeServerContacts server;
  RemotePhoneBookState book;
  std::optional<ContactTabLayout> layout;
  std::optional<ByoBuddyData> buddies;
  int buddy_loads = 0, tab_starts = 0, tab_stops = 0, tab_refreshes = 0;
  std::vector<bool> book_refreshes;
  std::function<void()> listener;
  std::vector<std::optional<json>> buddy_pages;
  // Calls and row actions.
  ObservableCall destination;
  std::vector<std::string> dials, handed, messages, commands;
  int sip_refreshes = 0;
  std::optional<AppError> dial_error, hand_error;
  std::vector<CallSession> presented;
  std::vector<std::pair<std::string, std::string>> call_errors;
  bool video = false;
  json sip = json::object();
  bool confirm = true;
  std::optional<std::string> group_name;
  std::vector<std::string> prompts, deletions_asked;
  std::vector<std::vector<std::string>> adds;
  std::vector<bool> add_favorites;
  std::vector<std::string> edited;
  std::vector<QString> pushed_routes;
  std::vector<ServerContactDetailInputs> server_pages;
  std::unique_ptr<ContactsScreenState> state;

  ContactsFixture() { f.set_snapshot(snapshot_json(kContacts, kGroups)); }
  // The state has to go before the channel closes. Member destruction alone would be too late for
  // that: it starts after this body has run, so without the reset the state would live through the
  // close with reads possibly still under way.
  ~ContactsFixture() {
    state.reset();
    f.channel.close();
  }

  // Wires the fakes into the inputs and builds the state, which begins its first load at once. Two
  // inputs stay unset on purpose of the tests' expectations: without `favorites_services` the
  // Favorites pill lists rows instead of a board, and without `push_detail` no local contact page
  // is recorded. The reference is good until the next `make` or the end of the fixture.
  ContactsScreenState& make() {
    ContactsInputs in;
    in.snapshots = &f.deps->snapshots();
    in.lifecycle = &f.lifecycle;
    in.messenger = &f.messenger;
    in.server_contacts = &server;
    // The state gets a copy of the phone book each time it asks. Changing `book` therefore shows
    // nothing by itself; a test calls `listener` afterwards, as the real source would on a change.
    in.sources.phone_book = [this] { return book; };
    in.sources.refresh_phone_book = [this](bool force) { book_refreshes.push_back(force); };
    in.sources.layout = [this] { return layout; };
    in.sources.start_tabs = [this] { ++tab_starts; };
    in.sources.stop_tabs = [this] { ++tab_stops; };
    in.sources.refresh_tabs = [this] { ++tab_refreshes; };
    // Keeps one listener and hands back what removes it. An empty `listener` after `dispose` is
    // thus the proof that the state ran the undo function.
    in.sources.listen = [this](std::function<void()> l) -> std::function<void()> {
      listener = std::move(l);
      return [this] { listener = nullptr; };
    };
    // Counted so that a test can tell "no buddies" from "never asked": with a hosted profile the
    // count has to stay zero.
    in.load_buddies = [this](std::function<void(ByoBuddyData)> done) {
      ++buddy_loads;
      done(buddies.value_or(ByoBuddyData{}));
    };
    in.push_buddy = [this](const std::optional<json>& entry, std::function<void(bool)>) { buddy_pages.push_back(entry); };
    in.route_current = [this] { return current; };
    in.call_destination = &destination;
    // Notes the number before it answers, so a refused call is in `dials` as well. A video call is
    // noted with a suffix: 201 becomes "201 video". The id returned on success is the one the
    // presented call must carry.
    in.dial = [this](const std::string& number, bool v, std::function<void(Result<std::string>)> done) {
      dials.push_back(number + (v ? " video" : ""));
      if (dial_error) return done(*dial_error);
      done(std::string("call-1"));
    };
    in.present_call = [this](const CallSession& call, std::function<void(Status)> done) {
      presented.push_back(call);
      done(Ok{});
    };
    in.show_call_error = [this](const AppError& e, const std::string& title) { call_errors.push_back({title, e.message}); };
    // As with dialling, the number is noted even when `hand_error` then refuses it.
    in.on_call_destination = [this](const std::string& number, std::function<void(Status)> done) {
      handed.push_back(number);
      if (hand_error) return done(*hand_error);
      done(Ok{});
    };
    in.video_enabled = [this](std::function<void(bool)> done) { done(video); };
    // The command arrives with its keys in order and is kept as text, which is why tests can
    // compare whole strings. Turning it into plain `json` first would sort the keys and change
    // them.
    in.sip_command = [this](const nlohmann::ordered_json& command, std::function<void(Result<json>)> done) {
      commands.push_back(command.dump());
      done(json::object());
    };
    // Hands out `sip` as it is at that moment, so a test can switch BLF off between two openings
    // of the same menu.
    in.sip_snapshot = [this](std::function<void(Result<json>)> done) { done(sip); };
    in.sip_refresh = [this](std::function<void()> done) {
      ++sip_refreshes;
      done();
    };
    // Answers at once with an invalid value, as a page that closed without a choice would.
    in.page_host.push = [this](const QString& route, const QVariantMap&, std::function<void(QVariant)> done) {
      pushed_routes.push_back(route);
      done(QVariant());
    };
    in.page_host.show_message = [this](const QString& text) { messages.push_back(text.toStdString()); };
    in.confirm_deletion = [this](const std::string& title, const std::string&, std::function<void(bool)> done) {
      deletions_asked.push_back(title);
      done(confirm);
    };
    in.prompt_group_name = [this](const std::string& initial, std::function<void(std::optional<std::string>)> done) {
      prompts.push_back(initial);
      done(group_name);
    };
    in.confirm_delete_group = [this](const std::string& name, std::function<void(bool)> done) {
      deletions_asked.push_back(name);
      done(confirm);
    };
    // One entry point serves both forms, and the contact's id tells them apart: 1 or more is a
    // saved contact being edited, below that a new one. For a new one the groups it starts in are
    // what the tests check. The `done` callback is dropped, so no reload follows from here.
    in.push_edit = [this](EditContactInputs edit, std::function<void(bool)>) {
      if (edit.contact.id >= 1) return edited.push_back(edit.contact.first_name);
      adds.push_back(edit.contact.groups);
      add_favorites.push_back(edit.quick_favorite);
    };
    in.push_server_detail = [this](ServerContactDetailInputs d) { server_pages.push_back(std::move(d)); };
    // The callback is kept and not answered, so the page counts as open until a test calls it.
    in.open_import = [this](std::function<void(bool)> done) { imports.push_back(std::move(done)); };
    // Leaving `save_dialog` empty sends the state down its other path, where it emits
    // `saveDialogRequested` and waits for `saveDialogAnswered`. `own_dialog` must be set before
    // `make`, since it is read just here.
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
    // Good for the first load only. Once there is data, the old rows stay up during a reload and
    // the list never says "loading" again, so this would return at once. After a reload, wait for
    // something the new data changes, such as a title, a pill or a count.
    return wait_for([&] { return state->list_state() != QLatin1String("loading"); });
  }
  // The titles in the order shown. Wrap them in `sorted` where the order is not the point, as two
  // titles equal but for case may come in either order.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& r : state->shown_rows()) out.push_back(r.title);
    return out;
  }
  std::vector<std::string> pill_ids() const {
    std::vector<std::string> out;
    for (const auto& p : state->shown_pills()) out.push_back(p.id);
    return out;
  }
  // The menu of the shown row with that title.
  DesktopListActions menu(const std::string& title) {
    // Takes the first shown row with that title, so titles must be unique in the tests that use
    // it. The row is taken afresh at each call, which matters after a reload.
    for (const auto& row : state->shown_rows()) {
      if (row.title != title) continue;
      std::optional<DesktopListActions> out;
      // The callback writes to a local of this function, so it has to run before `contact_actions`
      // returns. It does here, because the fakes the menu asks answer inside the call. Over the
      // shell the answer can come later, and the test there waits for it instead.
      state->contact_actions(row, [&](Result<DesktopListActions> r) { out = r.ok() ? r.value() : DesktopListActions{}; });
      EXPECT_TRUE(out.has_value());
      return out.value_or(DesktopListActions{});
    }
    ADD_FAILURE() << "no row " << title;
    return {};
  }
  static std::vector<std::string> labels(const DesktopListActions& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.label);
    return out;
  }
  // The pointer leads into the list passed in. With a temporary list, as in `find(c.menu("Paula
  // Portal"), "View contact")`, it holds to the end of that statement; a test that uses an entry
  // later keeps the list in a variable.
  static const DesktopListAction* find(const DesktopListActions& actions, const std::string& label) {
    for (const auto& a : actions)
      if (a.label == label) return &a;
    return nullptr;
  }
  // The ASSERT macros return from the function they are in and so need one that returns void. A
  // failure leaves this helper but not the test that called it. An entry that just opens a submenu
  // has no `onSelected` and would fail the second check.
  static void run(const DesktopListAction* action) {
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->onSelected);
    action->onSelected([](Status) {});
  }
  // Reduces the recorded calls of one method to short strings. Arguments in a map give "id:name",
  // so a new group Team gives "0:Team"; a bare number gives the number, so deleting contact 3
  // gives "3". It suits only methods whose arguments have one of these two forms.
  std::vector<std::string> methods(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& c : f.channel.table().calls()) {
      if (c.call.method != method) continue;
      const auto& a = c.call.arguments;
      if (const auto* m = a.get_if<uikit::ValueMap>()) {
        // An integer may reach the channel as 32 or 64 bits wide, so both are read.
        // `std::to_string` then makes the two look alike.
        out.push_back(std::to_string(m->find("id")->is_int32() ? m->find("id")->as_int32() : *m->find("id")->get_if<int64_t>()) +
                      ":" + m->find("name")->as_string());
      } else {
        out.push_back(std::to_string(a.is_int32() ? a.as_int32() : *a.get_if<int64_t>()));
      }
    }
    return out;
  }
  // Counts every snapshot read since the channel was made, the ones of other parts included.
  // Compare it with an earlier value rather than with a fixed number.
  size_t loads() {
    size_t n = 0;
    for (const auto& c : f.channel.table().calls()) n += c.call.method == "uiSnapshot";
    return n;
  }
};

// Takes its argument by value so that the caller's list keeps its order. It sorts by bytes, so
// capitals come first: "Anna" before "anna".
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One state goes through the pills, the order of rows, and then a table of pill and search pairs,
// so it also shows that a filter leaves nothing behind when the next one is set.
TEST(ContactsScreen, PillsRowsSearchAndSort) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  std::vector<std::string> ids;
  for (const auto& p : s.pills()) ids.push_back(p.toMap()["id"].toString().toStdString());
  // The fixed pills come first and the groups follow in the order of the snapshot; there is no
  // portal, buddies or phone book pill, as none of these has anything to show.
  EXPECT_EQ(ids, (std::vector<std::string>{"all", "favorites", "localgroup:g-fam", "localgroup:g-csv"}));
  EXPECT_EQ(s.pills()[2].toMap()["label"].toString(), "Family");
  // anna and Anna both listed, in either order, before John; no buddies.
  auto all = c.titles();
  ASSERT_EQ(all.size(), 4u);
  // The two titles are equal once lower-cased, and the order between them is left open.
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
    // Both the pill and the search are set in each round, so no case depends on the one before.
    // The first case also shows that blanks around the search text are ignored and that case does
    // not matter: "  smith " finds "Smithers" and "Smithfield Road".
    s.selectPill(k.pill);
    s.setSearchText(k.search);
    EXPECT_EQ(sorted(c.titles()), sorted(k.rows)) << k.pill << " / " << k.search;
  }
  // Holds for the last case, which left All selected with a search that matches nobody. The load
  // itself went well, so the list is "empty" and not "error".
  EXPECT_EQ(s.list_state(), "empty");
  EXPECT_EQ(s.rows().size(), 0);
}

// A local contact with a picture shows it in its row; one without has none.
TEST(ContactsScreen, RowsCarryTheContactsPhoto) {
  ContactsFixture c;
  json contacts = kContacts;
  contacts.push_back(contact(9, "Pia", "", "209", {{"imageHex", "89504e470d0a1a0a"}}));
  c.f.set_snapshot(snapshot_json(contacts, kGroups));
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // Guards the loop below: if the row were missing, none of its checks for the picture would run
  // and the test would pass without having seen one.
  bool pia = false;
  for (const QVariant& r : s.rows()) {
    const QVariantMap row = r.toMap();
    if (row["title"].toString() == "Pia") {
      pia = true;
      // The row carries an address served by an image provider, not the picture's bytes.
      EXPECT_TRUE(row["photo"].toString().startsWith("image://")) << row["photo"].toString().toStdString();
    } else {
      EXPECT_TRUE(row["photo"].toString().isEmpty()) << row["title"].toString().toStdString();
    }
  }
  EXPECT_TRUE(pia);
}

// A group that disappears while its pill is selected must not leave the tab on a pill that no
// longer exists. The test also fixes when a load happens: on a resume of the app, and then only
// while this tab is the page shown.
TEST(ContactsScreen, ADeletedGroupFallsBackAndReloadKeepsTheOldRows) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  s.selectPill("localgroup:g-fam");
  EXPECT_TRUE(s.group_selected());
  // The group gone elsewhere: the snapshot alone does not reload the tab.
  c.f.set_snapshot(snapshot_json(kContacts, json::array()));
  // Running the pending events gives an unwanted reload the chance to show itself. The pill
  // staying on the group then means that a changed snapshot is not followed until something asks
  // for a load.
  const size_t before = c.loads();
  QCoreApplication::processEvents();
  EXPECT_EQ(s.pill(), "localgroup:g-fam");
  // A resume reloads; meanwhile the old rows stay.
  c.f.lifecycle.set_state(AppLifecycle::kPaused);
  // It takes the step from paused to resumed, so both states are set. The titles are read straight
  // after it, before the event loop has delivered the new snapshot, and must still be the old
  // ones.
  c.f.lifecycle.set_state(AppLifecycle::kResumed);
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"John Smithers"}));
  // Waits for the pill, since the list state stays at "rows" throughout the reload and tells
  // nothing.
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
  // Text that is not complete JSON, so the read fails and the state has no data at all. That is
  // different from a portal that fails: there the snapshot is good and the rows are shown with an
  // error, whereas here the list stays at "loading" until a later load brings data.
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

TEST(ContactsScreen, SourcesPillsAndTheirLayout) {
  // Portal, Microsoft 365, Google and phone book contacts beside the local ones.
  HostedContacts portal;
  // One contact for each source. The first has no source and so is the portal's own; the other two
  // come through the portal but belong under their own pills.
  portal.contacts = {hosted("p1", "Paula Portal", "301"), hosted("m1", "Mia Microsoft", "302", "microsoft"),
                     hosted("g1", "Gus Google", "303", "google")};
  RemotePhoneBookState book;
  book.available = true;
  book.contacts = {hosted("b1", "Bea Book", "401")};
  struct Case {
    const char* name;
    const char* layout;  // none: no layout
    bool hosted_profile;
    std::vector<std::string> pills;
    const char* pill;  // then selected
    std::vector<std::string> rows;
  };
  // Each case lists the pills in order and then the rows under one of them. Without a layout Gus
  // Google is left out while the other seven are listed: four local ones, Bea, Mia and Paula. A
  // hosted profile takes away the phone book pill and Bea with it, which leaves six.
  const Case cases[] = {
      {"no layout: no Google", nullptr, false,
       {"all", "favorites", "localgroup:g-fam", "localgroup:g-csv", "source:portal", "source:microsoft", "remote-phonebook"},
       "all",
       {"anna", "Anna", "Bea Book", "John Smithers", "Mia Microsoft", "Paula Portal", "Zed"}},
      {"hosted: no phone book", nullptr, true,
       {"all", "favorites", "localgroup:g-fam", "localgroup:g-csv", "source:portal", "source:microsoft"},
       "all",
       {"anna", "Anna", "John Smithers", "Mia Microsoft", "Paula Portal", "Zed"}},
      {"layout order with Google", R"([{"id":"google","visible":true},{"id":"portal","visible":true}])", false,
       {"source:google", "source:portal", "all", "localgroup:g-fam", "localgroup:g-csv", "favorites", "source:microsoft",
        "remote-phonebook"},
       "source:google",
       {"Gus Google"}},
      {"phone hidden: favorites still local", R"([{"id":"phone","visible":false}])", true,
       {"favorites", "source:portal", "source:microsoft"},
       "favorites",
       {"anna"}},
      {"nothing visible", R"([{"id":"phone","visible":false},{"id":"favorites","visible":false},
        {"id":"portal","visible":false},{"id":"microsoft","visible":false},{"id":"webService","visible":false}])",
       false, {}, "none", {}},
  };
  // The layout cases follow one rule: the sources a layout names come first in its order, the rest
  // keep theirs behind them. So [google, portal] gives google, portal, then the phone's All and
  // groups, favorites and so on. Hiding "phone" removes All and the groups, yet Favorites still
  // finds its local contact.
  for (const Case& k : cases) {
    // A new fixture for each case, with everything set before `make`, so that the first load
    // already sees the layout and no pill chosen in an earlier case is carried over.
    ContactsFixture c;
    c.f.set_snapshot(snapshot_json(kContacts, kGroups, k.hosted_profile ? kHostedProfile : json::array()));
    c.server.contacts = portal;
    c.book = book;
    if (k.layout) c.layout = layout_of(k.layout);
    auto& s = c.make();
    ASSERT_TRUE(c.settled()) << k.name;
    EXPECT_EQ(c.pill_ids(), k.pills) << k.name;
    // With nothing visible there is no pill to select. The state must have settled on "none" by
    // itself, which the next line checks, and the list is then empty rather than loading.
    if (std::string(k.pill) != "none") s.selectPill(k.pill);
    EXPECT_EQ(s.pill().toStdString(), k.pill) << k.name;
    auto want = k.rows;
    EXPECT_EQ(sorted(c.titles()), sorted(want)) << k.name;
    if (k.rows.empty()) EXPECT_EQ(s.list_state(), "empty") << k.name;
  }
}

TEST(ContactsScreen, PortalGroupsAndPillLabels) {
  ContactsFixture c;
  // Groups are sorted by lower-cased name, so "Board" comes before "sales" as it would not by
  // chance of the given order, and Ben's blank group goes last as "Ungrouped".
  c.server.contacts.contacts = {hosted("1", "Ann", "301", "", "sales"), hosted("2", "Ben", "302", "", ""),
                                hosted("3", "Cy", "303", "", "Board"), hosted("4", "Di", "304", "", "Board")};
  c.server.contacts.tab_name = "Company";
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // Position 4 follows from the pills before it: All, Favorites and the two local groups.
  EXPECT_EQ(s.pills()[4].toMap()["label"].toString(), "Company");
  s.selectPill("source:portal");
  std::vector<QString> labels;
  for (const auto& g : s.portal_groups()) labels.push_back(g.toMap()["label"].toString());
  EXPECT_EQ(labels, (std::vector<QString>{"Board", "sales", "Ungrouped"}));
  // Selecting the portal pill also selects a group, the first in order, so rows show without a
  // further choice.
  EXPECT_EQ(s.portal_group(), "Board");
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"Cy", "Di"}));
  EXPECT_EQ(s.row_count(), "2 contacts");
  // The key of the unnamed group is the empty string; "Ungrouped" is just its label. Selecting it
  // leaves one row, which also brings out the singular form of the count.
  s.selectPortalGroup("");
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"Ben"}));
  EXPECT_EQ(s.row_count(), "1 contact");
  EXPECT_TRUE(s.add_tooltip().isEmpty());
  s.selectPill("all");
  // The groups are given only while the portal pill is selected, and the add button is back
  // because All can take a new contact.
  EXPECT_TRUE(s.portal_groups().isEmpty());
  EXPECT_EQ(s.add_tooltip(), "Add contact");

  // Without a tab name the layout's company name, then "Cloud".
  ContactsFixture d;
  d.server.contacts.contacts = {hosted("1", "Ann", "301")};
  d.layout = layout_of(R"([{"id":"portal","visible":true,"label":"Our team"}])");
  d.make();
  ASSERT_TRUE(d.settled());
  // The layout names the portal and nothing else, so its pill moves to the front; its label is
  // used because the server sent no tab name.
  EXPECT_EQ(d.state->shown_pills().front().label, "Our team");
  d.layout.reset();
  // Rebuilds the pills from the data already loaded, with no wait needed. Without a layout the
  // pill goes back to its own place, position 4, and falls back to the fixed label.
  d.state->sources_changed();
  EXPECT_EQ(d.state->shown_pills()[4].label, "Cloud");
}

// The phone book's pill depends on whether its entries name a source of their own, and the search
// looks at more fields for its rows than for the portal's.
TEST(ContactsScreen, PhoneBookPillRulesAndSearch) {
  ContactsFixture c;
  c.book.available = true;
  c.book.display_name = "Operator book";
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // An empty phone book still has its pill.
  EXPECT_EQ(c.pill_ids().back(), "remote-phonebook");
  EXPECT_EQ(s.pills().back().toMap()["label"].toString(), "Operator book");
  // Every entry carrying a source: no pill; they list under the source's pill.
  c.book.contacts = {hosted("b1", "Mo Shared", "401", "microsoft", "", "mo@smith.example")};
  // Plays the change of the phone book. The state rebuilds inside this call, so the pills can be
  // read on the next line.
  c.listener();
  EXPECT_EQ(c.pill_ids().back(), "source:microsoft");
  s.selectPill("source:microsoft");
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"Mo Shared"}));

  // The e-mail is searched for phone book rows only.
  c.book.contacts = {hosted("b1", "Bea Book", "401", "", "", "bea@smith.example")};
  c.server.contacts.contacts = {hosted("p1", "Paula Portal", "301", "", "", "paula@smith.example")};
  s.reload();
  // Six pills are All, Favorites, two groups, the portal and the phone book. Before the reload
  // there were five, the Microsoft pill being the last. The count therefore shows that the
  // portal's contact has arrived and that the phone book has its own pill again.
  ASSERT_TRUE(wait_for([&] { return c.pill_ids().size() == 6; }));
  s.selectPill("all");
  // Both contacts have an e-mail with this ending, so a search that looked at e-mails everywhere
  // would list Paula too.
  s.setSearchText("smith.example");
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"Bea Book"}));
  // Part of a number is enough: "30" is in Paula's 301 but in none of the local numbers 201 to 204
  // nor in Bea's 401.
  s.setSearchText("30");  // a hosted number
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"Paula Portal"}));
}

// The same error shows in two ways, beside the rows or in place of them, and a retry does
// different things depending on which source failed.
TEST(ContactsScreen, ErrorIndicatorErrorStateAndTheirRetries) {
  ContactsFixture c;
  c.server.fail = true;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // Rows on screen: the indicator.
  EXPECT_EQ(s.list_state(), "rows");
  EXPECT_EQ(s.error(), "Unable to load portal contacts.");
  // No rows: the error state, whatever the pill.
  s.setSearchText("nobody");
  EXPECT_EQ(s.list_state(), "error");
  const size_t before = c.loads();
  c.server.fail = false;
  s.retry();
  // The search text is still set, so a load that went well ends in "empty" here and not in "rows".
  ASSERT_TRUE(wait_for([&] { return s.list_state() == QLatin1String("empty"); }));
  EXPECT_GT(c.loads(), before);
  EXPECT_TRUE(s.error().isEmpty());

  // A failed phone book: its own message; retry forces a refresh, no load.
  c.book.available = true;
  c.book.failed = true;
  // The failure is tied to the source ids of the tab layout, and "webService" is the one the phone
  // book pill stands for.
  c.book.failed_sources = {"webService"};
  c.listener();
  s.setSearchText("");
  s.selectPill("remote-phonebook");
  EXPECT_EQ(s.error(), "Unable to load phone book contacts.");
  EXPECT_EQ(s.list_state(), "error");
  const size_t loads = c.loads();
  // Starting the tab has already asked for a refresh once, unforced. The list is cleared so that
  // what follows comes from the retry alone.
  c.book_refreshes.clear();
  s.retry();
  EXPECT_EQ(c.book_refreshes, (std::vector<bool>{true}));
  QCoreApplication::processEvents();
  // The retry must not read the snapshot again, since it would not mend the phone book. The events
  // are run first so that a load started by mistake would be counted.
  EXPECT_EQ(c.loads(), loads);
  // Only the failed source counts.
  c.book.failed_sources = {"google"};
  c.listener();
  EXPECT_TRUE(s.error().isEmpty());
}

TEST(ContactsScreen, StartListenResumeAndDispose) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // A start begins watching the layout, asks for the phone book without forcing it, and loads the
  // server contacts and the buddies once each. Doing any of these twice would cost the user a
  // request for nothing.
  EXPECT_EQ(c.tab_starts, 1);
  EXPECT_EQ(c.book_refreshes, (std::vector<bool>{false}));
  EXPECT_EQ(c.server.loads, 1);
  EXPECT_EQ(c.buddy_loads, 1);
  // A layout change only rebuilds.
  const size_t loads = c.loads();
  // Naming a single source is enough to move it to the front; the others stay visible behind it.
  c.layout = layout_of(R"([{"id":"favorites","visible":true}])");
  ASSERT_TRUE(c.listener);
  c.listener();
  EXPECT_EQ(c.pill_ids().front(), "favorites");
  QCoreApplication::processEvents();
  EXPECT_EQ(c.loads(), loads);
  // Resume reloads, refreshing the layout and the server contacts.
  c.f.lifecycle.set_state(AppLifecycle::kPaused);
  c.f.lifecycle.set_state(AppLifecycle::kResumed);
  // The second server load is awaited because it comes with the reload the resume started; the
  // refreshed layout is then checked as well.
  ASSERT_TRUE(wait_for([&] { return c.server.loads == 2; }));
  EXPECT_EQ(c.tab_refreshes, 1);
  // Stopping the tabs and letting go of the listener are what `dispose` owes the sources. A
  // listener left behind would be called for a state that is already gone.
  s.dispose();
  EXPECT_EQ(c.tab_stops, 1);
  EXPECT_FALSE(c.listener);
}

TEST(ContactsScreen, BuddiesWithoutAHostedProfile) {
  ContactsFixture c;
  ByoBuddyData buddies;
  buddies.sip = {{"presenceEnabled", true},
                 {"enabled", true},
                 {"contacts", json::array({{{"id", 8}, {"presence", 1}, {"name", "Pres"}},
                                            {{"id", 7}, {"presence", 0}, {"xmppJid", "j@x.example"}}})}};
  buddies.xmpp = {{"xmppEnabled", true},
                  {"accounts", json::array({{{"enabled", 1}, {"id", 5}}})},
                  {"roster", json::array({{{"profileId", 5}, {"jid", "kim@x.example"}, {"name", " "}}})}};
  c.buddies = buddies;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // Position 2, between Favorites and the groups.
  EXPECT_EQ(c.pill_ids()[2], "buddies");
  // The SIP buddy keeps its local row, the XMPP roster entry gets one; the
  // contact with an XMPP address that is no SIP buddy is not listed.
  auto titles = c.titles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Pres"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Kim"), titles.end());
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "Jabber"), titles.end());
  // Favorites offers no add button here, while the buddies pill has its own, which opens the buddy
  // editor and not the contact form.
  s.selectPill("favorites");
  EXPECT_TRUE(s.add_tooltip().isEmpty());
  s.selectPill("buddies");
  EXPECT_EQ(s.list_state(), "buddies");
  EXPECT_EQ(s.add_tooltip(), "Add buddy");
  ASSERT_EQ(s.buddy_rows().size(), 2);
  // The second entry is the one from the XMPP roster. Its key leads to the entry passed to the
  // editor, whose account "xmpp:5" is made from the profile id 5.
  s.tapBuddy(s.buddy_rows()[1].toMap()["key"].toString());
  s.tapBuddy("xmpp:5/gone@x");  // no such buddy
  s.addPressed();
  // Three taps but two pages: the key without a buddy opened nothing. The page from the add button
  // has no entry, which is how the editor is told to start a new buddy.
  ASSERT_EQ(c.buddy_pages.size(), 2u);
  EXPECT_EQ((*c.buddy_pages[0])["account"], "xmpp:5");
  EXPECT_FALSE(c.buddy_pages[1].has_value());

  // A hosted profile: no buddy data read, no pill.
  ContactsFixture h;
  h.buddies = buddies;
  h.f.set_snapshot(snapshot_json(kContacts, kGroups, kHostedProfile));
  h.make();
  ASSERT_TRUE(h.settled());
  // The buddies are set in the fixture as before, so the count shows they were not even asked for,
  // rather than read and then hidden.
  EXPECT_EQ(h.buddy_loads, 0);
  EXPECT_EQ(h.pill_ids()[2], "localgroup:g-fam");
  ASSERT_TRUE(wait_for([&] { return h.state->hosted_menu(); }));
}

TEST(ContactsScreen, ImportFromPortalReloadsAndSaysSo) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  s.overflowAction("portal");
  ASSERT_TRUE(wait_for([&] { return c.f.messenger.text() == "Portal contacts refreshed"; }));
  // The first load and the one the menu started. The notice comes after the second has finished,
  // so the count needs no waiting of its own.
  EXPECT_EQ(c.server.loads, 2);
  // Clears the notice, so that the check at the end sees a new one if the failed refresh were to
  // show it.
  c.f.messenger.show("");
  c.server.fail = true;
  s.overflowAction("portal");
  // The error is part of the condition because the load count goes up when the request is made,
  // not when the tab has dealt with the answer.
  ASSERT_TRUE(wait_for([&] { return c.server.loads == 3 && !s.error().isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(c.f.messenger.text().isEmpty());
}

TEST(ContactsScreen, CallEntriesDialAndVideo) {
  ContactsFixture c;
  json contacts = kContacts;
  // A contact without a main number but with two phone details, which must become a submenu. The
  // next one has nothing but an e-mail and must get no call entry at all.
  contacts.push_back(contact(11, "Two", "Numbers", "", {{"details", json::array({detail(0, "601"), detail(2, "602")})}}));
  contacts.push_back(contact(12, "Mail", "Only", "", {{"details", json::array({detail(4, "m@example.com", 1)})}}));
  c.f.set_snapshot(snapshot_json(contacts, kGroups));
  c.video = true;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // The fixture has video switched on and no BLF in its SIP snapshot, which gives exactly these
  // entries for a saved contact that is no favorite.
  auto one = c.menu("John Smithers");
  EXPECT_EQ(ContactsFixture::labels(one), (std::vector<std::string>{"Call", "Video call", "Edit contact", "Delete contact",
                                                                     "Add to favorites"}));
  ContactsFixture::run(ContactsFixture::find(one, "Call"));
  ContactsFixture::run(ContactsFixture::find(one, "Video call"));
  EXPECT_EQ(c.dials, (std::vector<std::string>{"201", "201 video"}));
  ASSERT_EQ(c.presented.size(), 2u);
  // The id comes from the answer to the dial request, the name and number from the row, and the
  // phase is set to calling so that the call screen can open before anything has been heard from
  // the other side.
  EXPECT_EQ(c.presented[0].callId, "call-1");
  EXPECT_EQ(c.presented[0].remote.displayName, "John Smithers");
  EXPECT_EQ(c.presented[0].remote.number, "201");
  EXPECT_EQ(c.presented[0].phase, CallPhase::kCalling);

  auto two = c.menu("Two Numbers");
  const auto* call = ContactsFixture::find(two, "Call");
  ASSERT_NE(call, nullptr);
  // With two numbers the parent entry only opens the submenu. Each child is labelled with the kind
  // of number and dials its own, so choosing the second one dials 602.
  EXPECT_FALSE(call->onSelected);
  ASSERT_EQ(call->children.size(), 2u);
  EXPECT_EQ(call->children[0].label, "Mobile: 601");
  EXPECT_EQ(call->children[1].label, "Work: 602");
  call->children[1].onSelected([](Status) {});
  EXPECT_EQ(c.dials.back(), "602");
  EXPECT_EQ(ContactsFixture::find(c.menu("Mail Only"), "Call"), nullptr);

  // A failed dial: the call error with the name.
  c.dial_error = AppError::platform("not_registered", "Not registered.");
  // Goes through the row's button instead of the menu. Both end in the same way, and the title of
  // the error names the contact.
  s.callRow(s.row_model()->keyAt(0));
  ASSERT_EQ(c.call_errors.size(), 1u);
  EXPECT_EQ(c.call_errors[0].first, "Unable to call " + c.state->shown_rows()[0].title);
}

TEST(ContactsScreen, ATransferPickHandsNumbersToTheWaitingCall) {
  ContactsFixture c;
  c.server.contacts.contacts = {hosted("p1", "Paula Portal", "301")};
  c.video = true;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  EXPECT_EQ(s.rows()[0].toMap()["callTooltip"].toString(), "Call " + QString::fromStdString(c.titles()[0]));
  CallSession held;
  held.callId = "c9";
  held.direction = CallDirection::kOutgoing;
  held.phase = CallPhase::kConnected;
  // A call set here is waiting for a destination. The rows follow inside this call, so the tooltip
  // can be compared on the next line. An outgoing call that is connected is transferred, an
  // incoming one that still rings is forwarded, as the end of the test shows.
  c.destination.set(held);
  EXPECT_EQ(s.rows()[0].toMap()["callTooltip"].toString(), "Transfer to " + QString::fromStdString(c.titles()[0]));
  // Video is enabled in this test, so the entry is missing because of the pick alone.
  EXPECT_EQ(ContactsFixture::find(c.menu("John Smithers"), "Video call"), nullptr);
  // During a pick three different ways all hand a number over: a tap on a row, which would
  // otherwise open the contact, the row's button, and "View contact" on a portal contact, which
  // gives 301.
  s.tapKey(s.row_model()->keyAt(0));
  s.callRow(s.row_model()->keyAt(0));
  ContactsFixture::run(ContactsFixture::find(c.menu("Paula Portal"), "View contact"));
  EXPECT_EQ(c.handed, (std::vector<std::string>{c.state->shown_rows()[0].subtitle, c.state->shown_rows()[0].subtitle, "301"}));
  // Nothing may be dialled during a pick, since that would start a second call beside the waiting
  // one.
  EXPECT_TRUE(c.dials.empty());
  c.hand_error = AppError::platform("transfer_failed", "Busy here");
  s.callRow(s.row_model()->keyAt(0));
  // A refused hand-over is told in the snack bar with its reason; the dialog for call errors is
  // for dialling.
  EXPECT_EQ(c.f.messenger.text(), "Unable to transfer: Busy here");

  CallSession ringing = held;
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  c.destination.set(ringing);
  EXPECT_EQ(s.rows()[0].toMap()["callTooltip"].toString(), "Forward to " + QString::fromStdString(c.titles()[0]));
}

TEST(ContactsScreen, FavoriteEntriesOfEachKindOfRow) {
  ContactsFixture c;
  json contacts = json::array({contact(3, "John", "Smithers", "201"), contact(12, "Mail", "Only", "", {{"details", json::array({detail(4, "m@example.com", 1)})}}),
                               contact(13, "Fav", "Sip", "701", {{"favorite", true}})});
  c.f.set_snapshot(snapshot_json(contacts));
  // Two server contacts of one person merge; the phone book row gets no favorite entry.
  c.server.contacts.contacts = {hosted("p2", "Paula Portal", "301", "", "", "paula@x.example"),
                                hosted("p1", "Paula Portal", "302", "", "", "paula@x.example")};
  c.book.available = true;
  c.book.contacts = {hosted("b1", "Bea Book", "401")};
  // Here the SIP snapshot says that contact 13 is a favorite without a busy lamp, which is what
  // makes "Add to BLF" available for it.
  c.sip = {{"blfEnabled", true},
           {"contacts", json::array({{{"id", 13}, {"favorite", 1}, {"presence", 0}, {"blf", 0}}})}};
  c.make();
  ASSERT_TRUE(c.settled());
  EXPECT_EQ(ContactsFixture::labels(c.menu("Bea Book")), (std::vector<std::string>{"Call", "View contact"}));
  auto portal = c.menu("Paula Portal");
  ContactsFixture::run(ContactsFixture::find(portal, "Add to favorites"));
  // A merged person has no id of its own, so the star is sent for each contact behind the row.
  // Leaving one out would bring the person back as half a favorite.
  EXPECT_EQ(c.server.favorites, (std::vector<std::pair<std::string, bool>>{{"p1", true}, {"p2", true}}));

  // Favorite on without a number: the message, nothing sent.
  ContactsFixture::run(ContactsFixture::find(c.menu("Mail Only"), "Add to favorites"));
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Add a phone number before enabling Favorite"}));
  // The contact has an e-mail and no number. The check is made before anything is sent, so the
  // command list is still empty.
  EXPECT_TRUE(c.commands.empty());
  ContactsFixture::run(ContactsFixture::find(c.menu("John Smithers"), "Add to favorites"));
  // Kept in a variable because two of its entries are used further down.
  auto fav = c.menu("Fav Sip");
  EXPECT_EQ(ContactsFixture::find(c.menu("John Smithers"), "Add to BLF"), nullptr);
  ContactsFixture::run(ContactsFixture::find(fav, "Remove from favorites"));
  ContactsFixture::run(ContactsFixture::find(fav, "Add to BLF"));
  // Switching a favorite on sends the number with it, switching it off does not. The busy lamp's
  // feature is called "dialog" in the command.
  EXPECT_EQ(c.commands, (std::vector<std::string>{
                            R"({"op":"contact","contactId":3,"feature":"favorite","enabled":true,"favoriteNumber":"201"})",
                            R"({"op":"contact","contactId":13,"feature":"favorite","enabled":false})",
                            R"({"op":"contact","contactId":13,"feature":"dialog","enabled":true})"}));
  // Each switch republishes the messaging snapshot, so other screens see it too.
  EXPECT_EQ(c.sip_refreshes, 3);
  // BLF only while the snapshot reports it enabled.
  c.sip["blfEnabled"] = false;
  EXPECT_EQ(ContactsFixture::find(c.menu("Fav Sip"), "Add to BLF"), nullptr);
}

TEST(ContactsScreen, DeleteContactAndGroups) {
  ContactsFixture c;
  // The replies must be scripted before the actions that use them. `saveGroup` answers with the id
  // of the saved group, and any id above zero will do here.
  c.f.channel.table().set_reply("deleteContact", MethodReply::success(Value(true)));
  c.f.channel.table().set_reply("deleteGroup", MethodReply::success(Value(true)));
  c.f.channel.table().set_reply("saveGroup", MethodReply::success(Value(int64_t{9})));
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // Once refused, once confirmed: the question is asked both times but a single delete is sent,
  // for John's id 3.
  c.confirm = false;
  ContactsFixture::run(ContactsFixture::find(c.menu("John Smithers"), "Delete contact"));
  c.confirm = true;
  ContactsFixture::run(ContactsFixture::find(c.menu("John Smithers"), "Delete contact"));
  ASSERT_TRUE(wait_for([&] { return c.methods("deleteContact").size() == 1; }));
  EXPECT_EQ(c.methods("deleteContact"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(c.deletions_asked, (std::vector<std::string>{"Delete contact?", "Delete contact?"}));

  // New and rename: blanks and a cancel do nothing; the name is trimmed.
  c.group_name = "   ";
  s.overflowAction("new");
  c.group_name.reset();
  s.overflowAction("new");
  s.overflowAction("rename");  // no group selected: nothing asked
  c.group_name = " Team ";
  s.overflowAction("new");
  s.selectPill("localgroup:g-fam");
  c.group_name = "Kin";
  s.overflowAction("rename");
  // Three prompts for a new group start empty, and the rename starts with the present name. The
  // rename tried without a selected group asked nothing, or there would be a fifth entry.
  EXPECT_EQ(c.prompts, (std::vector<std::string>{"", "", "", "Family"}));
  ASSERT_TRUE(wait_for([&] { return c.methods("saveGroup").size() == 2; }));
  // Id 0 asks for a new group, 1 renames Family. "Team" without its blanks shows that the name is
  // trimmed before it is sent.
  EXPECT_EQ(c.methods("saveGroup"), (std::vector<std::string>{"0:Team", "1:Kin"}));

  // Adding under a group starts in it; under "CSV" in none.
  s.addPressed();
  s.selectPill("localgroup:g-csv");
  s.addPressed();
  EXPECT_EQ(c.adds, (std::vector<std::vector<std::string>>{{"g-fam"}, {}}));

  // Deleting the selected group returns to All; a failure says so.
  c.deletions_asked.clear();
  s.overflowAction("delete");
  // The scripted snapshot still contains the group, so it is the delete action that goes back to
  // All, and not the fallback for a group that has disappeared.
  ASSERT_TRUE(wait_for([&] { return s.pill() == "all"; }));
  EXPECT_EQ(c.deletions_asked, (std::vector<std::string>{"CSV"}));
  EXPECT_EQ(c.methods("deleteGroup"), (std::vector<std::string>{"2"}));
  // The call itself succeeds but gives 0 for the id. That counts as not saved, and the user has to
  // be told just as for a call that fails.
  c.f.channel.table().set_reply("saveGroup", MethodReply::success(Value(int64_t{0})));
  c.group_name = "Other";
  s.overflowAction("new");
  ASSERT_TRUE(wait_for([&] { return c.f.messenger.text().startsWith("Group action failed: "); }));
  EXPECT_EQ(c.f.messenger.text(), "Group action failed: The native engine did not save the group.");
}

TEST(ContactsScreen, TheServerContactPage) {
  ContactsFixture c;
  // The display name is left blank so that the title must come from the first name. The number 201
  // is also John's, which makes the page say that this person is already in the contacts.
  HostedContact paula = hosted("p1", "", "201", "", "Sales", "paula@x.example");
  paula.first_name = "Paula";
  paula.numbers.push_back({"mobile", "Cell", "777", false});
  c.server.contacts.contacts = {paula};
  c.book.available = true;
  HostedContact bea = hosted("b1", "Bea Book", "401");
  // Without a number the entry is still listed and its page still opens; there is simply nothing
  // to call.
  bea.numbers.clear();
  c.book.contacts = {bea};
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  // Finds the row by its title, taps it by its key as the view does, and builds the page from the
  // inputs the tab pushed last. Each page gets its own copy of them, so pages opened earlier go on
  // working.
  auto open = [&](const std::string& title) {
    for (const ContactRow& row : s.shown_rows())
      if (row.title == title) s.tapKey(QString::fromStdString(contact_row_key(row)));
    EXPECT_FALSE(c.server_pages.empty());
    return std::make_unique<ServerContactDetailState>(c.server_pages.back());
  };
  auto page = open("Paula");
  EXPECT_EQ(page->name(), "Paula");
  EXPECT_EQ(page->subline(), "paula@x.example");
  EXPECT_TRUE(page->in_contacts());  // John Smithers has 201
  EXPECT_EQ(page->group_name(), "Sales");
  ASSERT_EQ(page->numbers().size(), 2);
  // A number's own label is used when it has one, as with "Cell"; a blank one becomes "Phone".
  EXPECT_EQ(page->numbers()[0].toMap()["caption"].toString(), "Phone");
  EXPECT_EQ(page->numbers()[1].toMap()["caption"].toString(), "Cell");
  page->callNumber("777");
  // The page checks the number against those of its contact before it dials, so the list of
  // dialled numbers has one entry.
  page->callNumber("999");  // not one of hers
  EXPECT_EQ(c.dials, (std::vector<std::string>{"777"}));
  EXPECT_EQ(page->call_tooltip(), "Voice call");

  // The star: set at once, reloads on success, back without a word on failure.
  ASSERT_TRUE(page->has_star());
  const int loads = c.server.loads;
  page->toggleFavorite();
  EXPECT_TRUE(page->favorite());
  EXPECT_EQ(c.server.favorites, (std::vector<std::pair<std::string, bool>>{{"p1", true}}));
  // The star is already on before the server answers. The success then makes the tab load again so
  // that its rows agree with the page.
  ASSERT_TRUE(wait_for([&] { return c.server.loads > loads; }));
  ServerContactDetailInputs failing = c.server_pages.back();
  // The same inputs with a request that fails. The star goes on, the refusal arrives within the
  // call, and the page takes the star back.
  failing.set_favorite = [](const std::string&, bool, std::function<void(Status)> done) {
    done(AppError::of(AppError::Kind::kOther, "no"));
  };
  ServerContactDetailState refused(failing);
  refused.toggleFavorite();
  EXPECT_FALSE(refused.favorite());
  EXPECT_TRUE(c.f.messenger.text().isEmpty());

  // A phone book entry: no star, "No phone numbers".
  auto book = open("Bea Book");
  EXPECT_FALSE(book->has_star());
  EXPECT_TRUE(book->numbers().isEmpty());
  EXPECT_EQ(book->name(), "Bea Book");

  // A pick running: the page's calls hand the number over.
  CallSession ringing;
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  // The page opened at the beginning shares the waiting call with the tab, so its tooltip and its
  // calls change although it was made before there was a pick.
  c.destination.set(ringing);
  EXPECT_EQ(page->call_tooltip(), "Forward call");
  page->callNumber("201");
  EXPECT_EQ(c.handed, (std::vector<std::string>{"201"}));
}

TEST(ContactsScreen, ImportFromFileOpensTheImportAndReloadsWhenItCloses) {
  ContactsFixture c;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  s.overflowAction("file");
  ASSERT_EQ(c.imports.size(), 1u);
  c.f.set_snapshot(snapshot_json(json::array({contact(9, "New", "", "209")})));
  // The import page reports false, yet the tab reloads: closing the page is the reason, not its
  // result. The snapshot was changed first so that the new rows can only come from this reload.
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
  // Ids 0 and -2 are both below the limit. With nothing left to write, the user gets the notice
  // and is not asked for a file first.
  c.f.set_snapshot(snapshot_json(json::array({contact(0, "Zero", "", "1"), contact(-2, "Minus", "", "2")})));
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return c.f.messenger.text() == "No local contacts to export"; }));
  EXPECT_TRUE(c.dialogs.empty());
  EXPECT_FALSE(s.exporting());

  c.f.set_snapshot(snapshot_json(json::array({contact(3, "John", "Smithers", "201"), contact(0, "Zero", "", "1")}), kGroups));
  // No reload comes between the new snapshot and this call. That the dialog opens at all shows
  // that the export reads the contacts afresh and does not use the rows on screen.
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return c.answer != nullptr; }));
  EXPECT_TRUE(s.exporting());
  s.export_contacts();  // a second one while the dialog is open: nothing
  QCoreApplication::processEvents();
  ASSERT_EQ(c.dialogs.size(), 1u);
  EXPECT_EQ(c.dialogs[0].title, "Export local contacts to CSV");
  EXPECT_EQ(c.dialogs[0].suggested_name, "contacts.csv");
  // `answer` is emptied before the callback runs. The later waits for a dialog look for a new
  // callback, and an old one left here would satisfy them at once.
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
  // No path means the dialog was cancelled. The export ends without a word, and the next one can
  // start, so the busy flag must have been cleared here too.
  std::exchange(c.answer, nullptr)(std::nullopt);
  EXPECT_TRUE(c.f.messenger.text().isEmpty());
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return c.answer != nullptr; }));
  // The folder does not exist, so the file cannot be opened for writing. The failure has to clear
  // `exporting` as well, or the menu entry would stay dead from then on.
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
  // Connected before the export starts, as the signal is sent once and a later listener would miss
  // it.
  QObject::connect(&s, &ContactsScreenState::saveDialogRequested, [&](const QString& t, const QString& n) {
    title = t;
    name = n;
  });
  s.export_contacts();
  ASSERT_TRUE(wait_for([&] { return !name.isEmpty(); }));
  EXPECT_EQ(title, "Export local contacts to CSV");
  EXPECT_EQ(name, "contacts.csv");
  // The view's dialog gives a file URL and not a plain path, so the state has to turn it into one
  // before it writes.
  s.saveDialogAnswered(QUrl::fromLocalFile(dir.filePath("c.csv")).toString());
  EXPECT_EQ(c.f.messenger.text(), "Contacts exported");
  EXPECT_TRUE(QFile::exists(dir.filePath("c.csv")));
  // The first answer used up the pending callback. An answer that comes twice must neither write
  // nor crash.
  s.saveDialogAnswered("");  // nothing pending: ignored
}

TEST(ContactsScreen, DetailTextsOfALocalContact) {
  const std::vector<GroupSummary> groups = {{1, "Family", "g-fam"}, {2, "Work", "g-work"}};
  // Flattens the rows to "caption=value" and marks those that can be called, so that one
  // comparison covers captions, values, order and the phone flag.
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
  // The contact has a main number but no detail that repeats it, so a row is made for it,
  // captioned "Home". Without that row the number would not be shown on the page.
  EXPECT_EQ(rows(m), (std::vector<std::string>{"Home \u00b7 Main=201 (phone)"}));

  ContactSummary nothing;
  EXPECT_TRUE(rows(contact_detail_texts(nothing, groups)).empty());

  ContactSummary mixed;
  // With no name, the number serves as one. The first detail has the same value as the main number
  // and takes the "Main" mark, so no extra row is added.
  mixed.number = "202";
  mixed.groups = {"g-fam", "g-work"};
  mixed.details = {{0, 2, "202", 0, true, false}, {0, 4, "a@example.com", 1, true, false}, {0, 42, "x", 0, false, false}};
  m = contact_detail_texts(mixed, groups);
  EXPECT_EQ(m["name"].toString(), "202");
  EXPECT_EQ(m["groups"].toString(), "Family, Work");
  // Label 42 is not a known one and reads "Other". It still counts as a phone number, because that
  // depends on the type and not on the label.
  EXPECT_EQ(rows(m), (std::vector<std::string>{"Work \u00b7 Main=202 (phone)", "Email=a@example.com", "Other=x (phone)"}));
}

TEST(ContactsScreen, TappingARowPushesItsDetailAndReloadsWhenItCloses) {
  ContactsFixture c;
  // Declared before the state so that it outlives it: the pages kept here hold inputs the state
  // made.
  std::vector<std::pair<std::unique_ptr<ContactDetailState>, std::function<void(bool)>>> pushed;
  ContactsInputs in;
  // Only two inputs are set. The tab must load, list and open a page without a lifecycle, a
  // messenger or any of the other services.
  in.snapshots = &c.f.deps->snapshots();
  in.push_detail = [&](ContactDetailInputs d, std::function<void(bool)> done) {
    pushed.push_back({std::make_unique<ContactDetailState>(std::move(d)), done});
  };
  ContactsScreenState s(std::move(in));
  ASSERT_TRUE(wait_for([&] { return s.list_state() == QLatin1String("rows"); }));
  s.selectPill("localgroup:g-fam");
  s.tapKey(s.row_model()->keyAt(0));
  s.tapKey("contact:999999");  // no such row
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].first->name(), "John Smithers");
  // The page names the group, so the tab passes its groups along with the contact.
  EXPECT_EQ(pushed[0].first->groups(), "Family");
  const size_t before = c.loads();
  // As with the import, false still brings a reload, since the page may have changed the contact
  // before it closed.
  pushed[0].second(false);
  ASSERT_TRUE(wait_for([&] { return c.loads() > before; }));
}

// A key taken while the list showed one set of rows acts on that contact
// after a reload moved it, and on nothing once it is gone.
TEST(ContactsScreen, RowActionsFindTheirRowByKey) {
  // Two calls are expected when the contact has moved, one from the row's button and one from the
  // menu; none when it is gone. The position of Zed changes in the first case, so acting by
  // position would dial someone else.
  struct Case {
    const char* name;
    json contacts;  // the reload's
    std::vector<std::string> dials;
  } const kCases[] = {
      {"moved by a new contact above it", [] {
         json c = kContacts;
         c.push_back(contact(20, "Aaron", "", "299"));
         return c;
       }(), {"204", "204"}},
      {"deleted meanwhile", [] {
         json c = kContacts;
         c.erase(3);  // Zed
         return c;
       }(), {}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    ContactsFixture c;
    auto& s = c.make();
    ASSERT_TRUE(c.settled());
    const int zed = s.row_model()->indexOfKey(QStringLiteral("contact:6"));
    ASSERT_GE(zed, 0);
    const QString key = s.row_model()->keyAt(zed);
    // The menu is made before the reload, as the view does when it builds the row. The caller owns
    // it, hence the pointer that deletes it.
    std::unique_ptr<QObject> menu(s.makeRowMenu(key));
    c.f.set_snapshot(snapshot_json(k.contacts, kGroups));
    const size_t before = s.row_model()->count();
    s.reload();
    // Both cases change the number of rows by one, up to five or down to three, which is the sign
    // that the reload is through.
    ASSERT_TRUE(wait_for([&] { return static_cast<size_t>(s.row_model()->count()) != before; }));

    s.callRow(key);
    auto* m = qobject_cast<DesktopListContextMenuState*>(menu.get());
    ASSERT_NE(m, nullptr);
    // Entries are built when the menu opens, not when it is made. The request is what opens it,
    // and it stays busy until the entries are there.
    m->set_on_screen(true);
    m->request(QPointF());
    ASSERT_TRUE(wait_for([&] { return !m->busy(); }));
    if (const DesktopListAction* call = ContactsFixture::find(m->actions(), "Call")) {
      call->onSelected([](Status) {});
    }
    EXPECT_EQ(c.dials, k.dials);
    // A menu whose row is gone opens with no entries at all, so there is nothing to choose that
    // could reach another contact.
    EXPECT_EQ(m->actions().empty(), k.dials.empty());
  }
}

TEST(ContactsScreen, TheShellsTabOpensTheImportPage) {
  ShellFixture f;
  f.set_snapshot(snapshot_json(kContacts, kGroups));
  auto& shell = f.start();
  shell.selectTab(1);
  EXPECT_EQ(shell.list_screen(), "ContactsScreen");
  // The shell hands the state over to the caller, so the test deletes it, and does so before the
  // shell above goes.
  std::unique_ptr<QObject> owned(shell.makeContactsState());
  auto* s = qobject_cast<ContactsScreenState*>(owned.get());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(wait_for([&] { return s->list_state() == QLatin1String("rows"); }));
  s->overflowAction("file");
  ASSERT_EQ(f.detail_view->pushed("/contact-import"), 1);
  s->tapKey(s->row_model()->keyAt(0));
  ASSERT_EQ(f.detail_view->pushed("/contact"), 1);
  EXPECT_EQ(f.detail_view->last("/contact")->properties["qml"].toString(), shell_page("ContactDetailScreen"));
}

// The view, offscreen.
struct ContactsView : testing::OffscreenView {
  // The state is bound to the page's "contacts" property and is not owned by the view. Make the
  // view after the state so that it goes first.
  explicit ContactsView(ContactsScreenState& state) : OffscreenView("ContactsScreen.qml", "contacts", &state) {}
};

// A buddy's own photo comes before the local contact's picture; a local
// contact's avatar carries its SIP presence badges, and an XMPP buddy's row
// the buddy's presence word at the top right.
TEST(ContactsScreenView, RowAvatarsTakeTheBuddysPhotoAndTheirBadges) {
  ContactsFixture c;
  json contacts = kContacts;
  // Position 5 in the shared contacts. The three pictures in this test differ in their last
  // digits, so the address in a row tells which of them was chosen.
  contacts[5]["imageHex"] = "89504e470d0a1a0a";  // Pres's own picture
  c.f.set_snapshot(snapshot_json(contacts, kGroups));
  ByoBuddyData buddies;
  buddies.sip = {{"presenceEnabled", true},
                 {"enabled", true},
                 {"contacts", json::array({{{"id", 8}, {"presence", 1}, {"name", "Pres"}, {"account", "sip:1"},
                                            {"imageHex", "89504e470d0a1a0b"}}})}};
  buddies.xmpp = {{"xmppEnabled", true},
                  {"accounts", json::array({{{"enabled", 1}, {"id", 5}}})},
                  {"roster", json::array({{{"profileId", 5}, {"jid", "kim@x.example"}, {"name", "Kim"}, {"show", 3},
                                           {"imageHex", "89504e470d0a1a0c"}}})}};
  c.buddies = buddies;
  auto& s = c.make();
  ASSERT_TRUE(c.settled());
  auto row = [&](const QString& title) {
    for (const QVariant& r : s.rows())
      if (r.toMap()["title"].toString() == title) return r.toMap();
    ADD_FAILURE() << "no row " << title.toStdString();
    return QVariantMap();
  };
  // Relies on equal bytes giving equal addresses: registering the expected picture again yields
  // the address the row must have.
  auto image = [](const char* hex) { return register_avatar_image(QByteArray::fromHex(hex)).toString(); };
  const QVariantMap kim = row("Kim"), pres = row("Pres"), john = row("John Smithers");
  EXPECT_EQ(kim["photo"].toString(), image("89504e470d0a1a0c"));
  EXPECT_TRUE(kim["xmppBuddy"].toBool());
  EXPECT_EQ(kim["xmppPresence"].toString(), "Busy");
  // A badge id of 0 means no SIP badges. The roster buddy has no local contact to take them from,
  // while Pres keeps the id of her local contact even though her photo comes from the buddy data.
  EXPECT_EQ(kim["badgeContactId"].toLongLong(), 0);
  EXPECT_FALSE(pres["xmppBuddy"].toBool());
  EXPECT_EQ(pres["badgeContactId"].toLongLong(), 8);
  EXPECT_EQ(pres["photo"].toString(), image("89504e470d0a1a0b")) << "the local picture came first";
  EXPECT_EQ(john["badgeContactId"].toLongLong(), 3);
  EXPECT_TRUE(john["photo"].toString().isEmpty());

  ContactsView v(s);
  // The delegates are made by the list after the data has come, so the number of row items is
  // awaited and not the rows of the state.
  ASSERT_TRUE(wait_for([&] { return v.all("contactRow").size() == static_cast<size_t>(s.rows().size()); }));
  const auto badges = v.all("xmppPresenceBadge");
  ASSERT_EQ(badges.size(), 1u);
  EXPECT_EQ(badges[0]->property("label").toString(), "Presence: Busy");
  // Every local contact's avatar is the presence avatar; the XMPP buddy's is not.
  EXPECT_EQ(testing::find_items(v.root, "sipPresenceAvatar").size(), static_cast<size_t>(s.rows().size() - 1));
}

TEST(ContactsScreenView, RowsPillsAndPlainTexts) {
  ContactsFixture c;
  json contacts = kContacts;
  // A name with markup and a character that reverses the text direction, a last name of ten
  // thousand letters and a number with markup. All of it comes from contact data, so the view must
  // show it letter by letter and not let it shape the page.
  contacts.push_back(contact(10, "<b>Bold</b>\u202e", std::string(10000, 'x'), "<i>1</i>"));
  c.f.set_snapshot(snapshot_json(contacts, kGroups));
  auto& s = c.make();
  ContactsView v(s);
  ASSERT_TRUE(wait_for([&] { return v.all("contactRow").size() == 5; }));
  EXPECT_EQ(v.all("pill-localgroup:g-fam").size(), 1u);
  EXPECT_EQ(ContactsView::accessible_name(v.all("contactsMoreButton").at(0)), "More");
  const auto titles = v.all("contactTitle");
  ASSERT_EQ(titles.size(), 5u);
  // A QML text item guesses the format by default and would render the tags. The property must say
  // plain text explicitly, and the text must still contain the tags.
  EXPECT_EQ(titles[0]->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_TRUE(titles[0]->property("text").toString().startsWith("<b>Bold</b>"));
  EXPECT_EQ(ContactsView::accessible_name(v.all("contactRow")[1]).left(6), "anna, ");

  s.setSearchText("nobody");
  ASSERT_TRUE(wait_for([&] { return v.all("contactsEmpty").size() == 1; }));
  EXPECT_EQ(v.all("contactsEmpty")[0]->property("message").toString(), "No contacts");
}

// Five hundred contacts scrolled into the middle: a renamed contact is
// repainted in its delegate, a new one above moves nothing on screen, a
// transfer pick (every row's button) rebuilds nothing, and the search
// field's other signals leave the list alone.
TEST(ContactsScreenView, AChangedOrNewContactKeepsTheListAndItsDelegates) {
  ContactsFixture c;
  json contacts = json::array();
  for (int i = 0; i < 500; ++i) {
    char name[16];
    // The number has three digits with leading zeros, so the order by name is the order by number.
    // "Person 499" is ten characters and fits the buffer with its end mark.
    std::snprintf(name, sizeof name, "Person %03d", i);
    contacts.push_back(contact(100 + i, name, "", std::to_string(1000 + i)));
  }
  c.f.set_snapshot(snapshot_json(contacts));
  auto& s = c.make();
  ContactsView v(s);
  QQuickItem* list = nullptr;
  ASSERT_TRUE(wait_for([&] {
    list = testing::find_item(v.root, "contactsList");
    return list && list->property("count").toInt() == 500;
  }));
  // Rows are 64 high, so this brings row 200 to the top and puts 205 and 206 within sight. The
  // layout is forced because the list would otherwise build the delegates for the new position
  // later.
  list->setProperty("contentY", 64.0 * 200);
  QMetaObject::invokeMethod(list, "forceLayout");
  QCoreApplication::processEvents();
  // These pointers turn null when their item is deleted, which is how the test notices a delegate
  // that was thrown away and made again.
  std::vector<QPointer<QQuickItem>> delegates;
  for (QQuickItem* row : testing::find_items(v.root, "contactRow")) delegates.emplace_back(row);
  QPointer<QQuickItem> watched = testing::find_text(v.root, "contactTitle", "Person 205");
  QPointer<QQuickItem> renamed = testing::find_text(v.root, "contactTitle", "Person 206");
  ASSERT_TRUE(watched && renamed);
  const double y = watched->mapToScene({0, 0}).y();

  contacts[206]["lastName"] = "Renamed";
  // "Aaron" sorts before each "Person", so the new row goes in above everything on screen. If the
  // list only kept its offset, all that is shown would move down by one row.
  contacts.push_back(contact(99, "Aaron", "", "999"));
  c.f.set_snapshot(snapshot_json(contacts));
  s.reload();
  ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 501; }));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->property("text").toString(), "Person 206 Renamed");
  CallSession held;
  held.callId = "c9";
  held.direction = CallDirection::kOutgoing;
  held.phase = CallPhase::kConnected;
  // Changes the tooltip of every row at once. It must arrive as changed fields of existing rows; a
  // model that was reset would lose the delegates and the scroll position.
  c.destination.set(held);
  QMetaObject::invokeMethod(list, "forceLayout");
  QCoreApplication::processEvents();
  ASSERT_TRUE(watched);
  EXPECT_DOUBLE_EQ(watched->mapToScene({0, 0}).y(), y);
  for (const auto& d : delegates) EXPECT_TRUE(d) << "a delegate was built again";
  // Two steps up from the title is the item that holds the call button as well.
  QQuickItem* button = testing::find_item(watched->parentItem()->parentItem(), "contactCallButton");
  ASSERT_TRUE(button);
  EXPECT_EQ(ContactsView::accessible_name(button), "Transfer to Person 205");
}

// A row's delegate binds each field by its role: a renamed contact signals
// the fields that changed and leaves the others, and the row's context menu
// (made from its key) is not made again.
TEST(ContactsScreenView, ARenamedContactSignalsOnlyItsChangedFields) {
  ContactsFixture c;
  json contacts = json::array({contact(3, "Ann", "", "201"), contact(4, "Ben", "", "202")});
  c.f.set_snapshot(snapshot_json(contacts));
  auto& s = c.make();
  ContactsView v(s);
  // The delegate: the row item around Ann's title, which holds the menu.
  QQuickItem* row = nullptr;
  // The title sits somewhere inside the delegate, so the loop climbs until it meets the item that
  // has a `menuState` property. This does not depend on how many items lie between.
  ASSERT_TRUE(wait_for([&] {
    row = testing::find_text(v.root, "contactTitle", "Ann");
    while (row && row->metaObject()->indexOfProperty("menuState") < 0) row = row->parentItem();
    return row != nullptr;
  }));
  QPointer<QQuickItem> watched = row;
  QObject* menu = row->property("menuState").value<QObject*>();
  ASSERT_TRUE(menu);
  // The properties are declared in QML and have no C++ signal to name, so the signals are given as
  // strings. A wrong name is not a compile error; the check that the spy is valid catches it.
  QSignalSpy title(row, SIGNAL(titleChanged()));
  QSignalSpy tooltip(row, SIGNAL(callTooltipChanged()));
  QSignalSpy subtitle(row, SIGNAL(subtitleChanged()));
  QSignalSpy key(row, SIGNAL(keyChanged()));
  QSignalSpy photo(row, SIGNAL(photoChanged()));
  QSignalSpy menu_changed(row, SIGNAL(menuStateChanged()));
  ASSERT_TRUE(title.isValid()) << "the delegate has no title of its own";

  contacts[0]["lastName"] = "Renamed";
  c.f.set_snapshot(snapshot_json(contacts));
  s.reload();
  ASSERT_TRUE(wait_for([&] { return watched && watched->property("title").toString() == "Ann Renamed"; }));
  // Two fields contain the name, the title and the tooltip, and each signals once. The others keep
  // their values and must stay silent, or their bindings would be worked out again for nothing.
  EXPECT_EQ(title.count(), 1);
  EXPECT_EQ(tooltip.count(), 1);  // "Call Ann Renamed"
  EXPECT_EQ(subtitle.count(), 0);
  EXPECT_EQ(key.count(), 0);
  EXPECT_EQ(photo.count(), 0);
  EXPECT_EQ(menu_changed.count(), 0);
  EXPECT_EQ(watched->property("menuState").value<QObject*>(), menu);
}

TEST(ContactsScreenView, PortalGroupsCallButtonsAndTheErrorState) {
  ContactsFixture c;
  c.server.contacts.contacts = {hosted("1", "Ann", "301", "", "sales"), hosted("2", "Ben", "302", "", "")};
  auto& s = c.make();
  ContactsView v(s);
  // Four local contacts and the portal's two.
  ASSERT_TRUE(wait_for([&] { return v.all("contactRow").size() == 6; }));
  const auto buttons = v.all("contactCallButton");
  ASSERT_FALSE(buttons.empty());
  EXPECT_TRUE(ContactsView::accessible_name(buttons[0]).startsWith("Call "));
  ASSERT_EQ(v.all("contactsAddButton").size(), 1u);
  EXPECT_EQ(ContactsView::accessible_name(v.all("contactsAddButton")[0]), "Add contact");
  s.selectPill("source:portal");
  ASSERT_TRUE(wait_for([&] { return v.all("portalGroup-Ungrouped").size() == 1; }));
  EXPECT_EQ(v.all("portalGroup-sales").size(), 1u);
  // Selecting the portal pill has chosen "sales", its first group, which holds just Ann.
  EXPECT_EQ(v.all("contactsRowCount")[0]->property("text").toString(), "1 contact");
  EXPECT_TRUE(v.all("contactsAddButton").empty());

  // The portal failing with nothing to list: the error state.
  c.server.fail = true;
  s.reload();
  // The search is set while the reload is still under way, so the error and the empty list meet
  // whichever is ready first.
  s.setSearchText("nobody");
  ASSERT_TRUE(wait_for([&] { return v.all("contactsError").size() == 1; }));
  EXPECT_EQ(v.all("contactsError")[0]->property("message").toString(), "Unable to load portal contacts.");
  // The small indicator belongs above rows, the large message takes their place. One of them shows
  // at a time, and clearing the search switches back to the indicator.
  EXPECT_TRUE(v.all("contactsLoadError").empty());
  s.setSearchText("");
  ASSERT_TRUE(wait_for([&] { return v.all("contactsLoadError").size() == 1; }));
}

TEST(ContactsScreenView, TheDetailPageShowsItsTextsPlain) {
  ContactSummary contact;
  contact.first_name = "<b>Ann</b>";
  contact.number = "201";
  contact.details = {{0, 0, "201", 0, true, false}, {0, 4, "ann@example.com", 1, false, false}};
  ContactDetailInputs in;
  in.contact = contact;
  // Made from a contact alone, without any service, which the page must accept.
  ContactDetailState state(in);
  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/ContactDetailScreen.qml"));
  // The state is passed as an initial property so that it is there when the page's bindings are
  // first worked out; setting it afterwards would run them against nothing.
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"detail", QVariant::fromValue<QObject*>(&state)}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  root->setSize(QSizeF(420, 640));
  QQuickItem* name = testing::find_item(root.get(), "contactName");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("text").toString(), "<b>Ann</b>");
  EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
  std::vector<QString> captions;
  for (QQuickItem* item : testing::find_items(root.get(), "contactDetailCaption"))
    captions.push_back(item->property("text").toString());
  // The first detail equals the main number and gets the mark; the e-mail has none.
  EXPECT_EQ(captions, (std::vector<QString>{QString::fromUtf8("Mobile \u00b7 Main"), "Email"}));
}

TEST(ContactsScreenView, TheServerContactPageShowsItsTextsPlain) {
  ServerContactDetailInputs in;
  in.contact = hosted("p1", "<b>Paula</b>\u202e", "301", "", "", "");
  in.contact.company = "Acme";
  // Whether the page has a star depends on this callback being set, so clearing it further down is
  // enough to take the star away. The first state made its copy before that and keeps both its
  // numbers and its star.
  in.set_favorite = [](const std::string&, bool, std::function<void(Status)> done) { done(Ok{}); };
  ServerContactDetailState with_numbers(in);
  in.contact.numbers.clear();
  in.set_favorite = nullptr;
  ServerContactDetailState without(in);
  for (auto* state : {&with_numbers, &without}) {
    QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/ServerContactDetailScreen.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"detail", QVariant::fromValue<QObject*>(state)}})));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setSize(QSizeF(420, 640));
    QQuickItem* name = testing::find_item(root.get(), "serverContactName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_TRUE(name->property("text").toString().startsWith("<b>Paula</b>"));
    // There is no e-mail, so the line under the name falls back to the company.
    EXPECT_EQ(testing::find_item(root.get(), "serverContactSubline")->property("text").toString(), "Acme");
    const bool numbers = state == &with_numbers;
    EXPECT_EQ(testing::find_item(root.get(), "serverContactNoNumbers")->property("visible").toBool(), !numbers);
    EXPECT_EQ(testing::find_item(root.get(), "serverContactStar")->property("visible").toBool(), numbers);
  }
}

// A contact page offscreen, made with its state as the property `key`.
struct PageView : testing::OffscreenView {
  PageView(const char* file, const char* key, QObject* state, QSize size = QSize(420, 640))
      : OffscreenView(file, key, state, size) {}

  // For parts that must be there exactly once. A duplicate is reported but the first one is still
  // returned, so the rest of the test can go on; none at all gives null.
  QQuickItem* one(const QString& name) const {
    const auto items = all(name);
    EXPECT_EQ(items.size(), 1u) << name.toStdString();
    return items.empty() ? nullptr : items[0];
  }
};

TEST(ContactsScreenView, TheLocalContactPageButtonsAndStars) {
  ContactSummary merged;
  merged.first_name = "<b>Paula</b>\u202e";
  // The identifier marks a contact merged in from another source. It can be called and starred
  // here, but it is not the user's to edit or delete, so these buttons are not made at all, while
  // a saved contact gets both.
  merged.identifier = "remote:web:7";
  merged.number = "301";
  merged.details = {{0, 0, "301", 0, true, false}, {0, 4, "p@example.com", 1, false, false}};
  ContactDetailInputs in;
  in.contact = merged;
  ContactDetailState state(in);
  PageView v("ContactDetailScreen.qml", "detail", &state);
  EXPECT_TRUE(v.all("contactEditButton").empty());
  EXPECT_TRUE(v.all("contactDeleteButton").empty());
  EXPECT_EQ(PageView::accessible_name(v.one("contactDetailStar")), "Add to favorites");
  EXPECT_EQ(PageView::accessible_name(v.one("contactDetailCall")), "Voice call");
  EXPECT_EQ(v.one("contactMessage")->isEnabled(), false);
  EXPECT_EQ(v.one("contactName")->property("text").toString(), QString::fromStdString(merged.first_name));

  ContactSummary local;
  local.id = 3;
  local.first_name = "Ann";
  ContactDetailInputs li;
  li.contact = local;
  ContactDetailState ls(li);
  PageView w("ContactDetailScreen.qml", "detail", &ls);
  EXPECT_EQ(PageView::accessible_name(w.one("contactEditButton")), "Edit contact");
  EXPECT_EQ(PageView::accessible_name(w.one("contactDeleteButton")), "Delete contact");
  // The button stays in its place but is disabled when there is no main number to dial, and
  // without any details there are no rows either.
  EXPECT_FALSE(w.one("contactVoiceCall")->isEnabled());  // no main number
  EXPECT_TRUE(w.all("contactDetailRow").empty());
}

// The SIP switches under an own contact follow the SIP snapshot: Favorite
// offered only while the contact is no favorite, BLF only for a favorite;
// a transfer pick hides them and a merged contact has none.
TEST(ContactsScreenView, TheLocalContactPageSipSwitches) {
  testing::ScriptedChannel channel;
  // Gives the same SIP snapshot for each request: contact 3 is a favorite with its lamp on,
  // contact 4 is neither.
  channel.table().set_handler("sipSimple", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    r->success(Value(json{{"enabled", true},
                          {"blfEnabled", true},
                          {"contacts", json::array({{{"id", 3}, {"favorite", 1}, {"blf", 1}, {"presence", 0}},
                                                    {{"id", 4}, {"favorite", 0}, {"blf", 0}, {"presence", 0}}})}}
                         .dump()));
  });
  int made = 0;
  const auto inputs = [&](int64_t id, bool favorite, std::string identifier) {
    ContactDetailInputs in;
    in.contact.id = id;
    in.contact.first_name = "Ann";
    in.contact.number = "20" + std::to_string(id);
    in.contact.favorite = favorite;
    in.contact.identifier = std::move(identifier);
    // Counts how often the page asks for the switches. The new object gets the page's state as its
    // parent, which deletes it.
    in.make_sip_options = [&](const ContactSummary& c, bool offer, QObject* parent) -> QObject* {
      ++made;
      ContactPageHost host;
      host.show_message = [](const QString&) {};
      return new SipContactOptionsState(channel.startup(), host, offer, c, parent);
    };
    return in;
  };
  ObservableCall destination;
  struct Case {
    int64_t id;
    bool favorite;
    bool favorite_switch, blf_switch;
  };
  // The two cases are opposites, so each page shows exactly one switch. For contact 3 the favorite
  // switch would be pointless, and for contact 4 the lamp has no favorite to belong to.
  for (const Case& c : {Case{3, true, false, true}, Case{4, false, true, false}}) {
    SCOPED_TRACE(c.id);
    ContactDetailInputs in = inputs(c.id, c.favorite, "");
    in.call_destination = &destination;
    ContactDetailState state(in);
    PageView v("ContactDetailScreen.qml", "detail", &state);
    // The switches appear once the SIP snapshot has arrived, and either one will do as the sign of
    // that.
    ASSERT_TRUE(wait_for([&] { return !v.all("sipFavoriteSwitch").empty() || !v.all("sipBlfSwitch").empty(); }));
    EXPECT_EQ(v.all("sipFavoriteSwitch").size(), c.favorite_switch ? 1u : 0u);
    EXPECT_EQ(v.all("sipBlfSwitch").size(), c.blf_switch ? 1u : 0u);
    EXPECT_EQ(state.badge_contact_id(), c.id);
    CallSession call;
    call.direction = CallDirection::kOutgoing;
    destination.set(call);
    EXPECT_TRUE(v.all("sipContactOptions").empty());
    // Both cases share this call, so it is cleared again; otherwise the second page would open in
    // the middle of a pick and never show its switches.
    destination.set(std::nullopt);
  }
  const int before = made;
  ContactDetailState merged(inputs(5, false, "remote:web:7"));
  // The count has not moved, so the switches were not made and hidden but never asked for.
  EXPECT_EQ(made, before);
  EXPECT_EQ(merged.sip_options(), nullptr);
  EXPECT_EQ(merged.badge_contact_id(), 0);
  channel.close();
}

// A saved contact with two numbers (the first its main one) and an e-mail.
ContactSummary form_contact(const std::string& first) {
  // The main number is the same text as the first detail's value, and this is how the form knows
  // which detail is the main one.
  ContactSummary c;
  c.id = 5;
  c.first_name = first;
  c.number = "201";
  c.details = {{0, 0, "201", 0, true, false}, {0, 2, "202", 0, false, false}, {0, 4, "a@example.com", 1, false, false}};
  return c;
}

TEST(ContactsScreenView, TheContactFormFieldsFollowTheState) {
  EditContactInputs in;
  in.contact = form_contact("<i>Ann</i>");
  in.groups = {{1, "Family", "g-fam"}};
  EditContactState s(in);
  PageView v("EditContactScreen.qml", "edit", &s, QSize(700, 900));
  EXPECT_EQ(v.one("editTitle")->property("text").toString(), "Edit contact");
  EXPECT_EQ(v.one("firstNameField")->property("text").toString(), "<i>Ann</i>");
  // Two numbers and an e-mail. The empty line for a new detail is not counted here; it has its own
  // field.
  ASSERT_EQ(v.all("detailField").size(), 3u);
  EXPECT_EQ(v.all("ivrTonesButton").size(), 3u);  // two numbers and the new phone detail
  EXPECT_EQ(PageView::accessible_name(v.all("deleteDetailButton")[2]), "Delete Email: a@example.com");
  EXPECT_TRUE(v.one("mainNumber")->isEnabled());
  EXPECT_EQ(v.one("mainNumber")->property("displayText").toString(), "Mobile: 201");
  EXPECT_EQ(v.all("groupRow").size(), 1u);
  EXPECT_EQ(PageView::accessible_name(v.one("editDestructive")), "Delete contact");
  EXPECT_TRUE(v.all("blfSwitch").empty());
  EXPECT_TRUE(v.one("editSave")->isEnabled());

  // A field typed into keeps its delegate while the state follows.
  QQuickItem* second = v.all("detailField")[1];
  // Details are addressed by a key that stays with them, not by position. The item must be the
  // very same one afterwards, since a field made anew would lose the cursor while the user types.
  s.setDetailValue(s.detail_key(1), "2020");
  EXPECT_EQ(v.all("detailField")[1], second);
  EXPECT_EQ(second->property("text").toString(), "2020");
  s.setNewDetailValue("x@example.com");
  // The label is chosen along with the value, so the new entry is added as an e-mail. Adding it
  // clears the entry line for the next one.
  s.setNewDetailLabel(4);
  s.addDetail();
  EXPECT_EQ(v.all("detailField").size(), 4u);
  EXPECT_EQ(v.one("newDetailValue")->property("text").toString(), "");

  // The quick-favorite form: one name and one number, no last name.
  in.quick_favorite = true;
  EditContactState q(in);
  PageView w("EditContactScreen.qml", "edit", &q);
  EXPECT_EQ(w.one("editTitle")->property("text").toString(), "Edit favorite");
  EXPECT_TRUE(w.all("lastNameField").empty());
  EXPECT_EQ(w.one("favoriteNumberField")->property("text").toString(), "201");
  EXPECT_EQ(PageView::accessible_name(w.one("editDestructive")), "Remove from favorites");
  EXPECT_EQ(w.all("chooseFavoriteNumberButton").size(), 1u);
}

// Removing a detail takes its field away and leaves the others, with what
// they hold; a key of a removed detail changes nothing.
TEST(ContactsScreenView, RemovingADetailKeepsTheOtherFields) {
  EditContactInputs in;
  in.contact = form_contact("Ann");
  EditContactState s(in);
  PageView v("EditContactScreen.qml", "edit", &s, QSize(700, 900));
  ASSERT_EQ(v.all("detailField").size(), 3u);
  // Held as pointers that turn null on deletion, so the comparisons below fail if the remaining
  // fields were rebuilt.
  const QPointer<QQuickItem> work = v.all("detailField")[1], mail = v.all("detailField")[2];
  // The key is taken before the removal, because afterwards the first position belongs to the work
  // number.
  const QString first = s.detail_key(0);
  s.removeDetail(first);
  ASSERT_EQ(v.all("detailField").size(), 2u);
  EXPECT_EQ(v.all("detailField")[0], work.data());
  EXPECT_EQ(v.all("detailField")[1], mail.data());
  EXPECT_EQ(work->property("text").toString(), "202");
  // The work number became the main one, and the list shows it.
  EXPECT_EQ(v.one("mainNumber")->property("displayText").toString(), "Work: 202");
  // Editing and removing with the old key must reach nothing. If keys were reused or taken as
  // positions, these lines would change or delete the number 202.
  s.setDetailValue(first, "999");
  s.removeDetail(first);
  ASSERT_EQ(s.detail_list().size(), 2u);
  EXPECT_EQ(s.detail_list()[0].value, "202");
}

TEST(ContactsScreenView, TheCropPage) {
  // A real picture, wider than high, encoded in memory so that the page has something it can
  // decode.
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  ContactPhotoCropState good(png, {});
  PageView v("ContactPhotoCropScreen.qml", "crop", &good);
  EXPECT_EQ(PageView::accessible_name(v.one("cropMove-left")), "Move crop left");
  QQuickItem* zoom = v.one("cropZoom");
  // Read through the accessibility interface, as a screen reader would, because the value of the
  // zoom is put into words there and nowhere else in the test.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(zoom);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name), "Photo zoom");
  EXPECT_EQ(a->text(QAccessible::Description), "1.0 times zoom");
  EXPECT_TRUE(v.one("cropUsePhoto")->isEnabled());
  EXPECT_TRUE(v.all("cropFailed").empty());

  // Bytes that are no picture. The page opens all the same, shows the message and keeps the button
  // for using the photo disabled.
  ContactPhotoCropState bad(QByteArray("no image"), {});
  PageView w("ContactPhotoCropScreen.qml", "crop", &bad);
  EXPECT_EQ(w.one("cropFailed")->property("text").toString(), "Unable to open this image");
  EXPECT_FALSE(w.one("cropUsePhoto")->isEnabled());
}

TEST(ContactsScreen, TheShellOpensTheFormFromTheMenuAndTheAddButton) {
  ShellFixture f;
  f.set_snapshot(snapshot_json(kContacts, kGroups));
  auto& shell = f.start();
  shell.selectTab(1);
  std::unique_ptr<QObject> owned(shell.makeContactsState());
  auto* s = qobject_cast<ContactsScreenState*>(owned.get());
  ASSERT_TRUE(wait_for([&] { return s->list_state() == QLatin1String("rows"); }));
  s->addPressed();
  ASSERT_EQ(f.detail_view->pushed("/contact-edit"), 1);
  auto* form = qobject_cast<EditContactState*>(
      f.detail_view->last("/contact-edit")->properties["edit"].value<QObject*>());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), "New contact");
  std::optional<DesktopListActions> menu;
  s->contact_actions(s->shown_rows().at(0), [&](Result<DesktopListActions> r) { menu = r.value(); });
  // With the shell's real services the entries come later, so the menu is awaited here.
  ASSERT_TRUE(wait_for([&] { return menu.has_value(); }));
  for (const auto& a : *menu) {
    if (a.label != "Edit contact") continue;
    ASSERT_TRUE(a.onSelected);
    a.onSelected([](Status) {});
  }
  // The second push can only come from the menu entry, so this also fails if the loop found no
  // "Edit contact".
  ASSERT_EQ(f.detail_view->pushed("/contact-edit"), 2);
}

// A contact starred while another pill is shown is on the board when its
// pill returns, and the board out of sight polls nothing.
TEST(ContactsScreen, TheFavoritesBoardLoadsAfreshAndStopsWhenNotShown) {
  ShellFixture f;
  json contacts = kContacts;
  f.set_snapshot(snapshot_json(contacts, kGroups));
  auto& shell = f.start();
  shell.selectTab(1);
  std::unique_ptr<QObject> owned(shell.makeContactsState());
  auto* s = qobject_cast<ContactsScreenState*>(owned.get());
  ASSERT_TRUE(wait_for([&] { return s->list_state() == QLatin1String("rows"); }));
  s->selectPill("favorites");
  // Turns null when the board is deleted, which is the only sure sign from outside that its timer
  // is gone too.
  QPointer<FavoritesScreenState> first = qobject_cast<FavoritesScreenState*>(s->favorites_board());
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_for([&] { return first->status() == QLatin1String("shown"); }));
  const int before = first->tiles().size();
  s->selectPill("all");
  // Gone with its lamp timer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  contacts.push_back(contact(9, "Bea", "", "209", {{"favorite", true}}));
  f.set_snapshot(snapshot_json(contacts, kGroups));
  s->selectPill("favorites");
  auto* board = qobject_cast<FavoritesScreenState*>(s->favorites_board());
  ASSERT_NE(board, nullptr);
  // One tile more than at first: the board was made anew and read the contacts again, as a board
  // that had been kept would still show the old number.
  EXPECT_TRUE(wait_for([&] { return board->status() == QLatin1String("shown") && board->tiles().size() == before + 1; }));
}

TEST(ContactsScreen, TheFavoritesPillShowsTheBoardWithoutAHostedProfile) {
  ShellFixture f;
  json contacts = kContacts;
  contacts.push_back(contact(9, "Bea", "", "209", {{"favorite", true}, {"blf", true}}));
  f.set_snapshot(snapshot_json(contacts, kGroups));
  auto& shell = f.start();
  shell.selectTab(1);
  std::unique_ptr<QObject> owned(shell.makeContactsState());
  auto* s = qobject_cast<ContactsScreenState*>(owned.get());
  ASSERT_TRUE(wait_for([&] { return s->list_state() == QLatin1String("rows"); }));
  // The board exists only while its pill is selected; until then the property is null.
  EXPECT_EQ(s->favorites_board(), nullptr);
  s->selectPill("favorites");
  EXPECT_EQ(s->list_state(), "favorites");
  auto* board = qobject_cast<FavoritesScreenState*>(s->favorites_board());
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(wait_for([&] { return board->status() == QLatin1String("shown"); }));
  ASSERT_EQ(board->tiles().size(), 2);
  EXPECT_EQ(board->tiles()[0].toMap()["name"].toString(), "anna");
  // The tab's search field filters the board as well, at once and without a load.
  s->setSearchText("bea");
  EXPECT_EQ(board->tiles().size(), 1);
  board->add();
  EXPECT_EQ(f.detail_view->pushed("/contact-edit"), 1);

  // The board offscreen: a tile per favorite and the header's controls.
  s->setSearchText("");
  testing::OffscreenView v("FavoritesScreen.qml", "board", board, QSize(420, 600));
  ASSERT_TRUE(wait_for([&] { return v.all("favorite-9").size() == 1; }));
  EXPECT_EQ(v.all("favorite-4").size(), 1u);
  EXPECT_EQ(testing::OffscreenView::accessible_name(v.all("favoritesAdd").at(0)), "Add favorite");
  EXPECT_EQ(testing::OffscreenView::accessible_name(v.all("favoritesView").at(0)), "List view");
  EXPECT_EQ(v.all("favoriteState").size(), 1u);  // the busy-lamp favorite only
  EXPECT_EQ(v.all("favoriteState")[0]->property("text").toString(), "Unavailable");
  // A long press opens the action sheet under the favorite's name and number.
  {
    QQuickItem* tile = v.all("favorite-9").at(0);
    // The press needs a point in the window, so the middle of the tile is converted from the
    // tile's own coordinates.
    const QPoint at = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
    QTest::mousePress(&v.window, Qt::LeftButton, {}, at);
    // Held longer than the platform's press-and-hold time, with some margin for a slow machine; a
    // shorter press would count as a tap.
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 400);
    QTest::mouseRelease(&v.window, Qt::LeftButton, {}, at);
    QObject* sheet = v.root->findChild<QObject*>("favoriteActionSheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(wait_for([&] { return sheet->property("opened").toBool(); }));
    EXPECT_EQ(sheet->property("name").toString(), "Bea");
    EXPECT_EQ(sheet->property("number").toString(), "209");
    EXPECT_EQ(sheet->property("key").toLongLong(), 9);
    QMetaObject::invokeMethod(sheet, "close");
    // Closing can take a moment to play out, so the test waits until the sheet is really away
    // before it goes on with the page beneath.
    ASSERT_TRUE(wait_for([&] { return !sheet->property("visible").toBool(); }));
  }
  board->toggleView();
  ASSERT_TRUE(wait_for([&] { return v.all("favorites-list").size() == 1; }));
  // The button names the view it leads to, not the present one, so its name changes from "List
  // view" to "Grid view".
  EXPECT_EQ(testing::OffscreenView::accessible_name(v.all("favoritesView").at(0)), "Grid view");
}

// The busy lamps are read again every few seconds: a lamp that changes is
// repainted in its tile, and no tile is built again.
TEST(ContactsScreenView, ABusyLampChangeRepaintsItsTileAndRebuildsNone) {
  ShellFixture f;
  json contacts = kContacts;
  contacts.push_back(contact(9, "Bea", "", "209", {{"favorite", true}, {"blf", true}}));
  f.set_snapshot(snapshot_json(contacts, kGroups));
  // Replaces the scripted reply, so the next SIP read gives Bea's lamp the new state. Everything
  // else stays the same, and the lamp is the only thing that can change on the board.
  auto lamps = [&](const char* state) {
    const json sip = {{"enabled", true}, {"registered", true}, {"blfEnabled", true}, {"profileId", 4},
                      {"contacts", {{{"id", 9}, {"blf", 1}, {"favorite", 1}, {"presence", 0}, {"blfState", state}}}}};
    f.channel.table().set_reply("sipSimple", MethodReply::success(Value(sip.dump())));
  };
  // Set before the shell starts, so that no read finds the channel without a reply for it.
  lamps("Idle");
  auto& shell = f.start();
  shell.selectTab(1);
  std::unique_ptr<QObject> owned(shell.makeContactsState());
  auto* s = qobject_cast<ContactsScreenState*>(owned.get());
  ASSERT_TRUE(wait_for([&] { return s->list_state() == QLatin1String("rows"); }));
  s->selectPill("favorites");
  auto* board = qobject_cast<FavoritesScreenState*>(s->favorites_board());
  ASSERT_NE(board, nullptr);
  testing::OffscreenView v("FavoritesScreen.qml", "board", board, QSize(420, 600));
  ASSERT_TRUE(wait_for([&] { return testing::find_text(v.root, "favoriteState", "Idle") != nullptr; }));
  QPointer<QQuickItem> state = testing::find_text(v.root, "favoriteState", "Idle");
  std::vector<QPointer<QQuickItem>> tiles;
  for (const char* name : {"favorite-4", "favorite-9"}) tiles.emplace_back(testing::find_item(v.root, name));

  lamps("On The Phone");
  // Reads the lamps directly, so the test does not have to wait for the board's timer.
  board->refresh_lamps();
  ASSERT_TRUE(wait_for([&] { return state && state->property("text").toString() == "On The Phone"; }));
  // An unchanged answer must not disturb the tiles either, as this is what happens at most of the
  // reads.
  board->refresh_lamps();  // the same lamps again
  QCoreApplication::processEvents();
  for (const auto& t : tiles) EXPECT_TRUE(t) << "a tile was built again";
}

// The team's presence changes reload the list: a member whose presence
// changed is repainted in its row, and no row is built again.
TEST(ContactsScreenView, ATeamMemberChangeKeepsTheRows) {
  // Answers each question at once from `members`. It is declared before the team's state, which
  // keeps a pointer to it, and so outlives it.
  struct Directory : NativeHostedDirectoryRepository {
    std::vector<TeamMember> members;
    void directory(bool, ResultCallback<std::vector<TeamMember>> done) override { done(members); }
    void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
    void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
    void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
    void branding(bool, ResultCallback<std::optional<AppBranding>> done) override {
      done(std::optional<AppBranding>());
    }
  } directory;
  for (int i = 0; i < 40; ++i) {
    TeamMember m;
    m.extension_id = "e" + std::to_string(i);
    m.extension = std::to_string(200 + i);
    // The names run from "Member 100" to "Member 139", all of equal length, so their order as text
    // is that of their numbers and member 1 is "Member 101".
    m.display_name = "Member " + std::to_string(100 + i);
    m.connected = true;
    m.availability = "available";
    directory.members.push_back(m);
  }
  TeamScreenInputs in;
  in.directory = &directory;
  TeamScreenState team(std::move(in));
  testing::OffscreenView v("TeamScreen.qml", "team", &team);
  ASSERT_TRUE(wait_for([&] { return !v.all("teamMember").empty(); }));
  std::vector<QPointer<QQuickItem>> rows;
  for (QQuickItem* row : v.all("teamMember")) rows.emplace_back(row);
  QPointer<QQuickItem> second = testing::find_text(v.root, "teamMemberName", "Member 101");
  ASSERT_TRUE(second);
  // Changes one member in the directory itself; the load that follows then brings the same forty
  // with a single difference.
  directory.members[1].availability = "busy";
  team.load();
  QQuickItem* presence = testing::find_item(second->parentItem(), "teamMemberPresence");
  ASSERT_TRUE(wait_for([&] { return presence->property("text").toString().contains("Busy"); }));
  for (const auto& r : rows) EXPECT_TRUE(r) << "a row was built again";
}

TEST(ContactsScreenView, TheReorderPageMovesRows) {
  QVariantList rows;
  // The rows are handed over as plain maps, just as the page gets them from whoever opens it.
  for (int i = 1; i <= 3; ++i) rows.push_back(QVariantMap{{"id", i}, {"name", QString("F%1").arg(i)}, {"number", "20"}});
  testing::OffscreenView v("ReorderFavorites.qml", "navigator", nullptr);
  ASSERT_TRUE(v.root);
  v.root->setProperty("args", QVariantMap{{"favorites", rows}});
  auto ids = [&] {
    // A QML function returns its result as a variant, so the return argument must be of that type
    // for the call to be found.
    QVariant out;
    QMetaObject::invokeMethod(v.root, "ids", Q_RETURN_ARG(QVariant, out));
    return out.toList();
  };
  EXPECT_EQ(ids(), (QVariantList{1, 2, 3}));
  ASSERT_TRUE(wait_for([&] { return v.all("moveDown").size() == 3; }));
  EXPECT_FALSE(v.all("moveUp")[0]->isEnabled());  // the first row cannot move up
  EXPECT_FALSE(v.all("moveDown")[2]->isEnabled());  // nor the last one down
  // Presses the button the way assistive technology does, so reordering works without dragging.
  // Moving the first row down swaps it with the second: 1, 2, 3 becomes 2, 1, 3.
  QMetaObject::invokeMethod(v.all("moveDown")[0], "accessiblePress");
  EXPECT_EQ(ids(), (QVariantList{2, 1, 3}));
}

}  // namespace
}  // namespace quillon::ui
