/*
 * Tests the favorites settings, the tile grid arithmetic and the favorites board against scripted
 * collaborators. The settings tests run over a preference store in memory, which answers a write
 * at once unless told to hold it. The board tests seed a contact store, set a SIP snapshot and
 * call make(), which wires callbacks that record calls, commands, messages and dialogs, then waits
 * for the first load. After that a test changes the script, runs an action and reads the records.
 * A changed SIP snapshot reaches the board when it is next read, not when it is assigned.
 */
#include "ui/contacts/favorites_screen_state.h"

#include <gtest/gtest.h>

#include <utility>

#include "ui/contacts/contact_store_fixture.h"
#include "ui/platform/clear_reset_local_caches.h"
#include "ui/platform/preference_store.h"

namespace quillon::ui {
namespace {

using testing::Json;
using testing::wait_for;

// Preferences in memory; a write may be made to fail.
class MemoryStore : public PreferenceStore {
 public:
  std::map<std::string, Json> values;
  bool fail = false;
  void load(Done done) override { done(true); }
  std::optional<Json> get(const std::string& key) const override {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> keys() const override { return {}; }
  // held: the write is answered later, by answer().
  bool held = false;
  std::vector<Done> waiting;
  // A failing store leaves the old value in place, so a test can tell a refused write from an
  // accepted one. A held write has already changed `values`; what is delayed is the answer.
  void set(const std::string& key, Json value, Done done) override {
    if (!fail) values[key] = std::move(value);
    if (held) return waiting.push_back(std::move(done));
    done(!fail);
  }
  // The list is taken out before the loop, so a callback that writes again adds to a fresh list
  // and not to the one being walked. `fail` is read here, at the time of the answer.
  void answer() {
    for (auto& done : std::exchange(waiting, {})) done(!fail);
  }
  void remove(const std::string& key, Done done) override {
    values.erase(key);
    done(true);
  }
  // The settings are stored as one JSON text under one key, so tests compare the text itself. at()
  // throws when nothing was written yet.
  std::string record() const { return values.at(kFavoritesPreferenceKey).get<std::string>(); }
};

TEST(FavoritesPreferences, PickupPrefixesAndDestinations) {
  // The long one is exactly 32 characters (12 + 12 + 8), the most allowed; the long one among the
  // bad has 33. A space in front is refused here, although saving trims it first.
  for (const char* good : {"*6", "#8", "0", "*#0123456789*#0123456789*#012345"}) EXPECT_TRUE(validPickupPrefix(good)) << good;
  for (const char* bad : {"", " *6", "*6a", "*#0123456789*#0123456789*#0123456"}) EXPECT_FALSE(validPickupPrefix(bad)) << bad;
  // The prefix goes in front of the user part, behind a lower-case "sip:" or "sips:". Spaces
  // around the extension are dropped, one inside it is refused. In "201@a@b" the first @ ends the
  // user part, so the rest is kept as it stands.
  struct Case {
    const char* prefix;
    const char* extension;
    const char* want;  // empty: the error
    const char* error;
  } cases[] = {
      {"*6", "201", "*6201", ""},
      {"*6", "sip:201", "sip:*6201", ""},
      {"*6", "sips:201@pbx.example", "sips:*6201@pbx.example", ""},
      {"#8", " 201 ", "#8201", ""},
      {"*6", "SIP:201", "", "Invalid pickup extension"},
      {"*6", "20 1", "", "Invalid pickup extension"},
      {"*6", "201@host;x", "", "Invalid pickup extension"},
      {"*6x", "201", "", "Invalid pickup prefix"},
      {"*6", "sip:", "", "Invalid pickup extension"},
      {"*6", "201@", "", "Invalid pickup extension"},
      {"*6", "201@a@b", "*6201@a@b", ""},
  };
  for (const auto& c : cases) {
    const auto r = favoritePickupDestination(c.prefix, c.extension);
    if (*c.want) {
      ASSERT_TRUE(r.ok()) << c.extension;
      EXPECT_EQ(r.value(), c.want);
    } else {
      ASSERT_FALSE(r.ok()) << c.extension;
      EXPECT_EQ(r.error().kind, AppError::Kind::kFormat);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // A contact's number near the dial limit is read without recursing per character.
  const std::string digits(32000, '5');
  ASSERT_TRUE(favoritePickupDestination("*6", "sip:" + digits + "@pbx").ok());
  // The mismatch comes after all 32000 digits, so the whole run has been read before the number is
  // refused.
  EXPECT_FALSE(favoritePickupDestination("*6", digits + " x").ok());
}

TEST(FavoritesPreferences, LoadingTheRecord) {
  // Bad entries in the order are skipped one by one: of 3, 3, "7" and 5, the second 3 and the text
  // go, leaving 3 and 5. Missing prefixes or a prefix of the wrong type reject the whole record
  // instead, so the valid order and view beside them are lost too.
  struct Case {
    const char* record;
    std::vector<int64_t> order;
    bool list;
    std::string prefix3;
  } cases[] = {
      {R"({"order":[3,3,"7",5],"pickupPrefixes":{"3":"*6"},"view":"list"})", {3, 5}, true, "*6"},
      {R"({"order":[1],"pickupPrefixes":{},"view":"List"})", {1}, false, ""},
      {R"({"order":[1],"view":"list"})", {}, false, ""},                        // no prefixes: defaults
      {R"({"order":[1],"pickupPrefixes":{"3":6},"view":"list"})", {}, false, ""},  // a prefix not a text
      {"not json", {}, false, ""},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    FavoritesPreferences p(store);
    // Settings from before, so a reset shows.
    store.values[kFavoritesPreferenceKey] = R"({"order":[9],"pickupPrefixes":{"3":"#1"},"view":"list"})";
    p.load();
    store.values[kFavoritesPreferenceKey] = c.record;
    p.load();
    EXPECT_EQ(p.order(), c.order) << c.record;
    EXPECT_EQ(p.list_view(), c.list) << c.record;
    EXPECT_EQ(p.prefix(3), c.prefix3) << c.record;
  }
  // No record: the settings stay.
  MemoryStore store;
  FavoritesPreferences p(store);
  store.values[kFavoritesPreferenceKey] = R"({"order":[4],"pickupPrefixes":{},"view":"list"})";
  p.load();
  store.values.clear();
  // An absent record is treated differently from an unreadable one: "not json" above resets the
  // order, while this keeps {4}.
  p.load();
  EXPECT_EQ(p.order(), (std::vector<int64_t>{4}));
}

TEST(FavoritesPreferences, SavingKeepsTheKeyOrderAndRefusesBadPrefixes) {
  MemoryStore store;
  FavoritesPreferences p(store);
  std::vector<std::string> errors;
  // As used below, a change holds the list view, the order, the profile id and the prefix for that
  // profile. A nullopt leaves that setting as it was, so one save can touch a single setting.
  auto save = [&](FavoritesPreferences::Change c) {
    p.save(c, [&](Status s) { errors.push_back(s.ok() ? "" : s.error().message); });
  };
  save({std::nullopt, std::vector<int64_t>{12, 5, 40}, 3, " *6 "});
  // The texts are compared exactly, so the order of the keys in the record counts as well as their
  // values. The prefix was trimmed before it was stored.
  EXPECT_EQ(store.record(), R"({"order":[12,5,40],"pickupPrefixes":{"3":"*6"},"view":"grid"})");
  save({true, std::nullopt, std::nullopt, ""});
  EXPECT_EQ(store.record(), R"({"order":[12,5,40],"pickupPrefixes":{"3":"*6"},"view":"list"})");
  // "*6" and 32 more digits make 34 characters, over the limit of 32. Neither this nor the next
  // save reaches the record.
  save({std::nullopt, std::nullopt, 3, "*6" + std::string(32, '1')});
  save({std::nullopt, std::nullopt, 3, "*6a"});
  // An empty prefix is no valid prefix, but in a save it means removing the entry of that profile.
  save({std::nullopt, std::nullopt, 3, ""});
  EXPECT_EQ(store.record(), R"({"order":[12,5,40],"pickupPrefixes":{},"view":"list"})");
  store.fail = true;
  save({false, std::vector<int64_t>{1}, std::nullopt, ""});
  // The store answers inside set(), so the six results are already here, in the order of the
  // saves.
  EXPECT_EQ(errors, (std::vector<std::string>{"", "", "Invalid pickup prefix", "Invalid pickup prefix", "",
                                              "Unable to save favorites settings"}));
  EXPECT_TRUE(p.list_view());  // the failed write changed nothing
  EXPECT_EQ(p.order(), (std::vector<int64_t>{12, 5, 40}));
}

// A board closed while its settings are written: the late answer touches nothing.
TEST(FavoritesPreferences, AWriteAnsweredAfterTheSettingsAreGoneChangesNothing) {
  MemoryStore store;
  store.held = true;
  bool answered = false;
  {
    // The inner block destroys the settings while the store still holds their callback. The
    // callback must notice this by itself, since the store calls it regardless.
    FavoritesPreferences p(store);
    p.save({true, std::vector<int64_t>{7}, std::nullopt, ""}, [&](Status) { answered = true; });
  }
  store.answer();
  EXPECT_FALSE(answered);
}

// The number follows from the id: id 1 gets "201".
ContactSummary favorite(int64_t id, const std::string& first, bool blf = false) {
  ContactSummary c;
  c.id = id;
  c.first_name = first;
  c.favorite = true;
  c.blf = blf;
  c.number = std::to_string(200 + id);
  return c;
}

TEST(FavoritesPreferences, SortingByOrderThenNameThenId) {
  MemoryStore store;
  FavoritesPreferences p(store);
  store.values[kFavoritesPreferenceKey] = R"({"order":[7,2],"pickupPrefixes":{},"view":"grid"})";
  p.load();
  ContactSummary buddy = favorite(9, "Buddy");
  buddy.xmpp_jid = "b@x";
  ContactSummary plain = favorite(10, "Plain");
  plain.favorite = false;
  const auto sorted = p.sorted({favorite(5, "bob"), favorite(3, "Bob"), favorite(2, "Zed"), favorite(7, "Amy"),
                                favorite(0, "New"), buddy, plain, favorite(4, "alice")});
  std::vector<int64_t> ids;
  for (const auto& c : sorted) ids.push_back(c.id);
  // 7 and 2 come first, in the saved order. The others follow by name without regard to case:
  // alice (4), then the two Bobs, a tie that the lower id wins, 3 before 5. Left out are id 0, the
  // contact with an XMPP address and the one that is no favorite.
  EXPECT_EQ(ids, (std::vector<int64_t>{7, 2, 4, 3, 5}));
  // `to` counts in the list after the row was taken out: without 1 the list is {2, 3}, and
  // position 2 is its end. A target outside the list changes nothing.
  EXPECT_EQ(move_favorite({1, 2, 3}, 0, 2), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_EQ(move_favorite({1, 2, 3}, 2, 1), (std::vector<int64_t>{1, 3, 2}));
  EXPECT_EQ(move_favorite({1, 2, 3}, 0, -1), (std::vector<int64_t>{1, 2, 3}));
}

TEST(FavoritesGrid, ColumnsTileHeightAndAvatar) {
  struct Case {
    double w, h, s;
    FavoritesGrid want;
  } cases[] = {
      {360, 640, 1.0, {3, 144, 64}},      // 3 columns at least; 4 rows fit 144
      {360, 500, 1.0, {3, 118.5, 54.5}},  // 4 rows of 3 fit above the least height
      {360, 300, 1.0, {4, 104, 40}},      // too low even for 4: the least height
      {1000, 700, 1.0, {8, 144, 64}},
      {250, 640, 1.0, {2, 104, 40}},      // narrow: no minimum of three
      {360, 640, 1.2, {3, 153.5, 64}},
      {360, 640, 1.3, {2, 126.8, 46}},    // 1.3: columns from the widths alone
  };
  for (const auto& c : cases) {
    // The same 360 by 640 gives three columns at scale 1.2 but two at 1.3, so the minimum of three
    // depends on the text scale as well as on the width.
    const FavoritesGrid g = favorites_grid(c.w, c.h, c.s);
    EXPECT_EQ(g.columns, c.want.columns) << c.w << "x" << c.h << "@" << c.s;
    EXPECT_NEAR(g.tile_height, c.want.tile_height, 0.01) << c.w << "x" << c.h << "@" << c.s;
    EXPECT_NEAR(g.avatar, c.want.avatar, 0.01) << c.w << "x" << c.h << "@" << c.s;
  }
}

// The board over the scripted contact store and a scripted SIP runtime.
struct Board : testing::ContactStoreFixture {
  MemoryStore prefs;
  AppLifecycleSource lifecycle{false};
  // Each read hands out a copy of this. The empty object stands for no SIP account.
  Json sip = Json::object();
  bool sip_fails = false;
  bool picking = false;
  std::vector<std::string> calls, messages, commands;
  // An edit page stays open until the test calls the stored callback; true means it saved.
  std::vector<std::pair<EditContactInputs, std::function<void(bool)>>> edits;
  // Without a value the dialog counts as cancelled; the same goes for reorder_answer.
  std::optional<std::string> dialog_answer;
  std::vector<std::string> dialogs;
  std::optional<std::vector<int64_t>> reorder_answer;
  int changed = 0;
  // Declared last, so it is destroyed first: the state holds pointers to `prefs` and `lifecycle`,
  // and its callbacks use this Board.
  std::unique_ptr<FavoritesScreenState> state;

  FavoritesScreenState& make() {
    FavoritesInputs in;
    in.snapshots = repository.get();
    in.preferences = &prefs;
    in.lifecycle = &lifecycle;
    // Without the timer the lamps change when a test asks for it, not in the middle of its checks.
    in.refresh_ms = 0;
    in.call = [this](const std::string& n, const std::string& name, std::function<void(Status)> done) {
      calls.push_back(name + ":" + n);
      done(Ok{});
    };
    in.picking = [this] { return picking; };
    in.changed = [this] { ++changed; };
    in.sip_command = [this](const nlohmann::ordered_json& c, std::function<void(Result<nlohmann::json>)> done) {
      // The command is an ordered_json, so its keys keep the order they were added in and the
      // dumped text can be compared.
      commands.push_back(c.dump());
      done(nlohmann::json::object());
    };
    in.sip_snapshot = [this](std::function<void(Result<nlohmann::json>)> done) {
      if (sip_fails) return done(AppError::of(AppError::Kind::kOther, "no"));
      done(nlohmann::json(sip));
    };
    in.push_edit = [this](EditContactInputs e, std::function<void(bool)> done) { edits.push_back({std::move(e), done}); };
    in.choose_contact = [](auto done) { done(std::optional<FavoriteContactSelection>()); };
    in.reorder = [this](const std::vector<ContactSummary>&, auto done) { done(reorder_answer); };
    in.pickup_dialog = [this](const std::string& prefix, auto done) {
      dialogs.push_back(prefix);
      done(dialog_answer);
    };
    in.show_message = [this](const QString& m) { messages.push_back(m.toStdString()); };
    state = std::make_unique<FavoritesScreenState>(std::move(in));
    // The first load answers later, so the board is not ready when the constructor returns. EXPECT
    // is needed here because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(wait_for([&] { return state->status() != QLatin1String("loading"); }));
    return *state;
  }
  // "name|number|state|ringing" per tile.
  std::vector<std::string> tiles() const {
    std::vector<std::string> out;
    for (const auto& t : state->tiles()) {
      const auto m = t.toMap();
      out.push_back((m["name"].toString() + "|" + m["number"].toString() + "|" + m["state"].toString() + "|" +
                     (m["ringing"].toBool() ? "ringing" : ""))
                        .toStdString());
    }
    return out;
  }
  // Profile 3 is the default because pickup prefixes are kept by profile id; the pickup test reads
  // its saved prefix back under 3.
  static Json lamp_snapshot(Json rows, int64_t profile = 3) {
    return Json{{"enabled", true}, {"registered", true}, {"blfEnabled", true}, {"profileId", profile}, {"contacts", rows}};
  }
};

Json row(int64_t id, const std::string& state, int presence = 0) {
  return Json{{"id", id}, {"blf", 1}, {"favorite", 1}, {"presence", presence}, {"blfState", state}};
}

// Five contacts give four tiles, as the last is no favorite. Sorted by name, Ann (2) comes before
// Bob (1), so a mix-up of row and id shows. Cy's number has a space to make a pickup fail, and Dee
// has no busy lamp.
Json favorites_json() {
  return Json::array({{{"id", 1}, {"firstName", "Bob"}, {"number", "201"}, {"favorite", true}, {"blf", true}},
                      {{"id", 2}, {"firstName", "Ann"}, {"number", "202"}, {"favorite", true}, {"blf", true}},
                      {{"id", 3}, {"firstName", "Cy"}, {"number", "20 3"}, {"favorite", true}, {"blf", true}},
                      {{"id", 4}, {"firstName", "Dee"}, {"number", "204"}, {"favorite", true}},
                      {{"id", 5}, {"firstName", "Not"}, {"number", "205"}}});
}

TEST(FavoritesBoard, BusyLampsRingingAndTheBackground) {
  Board b;
  b.seed(favorites_json());
  b.sip = Board::lamp_snapshot(Json::array({row(1, "RINGING"), row(2, "On The Phone", 1), row(3, "")}));
  auto& s = b.make();
  EXPECT_EQ(s.status(), "shown");
  // The ringing state is matched without regard to case. Ann's and Cy's rows both read
  // "Unavailable", while Dee, without a lamp, has an empty state.
  EXPECT_EQ(b.tiles(), (std::vector<std::string>{"Ann|202|Unavailable|", "Bob|201|RINGING|ringing",
                                                 "Cy|20 3|Unavailable|", "Dee|204||"}));
  EXPECT_TRUE(s.can_reorder());
  // While a transfer target is picked: no pickup; a tap goes to the pick.
  b.picking = true;
  // The flag takes effect without a refresh, because tiles() asks picking() anew.
  EXPECT_EQ(b.tiles()[1], "Bob|201|RINGING|");
  s.tap(1);  // Bob's id
  EXPECT_EQ(b.calls, (std::vector<std::string>{"Bob:201"}));
  b.picking = false;

  // The background hides the lamps at once; coming back reloads.
  b.lifecycle.set_state(AppLifecycle::kInactive);
  EXPECT_EQ(b.tiles()[1], "Bob|201|Unavailable|");
  // Counted before resuming, so that the wait below needs a new load and is not satisfied by the
  // first one.
  const size_t loads = b.count("uiSnapshot");
  b.lifecycle.set_state(AppLifecycle::kResumed);
  ASSERT_TRUE(wait_for([&] { return b.count("uiSnapshot") > loads && b.tiles()[1] == "Bob|201|RINGING|ringing"; }));

  // A failed refresh empties the snapshot; the account unregistered shows no lamp either.
  b.sip_fails = true;
  s.refresh_lamps();
  // The last good lamps are not kept after a failed read, so an old "ringing" cannot stay on the
  // tile.
  EXPECT_EQ(b.tiles()[1], "Bob|201|Unavailable|");
  b.sip_fails = false;
  b.sip["registered"] = false;
  s.refresh_lamps();
  EXPECT_EQ(b.tiles()[1], "Bob|201|Unavailable|");

  // The search filters without a load.
  s.setQuery(" BO ");
  // The query is trimmed and compared without regard to case, so " BO " finds Bob.
  EXPECT_EQ(b.tiles().size(), 1u);
  s.setQuery("nobody");
  EXPECT_EQ(s.empty_text(), "No matching favorites");
}

TEST(FavoritesBoard, Pickup) {
  Board b;
  b.seed(favorites_json());
  b.sip = Board::lamp_snapshot(Json::array({row(1, "Ringing"), row(3, "ringing")}));
  auto& s = b.make();
  // No prefix yet: the settings open and nothing is dialled.
  b.dialog_answer = " *6 ";
  // Profile 3 has no prefix, so the dialog opens with an empty text and its answer is trimmed and
  // saved. The user has to pick up again to dial.
  s.pickUp(1);  // Bob
  EXPECT_EQ(b.dialogs, (std::vector<std::string>{""}));
  EXPECT_TRUE(b.calls.empty());
  EXPECT_EQ(s.preferences().prefix(3), "*6");
  s.pickUp(1);
  // The saved "*6" in front of "201" gives "*6201".
  EXPECT_EQ(b.calls, (std::vector<std::string>{"Bob:*6201"}));
  // A number with a space: the pattern refuses it.
  s.pickUp(3);  // Cy
  EXPECT_EQ(b.messages, (std::vector<std::string>{"Check the pickup prefix and extension number"}));
  // The account changed, or the ringing stopped, before the pickup.
  b.sip["profileId"] = 4;
  // There was no refresh since the profile changed, so the board still holds a ringing lamp of
  // profile 3. The refusal shows that a pickup reads the SIP snapshot again before it dials.
  s.pickUp(1);
  b.sip = Board::lamp_snapshot(Json::array({row(1, "Idle")}));
  s.refresh_lamps();
  b.sip = Board::lamp_snapshot(Json::array({row(1, "Ringing")}));
  // Returns the board to a ringing lamp on profile 3. The next snapshot is idle and not refreshed,
  // so the pickup finds out by its own read that the ringing stopped.
  s.refresh_lamps();
  b.sip = Board::lamp_snapshot(Json::array({row(1, "Idle")}));
  s.pickUp(1);
  EXPECT_EQ(b.messages.size(), 3u);
  EXPECT_EQ(b.messages[1], "This extension is no longer ringing on the selected account");
  EXPECT_EQ(b.messages[2], "This extension is no longer ringing on the selected account");
  EXPECT_EQ(b.calls.size(), 1u);
  // A refused pickup must clear the busy flag as well, or the board would stay locked.
  EXPECT_FALSE(s.busy());

  // Without a SIP account the settings refuse.
  b.sip = Json::object();
  s.refresh_lamps();
  s.pickupSettings();
  EXPECT_EQ(b.messages.back(), "Select a SIP account to configure call pickup");
}

TEST(FavoritesBoard, EditRemoveReorderAndTheView) {
  Board b;
  b.seed(favorites_json());
  auto& s = b.make();
  s.add();
  ASSERT_EQ(b.edits.size(), 1u);
  EXPECT_TRUE(b.edits[0].first.quick_favorite);
  EXPECT_TRUE(static_cast<bool>(b.edits[0].first.choose_contact));
  // Id 0 marks a contact that does not exist yet.
  EXPECT_EQ(b.edits[0].first.contact.id, 0);
  s.toggleEditMode();
  s.tap(2);  // in edit mode a tap edits
  // The first edit page was not answered, and the second opens all the same.
  ASSERT_EQ(b.edits.size(), 2u);
  EXPECT_EQ(b.edits[1].first.contact.first_name, "Ann");
  EXPECT_FALSE(static_cast<bool>(b.edits[1].first.choose_contact));
  // Reporting a saved edit is what raises `changed`; opening the page did not.
  b.edits[1].second(true);
  EXPECT_EQ(b.changed, 1);

  s.remove(2);
  EXPECT_EQ(b.commands, (std::vector<std::string>{R"({"op":"contact","contactId":2,"feature":"favorite","enabled":false})"}));
  EXPECT_EQ(b.changed, 2);

  // Favorite 2 is still in the list: the scripted command is recorded but does not alter the
  // seeded contacts.
  b.reorder_answer = std::vector<int64_t>{4, 3, 2, 1};
  s.reorder();
  std::vector<int64_t> ids;
  for (const auto& f : s.favorites()) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 3, 2, 1}));
  EXPECT_FALSE(s.list_view());
  s.toggleView();
  EXPECT_TRUE(s.list_view());
  // Switching the view kept the order saved just before.
  EXPECT_EQ(b.prefs.record(), R"({"order":[4,3,2,1],"pickupPrefixes":{},"view":"list"})");
  b.prefs.fail = true;
  s.toggleView();
  // The view follows the stored setting, so a failed write leaves the list showing and tells the
  // user.
  EXPECT_TRUE(s.list_view());
  EXPECT_EQ(b.messages, (std::vector<std::string>{"Unable to save favorites view"}));

  // One favorite: no reordering.
  Board c;
  c.seed(Json::array({{{"id", 1}, {"firstName", "Solo"}, {"number", "1"}, {"favorite", true}}}));
  EXPECT_FALSE(c.make().can_reorder());
}

// A tile's actions go by its contact id: after a reload moved the tile
// they act on the same favorite, and once it is gone on none.
TEST(FavoritesBoard, TileActionsFollowTheirFavorite) {
  struct Case {
    const char* name;
    Json reload;
    std::vector<std::string> calls, commands;
  } const kCases[] = {
      {"moved by a new favorite before it",
       [] {
         Json c = favorites_json();
         c.push_back({{"id", 6}, {"firstName", "Aaa"}, {"number", "206"}, {"favorite", true}});
         return c;
       }(),
       {"Bob:201"},
       {R"({"op":"contact","contactId":1,"feature":"favorite","enabled":false})"}},
      {"no longer a favorite",
       [] {
         Json c = favorites_json();
         c[0]["favorite"] = false;
         return c;
       }(),
       {},
       {}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    Board b;
    b.seed(favorites_json());
    auto& s = b.make();
    ASSERT_EQ(s.tile_model()->keyAt(1), "1");  // Bob, second after Ann
    b.seed(k.reload);
    s.load();
    // One condition serves both cases: either favorite 6 has arrived, or the four tiles have
    // become three.
    ASSERT_TRUE(wait_for([&] { return s.tile_model()->indexOfKey(QStringLiteral("6")) >= 0 || s.tile_model()->count() == 3; }));
    // In the first case the tiles are now Aaa, Ann, Bob and so on. An action by row would reach
    // Ann in Bob's old place.
    s.tap(1);
    s.pickUp(1);  // not ringing: nothing
    s.remove(1);
    s.edit(99);  // no such favorite
    EXPECT_EQ(b.calls, k.calls);
    EXPECT_EQ(b.commands, k.commands);
    EXPECT_TRUE(b.edits.empty());
  }
}

TEST(FavoritesBoard, AHostedProfileShowsNothingAndRefusesCalls) {
  Board b;
  // This snapshot has favorites, and the SIP one below has a ringing lamp, so the empty board
  // comes from the active hosted profile and not from a lack of data.
  b.channel.table().set_handler("uiSnapshot", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    r->success(uikit::Value(Json{{"contacts", favorites_json()},
                                 {"accounts", Json::array()}, {"hostedProfiles", Json::array({{{"id", 1}, {"active", true}, {"extensionId", "e1"}, {"apiUrl", "https://p.example"}}})}}
                                .dump()));
  });
  b.sip = Board::lamp_snapshot(Json::array({row(1, "Ringing")}));
  auto& s = b.make();
  EXPECT_EQ(s.status(), "hosted");
  EXPECT_TRUE(s.tiles().isEmpty());
  // Refused although the SIP snapshot names profile 3: the hosted profile takes precedence.
  s.pickupSettings();
  EXPECT_EQ(b.messages, (std::vector<std::string>{"Select a SIP account to configure call pickup"}));
  EXPECT_TRUE(b.calls.empty());
}

}  // namespace
}  // namespace quillon::ui
