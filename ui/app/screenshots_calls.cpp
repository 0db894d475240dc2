// Calls: the call cards, the in-call extras, the wrap-up dialog and conferences.

#include <QDateTime>
#include <QQuickItem>

#include <array>
#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/calls/screens/call_error_display.h"
#include "ui/calls/screens/conference_roster_screen_state.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::screenshots {

// The multi-call cards with the shown call's "More call options" open, three
// calls in the smallest window, and the header naming a caller through the
// address book.
bool shoot_call_card_scenes(const QString& folder) {
  // The contact's number 201 is the one the last scene's caller has, which is what lets the header
  // find a name for it.
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [],
          "contacts": [{"id": 1, "firstName": "Grace", "lastName": "Hopper", "number": "201"}]})";
  // Scripts both snapshot replies from one list. The last entry doubles as the single current
  // call, so the order of a list matters and it must not be empty.
  auto calls = [](Value::List list) {
    return [list](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("callsSnapshot", MethodReply::success(Value(list)));
      c.table().set_reply("callSnapshot", MethodReply::success(list.back()));
    };
  };
  auto present = [](const char* press) {
    return [press](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      // A missing shell keeps this condition false until the time runs out; the check after it
      // then skips the presenting, and the shot is taken of whatever is there.
      uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
      if (shell && shell->current_call()) shell->presentCall(*shell->current_call(), false);
      settle(700);
      if (!press) return;
      // Presses the control by the name of its accessibility method, without working out a mouse
      // position. A control that is not shown is passed over in silence.
      if (QQuickItem* item = find_shown(press)) QMetaObject::invokeMethod(item, "accessiblePress");
      settle(400);
    };
  };
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  // The last parameter is how long ago the call was answered, in milliseconds: 65000 gives a call
  // that has run for 1 minute 5 seconds.
  auto call = [now](const char* id, int64_t state, const char* remote, const char* number, int64_t ago) {
    return Value(uikit::ValueMap{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", number},
                                 {"answeredAtMs", now - ago}});
  };
  // Call b stands last and so becomes the current call, whose card the "card-more-b" press opens.
  const Value::List two{call("a", 4, "Bob Example", "202", 300000), call("b", 3, "Alice Example", "203", 65000)};
  // Call c has an empty remote name, which leaves its card only the number to show.
  const Value::List three{call("a", 4, "Bob Example", "202", 300000), call("c", 4, "", "0151 2345 678", 200000),
                          call("b", 3, "Alice Example", "203", 65000)};
  // Each result is added with &=, so a failed shot is remembered and the remaining ones are still
  // taken.
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "call-multi-menu", present("card-more-b"), false, {calls(two), QSize(1000, 680)});
    ok &= shoot(folder, account, dark, "call-multi-smallest", present(nullptr), false, {calls(three), QSize(420, 650)});
    // The caller comes with no name, only 201, so a name in the header can come only from the
    // contact above. The call was answered 125 seconds ago, or 2:05.
    ok &= shoot(folder, account, dark, "call-active-contact", present(nullptr), false,
                {calls({call("c2", 3, "", "201", 125000)}), QSize(420, 720)});
  }
  return ok;
}

// The in-call extras over the call page: the transfer dialogs, the call
// statistics page, the ZRTP code check and the devices dialog.
bool shoot_call_extras_scenes(const QString& folder) {
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})";
  // Read once for the whole group, so the calls of every scene were answered at the same moment;
  // the durations shown still grow as the run goes on.
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  // Statistics that grow with each read, so that throughput shows.
  auto reads = std::make_shared<std::atomic<int64_t>>(0);
  // Builds a call answered 95 seconds ago; extra adds fields that only some scenes need, such as
  // mediaSecurity.
  auto call = [now](const char* id, int64_t state, const char* remote, const char* number, uikit::ValueMap extra = {}) {
    uikit::ValueMap m{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", number},
                      {"answeredAtMs", now - 95000}};
    for (const auto& [k, v] : extra) m.set(k, v);
    return Value(std::move(m));
  };
  // With statistics false the list is a fixed reply; with true a handler computes a new reply for
  // every read.
  auto calls = [reads](Value::List list, bool statistics = false) {
    return [reads, list, statistics](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("callSnapshot", MethodReply::success(list.back()));
      // The reply is JSON text inside a string value. The saved microphone m1 and camera c1 are in
      // the lists, but the saved speaker "gone" is not among the outputs, so the dialog is shown
      // with a chosen device that is absent and known only by its stored name.
      c.table().set_reply("callDevices", MethodReply::success(Value(std::string(R"({
          "preferences": {"SpeakerMode": 1, "SpeakerRecordSelection_UniqueId": "m1", "SpeakerPlayoutSelection_UniqueId": "gone",
                          "SpeakerPlayoutSelection_DeviceName": "HDMI Output", "CameraDeviceSelection_UniqueId": "c1"},
          "inputs": [{"id": "", "name": "System default", "index": 0}, {"id": "m1", "name": "USB Headset Microphone", "index": 1}],
          "outputs": [{"id": "", "name": "System default", "index": 0}, {"id": "s1", "name": "Built-in Audio Analog Stereo", "index": 1}],
          "cameras": [{"id": "c1", "name": "Integrated Camera"}], "volume": 80})"))));
      if (!statistics) {
        c.table().set_reply("callsSnapshot", MethodReply::success(Value(list)));
        return;
      }
      // Holds the counter through a shared pointer, because the handler outlives this call and is
      // made anew for each run. The dark run therefore counts on from where the light one stopped.
      c.table().set_handler("callsSnapshot", [reads, list](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
        // The first read gets n = 1, hence 4712 packets and 471200 bytes sent; the second gets
        // 4724 and 472400. Each read thus adds 12 packets and 1200 bytes.
        const int64_t n = ++*reads;
        // The captured list is const in here, so the reply is built on a copy.
        Value::List out = list;
        // Only the first call gets statistics. The list must have one, and it must hold a map, as
        // everything made by call() does.
        uikit::ValueMap first = *out[0].get_if<uikit::ValueMap>();
        first.set("statistics", Value(uikit::ValueMap{
            {"codec", "opus"}, {"sampleRate", int64_t{48000}}, {"txPackets", 4700 + 12 * n}, {"rxPackets", 4690 + 12 * n},
            {"txBytes", 470000 + 1200 * n}, {"rxBytes", 468000 + 1180 * n}, {"rxLost", int64_t{3}},
            {"rxDiscarded", int64_t{0}}, {"rxJitterMs", 2.75}, {"txLost", int64_t{1}}, {"txJitterMs", 3.5},
            {"rttMs", 41.0}, {"remoteAddress", "192.0.2.40"}, {"remotePort", int64_t{40002}},
            {"localAddress", "192.0.2.15"}, {"localPort", int64_t{51234}}, {"encryption", "SRTP"}}));
        out[0] = Value(std::move(first));
        r->success(Value(out));
      });
    };
  };
  // The wait after the press can be set per scene: the statistics page needs time for further
  // reads, since throughput is a difference between two of them.
  auto present = [](const char* press, int wait = 400) {
    return [press, wait](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
      if (shell && shell->current_call()) shell->presentCall(*shell->current_call(), false);
      settle(700);
      if (!press) return;
      if (QQuickItem* item = find_shown(press)) QMetaObject::invokeMethod(item, "accessiblePress");
      settle(wait);
    };
  };
  // The typed-target dialog: inside the shell the pick is the shell's, so
  // the dialog is asked for directly.
  auto blind_dialog = [present](ui::StartupApp& a) {
    // Presents the call without pressing anything, then carries on from the open call page.
    present(nullptr)(a);
    QQuickItem* page = find_shown("ActiveCallScreen");
    // Walks from the page to its screen object and on to the transfers object by property name.
    // Each step may give null, and then the dialog is simply not asked for.
    QObject* state = page ? page->property("screen").value<QObject*>() : nullptr;
    if (QObject* transfers = state ? state->property("transfers").value<QObject*>() : nullptr) {
      QMetaObject::invokeMethod(transfers, "blindTransferRequested");
    }
    settle(200);
    // Sets the text directly, so no keyboard focus is needed.
    if (QQuickItem* field = find_shown("blindTransferTarget")) field->setProperty("text", "0151 2345 678");
    settle(200);
  };
  // Shared by the header and the dialog scene. zrtpVerified is false, so the code still waits to
  // be confirmed in both.
  const Value zrtp = Value(uikit::ValueMap{{"encryption", "ZRTP-SRTP"}, {"zrtpSas", "k7p3"}, {"zrtpVerified", false}});
  const Value::List one{call("a", 3, "Alice Example", "203")};
  const Value::List three{call("a", 3, "Alice Example", "203"), call("b", 4, "Bob Example", "202"),
                          call("c", 4, "", "0151 2345 678")};
  bool ok = true;
  for (const bool dark : {false, true}) {
    const QSize size(420, 720);
    ok &= shoot(folder, account, dark, "call-transfer-blind", blind_dialog, false, {calls(one), size});
    ok &= shoot(folder, account, dark, "call-transfer-attended", present("card-attended-transfer-a"), false,
                {calls(three), QSize(1000, 680)});
    // The only scene with growing statistics. Its 2600 ms wait is far longer than the usual 400 ms
    // for that reason.
    ok &= shoot(folder, account, dark, "call-statistics", present("callStatisticsButton", 2600), false,
                {calls(one, true), size});
    ok &= shoot(folder, account, dark, "call-zrtp-header", present(nullptr), false,
                {calls({call("a", 3, "Alice Example", "203", {{"mediaSecurity", zrtp}})}), size});
    ok &= shoot(folder, account, dark, "call-zrtp-dialog", present("encryptionIndicator"), false,
                {calls({call("a", 3, "Alice Example", "203", {{"mediaSecurity", zrtp}})}), size});
    ok &= shoot(folder, account, dark, "call-devices", present("desktop-call-devices", 800), false, {calls(one), size});
  }
  return ok;
}

// The call wrap-up dialog: an outgoing call of a hosted profile ends, the
// portal asks for a wrap-up, and the dialog shows over the Phone tab.
bool shoot_outcome_scenes(const QString& folder) {
  ui::testing::FakeHostedPortal portal;
  // In these initializers a list of pairs that start with a string becomes an object, and a list
  // of such objects an array, so "options" is an array of two.
  const nlohmann::json options = {{"promptEnabled", true}, {"enabled", true}, {"options", {
      {{"id", "o1"}, {"label", "Sale closed"}, {"active", true}},
      {{"id", "o2"}, {"label", "Follow-up needed"}, {"active", true}}}}};
  // The lookup ties call c1 to record r1, and the later requests go to r1. Saving is answered with
  // 409, so it cannot succeed here, and the stale scene depends on that. If the server does not
  // start, the group fails without a shot.
  if (!portal.start({{"GET /call-outcomes/lookup?sipCallId=c1",
                      {{"json", {{"promptEnabled", true}, {"call", {{"cdrId", "r1"}, {"callee", "0777 123 456"}}}}}}},
                     {"GET /call-outcomes/options", {{"json", options}}},
                     {"PUT /call-outcomes/r1", {{"status", 409}, {"body", "conflict"}}},
                     {"GET /call-outcomes/r1", {{"json", {{"review", {{"version", 4}}}}}}}})) {
    return false;
  }
  // Built at run time because apiUrl is known only once the portal has started. The account's id
  // 4, the profile's sipProfileId and the call's profileId must agree, as they link the call to
  // the hosted profile.
  const nlohmann::json snapshot = {
      {"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"}, {"enabled", true},
                     {"active", true}}}},
      {"hostedProfiles", {{{"id", 1}, {"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                           {"displayName", "Ann Example"}, {"apiUrl", portal.base_url()}, {"sipProfileId", 4}}}}};
  // Kept in a named string because the scenes get a pointer into it through c_str().
  const std::string account = snapshot.dump();
  // A slot shared by the script and the step: the script stores the run's channel in it, and the
  // step uses that to change replies midway. It does not own the channel, and the next run
  // overwrites it.
  auto channel = std::make_shared<ui::testing::ScriptedChannel*>(nullptr);
  const auto script = [channel](ui::testing::ScriptedChannel& c) {
    *channel = &c;
    c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    c.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(uikit::ValueMap{
        {"callId", "c1"}, {"state", 3}, {"incoming", false}, {"remote", "0777 123 456"}, {"profileId", 4}})})));
  };
  // The call ends once the tracker has seen it; then the dialog loads.
  const auto wrap_up = [channel](bool stale) {
    return [channel, stale](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (!shell || !*channel) return;
      // Up to here the call must stay in the snapshot. If it were taken away before the tracker
      // counts c1 as a candidate, there would be nothing to wrap up.
      uikit::testing::wait_until([&] { return shell->call_outcomes().isCandidate("c1"); }, 5000);
      (*channel)->table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
      QObject* dialog = nullptr;
      // Looks the view up again on each try, since it appears only some time after the call has
      // gone. If time runs out, dialog keeps what the last try found, which may be a dialog that
      // has not finished loading.
      uikit::testing::wait_until([&] {
        QQuickItem* view = find_shown("callOutcomeDialog");
        dialog = view ? view->property("dialog").value<QObject*>() : nullptr;
        return dialog && dialog->property("loaded").toBool();
      }, 8000);
      if (!dialog) return;
      // Picks "Follow-up needed", the second option the portal offers.
      QMetaObject::invokeMethod(dialog, "selectOutcome", Q_ARG(QString, "o2"));
      QMetaObject::invokeMethod(dialog, "setNote", Q_ARG(QString, "Wants the quote by Friday."));
      if (stale) {
        // The 409 reply turns this save into the stale state, and the shot must wait for it. In
        // the other scene nothing is saved, so the filled-in dialog is what shows.
        QMetaObject::invokeMethod(dialog, "save");
        uikit::testing::wait_until([&] { return dialog->property("stale").toBool(); }, 8000);
      }
      settle(400);
    };
  };
  bool ok = true;
  // Lets the app connect to the fake portal with that portal's own TLS settings. The function
  // refers to the local portal, so it must not stay set after this function returns.
  scene_options() = [&portal](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
  for (const bool dark : {false, true}) {
    // Only the script of the scene is given, so the window keeps its default size of 420 by 650.
    ok &= shoot(folder, account.c_str(), dark, "call-wrap-up", wrap_up(false), false, {script});
    ok &= shoot(folder, account.c_str(), dark, "call-wrap-up-stale", wrap_up(true), false, {script});
  }
  // Clears the options before portal is destroyed, and keeps them from groups that run later in
  // the same process.
  scene_options() = nullptr;
  return ok;
}

namespace {

// ---- conferences: a local conference's card, the merge and split sheets,
// and a hosted conference's roster with a participant removed ----

// A roster gateway that confirms every action.
struct AgreeingRoster : ui::ConferenceRosterGateway {
  std::vector<ui::CallParty> roster;
  void conferenceRoster(const std::string&, const std::vector<ui::CallParty>&,
                        Done<std::vector<ui::CallParty>> done) override {
    // Answers before the call returns and ignores the parties passed in, so a scene decides the
    // whole roster by setting the field.
    done(roster);
  }
  void muteConferenceParticipant(const std::string&, const ui::CallParty&, bool, Done<ui::Ok> done) override {
    // Confirms without changing roster, as do the other actions, so a later conferenceRoster call
    // still lists everyone as the scene set them.
    done(ui::Ok{});
  }
  void endConferenceParticipant(const std::string&, const ui::CallParty&, Done<ui::Ok> done) override {
    done(ui::Ok{});
  }
  void restoreConferenceParticipant(const std::string&, const ui::CallParty&, Done<ui::Ok> done) override {
    done(ui::Ok{});
  }
  void endConference(const std::string&, Done<ui::Ok> done) override { done(ui::Ok{}); }
};

}  // namespace

bool shoot_conference_scenes(const QString& folder) {
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})";
  // The same account with an active hosted profile added; only the merge sheet scene uses it.
  const char* hosted =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [{"id": 1, "active": true}]})";
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  auto call = [now](const char* id, int64_t state, const char* remote, const char* number, uikit::ValueMap extra = {}) {
    uikit::ValueMap m{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", number},
                      {"answeredAtMs", now - 95000}};
    for (const auto& [k, v] : extra) m.set(k, v);
    return Value(m);
  };
  // Takes two passes because every leg carries the ids of all legs, its own included: with l1 and
  // l2, both get the list l1, l2. The ids must be complete before the first leg is built.
  auto conference = [&](std::vector<std::array<const char*, 3>> legs) {
    Value::List ids;
    for (const auto& l : legs) ids.push_back(Value(l[0]));
    Value::List out;
    for (const auto& l : legs) out.push_back(call(l[0], 3, l[1], l[2], {{"conference", true}, {"conferenceCallIds", Value(ids)}}));
    return out;
  };
  auto calls = [](Value::List list) {
    return [list](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("callsSnapshot", MethodReply::success(Value(list)));
      c.table().set_reply("callSnapshot", MethodReply::success(list.back()));
    };
  };
  // Presents the call, then runs a card's action on the card at index.
  auto present = [](int index, const char* key) {
    // A null key leaves the call page as presented; any other key names the card action to run.
    return [index, key](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
      if (shell && shell->current_call()) shell->presentCall(*shell->current_call(), false);
      settle(900);
      if (!key) return;
      QQuickItem* page = find_shown("ActiveCallScreen");
      QObject* screen = page ? page->property("screen").value<QObject*>() : nullptr;
      QObject* cards = screen ? screen->property("calls").value<QObject*>() : nullptr;
      QVariantMap card;
      // Reads the card from the screen's own model, because cardAction wants a call id and the
      // scenes know only a position. Without a model the map stays empty and so does the id passed
      // on.
      if (cards) QMetaObject::invokeMethod(cards, "get", Q_RETURN_ARG(QVariantMap, card), Q_ARG(int, index));
      if (screen)
        QMetaObject::invokeMethod(screen, "cardAction", Q_ARG(QString, card.value("callId").toString()),
                                  Q_ARG(QString, QString::fromLatin1(key)));
      settle(600);
    };
  };
  const auto two_legs = conference({{"l1", "Ann Example", "201"}, {"l2", "Bob Example", "202"}});
  auto with_held = conference({{"l1", "Ann Example", "201"}, {"l2", "Bob Example", "202"}});
  // A call outside the conference: it has neither the conference flag nor the list of ids. As the
  // last entry it is also the reply to callSnapshot.
  with_held.push_back(call("x", 4, "Cleo Example", "0151 2345 678"));
  // The third leg has no name, so the split sheet also shows a row with just a number.
  const auto three_legs =
      conference({{"l1", "Ann Example", "201"}, {"l2", "Bob Example", "202"}, {"l3", "", "0151 2345 678"}});
  // Three separate calls, none of them marked as a conference yet, as a merge needs.
  const Value::List to_merge{call("a", 4, "Ann Example", "201"), call("c", 4, "", "0151 2345 678"),
                             call("b", 3, "Bob Example", "202")};
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "conference-card", present(0, nullptr), false, {calls(with_held), QSize(1000, 680)});
    ok &= shoot(folder, account, dark, "conference-card-smallest", present(0, nullptr), false,
                {calls(two_legs), QSize(420, 650)});
    // Runs the action on the third card, while the split scene below uses the first.
    ok &= shoot(folder, hosted, dark, "conference-merge-sheet", present(2, "merge"), false,
                {calls(to_merge), QSize(420, 650)});
    ok &= shoot(folder, account, dark, "conference-split-sheet", present(0, "split"), false,
                {calls(three_legs), QSize(420, 650)});
    // This scene scripts no calls and skips present(): the roster page is pushed straight onto the
    // shell.
    ok &= shoot(folder, account, dark, "conference-roster", [](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      settle(300);
      if (!shell) return;
      // A roster this scene owns: Bob is removed through it, as a user would.
      static AgreeingRoster gateway;
      // One party of each kind: the user's own entry, an ordinary one, a muted one and one without
      // a name.
      ui::CallParty self{"conference-self", "Ann Admin", "100"};
      self.isSelf = true;
      ui::CallParty cleo{"203", "Cleo Example", "203"};
      cleo.muted = true;
      // Set again on every run because the gateway is static and serves both themes. Being static,
      // it also outlives the screen state that is given its address.
      gateway.roster = {self, ui::CallParty{"202", "Bob Example", "202"}, cleo, ui::CallParty{"204", "", "204"}};
      auto* roster = new ui::ConferenceRosterScreenState(&gateway, "h1", {}, nullptr, shell);
      // The roster has to be started before Bob can be removed from it. The gateway answers within
      // the call, so no wait is needed between the two.
      roster->start();
      roster->remove(QStringLiteral("202"));
      // The page gets its state as a plain QObject pointer, and the "required" list names the
      // property it cannot do without. Nothing waits for a result, so the closing callback is
      // empty.
      shell->pushShellRoute(QStringLiteral("/conference"),
                            {{"qml", ui::call_screen_qml("ConferenceRosterScreen")},
                             {"roster", QVariant::fromValue(static_cast<QObject*>(roster))},
                             {"required", QStringList{QStringLiteral("roster")}}},
                            false, [](QVariant) {});
      // Gives the pushed page and the removal time to show before the picture is taken.
      settle(700);
    }, false, {{}, QSize(420, 650)});
  }
  return ok;
}

}  // namespace quillon::screenshots
