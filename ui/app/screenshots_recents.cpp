// The call history and the voicemail box.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>

#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::screenshots {

// The call history: the Recents tab merged with a portal's history, empty
// and failing; the panel beside the dial pad; a row's detail.
bool shoot_recents_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  // Read once, so the ages of the rows relative to each other stay the same from run to run.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A recording the detail's player opens: 75 s of tone.
  QTemporaryDir recordings;
  const QString wav = recordings.filePath("call-201.wav");
  // Waits for sox to exit, so the file is complete before a scene opens it.
  QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", wav, "synth", "75", "sine", "440"});
  // Local time without an offset suffix. The LL makes the product 64-bit: at(60 * 26) subtracts
  // 93,600,000 ms, 26 hours.
  auto at = [now](int minutes_ago) {
    return QDateTime::fromMSecsSinceEpoch(now - minutes_ago * 60000LL).toString(Qt::ISODate).toStdString();
  };
  // Each row brings its own case: a call with a recording, a nameless SIP address with a line
  // label, two rows for the same number, and a name holding markup with a duration over an hour
  // (3725 s is 1:02:05).
  nlohmann::json recents = nlohmann::json::array({
      {{"id", 9}, {"accountId", 4}, {"name", "Alice Example"}, {"number", "201"}, {"type", 1}, {"date", at(12)},
       {"duration", 125}, {"count", 1}, {"hasRecording", true}, {"recordings", {wav.toStdString()}}},
      {{"id", 8}, {"accountId", 4}, {"name", ""}, {"number", "sip:0151234567@pbx.example"}, {"type", 2},
       {"date", at(50)}, {"count", 1}, {"lineLabel", "Sales"}},
      {{"id", 7}, {"accountId", 4}, {"name", "Bob Builder"}, {"number", "202"}, {"type", 0}, {"date", at(60 * 26)},
       {"count", 1}},
      {{"id", 6}, {"accountId", 4}, {"name", "Bob Builder"}, {"number", "202"}, {"type", 2}, {"date", at(60 * 30)},
       {"count", 1}},
      {{"id", 5}, {"accountId", 4}, {"name", "<b>Mallory</b>"}, {"number", "203"}, {"type", 0},
       {"date", at(60 * 80)}, {"duration", 3725}, {"count", 1}},
  });
  // Builds the state text a scene starts from. An empty api leaves hostedProfiles an empty array,
  // so the local scenes have no portal; otherwise one active profile points at that address.
  auto snapshot = [&](const nlohmann::json& rows, const std::string& api) {
    nlohmann::json s = {{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                       {"enabled", true}, {"active", true}}}},
                        {"hostedProfiles", nlohmann::json::array()},
                        {"recents", rows}};
    if (!api.empty())
      s["hostedProfiles"] = {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"}, {"apiUrl", api}}};
    return s.dump();
  };
  // Looks the screen up afresh on each call, because every scene has its own app and the screen
  // may not exist yet while a wait polls.
  auto recents_item = [] {
    QQuickItem* screen = find_shown("RecentsScreen");
    return screen ? screen->property("recents").value<QObject*>() : nullptr;
  };
  auto open_tab = [&](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    if (shell) shell->selectTab(3);
    // Any state but "loading" ends the wait, so the same steps serve a filled, an empty and a
    // failed list. A missing screen counts as still loading.
    uikit::testing::wait_until([&] {
      QObject* r = recents_item();
      return r && r->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    settle(400);
  };
  ui::testing::FakeHostedPortal portal;
  // The portal's call with 201 lies two minutes from the local one (120 s against 125 s), which
  // gives the merge a near match to decide on; the 0777 call has no local row at all.
  const nlohmann::json calls = {{"calls", {
      {{"peer", "0777 123"}, {"outgoing", true}, {"disposition", "answered"}, {"startedAt", at(3)}, {"duration", 42},
       {"review", {{"outcomeLabel", "Follow-up"}, {"note", "Send the quote"}}}, {"cdrId", "h3"}},
      {{"peer", "201"}, {"outgoing", false}, {"disposition", "answered"}, {"startedAt", at(14)}, {"answeredAt", at(14)},
       {"duration", 120}, {"recordingId", "r1"}, {"cdrId", "h1"}}}}};
  // The route includes the query string. base_url() and tls() are used only after this start has
  // succeeded.
  if (!portal.start({{"GET /call-history?limit=300", {{"json", calls}}}})) return false;
  const std::string merged = snapshot(recents, portal.base_url());
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                     },
                     wide};
  const std::string local = snapshot(recents, "");
  const std::string none = snapshot(nlohmann::json::array(), "");
  // Combined with &=, which still runs the right-hand side after a failure: one bad scene makes
  // the result false, but the rest are shot.
  bool ok = true;
  for (const bool dark : {false, true}) {
    // Lets the app accept the portal's TLS setup. The hook refers to the local portal, so it has
    // to be cleared before this function returns.
    scene_options() = [&portal](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
    ok &= shoot(folder, merged.c_str(), dark, "recents-merged", open_tab, false, hosted);
    scene_options() = nullptr;
    ok &= shoot(folder, local.c_str(), dark, "recents-local", open_tab, false, {{}, QSize(420, 650)});
    ok &= shoot(folder, none.c_str(), dark, "recents-empty", open_tab, false, {{}, wide});
    // The history read fails once the shell is up.
    auto channel = std::make_shared<ui::testing::ScriptedChannel*>(nullptr);
    // The script and the action share one pointer slot: the script stores the scene's channel in
    // it, and the action changes a reply through it later.
    ok &= shoot(folder, local.c_str(), dark, "recents-error", [&, channel](ui::StartupApp& a) {
      shell_of(a);
      settle(300);
      // Replaced only after the shell has settled, so start-up still reads the good snapshot. A
      // lone brace is incomplete JSON and cannot be parsed.
      if (*channel) (*channel)->table().set_reply("uiSnapshot", MethodReply::success(Value("{")));
      open_tab(a);
    }, false, {[channel](ui::testing::ScriptedChannel& c) { *channel = &c; }, wide});
    ok &= shoot(folder, local.c_str(), dark, "recents-compact", [](ui::StartupApp& a) {
      shell_of(a);
      // No tab is selected here: the rows have to appear in the view the app starts with.
      uikit::testing::wait_until([] { return find_shown("recentRow") != nullptr; }, 8000);
      settle(400);
    }, false, {{}, QSize(720, 650)});
    // Two panes: the panel fills the pane beside the dial pad.
    ok &= shoot(folder, local.c_str(), dark, "recents-beside-dialpad", [](ui::StartupApp& a) {
      shell_of(a);
      uikit::testing::wait_until([] { return find_shown("recentRow") != nullptr; }, 8000);
      settle(400);
    }, false, {{}, wide});
    ok &= shoot(folder, local.c_str(), dark, "recents-detail", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QObject* r = recents_item()) {
        // By the first row's key, as the row itself taps.
        QVariantMap first;
        // Row 0 should be the call with 201, the one local row that has a recording. If the model
        // is missing, the map stays empty and an empty key is tapped.
        if (QObject* rows = r->property("rows").value<QObject*>())
          QMetaObject::invokeMethod(rows, "get", Q_RETURN_ARG(QVariantMap, first), Q_ARG(int, 0));
        QMetaObject::invokeMethod(r, "tapKey", Q_ARG(QString, first.value("itemKey").toString()));
      }
      uikit::testing::wait_until([] { return find_shown("callLeg") != nullptr; }, 5000);
      // The call's recording, opened.
      if (QQuickItem* leg = find_shown("callLeg")) leg->setProperty("expanded", true);
      // The player comes with the expanded leg, so both the item and its state are looked up on
      // every poll, and the shot waits until the state is no longer busy.
      uikit::testing::wait_until([] {
        QQuickItem* player = find_shown("RecordingPlayer");
        QObject* state = player ? player->property("player").value<QObject*>() : nullptr;
        return state && !state->property("busy").toBool();
      }, 8000);
      settle(600);
    }, false, {{}, wide});
  }
  return ok;
}

// The hosted voicemail box: the list, a voicemail playing, and the empty box.
bool shoot_voicemail_scenes(const QString& folder) {
  const QSize size(480, 650);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Converted to UTC, so unlike the call history's dates these end in Z.
  auto at = [now](int minutes_ago) {
    return QDateTime::fromMSecsSinceEpoch(now - minutes_ago * 60000LL).toUTC().toString(Qt::ISODate).toStdString();
  };
  QTemporaryDir audio;
  const QString wav = audio.filePath("vm.wav");
  // 65 s long, matching the duration listed for voicemail v1.
  QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", wav, "synth", "65", "sine", "440"});
  // Two portals, so the full and the empty box differ only in the address and TLS setup a scene is
  // given.
  ui::testing::FakeHostedPortal portal, empty_portal;
  // Covers a caller with a name, a bare number, a message already listened to, and one with
  // neither caller nor date.
  const nlohmann::json voicemails = {{"unread", 2}, {"voicemails", {
      {{"voicemailId", "v1"}, {"caller", "201"}, {"callerName", "Alice Example"}, {"duration", 65},
       {"createdAt", at(20)}},
      {{"voicemailId", "v2"}, {"caller", "0777 123 456"}, {"duration", 185}, {"createdAt", at(60 * 26)}},
      {{"voicemailId", "v3"}, {"caller", "202"}, {"callerName", "Bob Builder"}, {"duration", 42}, {"listened", true},
       {"createdAt", at(60 * 50)}},
      {{"voicemailId", "v4"}, {"caller", ""}, {"duration", 9}}}}};
  if (!portal.start({{"GET /voicemails?limit=200", {{"json", voicemails}}}})) return false;
  if (!empty_portal.start({{"GET /voicemails?limit=200", {{"json", {{"unread", 0}, {"voicemails", nlohmann::json::array()}}}}}}))
    return false;
  // The first voicemail's audio is in the cache already.
  QTemporaryDir cache;
  // QFile::copy does not create folders, so the path has to exist first. The file name carries the
  // id v1, and the portal is given no audio route, only the list.
  QDir().mkpath(cache.filePath("voicemail-audio"));
  QFile::copy(wav, cache.filePath("voicemail-audio/vm-v1.wav"));
  auto snapshot = [](const std::string& api) {
    return nlohmann::json{{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                         {"enabled", true}, {"active", true}}}},
                          {"hostedProfiles", {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                                               {"apiUrl", api}}}}}
        .dump();
  };
  const std::string full = snapshot(portal.base_url());
  const std::string none = snapshot(empty_portal.base_url());
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                     },
                     size};
  auto open = [](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->openVoicemail();
    // Polls until the page exists and its state has stopped loading, so an empty box ends the wait
    // just as a full one does.
    uikit::testing::wait_until([] {
      QQuickItem* page = find_shown("VoiceMessagesScreen");
      QObject* state = page ? page->property("voicemail").value<QObject*>() : nullptr;
      return state && !state->property("loading").toBool();
    }, 8000);
    settle(500);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    // Assigning replaces the whole hook. This one also points the app at the prepared cache, which
    // the playing scene needs.
    scene_options() = [&](ui::AppOptions& o) {
      o.dependencies.hosted_api.tls = portal.tls();
      o.dependencies.folders.application_cache = cache.path().toStdString();
    };
    ok &= shoot(folder, full.c_str(), dark, "voicemail-list", open, false, hosted);
    ok &= shoot(folder, full.c_str(), dark, "voicemail-playing", [&](ui::StartupApp& a) {
      open(a);
      QQuickItem* page = find_shown("VoiceMessagesScreen");
      QObject* state = page ? page->property("voicemail").value<QObject*>() : nullptr;
      if (state) QMetaObject::invokeMethod(state, "expand", Q_ARG(QString, "v1"));
      // Both conditions are needed: a player must exist and its audio must have finished loading.
      uikit::testing::wait_until([state] { return state && state->property("hasPlayer").toBool() &&
                                                  !state->property("loadingAudio").toBool(); }, 8000);
      settle(1500);
    }, false, hosted);
    // The empty box has its own portal and therefore its own TLS setup; the prepared cache is not
    // passed on here.
    scene_options() = [&](ui::AppOptions& o) { o.dependencies.hosted_api.tls = empty_portal.tls(); };
    ok &= shoot(folder, none.c_str(), dark, "voicemail-empty", open, false, hosted);
    // The hook refers to the portals and the cache folder, which are destroyed on return.
    scene_options() = nullptr;
  }
  return ok;
}

}  // namespace quillon::screenshots
