// The buddy data, the buddy list and the buddy editor over a scripted
// native side.

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ui/messaging/sip_simple_service.h"
#include "ui/testing/manual_timers.h"
#include "ui/xmpp/buddies/byo_buddies_list_state.h"
#include "ui/xmpp/buddies/byo_buddy_editor_state.h"
#include "ui/xmpp/buddies/byo_test_native.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;

// One contact per rule. Pat is on an account with presence and is listed; Off is on account 5,
// whose presence is off; Plain has presence 0 and no address. Pat is the one that should come out
// as a buddy.
json sip_side() {
  return {{"enabled", true},
          {"presenceEnabled", true},
          {"profileId", 4},
          {"accounts", json::array({{{"profileId", 4}, {"name", "Office"}, {"presenceEnabled", true}},
                                    {{"profileId", 5}, {"name", "Home"}, {"presenceEnabled", false}}})},
          {"contacts", json::array({{{"id", 8}, {"name", "Pat"}, {"address", "sip:201@pbx.example"}, {"presence", 1},
                                     {"presenceAvailable", true}, {"presenceState", "Busy"}, {"profileId", 4}},
                                    {{"id", 9}, {"name", "Off"}, {"address", "sip:202@pbx.example"}, {"presence", 1},
                                     {"presenceAvailable", false}, {"profileId", 5}},
                                    {{"id", 10}, {"name", "Plain"}, {"presence", 0}}})}};
}

// Bob has a request waiting, Ann is not subscribed, and Zed belongs to account 2. Zed is listed
// when second_enabled turns that account on, which lets a test tell a refreshed snapshot from the
// first one.
json xmpp_side(bool second_enabled = false) {
  return {{"xmppEnabled", true},
          {"domain", "localhost"},
          {"accounts", json::array({{{"id", 1}, {"name", "Work"}, {"enabled", 1}},
                                    {{"id", 2}, {"name", "Play"}, {"enabled", second_enabled ? 1 : 0}}})},
          {"roster", json::array({{{"profileId", 1}, {"jid", "bob@localhost"}, {"name", "Bob"}, {"show", 0},
                                   {"subscription", 3}, {"subscriptionRequested", 1}},
                                  {{"profileId", 1}, {"jid", "ann@localhost"}, {"name", ""}, {"show", 1},
                                   {"subscription", 2}},
                                  {{"profileId", 2}, {"jid", "zed@localhost"}, {"name", "Zed"}}})}};
}

TEST(ByoBuddyData, BuddiesAndAccounts) {
  ByoBuddyData d{sip_side(), xmpp_side()};
  // buddies() keeps the order of the snapshots, SIP before XMPP, so Bob comes before Ann here.
  // Sorting by name is left to the list state.
  std::vector<std::string> listed;
  for (const json& b : d.buddies()) listed.push_back(b["account"].get<std::string>() + " " + b["name"].get<std::string>());
  // The contact on the account without presence, and the disabled account's roster, are not listed.
  EXPECT_EQ(listed, (std::vector<std::string>{"sip:4 Pat", "xmpp:1 Bob", "xmpp:1 Ann"}));
  EXPECT_EQ(d.buddies()[2]["address"], "ann@localhost");

  auto keys = [](const ByoBuddyData& data) {
    std::vector<std::string> out;
    for (const json& a : data.accounts()) out.push_back(a["key"].get<std::string>() + "=" + a["name"].get<std::string>());
    return out;
  };
  // One enabled XMPP account is called plain "XMPP"; with two, each gets its own name after the
  // dot. The SIP account is named from its entry in the accounts list even when it is the one
  // account offered.
  EXPECT_EQ(keys(d), (std::vector<std::string>{"sip:4=SIP \u00B7 Office", "xmpp:1=XMPP"}));
  EXPECT_EQ(keys(ByoBuddyData{sip_side(), xmpp_side(true)}),
            (std::vector<std::string>{"sip:4=SIP \u00B7 Office", "xmpp:1=XMPP \u00B7 Work", "xmpp:2=XMPP \u00B7 Play"}));
  // A single-account SIP snapshot, and XMPP on without an enabled account.
  json single = sip_side();
  // Without an accounts list the offered key is plain "sip", yet the buddy's own key still holds
  // the profile id of its contact, "sip:4". The two forms differ, and an editor has to cope with
  // both.
  single.erase("accounts");
  // XMPP is on but has no enabled account, which gives the "xmpp:setup" entry, a way to the
  // account page and not an account to save to.
  json no_accounts = {{"xmppEnabled", true}, {"accounts", json::array({{{"id", 1}, {"enabled", 0}}})}};
  const ByoBuddyData one{single, no_accounts};
  EXPECT_EQ(keys(one), (std::vector<std::string>{"sip=SIP", "xmpp:setup=XMPP"}));
  EXPECT_EQ(one.accounts()[0]["profileId"], 4);
  EXPECT_EQ(one.buddies()[0]["account"], "sip:4");
  EXPECT_TRUE(ByoBuddyData{}.accounts().empty());
  // Mistyped members read as empty.
  EXPECT_TRUE((ByoBuddyData{{{"presenceEnabled", true}, {"enabled", true}, {"contacts", "x"}},
                            {{"xmppEnabled", true}, {"roster", 3}}}.buddies().empty()));
}

TEST(ByoBuddyData, PresenceAndStatusWords) {
  // Presence comes from show alone: 0 and 2 are available, 4 away, 3 busy, and 5, a missing value
  // or a string count as unavailable. The status repeats that word unless the subscription has
  // something to say, and a waiting request goes before a pending approval, as the last row shows.
  struct Case {
    json row;
    const char* presence;
    const char* status;
  } cases[] = {
      {{{"show", 0}, {"subscription", 3}}, "Available", "Available"},
      {{{"show", 2}, {"subscription", 3}}, "Available", "Available"},
      {{{"show", 4}, {"subscription", 1}}, "Away", "Away"},
      {{{"show", 3}, {"subscription", 3}}, "Busy", "Busy"},
      {{{"show", 5}, {"subscription", 3}}, "Unavailable", "Unavailable"},
      {{{"show", "2"}}, "Unavailable", "Unavailable"},
      {{{"show", 0}, {"subscription", 2}}, "Available", "Not subscribed"},
      {{{"show", 0}, {"subscription", 0}, {"subscriptionPending", 1}}, "Available", "Awaiting approval"},
      {{{"subscription", 2}, {"status", "Subscription requested"}}, "Unavailable", "Presence request"},
      {{{"subscriptionRequested", 1}, {"subscriptionPending", 1}}, "Unavailable", "Presence request"},
  };
  // The rows have no names, so a failure prints the row itself.
  for (const Case& c : cases) {
    EXPECT_EQ(xmppBuddyPresence(c.row), c.presence) << c.row.dump();
    EXPECT_EQ(xmppBuddyStatus(c.row), c.status) << c.row.dump();
  }
}

TEST(ByoBuddyData, LoadAsksBothAtOnceAndGivesUpOnASlowHalf) {
  testing::ByoNative native;
  native.set("sipSimple", "snapshot", sip_side());
  // This answer is kept back until release(), so the XMPP half is still open when the limit of 300
  // ms passes.
  native.hold("xmpp", "snapshot");
  SipSimpleService sip(native.channel.startup());
  XmppService xmpp(native.channel.startup());
  std::optional<ByoBuddyData> got;
  QElapsedTimer clock;
  clock.start();
  ByoBuddyData::load(sip, xmpp, 300, [&](ByoBuddyData d) { got = std::move(d); });
  // Both were asked before either answered.
  ASSERT_TRUE(wait_for([&] { return native.holding() == 1 && native.count("sipSimple", "messagingAccounts") == 1; }));
  ASSERT_TRUE(wait_for([&] { return got.has_value(); }));
  // A little under the limit, because a timer may fire slightly early. What matters is that load()
  // waited for the slow half instead of handing over the quick one at once.
  EXPECT_GE(clock.elapsed(), 250);
  EXPECT_TRUE(got->sip_enabled());
  // The half that was given up is an empty object, so the buddies of the other half can still be
  // shown.
  EXPECT_EQ(got->xmpp, json::object());
  // The late answer changes nothing.
  native.release(xmpp_side().dump());
  // The late answer has to be through before the next line, or that check would pass simply
  // because nothing had arrived yet.
  ASSERT_TRUE(native.barrier());
  EXPECT_EQ(got->xmpp, json::object());
}

// Runs a list state over the scripted native side and records what it asks of its surroundings:
// messages, reloads and opened editors.
struct List {
  testing::ByoNative native;
  // Shared with the state, so the test can advance the very timers the poll runs on.
  std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
  bool current = true;
  std::vector<QString> messages;
  int reloads = 0;
  std::vector<json> opened;
  // The editor's callback, kept instead of called, so the test decides when the editor closes and
  // whether it changed something.
  std::function<void(bool)> editor_done;
  // The last member, so it is destroyed first, while the members its callbacks write to still
  // exist.
  std::unique_ptr<ByoBuddiesListState> state;

  // The callbacks capture this, so a List must stay where it is once the state is made.
  ByoBuddiesListState& make(ByoBuddyData data) {
    ByoBuddiesListInputs in;
    in.channel = &native.channel.startup();
    in.data = std::move(data);
    in.timers = timers;
    in.route_current = [this] { return current; };
    in.reload = [this] { ++reloads; };
    // Id 8 is Pat, the one contact with a photo. The length is given so the bytes aren't taken as
    // ending at a zero.
    in.contact_photo = [](int64_t id) -> std::optional<QByteArray> {
      if (id == 8) return QByteArray("\x89PNG", 4);
      return std::nullopt;
    };
    in.show_message = [this](const QString& m) { messages.push_back(m); };
    in.open_editor = [this](std::optional<QByteArray>, const ByoBuddyData&, const json& buddy, std::function<void(bool)> done) {
      opened.push_back(buddy);
      editor_done = std::move(done);
    };
    state = std::make_unique<ByoBuddiesListState>(std::move(in));
    return *state;
  }
  // One field from each row, in the order shown. Everything is read as a string, so a flag
  // compares as "true" or "false".
  std::vector<QString> field(const char* key) {
    std::vector<QString> out;
    for (const QVariant& r : state->rows()) out.push_back(r.toMap()[key].toString());
    return out;
  }
};

TEST(ByoBuddiesList, RowsSortedSearchedAndBadged) {
  List l;
  auto& state = l.make(ByoBuddyData{sip_side(), xmpp_side()});
  // By name across both kinds: the SIP buddy Pat comes last here, though the data lists it first.
  EXPECT_EQ(l.field("title"), (std::vector<QString>{"Ann", "Bob", "Pat"}));
  // An XMPP buddy shows its status here and a SIP buddy its address; Pat's "Busy" appears as the
  // presence instead.
  EXPECT_EQ(l.field("subtitle"), (std::vector<QString>{"Not subscribed", "Presence request", "sip:201@pbx.example"}));
  EXPECT_EQ(l.field("presence"), (std::vector<QString>{"Away", "Available", "Busy"}));
  EXPECT_EQ(l.field("request"), (std::vector<QString>{"false", "true", "false"}));
  // The local contact's photo for the SIP buddy.
  EXPECT_TRUE(l.field("imageUrl")[2].startsWith("image://avatar/"));
  EXPECT_TRUE(l.field("imageUrl")[0].isEmpty());
  // Only the address holds the text.
  state.setSearch("  BOB@LOCAL ");
  EXPECT_EQ(l.field("title"), std::vector<QString>{"Bob"});
  state.setSearch("nobody");
  EXPECT_TRUE(state.rows().isEmpty());
}

TEST(ByoBuddiesList, AcceptSendsThenRefreshesAndAFailureShowsItsMessage) {
  List l;
  l.native.set("xmpp", "snapshot", xmpp_side());
  auto& state = l.make(ByoBuddyData{json::object(), xmpp_side()});
  ASSERT_EQ(l.field("title")[1], "Bob");
  const QString bob = l.field("key")[1];
  // Held so the first answer is still on its way when the second respond() comes.
  l.native.hold("xmpp", "subscription");
  state.respond(bob, true);
  // Set before respond() returns, which is what makes the next call a dropped one.
  EXPECT_TRUE(state.responding());
  state.respond(bob, false);  // dropped while the first runs
  ASSERT_TRUE(wait_for([&] { return l.native.holding() == 1; }));
  l.native.release("{}");
  ASSERT_TRUE(wait_for([&] { return !state.responding(); }));
  // One command with accept true: the Decline sent in between never left.
  EXPECT_EQ(l.native.commands("xmpp"),
            std::vector<json>{json::parse(R"({"op":"subscription","profileId":1,"jid":"bob@localhost","accept":true})")});
  // Checked without a wait: the refresh after a successful answer has already been asked for when
  // responding turns false.
  EXPECT_EQ(l.native.count("xmpp", "snapshot"), 1u);

  l.native.set("xmpp", "subscription", {{"error", "XMPP account is not connected"}});
  state.respond(bob, false);
  ASSERT_TRUE(wait_for([&] { return !l.messages.empty() && !state.responding(); }));
  EXPECT_EQ(l.messages, std::vector<QString>{"XMPP account is not connected"});
  // Still the one from the Accept above: a failed answer shows its message and doesn't refresh.
  EXPECT_EQ(l.native.count("xmpp", "snapshot"), 1u);
}

TEST(ByoBuddiesList, RefreshesOnlyWhileCurrentAndReloadsAfterTheEditor) {
  List l;
  // Here account 2 is enabled, unlike in the data the list starts with, so a refresh can be seen
  // by Zed turning up.
  l.native.set("xmpp", "snapshot", xmpp_side(true));
  auto& state = l.make(ByoBuddyData{json::object(), xmpp_side()});
  l.current = false;
  // Nine seconds are three polls of three seconds, and none of them may ask while another page is
  // on top. The barrier makes sure a request would have been counted by now.
  l.timers->advance(std::chrono::seconds(9));
  ASSERT_TRUE(l.native.barrier());
  EXPECT_EQ(l.native.count("xmpp", "snapshot"), 0u);
  l.current = true;
  l.timers->advance(std::chrono::seconds(3));
  ASSERT_TRUE(wait_for([&] { return l.field("title").size() == 3; }));  // Zed's account is now enabled
  EXPECT_FALSE(state.refreshing());

  const QString zed = l.field("key")[2];
  state.openBuddy(zed);
  ASSERT_EQ(l.opened.size(), 1u);
  EXPECT_EQ(l.opened[0]["jid"], "zed@localhost");
  // False means the editor changed nothing, so there is no reload.
  l.editor_done(false);
  EXPECT_EQ(l.reloads, 0);
  const size_t before = l.native.count("xmpp", "snapshot");
  state.openBuddy(zed);
  l.editor_done(true);
  // The contacts screen is told to reload inside the callback. The list also refreshes its own
  // XMPP half, which is the one extra snapshot waited for below.
  EXPECT_EQ(l.reloads, 1);
  ASSERT_TRUE(wait_for([&] { return l.native.count("xmpp", "snapshot") == before + 1 && !state.refreshing(); }));
  state.dispose();
  // dispose() has to give up the poll timer, or it would go on firing for a list no longer shown.
  EXPECT_EQ(l.timers->live(), 0u);
}

// A request answered or a buddy opened after the list changed goes to that
// buddy wherever it now sorts, and to none once it has left the list.
TEST(ByoBuddiesList, ActionsFollowTheBuddyNotItsPlace) {
  // "Aaron" sorts before "Ann", so Bob moves from index 1 to index 2 while his key stays the same.
  json moved = xmpp_side();
  moved["roster"].push_back({{"profileId", 1}, {"jid", "aaron@localhost"}, {"name", "Aaron"}, {"show", 0}});
  json gone = xmpp_side();
  gone["roster"].erase(0);  // Bob
  struct Case {
    const char* name;
    json xmpp;
    bool bob_listed;
  } cases[] = {{"a buddy sorted above", moved, true}, {"the buddy gone", gone, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List l;
    l.native.set("xmpp", "snapshot", xmpp_side());
    auto& state = l.make(ByoBuddyData{json::object(), xmpp_side()});
    ASSERT_EQ(l.field("title"), (std::vector<QString>{"Ann", "Bob"}));
    const QString bob = l.field("key")[1];
    state.setData(ByoBuddyData{json::object(), c.xmpp});
    // indexOfKey gives -1 for a key that isn't in the list.
    ASSERT_EQ(state.row_model()->indexOfKey(bob), c.bob_listed ? 2 : -1);
    state.openBuddy(bob);
    state.respond(bob, true);
    // With Bob gone respond() does nothing, so this holds at once. The barrier after it gives a
    // command sent by mistake the time to show up in the count.
    ASSERT_TRUE(wait_for([&] { return !state.responding(); }));
    ASSERT_TRUE(l.native.barrier());
    if (!c.bob_listed) {
      EXPECT_TRUE(l.opened.empty());
      EXPECT_TRUE(l.native.commands("xmpp").empty());
      continue;
    }
    ASSERT_EQ(l.opened.size(), 1u);
    EXPECT_EQ(l.opened[0]["jid"], "bob@localhost");
    EXPECT_EQ(l.native.commands("xmpp"),
              std::vector<json>{json::parse(R"({"op":"subscription","profileId":1,"jid":"bob@localhost","accept":true})")});
  }
}

// Runs an editor state with its dialogs and pages replaced by scripted answers. The public members
// set before an action decide those answers, the counters and lists record what was asked.
struct Editor {
  testing::ByoNative native;
  int sip_refreshes = 0;
  int account_pages = 0;
  std::optional<json> account_row;
  std::string account_domain;
  bool confirm_yes = true;
  int confirms = 0;
  std::optional<QByteArray> cropped;
  // What the next reload returns; a test sets it to say how things stand after the account page.
  ByoBuddyData reloaded;
  std::vector<QVariant> closed;
  std::unique_ptr<ByoBuddyEditorState> state;

  ByoBuddyEditorState& make(ByoBuddyData data, std::optional<json> buddy = std::nullopt,
                            std::optional<QByteArray> image = std::nullopt) {
    ByoBuddyEditorInputs in;
    in.channel = &native.channel.startup();
    in.data = std::move(data);
    in.buddy = std::move(buddy);
    in.image = std::move(image);
    // This and the callbacks below answer before they return, so a flow made of them, such as
    // setupXmpp(), is finished when the call comes back and can be checked without a wait.
    in.confirm_delete = [this](std::function<void(bool)> answer) {
      ++confirms;
      answer(confirm_yes);
    };
    in.open_account = [this](const std::optional<json>& row, const std::string& domain, std::function<void()> done) {
      ++account_pages;
      account_row = row;
      account_domain = domain;
      done();
    };
    in.load_data = [this](std::function<void(ByoBuddyData)> done) { done(reloaded); };
    in.refresh_sip = [this](std::function<void()> done) {
      ++sip_refreshes;
      done();
    };
    in.crop = [this](const QByteArray&, std::function<void(std::optional<QByteArray>)> done) { done(cropped); };
    state = std::make_unique<ByoBuddyEditorState>(std::move(in));
    // Each close request is recorded and the state stays alive, so one editor can save several
    // times in a test.
    QObject::connect(state.get(), &ByoBuddyEditorState::closeRequested, [this](const QVariant& r) { closed.push_back(r); });
    return *state;
  }
};

TEST(ByoBuddyEditor, SaveNeedsAnAddressAndAnAccount) {
  Editor e;
  auto& state = e.make(ByoBuddyData{sip_side(), xmpp_side()});
  EXPECT_EQ(state.title(), "New buddy");
  EXPECT_EQ(state.account(), "sip:4");
  EXPECT_TRUE(state.sip());
  EXPECT_FALSE(state.can_save());
  state.setAddress("   ");
  EXPECT_FALSE(state.can_save());
  // Must do nothing, since the address is blank. The single command expected further down proves
  // it.
  state.save();
  state.setAddress(" 201 ");
  EXPECT_TRUE(state.can_save());
  state.setName(" Pat ");
  state.save();
  ASSERT_TRUE(wait_for([&] { return !e.closed.empty(); }));
  EXPECT_TRUE(e.closed[0].toBool());
  // The SIP snapshot was republished before the page closed.
  EXPECT_EQ(e.sip_refreshes, 1);
  // Name and address are trimmed when they are sent: " Pat " becomes "Pat" and " 201 " becomes
  // "201". A new buddy goes out with id 0.
  EXPECT_EQ(e.native.commands("sipSimple"),
            std::vector<json>{json({{"op", "saveBuddy"}, {"name", "Pat"}, {"profileId", 4}, {"id", 0}, {"address", "201"}})});

  // The set-up entry first: the set-up text, no save.
  Editor s;
  json no_accounts = {{"xmppEnabled", true}, {"domain", "localhost"}, {"accounts", json::array({{{"id", 3}, {"enabled", 0}}})}};
  auto& setup = s.make(ByoBuddyData{json::object(), no_accounts});
  EXPECT_TRUE(setup.needs_xmpp_account());
  setup.setAddress("kim@localhost");
  // An address alone isn't enough: the set-up entry is no account that a buddy could be saved to.
  EXPECT_FALSE(setup.can_save());
  setup.save();
  // The account page for the first (disabled) row; the reload picks the first "xmpp:" key.
  s.reloaded = ByoBuddyData{json::object(), xmpp_side()};
  // Opens the account page, reloads the data and chooses the account anew, in that order, so the
  // selection is made from the reloaded accounts.
  setup.setupXmpp();
  EXPECT_EQ(s.account_pages, 1);
  EXPECT_EQ((*s.account_row)["id"], 3);
  EXPECT_EQ(s.account_domain, "localhost");
  EXPECT_EQ(setup.account(), "xmpp:1");
  // The field follows the account into the reloaded list.
  ASSERT_GE(setup.account_index(), 0);
  EXPECT_EQ(setup.account_model()->keyAt(setup.account_index()), "xmpp:1");
  EXPECT_EQ(setup.account_name(), setup.account_model()->at(setup.account_index())["name"].toString());
  EXPECT_FALSE(setup.sip());
  // The address typed before the detour is still there, so with a real account chosen nothing more
  // is needed.
  EXPECT_TRUE(setup.can_save());
  // Still no enabled account after the page: the set-up entry again.
  s.reloaded = ByoBuddyData{json::object(), no_accounts};
  setup.setupXmpp();
  EXPECT_EQ(setup.account(), "xmpp:setup");
  ASSERT_TRUE(s.native.barrier());
  // Neither the refused save() nor the set-up sent a command.
  EXPECT_TRUE(s.native.commands("xmpp").empty());
}

TEST(ByoBuddyEditor, PhotoGoesOnlyWhenChangedAndDeleteSendsTheName) {
  // Taken from buddies(), so the editor gets a buddy in the form the list hands over.
  const json bob = ByoBuddyData{json::object(), xmpp_side()}.buddies()[0];
  Editor e;
  auto& state = e.make(ByoBuddyData{json::object(), xmpp_side()}, bob, QByteArray("\xAB\x01", 2));
  EXPECT_EQ(state.title(), "Edit buddy");
  EXPECT_TRUE(state.address_read_only());
  state.setAddress("other@localhost");
  // An XMPP buddy is known by its address, so the editor ignores the change instead of just
  // greying out the field.
  EXPECT_EQ(state.address(), "bob@localhost");
  state.setName(" Bobby ");
  // The photo hasn't been touched, so this command carries no imageHex at all; the expected base
  // object below has no such key.
  state.save();
  ASSERT_TRUE(wait_for([&] { return e.closed.size() == 1; }));
  state.removePhoto();
  state.save();
  ASSERT_TRUE(wait_for([&] { return e.closed.size() == 2; }));
  // A picked and cropped photo, in lower-case hex.
  QTemporaryDir dir;
  const QString file = dir.filePath("p.png");
  {
    // The block closes the file, so its content is written out before the editor reads it. It
    // needn't be an image, because the crop callback ignores what it gets.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("img");
  }
  e.cropped = QByteArray("\xFE\x0A", 2);
  state.pickPhoto();
  // Busy from the moment the picker opens until the chosen photo has been handled.
  EXPECT_TRUE(state.busy());
  state.photoChosen(QUrl::fromLocalFile(file).toString());
  EXPECT_FALSE(state.busy());
  state.save();
  ASSERT_TRUE(wait_for([&] { return e.closed.size() == 3; }));
  // Delete: cancelled sends nothing; confirmed sends the trimmed name and no photo.
  e.confirm_yes = false;
  state.remove();
  ASSERT_TRUE(e.native.barrier());
  EXPECT_EQ(e.native.commands("xmpp").size(), 3u);
  e.confirm_yes = true;
  state.remove();
  ASSERT_TRUE(wait_for([&] { return e.closed.size() == 4; }));
  const std::vector<json> sent = e.native.commands("xmpp");
  // The part the three saves share. JSON objects compare by content, so the order of the keys
  // doesn't matter.
  const json base = {{"op", "saveBuddy"}, {"name", "Bobby"}, {"profileId", 1}, {"jid", "bob@localhost"}};
  json removed = base, picked = base;
  removed["imageHex"] = "";
  picked["imageHex"] = "fe0a";
  EXPECT_EQ(sent, (std::vector<json>{base, removed, picked,
                                     json({{"op", "deleteBuddy"}, {"name", "Bobby"}, {"profileId", 1}, {"jid", "bob@localhost"}})}));
  EXPECT_EQ(e.confirms, 2);
}

TEST(ByoBuddyEditor, SingleSipAccountAndFailures) {
  json single = sip_side();
  single.erase("accounts");
  Editor e;
  e.native.set("sipSimple", "saveBuddy", {{"error", "Buddy no longer exists"}});
  // Without an accounts list the buddy's key is still "sip:4", from its contact, and the editor
  // has to keep it although the offered accounts have plain "sip".
  const json pat = ByoBuddyData{single, json::object()}.buddies()[0];
  auto& state = e.make(ByoBuddyData{single, json::object()}, pat);
  ASSERT_EQ(state.account(), "sip:4");
  // An existing SIP buddy's address can be changed.
  state.setAddress("sip:203@pbx.example");
  EXPECT_EQ(state.address(), "sip:203@pbx.example");
  state.save();
  ASSERT_TRUE(wait_for([&] { return !state.busy() && !state.error().isEmpty(); }));
  EXPECT_EQ(state.error(), "Buddy no longer exists");
  // A failed save neither republishes the SIP snapshot nor closes the page, so the user can
  // correct the entry and try again.
  EXPECT_EQ(e.sip_refreshes, 0);
  EXPECT_TRUE(e.closed.empty());

  // The "sip" key: no profileId; a failure without a message.
  Editor n;
  n.native.set("sipSimple", "saveBuddy", {{"error", ""}});
  auto& fresh = n.make(ByoBuddyData{single, json::object()});
  ASSERT_EQ(fresh.account(), "sip");
  fresh.setAddress("204");
  fresh.save();
  ASSERT_TRUE(wait_for([&] { return !fresh.busy() && !fresh.error().isEmpty(); }));
  EXPECT_EQ(fresh.error(), "Unable to complete the SIP action.");
  // The plain "sip" key names no profile, so the command has no profileId, unlike the one for
  // "sip:4".
  EXPECT_EQ(n.native.commands("sipSimple"),
            std::vector<json>{json({{"op", "saveBuddy"}, {"name", ""}, {"id", 0}, {"address", "204"}})});

  // An unreadable photo file.
  fresh.pickPhoto();
  fresh.photoChosen("/nonexistent/photo.png");
  EXPECT_EQ(fresh.error(), "Unable to open contact photo");
  // The failure has to end the busy state as well, or the editor would stay blocked after one bad
  // file.
  EXPECT_FALSE(fresh.busy());
}

}  // namespace
}  // namespace quillon::ui
