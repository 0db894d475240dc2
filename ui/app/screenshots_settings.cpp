// The Settings tab: accounts, its menu and pages, updates and call handling.

#include <QDateTime>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/settings/pages/help_screen_state.h"
#include "ui/testing/fake_update_feed.h"

namespace quillon::screenshots {

// The accounts page with a registered, a failed and a disabled account and
// an XMPP account, and one account's own page.
bool shoot_account_scenes(const QString& folder) {
  // Account 5 alone names a transport and a port, so its own page has those to show.
  const char* accounts = R"({"accounts": [
      {"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true},
      {"id": 5, "name": "Home office", "username": "205", "domain": "voip.example.net", "transport": "TLS", "sipPort": 5061, "enabled": true, "active": false},
      {"id": 6, "name": "Lab", "username": "306", "domain": "lab.example", "enabled": false, "active": false}],
      "hostedProfiles": []})";
  auto script = [](ui::testing::ScriptedChannel& c) {
    // The ids have to match the accounts above: 4 answers 200, 5 is refused with 403, and the
    // disabled 6 has status code 0. The top-level fields repeat account 4, the active one.
    c.table().set_reply("accountRegistrationStatus", MethodReply::success(Value(
        R"({"accountId": 4, "state": 4, "statusCode": 200, "accounts": [{"accountId": 4, "state": 4, "statusCode": 200}, {"accountId": 5, "state": 5, "statusCode": 403}, {"accountId": 6, "state": 0, "statusCode": 0}]})")));
    // Both replies are JSON text inside a string value, not a ValueMap as some other methods in
    // these scenes return.
    c.table().set_reply("xmpp", MethodReply::success(Value(
        R"({"xmppEnabled": true, "accounts": [{"id": 1, "name": "Team chat", "jid": "ada@chat.example", "state": "Connected", "enabled": 1}]})")));
  };
  // Shared first step of the three scenes. The others copy this lambda and run it before their own
  // steps, so each scene starts from a fresh app.
  auto open_accounts = [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    settle(300);
    if (shell) shell->openRegistrationOrStatus();
    settle(900);
  };
  auto open_failed_account = [open_accounts](ui::StartupApp& a) {
    open_accounts(a);
    QQuickItem* page = find_shown("AccountsScreen");
    if (auto* state = page ? page->property("screen").value<QObject*>() : nullptr) {
      // Account 5 is the one whose registration answered 403, so the page shows the failure as
      // well as the TLS settings.
      QMetaObject::invokeMethod(state, "openAccount", Q_ARG(int, 5));
    }
    settle(900);
  };
  // The add sheet, XMPP on: its entry at the page's foot.
  auto open_add_sheet = [open_accounts](ui::StartupApp& a) {
    open_accounts(a);
    QQuickItem* page = find_shown("AccountsScreen");
    if (auto* state = page ? page->property("screen").value<QObject*>() : nullptr) QMetaObject::invokeMethod(state, "add");
    settle(900);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, accounts, dark, "accounts", open_accounts, false, {script, QSize(1000, 680)});
    // 80 pixels taller than the other two shots.
    ok &= shoot(folder, accounts, dark, "account-details", open_failed_account, false, {script, QSize(1000, 760)});
    ok &= shoot(folder, accounts, dark, "accounts-add-sheet", open_add_sheet, false, {script, QSize(1000, 680)});
  }
  return ok;
}

// The Settings tab's menu, and the permissions page it opens beside it.
bool shoot_settings_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
  // Four permissions in four different states, so a single shot shows each of them. The
  // requestPermission error comes into play only once a button is clicked, so the plain
  // permissions shot is not affected by it.
  auto statuses = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("permissionStatuses",
                        MethodReply::success(Value(uikit::ValueMap{{"platform", "linux"},
                                                                   {"camera", "notDetermined"},
                                                                   {"microphone", "granted"},
                                                                   {"notifications", "denied"},
                                                                   {"contacts", "unavailable"}})));
    c.table().set_reply("requestPermission", MethodReply::error("not_foreground", "Not in the foreground."));
  };
  // The Settings tab, and with open_row a row of it tapped.
  auto settings_tab = [](const char* open_row) {
    return [open_row](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (!shell) return;
      shell->selectTab(5);
      settle(400);
      if (!open_row) return;
      // The state is made for this one call and owned here. It stays alive through the settle
      // below and is deleted when the action ends.
      std::unique_ptr<QObject> menu(shell->makeSettingsState());
      QMetaObject::invokeMethod(menu.get(), "open", Q_ARG(QString, QString::fromLatin1(open_row)));
      settle(700);
    };
  };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "settings-menu", settings_tab(nullptr), false, {{}, wide});
    ok &= shoot(folder, account, dark, "settings-permissions", settings_tab("permissions"), false, {statuses, wide});
  }
  // A failed request under the panels, in the one-pane width.
  ok &= shoot(folder, account, false, "settings-permissions-error", [&](ui::StartupApp& a) {
    settings_tab("permissions")(a);
    // The camera is the permission still undetermined. The click runs into the not_foreground
    // error scripted above.
    if (QQuickItem* button = find_shown("permissionButton-camera")) QMetaObject::invokeMethod(button, "clicked");
    settle(500);
  }, false, {statuses, QSize(420, 650)});
  return ok;
}

// Adding an account by setup link from the accounts page: the dialog the
// page opens with, the failure page a bad link ends on (two lines), and the
// add-account form that "Try again" returns to.
bool shoot_add_account_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  // The four actions below form a chain: type_link runs open_dialog, failed runs type_link, and
  // form runs failed. A change to an early step therefore alters every later scene.
  auto open_dialog = [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    settle(300);
    if (shell) shell->openRegistrationOrStatus();
    settle(900);
    QQuickItem* page = find_shown("AccountsScreen");
    if (auto* state = page ? page->property("screen").value<QObject*>() : nullptr) {
      QMetaObject::invokeMethod(state, "add");
      // The sheet needs time to open before it can be answered.
      settle(300);
      QMetaObject::invokeMethod(state, "answerAddSheet", Q_ARG(QString, QStringLiteral("QR")));
    }
    settle(900);
  };
  auto type_link = [open_dialog](ui::StartupApp& a) {
    open_dialog(a);
    // Sets the text directly instead of sending keys. The text is deliberately not a link, so
    // Continue ends on the failure page.
    if (QQuickItem* field = find_shown("setupLinkFieldInput")) field->setProperty("text", "not a setup link");
    settle(200);
  };
  auto failed = [type_link](ui::StartupApp& a) {
    type_link(a);
    if (QQuickItem* button = find_shown("setupLinkContinue")) QMetaObject::invokeMethod(button, "clicked");
    settle(900);
  };
  auto form = [failed](ui::StartupApp& a) {
    failed(a);
    // Goes back from the failure page, so this form is reached the way a user would reach it after
    // a bad link.
    if (QQuickItem* button = find_shown("tryAgainButton")) QMetaObject::invokeMethod(button, "clicked");
    settle(600);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "add-account-link-dialog", type_link, false, {{}, wide});
    ok &= shoot(folder, account, dark, "add-account-failed", failed, false, {{}, wide});
    ok &= shoot(folder, account, dark, "add-account", form, false, {{}, wide});
    // Passes no scene, so the shot takes shoot's defaults instead of the wide window.
    ok &= shoot(folder, account, dark, "add-account-failed-narrow", failed);
  }
  return ok;
}

// The settings pages the menu opens: about, the reset question, the SIP log,
// preferences, devices and the update page as shipped.
bool shoot_settings_page_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
  // Builds an action that opens a row of the Settings tab and, if press is given, then clicks an
  // item on the page that opened. Both pointers are kept as they are, so they must be literals or
  // outlive the scene.
  auto tab_then = [](const char* row, const char* press = nullptr) {
    return [row, press](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (!shell) return;
      shell->selectTab(5);
      settle(400);
      // The joined name is a temporary that lives until find_shown has returned, which is long
      // enough for the lookup.
      if (QQuickItem* item = find_shown((std::string("settingsRow-") + row).c_str()))
        QMetaObject::invokeMethod(item, "accessiblePress");
      settle(700);
      if (!press) return;
      if (QQuickItem* item = find_shown(press)) QMetaObject::invokeMethod(item, "clicked");
      settle(700);
    };
  };
  auto log = [](ui::testing::ScriptedChannel& c) {
    std::string text;
    // Three exchanges one second apart: i = 2 gives the time 10:15:02, a branch ending in 7732 and
    // CSeq 3. The fixed 0 before the digit holds only while i stays below 10.
    for (int i = 0; i < 3; ++i) {
      text += "2031-03-04 10:15:0" + std::to_string(i) + " --> REGISTER sip:pbx.example SIP/2.0\n"
              "Via: SIP/2.0/TLS 127.0.0.1:5061;branch=z9hG4bK" + std::to_string(7730 + i) + "\n"
              "From: <sip:100@pbx.example>;tag=a1\nTo: <sip:100@pbx.example>\nCSeq: " + std::to_string(i + 1) +
              " REGISTER\n\n"
              "2031-03-04 10:15:0" + std::to_string(i) + " <-- SIP/2.0 200 OK\n\n";
    }
    c.table().set_reply("sipLog", MethodReply::success(Value(uikit::ValueMap{{"enabled", true}, {"text", text}})));
  };
  auto update_info = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("windowsUpdateInfo",
                        MethodReply::success(Value(uikit::ValueMap{{"version", "1.0.0.0"}, {"packageType", "portable"}})));
  };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "settings-about", tab_then("about"), false, {{}, wide});
    ok &= shoot(folder, account, dark, "settings-reset-dialog", tab_then("reset"), false, {{}, wide});
    ok &= shoot(folder, account, dark, "settings-sip-log", tab_then("sipLog"), false, {log, wide});
    ok &= shoot(folder, account, dark, "settings-preferences", tab_then("preferences"), false, {{}, wide});
    // Two steps: the about row opens the page, then its update button is clicked. No feed address
    // is set in this function.
    ok &= shoot(folder, account, dark, "settings-update", tab_then("about", "aboutCheckForUpdates"), false,
                {update_info, wide});
  }
  // Preferences' QoS page with its four bytes, and an account's advanced SIP page with video.
  auto qos = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("sipSimple", MethodReply::success(Value(R"({"audioRtp": 184, "videoRtp": 136, "rtcp": 184, "sipIpv6": 0})")));
  };
  // A row of the preferences page opened.
  auto preferences_row = [&](const char* row) {
    return [&tab_then, row](ui::StartupApp& a) {
      tab_then("preferences")(a);
      if (QQuickItem* item = find_shown(row)) QMetaObject::invokeMethod(item, "accessiblePress");
      settle(700);
    };
  };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "settings-qos", preferences_row("preferencesRow-qos"), false, {qos, wide});
    ok &= shoot(folder, account, dark, "settings-alerts", preferences_row("preferencesRow-alerts"), false, {{}, wide});
  }
  // The devices page with an unplugged headset and a camera's own resolutions.
  auto devices = [](ui::testing::ScriptedChannel& c) {
    // The j delimiter is required: the text contains a closing parenthesis followed by a quote, as
    // in "VGA (640 × 480)", which would end a plain raw string early. The selected headset h9 is
    // in no list, so it appears as unplugged, while o1, i1 and c1 all refer to listed devices. The
    // camera offers two sizes of its own beside the three general qualities.
    c.table().set_reply("desktopDevices", MethodReply::success(Value(std::string(R"j({
      "outputs": [{"id": "", "name": "System default"}, {"id": "o1", "name": "Speakers (Realtime High Definition Audio Device)", "index": 1},
                  {"id": "o2", "name": "Monitor speakers", "index": 2}],
      "inputs": [{"id": "", "name": "System default"}, {"id": "i1", "name": "Microphone array", "index": 1}],
      "cameras": [{"id": "", "name": "System default"},
                  {"id": "c1", "name": "Integrated camera", "resolutions": {"640x480": "640 × 480", "1280x720": "1280 × 720"}}],
      "qualities": {"VGA": "VGA (640 × 480)", "HD720": "HD (1280 × 720)", "HD1080": "Full HD (1920 × 1080)"},
      "preferences": {"SpeakerMode": 1, "HeadsetPlayoutSelection_UniqueId": "h9", "HeadsetPlayoutSelection_DeviceName": "USB headset",
                      "SpeakerPlayoutSelection_UniqueId": "o1", "SpeakerPlayoutSelection_DeviceName": "Speakers (Realtime High Definition Audio Device)",
                      "SpeakerRecordSelection_UniqueId": "i1", "CameraDeviceSelection_UniqueId": "c1", "videoQuality": "HD720"}})j"))));
  };
  for (const bool dark : {false, true})
    ok &= shoot(folder, account, dark, "settings-devices", preferences_row("preferencesRow-devices"), false, {devices, wide});
  // Scrolled to its end: the camera and its resolutions.
  ok &= shoot(folder, account, false, "settings-devices-camera", [&](ui::StartupApp& a) {
    preferences_row("preferencesRow-devices")(a);
    // The furthest scroll position is the content height less the visible height: 900 in a 600
    // high list gives 300. Content shorter than the list would give a negative value, so zero is
    // the floor.
    if (QQuickItem* list = find_shown("devicesList"))
      list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toReal() - list->height()));
    settle(300);
  }, false, {devices, wide});
  ok &= shoot(folder, account, false, "settings-advanced-sip", [&](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    if (!shell) return;
    shell->selectTab(5);
    settle(400);
    // The page is pushed straight onto the detail stack instead of being reached through rows, so
    // the properties must name both the QML file and the account.
    QVariantMap properties{{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/AdvancedSipScreen.qml")}, {"accountId", 4}};
    shell->detail().push(QStringLiteral("/advanced-sip"), properties, false);
    settle(700);
  }, false, {[](ui::testing::ScriptedChannel& c) {
    // Video has to be both allowed and enabled for the page to show its video part switched on.
    c.table().set_reply("getSipVideoAllowed", MethodReply::success(Value(true)));
    c.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(true)));
  }, wide});
  // The reset refused by the native side: the error in the dialog, one pane wide.
  ok &= shoot(folder, account, false, "settings-reset-failed", [&](ui::StartupApp& a) {
    tab_then("reset")(a);
    // The first action only opens the question. Confirming it sends resetApp, which the script
    // below answers with an error, so nothing is reset and the dialog stays to show it.
    if (QQuickItem* button = find_shown("resetConfirm")) QMetaObject::invokeMethod(button, "clicked");
    settle(700);
  }, false, {[](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("resetApp", MethodReply::error("reset_in_progress", "App reset is in progress."));
  }, QSize(420, 650)});
  // Logging is off and the text is empty, in contrast to the filled log above.
  ok &= shoot(folder, account, false, "settings-sip-log-empty", tab_then("sipLog"), false,
              {[](ui::testing::ScriptedChannel& c) {
                c.table().set_reply("sipLog", MethodReply::success(Value(uikit::ValueMap{{"enabled", false}, {"text", ""}})));
              }, QSize(420, 650)});
  return ok;
}

// The update page against the fake update feed: an offer with its notes (and
// the footer's notice), a download under way, a verified package, an install
// this host refuses, a bad signature and nothing newer.
bool shoot_update_scenes(const QString& folder, const char* account) {
  using nlohmann::json;
  // Describes one release with defaults that a caller can override.
  const auto release = [](const char* path, json extra) {
    json r = {{"version", "1.2.0"}, {"packageType", "portable"}, {"path", path}, {"size", true},
              {"notes", "Calls on hold keep their music when the network changes.\n"
                        "The dial pad remembers the last number you called."}};
    // update() overwrites keys that already exist, so an extra version of 0.9.0 replaces 1.2.0. It
    // accepts only objects, which is why callers without changes pass json::object() and not an
    // empty value.
    r.update(extra);
    return r;
  };
  ui::testing::FakeUpdateFeed feed;
  const json routes = {
      {"/pkg", {{"body_size", 4096}}},
      {"/stall", {{"body_size", 4096}, {"stall_after", 1536}}},
      {"/feed-offer", {{"feed", {release("/pkg", json::object())}}}},
      {"/feed-stall", {{"feed", {release("/stall", json::object())}}}},
      {"/feed-bad", {{"feed", {release("/pkg", {{"signature", "bad"}})}}}},
      {"/feed-current", {{"feed", {release("/pkg", {{"version", "0.9.0"}})}}}},
  };
  // Fails before any variable is set, so this early return has nothing to undo.
  if (!feed.start(routes)) {
    std::fprintf(stderr, "the fake update feed did not start\n");
    return false;
  }
  // Both values come from the running feed. They apply to the whole process, so they are removed
  // again at the end.
  qputenv("QUILLON_TEST_UPDATE_KEY", feed.public_key().toUtf8());
  qputenv("QUILLON_TEST_CA_FILE", feed.ca_file().toLocal8Bit());
  const Scene scene{[](ui::testing::ScriptedChannel& c) {
                      c.table().set_reply("windowsUpdateInfo", MethodReply::success(Value(uikit::ValueMap{
                                                                   {"version", "1.0.0.0"}, {"packageType", "portable"}})));
                      c.table().set_reply("installWindowsUpdate",
                                          MethodReply::error("account_change_failed",
                                                             "Install the packaged app to receive updates."));
                    },
                    QSize(1000, 680)};
  // Being found is not enough: the item must also be visible, since the waits below depend on
  // items appearing and disappearing.
  const auto shown = [](const char* name) {
    QQuickItem* item = find_shown(name);
    return item && item->isVisible();
  };
  const auto press = [](const char* name) {
    if (QQuickItem* item = find_shown(name)) QMetaObject::invokeMethod(item, "clicked");
  };
  // The about page's "Check for Updates", then `then` on the update page.
  const auto page_then = [&](std::function<void()> then) {
    return [&, then](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (!shell) return;
      settle(1500);
      shell->selectTab(5);
      settle(400);
      if (QQuickItem* item = find_shown("settingsRow-about")) QMetaObject::invokeMethod(item, "accessiblePress");
      settle(700);
      press("aboutCheckForUpdates");
      // The check is over once its progress display is gone, whatever the outcome, so offers, a
      // current version and errors all pass through here.
      uikit::testing::wait_until([&] { return !shown("updateProgress"); }, 20000);
      settle(300);
      // An empty function tests false, so shots listed with {} are taken as soon as the check is
      // over.
      if (then) then();
      settle(300);
    };
  };
  // Returns the step and does not run it. The item to wait for chooses the expected end:
  // updateInstall after a verified package, updateCheck after a rejected one.
  const auto download_until = [&](const char* done) {
    return [&, done] {
      press("updateDownload");
      uikit::testing::wait_until([&] { return shown(done); }, 20000);
    };
  };
  struct Shot {
    const char* name;
    const char* feed;
    std::function<void()> then;
  };
  const Shot shots[] = {
      {"settings-update-available", "/feed-offer", {}},
      {"settings-update-downloading", "/feed-stall", [&] {
         // This download never completes, so there is no end to wait for; a fixed pause catches it
         // part way.
         press("updateDownload");
         settle(1200);
       }},
      {"settings-update-ready", "/feed-offer", download_until("updateInstall")},
      {"settings-update-install-refused", "/feed-offer", [&] {
         // The second pair of parentheses runs the returned step at once, so the package is ready
         // before the install button is pressed.
         download_until("updateInstall")();
         press("updateInstall");
         // After the refusal the install button is back, and its return marks the moment to take
         // the shot.
         uikit::testing::wait_until([&] { return shown("updateInstall"); }, 20000);
       }},
      {"settings-update-bad-signature", "/feed-bad", download_until("updateCheck")},
      {"settings-update-current", "/feed-current", {}},
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    for (const Shot& shot : shots) {
      // Set before shoot, so the app started for this scene finds the right feed. Each round
      // overwrites the previous address.
      qputenv("QUILLON_TEST_UPDATE_FEED", feed.url(shot.feed).toUtf8());
      ok &= shoot(folder, account, dark, shot.name, page_then(shot.then), false, scene);
    }
    // The footer's notice over the shell.
    qputenv("QUILLON_TEST_UPDATE_FEED", feed.url("/feed-offer").toUtf8());
    // Opens nothing: the pause gives the app time to check the feed by itself and show the notice.
    ok &= shoot(folder, account, dark, "shell-update-notice", [](ui::StartupApp&) { settle(2500); }, false, scene);
  }
  // Without this, scenes shot later in the same process would still be directed at a feed that is
  // gone.
  for (const char* name : {"QUILLON_TEST_UPDATE_FEED", "QUILLON_TEST_UPDATE_KEY", "QUILLON_TEST_CA_FILE"}) qunsetenv(name);
  return ok;
}

namespace {

// Answers every request from memory and calls done before returning, so no network or event loop
// is involved. Only branding carries content; the directory is empty and there is no member for
// self.
class ScreenshotBranding : public ui::NativeHostedDirectoryRepository {
 public:
  void directory(bool, ui::ResultCallback<std::vector<ui::TeamMember>> done) override { done(std::vector<ui::TeamMember>()); }
  void self(ui::ResultCallback<std::optional<ui::TeamMember>> done) override { done(std::optional<ui::TeamMember>()); }
  void heartbeat(ui::ResultCallback<ui::Ok> done) override { done(ui::Ok{}); }
  void setAvailability(const std::string&, ui::ResultCallback<ui::Ok> done) override { done(ui::Ok{}); }
  // The flag is ignored: every call builds and returns the same two links and contact address.
  void branding(bool, ui::ResultCallback<std::optional<ui::AppBranding>> done) override {
    ui::AppBranding branding;
    branding.help_links = {{"Getting started", "https://help.example/start"},
                           {"Calling and voicemail", "https://help.example/calls"}};
    branding.contact_email = "support@pbx.example";
    done(std::optional<ui::AppBranding>(branding));
  }
};

}  // namespace

// Call handling: the do-not-disturb page with rules and an expired end time,
// an account's auto answer, the rule editor; help with its links and the
// help page in the web view; the Outlook page without the companion.

bool shoot_call_handling_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
  // Opens a page directly by route. The properties are captured by value, so the map built in each
  // call below may be a temporary.
  auto push = [](const char* route, QVariantMap properties) {
    return [route, properties](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (!shell) return;
      shell->selectTab(5);
      settle(400);
      shell->detail().push(QString::fromLatin1(route), properties, false);
      settle(900);
    };
  };
  const QString page = QStringLiteral("qrc:/qt/qml/Quillon/Shell/");
  // 1800 s, that is 30 minutes, before now and in milliseconds, so do-not-disturb is on while its
  // end time has already passed.
  const qint64 expired = QDateTime::currentDateTime().addSecs(-1800).toMSecsSinceEpoch();
  // Joined from pieces because the end time is computed. One rule is named and enabled with a
  // start above its end; the other is disabled, nameless and runs all day, which tests the
  // fallback for a missing name.
  const std::string dnd = R"({"version":1,"dnd":true,"until":)" + std::to_string(expired) +
      R"(,"rules":[{"name":"Nights","enabled":true,"days":31,"allDay":false,"start":1320,"end":480,"callers":"all","numbers":[]},)"
      R"({"name":"","enabled":false,"days":96,"allDay":true,"start":0,"end":0,"callers":"unknown","numbers":[]}],)"
      R"("autoAnswer":false,"delay":3,"route":"system","headsetOnly":false,"tone":true,"revision":"r1",)"
      R"("management":{"dnd":{"managed":true,"available":true,"allowOverride":true,"overridden":true}}})";
  // The returned script keeps its own copy of the reply, so it does not depend on the argument's
  // lifetime.
  auto answer = [](std::string reply) {
    return [reply](ui::testing::ScriptedChannel& c) { c.table().set_reply("sipSimple", MethodReply::success(Value(reply))); };
  };
  // The editor gets its rule as JSON text in a property, whereas the do-not-disturb page reads its
  // rules from the channel reply.
  const QString rule = QStringLiteral(
      R"({"name":"Focus time","enabled":true,"days":21,"allDay":false,"start":540,"end":720,"callers":"selected","numbers":["+44 20 7946 0000","201"]})");
  for (const bool dark : {false, true}) {
    // The same QML file serves both call handling shots: account 0 with autoAnswer false shows
    // do-not-disturb, account 4 with autoAnswer true shows that account's auto answer.
    ok &= shoot(folder, account, dark, "settings-call-handling",
                push("/call-handling", {{"qml", page + "CallHandlingScreen.qml"}, {"accountId", 0}, {"autoAnswer", false}}),
                false, {answer(dnd), wide});
    ok &= shoot(folder, account, dark, "settings-dnd-rule",
                push("/dnd-rule", {{"qml", page + "DndRuleScreen.qml"}, {"rule", rule}}), false, {{}, wide});
  }
  ok &= shoot(folder, account, false, "settings-auto-answer",
              push("/call-handling", {{"qml", page + "CallHandlingScreen.qml"}, {"accountId", 4}, {"autoAnswer", true}}),
              false,
              {answer(R"({"version":1,"dnd":false,"until":0,"rules":[],"autoAnswer":true,"delay":5,"route":"speaker",)"
                      R"("headsetOnly":false,"tone":true,"revision":"r1","management":{}})"),
               wide});
  ok &= shoot(folder, account, false, "settings-outlook",
              push("/outlook-integration", {{"qml", page + "OutlookIntegrationScreen.qml"}}), false, {{}, wide});

  // Help over a portal's branding, alone in a pane-sized window.
  ScreenshotBranding branding;
  // These shots do not go through shoot, so the theme and the control colours are set by hand.
  // Both are set before the page is created, so its first bindings already see them.
  for (const bool dark : {false, true}) {
    ui::HelpInputs inputs;
    // A plain pointer: branding is declared outside the loop and outlives each help state.
    inputs.directory = &branding;
    ui::HelpScreenState help(std::move(inputs));
    ui::theme_qml().set_dark(dark);
    ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
    ui::PageStack stack;
    QQmlComponent component(&engine(), QUrl(page + "HelpScreen.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"help", QVariant::fromValue<QObject*>(&help)}, {"navigator", QVariant::fromValue<QObject*>(&stack)}}));
    // Null if the QML failed to load or its root is not a QQuickItem. The whole function stops
    // here, with the component's errors printed.
    if (!root) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      return false;
    }
    // The repository answers synchronously, so links requested here are present before the picture
    // is saved.
    help.start();
    ok &= save_view(root, QDir(folder).filePath(QStringLiteral("settings-help") + (dark ? "-dark.png" : "-light.png")));
  }

  // The help page in the web view, served from loopback: a page whose image
  // is broken still shows, without the failure cover.
  QTcpServer server;
  // No port is given, so the system picks a free one; the address below is built from serverPort()
  // for that reason.
  server.listen(QHostAddress::LocalHost);
  // One signal can stand for several waiting connections, so the loop takes them until none is
  // left. The server lives on this thread and answers only while events are processed.
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        const QByteArray request = socket->readAll();
        // The space after the slash limits the match to the root path. The image request begins
        // with "GET /missing.png", does not match and gets the 404 that breaks the image.
        const bool page = request.startsWith("GET / ");
        const QByteArray body = page ? QByteArray("<html><body style='font-family:sans-serif;margin:24px'>"
                                                  "<h2>Getting started</h2><p>Sign in with the details your provider sent you, "
                                                  "then place a call from the Phone tab.</p><img src='/missing.png' alt=''>"
                                                  "<p><a href='https://help.example/more' target='_blank'>More help</a></p>"
                                                  "</body></html>")
                                     : QByteArray("not found");
        // The length counts the bytes of the body that was chosen, so it is right for the page and
        // for the 404 alike.
        socket->write((page ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                      ("Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n") + body);
        // Closes only after the pending bytes have been written, so the reply is not cut short.
        socket->disconnectFromHost();
      });
      // Frees each socket as soon as its connection ends; otherwise it would stay until its
      // parent, the server, is destroyed.
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  // The engine is shared between scenes, so the flag is raised only for this shot and lowered
  // again afterwards.
  engine().rootContext()->setContextProperty(QStringLiteral("helpWebViewReady"), true);
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
  ok &= shoot(folder, account, false, "settings-help-page", [&](ui::StartupApp& a) {
    push("/help-web", {{"qml", page + "HelpWebScreen.qml"}, {"title", "Getting started"}, {"uri", url}})(a);
    // Added to the 900 ms that push already waits, to give the web view time to load the page and
    // its failing image.
    settle(4000);
  }, false, {{}, wide});
  engine().rootContext()->setContextProperty(QStringLiteral("helpWebViewReady"), false);
  return ok;
}

}  // namespace quillon::screenshots
