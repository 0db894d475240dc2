// The call handling page and the rule editor over a scripted engine.

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "ui/settings/pages/call_handling_screen_state.h"
#include "ui/settings/pages/dnd_rule_screen_state.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::Value;
using Json = nlohmann::ordered_json;

// A valid reply with all the page reads. "extra" and "revision" are not read by it, which lets the
// save test show that they come back untouched, and there is no autoAnswer entry under
// "management".
constexpr char kDndSettings[] = R"({"version":1,"dnd":false,"until":0,"rules":[],"autoAnswer":false,"delay":3,)"
                                R"("route":"system","headsetOnly":false,"tone":true,"revision":"r1","extra":"kept",)"
                                R"("management":{"dnd":{"managed":false,"available":true,"allowOverride":true,"overridden":false}}})";

// The engine: each get answers the current settings text, each save the next
// scripted save reply (the settings when none is scripted).
struct Engine {
  // Guards settings, save_replies and sent, which the channel's handler shares with the test; the
  // helpers below take it for each access.
  std::mutex mutex;
  std::string settings = kDndSettings;
  std::deque<std::string> save_replies;
  std::vector<std::string> sent;
  testing::ScriptedChannel channel;
  std::vector<QString> snacks;
  std::vector<std::pair<QString, QVariantMap>> pushed;
  // The callback of the last page pushed. A test calls it to play the editor's result, and a
  // further push replaces it.
  std::function<void(QVariant)> push_done;
  // Fixed, so end times can be compared exactly; local, because chooseUntil() builds its time in
  // the local zone.
  QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);

  Engine() {
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const std::string text = call.arguments.as_string();
      // Recorded before the reply is sent, so a command can be counted while its answer has yet to
      // reach the page.
      sent.push_back(text);
      std::string reply = settings;
      // The search relies on the command being dumped without spaces. An unscripted save gets the
      // settings back, which have no "error" and so count as a success.
      if (text.find(R"("action":"save")") != std::string::npos && !save_replies.empty()) {
        reply = save_replies.front();
        save_replies.pop_front();
      }
      r->success(Value(reply));
    });
  }
  // Runs before the members are destroyed, so the handler's mutex and texts still exist when the
  // channel closes. Tests create the engine before the page, so the page and its channel pointer
  // go first.
  ~Engine() { channel.close(); }
  void answer(std::string text) {
    std::lock_guard lock(mutex);
    settings = std::move(text);
  }
  void save_reply(std::string text) {
    std::lock_guard lock(mutex);
    save_replies.push_back(std::move(text));
  }
  std::vector<std::string> commands() {
    std::lock_guard lock(mutex);
    return sent;
  }
  CallHandlingInputs inputs(int64_t account, bool auto_answer) {
    CallHandlingInputs in;
    in.channel = &channel.startup();
    in.account_id = account;
    in.auto_answer = auto_answer;
    in.push = [this](const QString& route, const QVariantMap& p, std::function<void(QVariant)> done) {
      pushed.emplace_back(route, p);
      push_done = std::move(done);
    };
    in.snack = [this](const QString& text) { snacks.push_back(text); };
    in.now = [this] { return now; };
    // The C locale fixes the texts, such as 22:00, whatever the machine uses.
    in.locale = QLocale::c();
    return in;
  }
  // Waits for the reply to the n-th command.
  bool loaded(CallHandlingScreenState& state, size_t commands) {
    // Two waits, since the command is recorded before the page has its answer. This suits a first
    // read only: after it has_settings() stays true and the second wait ends at once.
    return wait_for([&] { return this->commands().size() >= commands; }) &&
           wait_for([&] { return state.has_settings() || !state.error().isEmpty(); });
  }
};

// Replaces whole top-level members and does not merge below them: a given "management" drops the
// base's dnd entry.
Json with(const char* base, const Json& changes) {
  Json out = Json::parse(base);
  for (const auto& [key, value] : changes.items()) out[key] = value;
  return out;
}

TEST(CallHandlingScreenState, ReadsAndSavesTheWholeSettingsWithTheFeature) {
  Engine engine;
  CallHandlingScreenState state(engine.inputs(0, false));
  state.start();
  ASSERT_TRUE(engine.loaded(state, 1));
  // Compared as text, which holds because the ordered JSON type keeps members in the order load()
  // sets them.
  EXPECT_EQ(engine.commands()[0], R"({"op":"callHandling","action":"get","accountId":0})");
  EXPECT_EQ(state.title(), "Do Not Disturb");
  EXPECT_FALSE(state.managed());
  EXPECT_TRUE(state.editable());

  state.setDnd(true);
  QVariant closed;
  QObject::connect(&state, &CallHandlingScreenState::closeRequested, [&](const QVariant& r) { closed = r; });
  state.save();
  EXPECT_TRUE(state.saving());
  EXPECT_FALSE(state.can_save());
  state.save();  // a second press while the first runs sends nothing
  ASSERT_TRUE(wait_for([&] { return closed.isValid(); }));
  EXPECT_TRUE(closed.toBool());
  const auto sent = engine.commands();
  ASSERT_EQ(sent.size(), 2u);
  // The settings nested whole, with what the page does not show.
  nlohmann::json expected = nlohmann::json::parse(kDndSettings);
  expected["dnd"] = true;
  const Json save = Json::parse(sent[1]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : save.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"op", "action", "accountId", "settings", "feature", "reset"}));
  EXPECT_EQ(save["op"], "callHandling");
  EXPECT_EQ(save["action"], "save");
  EXPECT_EQ(save["accountId"], 0);
  // The plain json type ignores member order, which may change when the reply is converted.
  EXPECT_EQ(nlohmann::json(save["settings"]), expected);
  EXPECT_EQ(save["feature"], "dnd");
  EXPECT_EQ(save["reset"], false);
}

TEST(CallHandlingScreenState, TheManagementMatrix) {
  struct Case {
    const char* entry;  // the page's management entry, or none
    bool editable;
    bool managed;
    const char* title;
    const char* subtitle;
    bool defaults;
  } kCases[] = {
      {nullptr, true, false, "Administrator defaults available", "", false},
      {R"({"managed":true,"available":false,"allowOverride":true})", false, true, "Managed by your administrator",
       "This feature is disabled by your administrator.", false},
      {R"({"available":false})", false, false, "Managed by your administrator",
       "This feature is disabled by your administrator.", false},
      {R"({"managed":true,"available":true,"allowOverride":false,"overridden":true})", false, true,
       "Managed by your administrator", "", false},
      {R"({"managed":true,"available":true,"allowOverride":true,"overridden":true})", true, true,
       "Administrator defaults available", "", true},
      {R"({"managed":"true","allowOverride":1})", true, false, "Administrator defaults available", "", false},
  };
  // The last case has a text and a number where booleans belong: "true" is not true, so not
  // managed, and 1 is not false, so still editable. The first has no entry at all and takes the
  // defaults.
  for (const Case& c : kCases) {
    // A fresh engine per case, so commands()[0] is this case's read and a count of 1 means that no
    // save went out.
    Engine engine;
    Json settings = Json::parse(kDndSettings);
    // The page's feature is autoAnswer; the dnd entry must not count.
    settings["management"] = Json{{"dnd", {{"available", false}}}};
    // Without an entry the feature is absent from "management", while the dnd one says
    // unavailable; picking the wrong one would lock the page.
    if (c.entry) settings["management"]["autoAnswer"] = Json::parse(c.entry);
    engine.answer(settings.dump());
    CallHandlingScreenState state(engine.inputs(7, true));
    state.start();
    ASSERT_TRUE(engine.loaded(state, 1));
    const std::string label = c.entry ? c.entry : "none";
    EXPECT_EQ(engine.commands()[0], R"({"op":"callHandling","action":"get","accountId":7})");
    EXPECT_EQ(state.editable(), c.editable) << label;
    EXPECT_EQ(state.can_save(), c.editable) << label;
    EXPECT_EQ(state.managed(), c.managed) << label;
    EXPECT_EQ(state.management_title().toStdString(), c.title) << label;
    EXPECT_EQ(state.management_subtitle().toStdString(), c.subtitle) << label;
    EXPECT_EQ(state.defaults_offered(), c.defaults) << label;
    // A locked page takes no edits and sends no save.
    state.setAutoAnswer(true);
    // autoAnswer starts as false, so it ends as true exactly when the edit was let through.
    EXPECT_EQ(state.auto_answer(), c.editable) << label;
    if (!c.editable) {
      state.save();
      EXPECT_EQ(engine.commands().size(), 1u) << label;
    }
  }
}

TEST(CallHandlingScreenState, AdministratorDefaultsSendResetAndClose) {
  Engine engine;
  // defaults_offered() needs "overridden" and an editable page, which this entry gives.
  engine.answer(with(kDndSettings, {{"management",
                                     {{"autoAnswer", {{"managed", true}, {"available", true},
                                                      {"allowOverride", true}, {"overridden", true}}}}}})
                    .dump());
  CallHandlingScreenState state(engine.inputs(3, true));
  state.start();
  ASSERT_TRUE(engine.loaded(state, 1));
  state.setDelay(4.6);
  state.setRoute("speaker");
  state.setRoute("loud");  // not a route
  EXPECT_EQ(state.delay_text(), "5 s");
  QVariant closed;
  QObject::connect(&state, &CallHandlingScreenState::closeRequested, [&](const QVariant& r) { closed = r; });
  state.save(true);
  ASSERT_TRUE(wait_for([&] { return closed.isValid(); }));
  // Index 0 is the read. The edits still travel along with the reset flag.
  const Json sent = Json::parse(engine.commands()[1]);
  EXPECT_EQ(sent["feature"], "autoAnswer");
  EXPECT_EQ(sent["reset"], true);
  EXPECT_EQ(sent["settings"]["delay"], 5);
  EXPECT_EQ(sent["settings"]["route"], "speaker");
}

TEST(CallHandlingScreenState, DurationUntilAndTheExpiredNote) {
  Engine engine;
  // One minute before the fixed noon, hence the 11:59 expected below.
  const int64_t past = engine.now.addSecs(-60).toMSecsSinceEpoch();
  engine.answer(with(kDndSettings, {{"dnd", true}, {"until", past}}).dump());
  CallHandlingScreenState state(engine.inputs(0, false));
  state.start();
  ASSERT_TRUE(engine.loaded(state, 1));
  // An expired end time still shows, with the note.
  EXPECT_TRUE(state.expired());
  EXPECT_TRUE(state.duration_text().startsWith("Until ")) << state.duration_text().toStdString();
  EXPECT_TRUE(state.duration_text().endsWith("11:59")) << state.duration_text().toStdString();

  // Switching on resets the end time.
  state.setDnd(false);
  EXPECT_EQ(state.until(), past);
  state.setDnd(true);
  EXPECT_EQ(state.until(), 0);
  EXPECT_EQ(state.duration_text(), "Until turned off");
  EXPECT_FALSE(state.expired());

  state.setUntilIn(30);
  EXPECT_EQ(state.until(), engine.now.addSecs(1800).toMSecsSinceEpoch());
  state.setUntilIn(0);
  EXPECT_EQ(state.until(), 0);

  // "Until…": today before now is refused; a later time switches DND on.
  state.setDnd(false);
  // 11:30 lies before the fixed 12:00, so neither the end time nor the switch may change.
  state.chooseUntil(2026, 3, 10, 11, 30);
  EXPECT_EQ(engine.snacks, (std::vector<QString>{"Choose a future time."}));
  EXPECT_EQ(state.until(), 0);
  EXPECT_FALSE(state.dnd());
  state.chooseUntil(2026, 3, 10, 13, 5);
  EXPECT_TRUE(state.dnd());
  EXPECT_EQ(state.until(), QDateTime(QDate(2026, 3, 10), QTime(13, 5), Qt::LocalTime).toMSecsSinceEpoch());
  // 366 days of 86400 seconds make the 31622400 that pickerLast() adds.
  EXPECT_EQ(state.pickerLast(), engine.now.addSecs(366 * 86400));
}

TEST(CallHandlingScreenState, RulesListEditAddDeleteAndTheLimit) {
  Engine engine;
  Json settings = Json::parse(kDndSettings);
  // days 3 is bits 0 and 1, Monday and Tuesday; 64 is bit 6, Sunday. 1320 and 480 minutes are
  // 22:00 and 08:00. The empty name takes the fallback title.
  settings["rules"] = Json::array({
      {{"name", ""}, {"enabled", true}, {"days", 3}, {"allDay", true}, {"start", 0}, {"end", 0}, {"callers", "all"}},
      {{"name", "Night"}, {"enabled", false}, {"days", 64}, {"allDay", false}, {"start", 1320}, {"end", 480},
       {"callers", "all"}, {"numbers", Json::array()}},
  });
  engine.answer(settings.dump());
  CallHandlingScreenState state(engine.inputs(0, false));
  state.start();
  ASSERT_TRUE(engine.loaded(state, 1));
  auto rows = state.rules();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap()["title"], "Do Not Disturb");
  EXPECT_EQ(rows[0].toMap()["summary"], "Mon, Tue · All day");
  EXPECT_EQ(rows[1].toMap()["title"], "Night");
  EXPECT_EQ(rows[1].toMap()["summary"], "Sun · 22:00 – 08:00");
  EXPECT_FALSE(rows[1].toMap()["enabled"].toBool());
  // Reads the key at that place now, so it can name another rule after a delete.
  auto key = [&](int i) { return state.rules()[i].toMap()["key"].toString(); };
  EXPECT_NE(key(0), key(1));

  // Editing hands over a copy; the result takes its place.
  state.editRule(key(1));
  ASSERT_EQ(engine.pushed.size(), 1u);
  EXPECT_EQ(engine.pushed[0].first, "/dnd-rule");
  EXPECT_EQ(nlohmann::json::parse(engine.pushed[0].second["rule"].toString().toStdString()),
            nlohmann::json(settings["rules"][1]));
  // An invalid QVariant gives empty text, which is no JSON object, so the rules must stay as they
  // were.
  engine.push_done(QVariant());  // back without saving
  EXPECT_EQ(nlohmann::json(state.settings()["rules"]), nlohmann::json(settings["rules"]));
  state.editRule(key(1));
  Json edited = settings["rules"][1];
  edited["name"] = "Late";
  engine.push_done(QString::fromStdString(edited.dump()));
  EXPECT_EQ(state.rules()[1].toMap()["title"], "Late");

  state.setRuleEnabled(key(0), false);
  EXPECT_EQ(state.settings()["rules"][0]["enabled"], false);
  state.deleteRule(key(0));
  ASSERT_EQ(state.rules().size(), 1);
  EXPECT_EQ(state.rules()[0].toMap()["title"], "Late");

  // 49 rules take a 50th; 50 disable adding.
  for (int i = 0; i < 48; ++i) {
    state.editRule();
    engine.push_done(QString::fromStdString(edited.dump()));
  }
  EXPECT_EQ(state.rules().size(), 49);
  EXPECT_TRUE(state.can_add_rule());
  state.editRule();
  engine.push_done(QString::fromStdString(edited.dump()));
  EXPECT_EQ(state.rules().size(), 50);
  EXPECT_FALSE(state.can_add_rule());
  const size_t pushes = engine.pushed.size();
  state.editRule();
  EXPECT_EQ(engine.pushed.size(), pushes);
  EXPECT_FALSE(engine.pushed.back().second.contains("rule"));  // a new rule gets none
}

// A rule's actions find it by key when they run: an editor's result lands on
// its rule after another rule went, and on none once its own rule went or the
// page read the rules again.
TEST(CallHandlingScreenState, RuleActionsFollowTheirRuleByKey) {
  Engine engine;
  Json settings = Json::parse(kDndSettings);
  for (const char* name : {"A", "B", "C"})
    settings["rules"].push_back({{"name", name}, {"enabled", true}, {"days", 1}, {"allDay", true}});
  engine.answer(settings.dump());
  CallHandlingScreenState state(engine.inputs(0, false));
  state.start();
  ASSERT_TRUE(engine.loaded(state, 1));
  auto titles = [&] {
    std::vector<std::string> out;
    for (const Json& rule : state.settings()["rules"]) out.push_back(rule["name"].get<std::string>());
    return out;
  };
  auto key_of = [&](const char* title) {
    for (const QVariant& row : state.rules())
      if (row.toMap()["title"] == title) return row.toMap()["key"].toString();
    return QString();
  };
  auto renamed = [](const char* name) {
    return QString::fromStdString(Json{{"name", name}, {"enabled", true}, {"days", 1}, {"allDay", true}}.dump());
  };
  const QString a = key_of("A"), b = key_of("B"), c = key_of("C");

  state.editRule(c);
  state.deleteRule(a);  // C moves up while its editor is open
  // C was at index 2 when the editor opened and is at 1 now; an index kept from then would miss
  // it.
  engine.push_done(renamed("C2"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "C2"}));
  EXPECT_EQ(state.rule_model()->indexOfKey(c), 1);  // the same row, edited

  state.editRule(b);
  state.deleteRule(b);
  // B's key is gone, so the result, the switch and the second delete of A must all do nothing.
  engine.push_done(renamed("B2"));
  state.setRuleEnabled(b, false);
  state.deleteRule(a);
  EXPECT_EQ(titles(), (std::vector<std::string>{"C2"}));
  EXPECT_EQ(state.settings()["rules"][0]["enabled"], true);

  // Read again: the keys held before name no rule.
  state.editRule(c);
  // The new read brings A, B and C back from the engine under new keys, and drops the unsaved
  // edits.
  state.retry();
  // One row is left before the read, so three rows show that it has arrived.
  ASSERT_TRUE(wait_for([&] { return state.rule_model()->count() == 3; }));
  // c was the third key of the first read and now matches no rule, so neither the late result nor
  // the delete may touch the new C.
  engine.push_done(renamed("late"));
  state.deleteRule(c);
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(CallHandlingScreenState, ARefusedSaveSaysWhyAndShowsTheStoredSettings) {
  Engine engine;
  CallHandlingScreenState state(engine.inputs(0, false));
  state.start();
  ASSERT_TRUE(engine.loaded(state, 1));
  state.setDnd(true);
  // The settings changed meanwhile: the save is refused and the page reads again.
  engine.save_reply(R"({"error":"Call settings changed. Review the latest settings and try again."})");
  // Set before save(), so the read that follows the refusal finds revision r2.
  engine.answer(with(kDndSettings, {{"revision", "r2"}, {"tone", false}}).dump());
  bool closed = false;
  QObject::connect(&state, &CallHandlingScreenState::closeRequested, [&] { closed = true; });
  state.save();
  // Get, save, get. The count alone is too early, since the third command is recorded before its
  // reply is stored.
  ASSERT_TRUE(wait_for([&] { return engine.commands().size() == 3 && state.settings()["revision"] == "r2"; }));
  EXPECT_FALSE(closed);
  EXPECT_FALSE(state.saving());
  EXPECT_FALSE(state.dnd());  // the stored value, not the edit
  EXPECT_EQ(engine.snacks, (std::vector<QString>{"Call settings changed. Review the latest settings and try again."}));
  EXPECT_EQ(engine.commands()[2], R"({"op":"callHandling","action":"get","accountId":0})");

  // A reply that is not JSON: the edits stay and nothing is read again.
  state.setDnd(true);
  // This fails without being a refusal by the engine, so it takes the path with the fixed message
  // and no new read.
  engine.save_reply("not json");
  state.save();
  ASSERT_TRUE(wait_for([&] { return !state.saving(); }));
  EXPECT_EQ(engine.snacks.back(), "Unable to save call settings.");
  EXPECT_TRUE(state.dnd());
  EXPECT_EQ(engine.commands().size(), 4u);
}

TEST(CallHandlingScreenState, UnreadableRepliesShowTheLoadErrorUntilARetryReads) {
  const char* kBad[] = {
      "not json",
      "[1,2]",
      R"({"error":"Call settings are unavailable."})",
      R"({"dnd":true,"rules":{"name":"x"}})",
      R"({"dnd":true,"rules":["x"]})",
      R"({"dnd":true,"until":"0"})",
      R"({"autoAnswer":true,"delay":2.5})",
  };
  // The last four are JSON objects that fail on one member's type: rules that are no list, a rule
  // that is no object, a text for until and a fraction for delay.
  for (const char* reply : kBad) {
    Engine engine;
    engine.answer(reply);
    CallHandlingScreenState state(engine.inputs(0, false));
    state.start();
    ASSERT_TRUE(engine.loaded(state, 1)) << reply;
    EXPECT_EQ(state.error(), "Unable to load call settings.") << reply;
    EXPECT_FALSE(state.has_settings()) << reply;
    engine.answer(kDndSettings);
    state.retry();
    // load() clears the error before it sends, so this holds without waiting for the reply.
    EXPECT_EQ(state.error(), "");
    ASSERT_TRUE(wait_for([&] { return state.has_settings(); })) << reply;
  }
}

TEST(DndRuleScreenState, ANewRuleAndItsChecks) {
  DndRuleScreenState state("", QLocale::c());
  // 127 is all seven day bits, 1 + 2 + 4 + 8 + 16 + 32 + 64.
  EXPECT_EQ(state.days(), 127);
  EXPECT_TRUE(state.all_day());
  EXPECT_EQ(state.callers(), "all");
  EXPECT_EQ(state.start_text(), "22:00");
  EXPECT_EQ(state.end_text(), "08:00");
  QVariant result;
  QObject::connect(&state, &DndRuleScreenState::closeRequested, [&](const QVariant& r) { result = r; });

  struct Case {
    const char* callers;
    bool all_day;
    int days_off;  // days toggled off, from Monday
    QString numbers;
    const char* error;
  } kCases[] = {
      {"all", true, 7, "", "Choose days and a valid time interval."},
      {"selected", true, 0, " , ,\n ", "Enter at least one caller number."},
      {"all", true, 0, QString("x").repeated(257), "Enter up to 100 caller numbers."},
  };
  for (const Case& c : kCases) {
    DndRuleScreenState rule("", QLocale::c());
    rule.setCallers(c.callers);
    rule.setAllDay(c.all_day);
    // Seven toggles from 127 leave no day, so even an all-day rule is refused.
    for (int i = 0; i < c.days_off; ++i) rule.toggleDay(i);
    bool closed = false;
    QObject::connect(&rule, &DndRuleScreenState::closeRequested, [&] { closed = true; });
    // The second case is only separators and blanks, which yields no number. The third is a single
    // number of 257 characters, one over what passes further down, and shares its message with too
    // many numbers.
    rule.save("x", c.numbers);
    EXPECT_EQ(rule.error().toStdString(), c.error);
    EXPECT_FALSE(closed);
  }
  QStringList many;
  for (int i = 0; i < 101; ++i) many.push_back(QString::number(1000 + i));
  state.save("x", many.join('\n'));
  EXPECT_EQ(state.error(), "Enter up to 100 caller numbers.");
  many.removeLast();
  many.push_back("1000");  // a duplicate does not count
  // Still 101 entries, of which 100 differ. The entry replaced here has 256 characters, the
  // longest this test expects to pass.
  many[1] = QString("9").repeated(256);
  state.save("x", many.join(','));
  EXPECT_EQ(state.error(), "");
  ASSERT_TRUE(result.isValid());

  // Start equal to end only passes as a whole day.
  state.setAllDay(false);
  // The end is 08:00 by default, so the window has no length.
  state.setTime("start", 8, 0);
  state.save("", "");
  EXPECT_EQ(state.error(), "Choose days and a valid time interval.");
  state.setAllDay(true);
  result = QVariant();
  // A blank name is trimmed to nothing; comma and line break both separate, and the repeated 100
  // is dropped.
  state.save("   ", "100,200\n100");
  ASSERT_TRUE(result.isValid());
  const Json rule = Json::parse(result.toString().toStdString());
  EXPECT_EQ(rule["name"], "");
  EXPECT_EQ(rule["numbers"], Json::array({"100", "200"}));
  // 8 * 60 is 480; both times stay in an all-day rule.
  EXPECT_EQ(rule["start"], 480);
  EXPECT_EQ(rule["end"], 480);
}

TEST(DndRuleScreenState, AGivenRuleKeepsItsMembersAndNumbersThatAreNotAList) {
  // 96 is 32 + 64, Saturday and Sunday, and 60 minutes are 01:00. "numbers" holds text and no
  // list, and "future" is a member that must pass through.
  DndRuleScreenState state(R"({"name":"Night","days":96,"allDay":false,"start":60,"callers":"selected",)"
                           R"("numbers":"100","future":7})",
                           QLocale::c());
  EXPECT_EQ(state.name(), "Night");
  EXPECT_EQ(state.numbers_text(), "");
  EXPECT_EQ(state.start_text(), "01:00");
  EXPECT_EQ(state.end_text(), "08:00");  // the default fills what the rule lacks
  auto chips = state.day_chips();
  EXPECT_FALSE(chips[0].toMap()["selected"].toBool());
  EXPECT_TRUE(chips[6].toMap()["selected"].toBool());
  state.toggleDay(6);
  EXPECT_EQ(state.days(), 32);
  QVariant result;
  QObject::connect(&state, &DndRuleScreenState::closeRequested, [&](const QVariant& r) { result = r; });
  state.save(" Night ", "");
  EXPECT_EQ(state.error(), "Enter at least one caller number.");
  // Numbers stay in the rule after switching away from "selected".
  state.setCallers("unknown");
  // The line break is split off with its carriage return, leaving 555.
  state.save(" Night ", "555\r\n");
  ASSERT_TRUE(result.isValid());
  const Json rule = Json::parse(result.toString().toStdString());
  EXPECT_EQ(rule["numbers"], Json::array({"555"}));
  EXPECT_EQ(rule["future"], 7);
  EXPECT_EQ(rule["name"], "Night");
  EXPECT_EQ(rule["callers"], "unknown");

  // The 2 is a number and not text, so it is left out and the others go one per line.
  DndRuleScreenState listed(R"({"numbers":["1",2,"3"]})", QLocale::c());
  EXPECT_EQ(listed.numbers_text(), "1\n3");
}

}  // namespace
}  // namespace quillon::ui
