// The shell: the dial pad, its header and tabs, and the own availability dialog.

#include <QDateTime>
#include <QQuickItem>

#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/screenshots.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::screenshots {

// Produces pictures of the shell by running scene after scene through shoot(), each with a JSON
// snapshot, a theme, a name, a step that drives the app and a Scene that scripts the channel and
// sets the window size. Replies are scripted first; the step then waits for the state it needs and
// lets the window settle. Results are joined with &=, which does not short-circuit, so a failed
// scene still lets the later ones run. The call screens are shot from within the shell's run,
// while the presence scenes stand apart because they need a local portal and a temporary options
// hook.
bool shoot_shell_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
  const char* brand =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [], "branding": {"themeColor": "#7B1FA2", "buttonColor": "#7B1FA2"}})";
  ok &= shoot(folder, brand, false, "shell-brand", [](ui::StartupApp&) { settle(300); }, false, {{}, wide});
  // A typed number long enough to be fitted below the largest size.
  ok &= shoot(folder, account, false, "shell-number", [](ui::StartupApp& a) {
    shell_of(a);
    settle(300);
    // The dialer object is reached through the screen's property and called by method name, so
    // nothing here links to its class. If the screen or the object is missing, the typing is
    // skipped and the scene carries on with an empty pad.
    if (QQuickItem* screen = find_shown("DialerScreen")) {
      if (auto* dialer = screen->property("dialer").value<QObject*>()) {
        QMetaObject::invokeMethod(dialer, "append", Q_ARG(QString, QStringLiteral("+44 20 7946 0958 1234")));
      }
    }
    settle(300);
  }, false, {{}, wide});
  // Shared by the narrow and the wide incoming scenes, so the two pictures differ in window size
  // alone.
  auto incoming = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("callsSnapshot", MethodReply::success(call_list("c1", 1, true, "Bob Example", "sip:bob@127.0.0.1")));
  };
  ok &= shoot(folder, account, false, "shell-incoming-narrow", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    // The null test sits inside the condition, so a missing shell makes the wait run out instead
    // of being dereferenced. The result is not checked: after a timeout the scene goes on and is
    // shot as it stands.
    uikit::testing::wait_until([&] { return shell && shell->presenting_call(); }, 5000);
    settle(400);
  }, false, {incoming, QSize(420, 650)});
  ok &= shoot(folder, account, false, "shell-incoming", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->presenting_call(); }, 5000);
    settle(400);
  }, false, {incoming, wide});
  // An answered call rather than a ringing one: 3 and false here, against 1 and true for the
  // incoming script. Both scenes that use it wait for current_call(), not presenting_call().
  auto outgoing = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("callsSnapshot", MethodReply::success(call_list("c2", 3, false, "Alice", "201")));
  };
  ok &= shoot(folder, account, false, "shell-back-to-call", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
    settle(300);
  }, false, {outgoing, wide});
  // Shot in the dark theme alone, while the other single scenes of this function are light.
  ok &= shoot(folder, account, true, "shell-transfer-pick", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
    if (shell) shell->beginCallDestinationSelection(*shell->current_call());
    settle(300);
  }, false, {outgoing, wide});
  ok &= shoot_call_screen_scenes(folder, account);
  // The members are plain pointers: the texts are literals, and a snapshot may be the caller's
  // account, so a row must not outlive the call.
  struct Badge { const char* name; const char* status; const char* snapshot; };
  // Three rows share the caller's snapshot and vary the registration reply. The disabled one
  // brings its own snapshot, because there the account itself has "enabled" false as well as state
  // 0. The last reply is text that does not parse as JSON.
  const Badge badges[] = {
      {"badge-registering", R"({"accountId": 4, "state": 2})", account},
      {"badge-failed", R"({"accountId": 4, "state": 5, "statusCode": 403})", account},
      {"badge-disabled", R"({"accountId": 4, "state": 0})",
       R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": false, "active": true}], "hostedProfiles": []})"},
      {"badge-unavailable", "not json", account},
  };
  for (const auto& b : badges) {
    // Copied so that the script below holds its own text, whenever the channel runs it.
    const std::string status = b.status;
    auto script = [status](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("accountRegistrationStatus", MethodReply::success(Value(status)));
    };
    // Four badges in two themes make eight shots. The name stays the same for both, so the dark
    // flag is what tells the pair apart.
    for (const bool dark : {false, true}) {
      ok &= shoot(folder, b.snapshot, dark, b.name, [](ui::StartupApp&) { settle(700); }, false, {script, wide});
    }
  }
  // The counts all differ (3, 7, 2 and 4), so a number drawn in the wrong place shows up in the
  // picture.
  auto voicemail = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("sipSimple", MethodReply::success(Value(
        R"({"profileId": 4, "voicemailAccountId": 4, "hosted": false, "voicemailAvailable": true, "voicemailWaiting": true, "voicemailCount": 3, "voicemailOldCount": 7, "voicemailUri": "sip:*97@pbx.example", "missed": 2, "conversations": [{"unread": 4}]})")));
  };
  ok &= shoot(folder, account, false, "shell-voicemail-dialog", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    settle(500);
    // Opened after a first settle, which gives the shell time to take in the scripted counts
    // before the dialog is built.
    if (shell) shell->openVoicemail();
    settle(500);
  }, false, {voicemail, wide});
  return ok;
}

// The call screens, light and dark.
bool shoot_call_screen_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
  // Written out as a full map because the scene needs the video and line label keys, which
  // call_list() is not given in the other scripts.
  auto incoming_video = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(uikit::ValueMap{
        {"callId", "c1"}, {"state", int64_t{1}}, {"incoming", true}, {"remote", "Bob Example"},
        {"callerNumber", "sip:bob@127.0.0.1"}, {"videoOffered", true}, {"videoEnabled", true},
        {"lineLabel", "Sales"}})})));
  };
  // The active call screen: one call (light, dark, held), two calls, and the
  // remote side asking to add video.
  auto present_current = [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
    // The call is tested again because the wait may have run out with none present; then nothing
    // is presented and the optional is not dereferenced.
    if (shell && shell->current_call()) shell->presentCall(*shell->current_call(), false);
    settle(700);
  };
  // Builds a channel script for one answered call. The extra keys are captured by value, since the
  // parameter is gone by the time the script runs.
  auto one_call = [](uikit::ValueMap extra) {
    return [extra](ui::testing::ScriptedChannel& c) {
      // The answer time is worked out when the script runs: 125000 ms back is 2 minutes 5 seconds,
      // so the call has about the same length on any day the scenes are run.
      uikit::ValueMap call{{"callId", "c2"}, {"state", int64_t{3}}, {"incoming", false}, {"remote", "Alice Example"},
                           {"callerNumber", "201"}, {"lineLabel", "Sales"},
                           {"answeredAtMs", static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch() - 125000)}};
      // Applied after the defaults so that a scene can override them: passing "state" 4 replaces
      // the 3 above, while a new key such as "remoteHeld" is added.
      for (const auto& [k, v] : extra) call.set(k, v);
      // The same map answers both the list and the single-call query. Keep the two in step, or the
      // screen could get different data for c2 depending on which one it asks.
      c.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(call)})));
      c.table().set_reply("callSnapshot", MethodReply::success(Value(call)));
    };
  };
  // The window's smallest size and a common laptop one.
  const QSize smallest(420, 650), laptop(1280, 720);
  for (const bool dark : {false, true}) {
    // Its media protected, and recording not allowed by the account.
    const uikit::ValueMap secured{
        {"mediaSecurity", Value(uikit::ValueMap{{"encryption", "SRTP"}})}, {"recordingAllowed", false}};
    ok &= shoot(folder, account, dark, "call-active", present_current, false, {one_call(secured), QSize(420, 720)});
    ok &= shoot(folder, account, dark, "call-active-smallest", present_current, false, {one_call({}), smallest});
    ok &= shoot(folder, account, dark, "call-active-laptop", present_current, false, {one_call({}), laptop});
    ok &= shoot(folder, account, dark, "call-held-smallest", present_current, false,
                {one_call({{"state", int64_t{4}}, {"remoteHeld", true}}), smallest});
    // Without "remoteHeld", unlike the smallest-size scene above, so the pair covers a call held
    // with and without the remote side's hold.
    ok &= shoot(folder, account, dark, "call-held-laptop", present_current, false,
                {one_call({{"state", int64_t{4}}}), laptop});
    // Nothing is presented by hand here: the step waits until the shell itself is presenting the
    // ringing call.
    ok &= shoot(folder, account, dark, "call-incoming-smallest", [](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      uikit::testing::wait_until([&] { return shell && shell->presenting_call(); }, 5000);
      settle(400);
    }, false, {incoming_video, smallest});
    // The in-call keypad's sheet, after three keys.
    ok &= shoot(folder, account, dark, "call-keypad", [&](ui::StartupApp& a) {
      present_current(a);
      QQuickItem* page = find_shown("ActiveCallScreen");
      QObject* screen = page ? page->property("screen").value<QObject*>() : nullptr;
      if (screen) QMetaObject::invokeMethod(screen, "activate", Q_ARG(QString, QStringLiteral("keypad")));
      settle(200);
      for (const char* key : {"keypad-key-1", "keypad-key-#", "keypad-key-0"}) {
        // A key that is not shown is skipped, so the sheet may hold fewer digits instead of the
        // scene stopping.
        if (QQuickItem* k = find_shown(key)) QMetaObject::invokeMethod(k, "accessiblePress");
      }
      settle(300);
    }, false, {one_call({}), smallest});
    // A second call rings in while the first is up: the screen shows it in
    // place of its own content.
    auto channel = std::make_shared<ui::testing::ScriptedChannel*>(nullptr);
    ok &= shoot(folder, account, dark, "call-waiting", [&, channel](ui::StartupApp& a) {
      present_current(a);
      const int64_t now = QDateTime::currentMSecsSinceEpoch();
      if (*channel) {
        (*channel)->table().set_reply(
            "callsSnapshot",
            MethodReply::success(Value(Value::List{
                // The new reply replaces the whole list, so c2 has to be listed again beside w or
                // the first call would vanish from it.
                Value(uikit::ValueMap{{"callId", "c2"}, {"state", int64_t{3}}, {"remote", "Alice Example"},
                                      {"callerNumber", "201"}, {"answeredAtMs", now - 125000}}),
                Value(uikit::ValueMap{{"callId", "w"}, {"state", int64_t{1}}, {"incoming", true},
                                      {"remote", "Wendy Waiting"}, {"callerNumber", "sip:wendy@pbx.example"}})})));
      }
      uikit::testing::wait_until([] { return find_shown("waiting-w") != nullptr; }, 5000);
      settle(400);
    }, false, {[one = one_call({}), channel](ui::testing::ScriptedChannel& c) {
                 // The usual one-call script runs first, so the scene starts with c2 alone and w
                 // arrives later.
                 one(c);
                 *channel = &c;
               },
               smallest});
    // Two calls being merged: the progress line over the cards.
    ok &= shoot(folder, account, dark, "call-merging", present_current, false,
                {[](ui::testing::ScriptedChannel& c) {
                   // One reading of the clock serves both calls, so their lengths stay exactly
                   // 235000 ms apart: 5:00 for a and 1:05 for b.
                   const int64_t now = QDateTime::currentMSecsSinceEpoch();
                   c.table().set_reply(
                       "callsSnapshot",
                       MethodReply::success(Value(Value::List{
                           Value(uikit::ValueMap{{"callId", "a"}, {"state", int64_t{4}}, {"remote", "Bob Example"},
                                                 {"callerNumber", "202"}, {"answeredAtMs", now - 300000},
                                                 {"mergeState", "pending"}}),
                           Value(uikit::ValueMap{{"callId", "b"}, {"state", int64_t{3}}, {"remote", "Alice Example"},
                                                 {"callerNumber", "201"}, {"answeredAtMs", now - 65000},
                                                 {"mergeState", "pending"}})})));
                 },
                 smallest});
    ok &= shoot(folder, account, dark, "call-held", present_current, false,
                {one_call({{"state", int64_t{4}}, {"remoteHeld", true}}), QSize(420, 720)});
    ok &= shoot(folder, account, dark, "call-multi", present_current, false,
                {[](ui::testing::ScriptedChannel& c) {
                   const int64_t now = QDateTime::currentMSecsSinceEpoch();
                   c.table().set_reply(
                       "callsSnapshot",
                       MethodReply::success(Value(Value::List{
                           Value(uikit::ValueMap{{"callId", "a"}, {"state", int64_t{4}}, {"remote", "Bob Example"},
                                                 {"callerNumber", "202"}, {"answeredAtMs", now - 300000},
                                                 {"remoteHeld", true}}),
                           Value(uikit::ValueMap{{"callId", "b"}, {"state", int64_t{3}}, {"remote", "Alice Example"},
                                                 {"callerNumber", "201"}, {"recording", true},
                                                 {"mediaSecurity", Value(uikit::ValueMap{{"encryption", "SRTP"}})},
                                                 {"answeredAtMs", now - 65000}})})));
                 },
                 wide});
    // Two calls, the shown one stopped at a ";" of its dialled digits.
    ok &= shoot(folder, account, dark, "call-multi-post-dial", [&](ui::StartupApp& a) {
      present_current(a);
      // The id has to be that of a call in the scripted list below, here b. The text starts with
      // ";", so the sequence stops at once with the 7 still unsent, and the wait below looks for
      // the button that goes with that pause.
      a.state().dependencies().calls().postDial().start("b", ";7");
      uikit::testing::wait_until([] { return find_shown("sendTonesButton") != nullptr; }, 5000);
      settle(300);
    }, false, {[](ui::testing::ScriptedChannel& c) {
                 const int64_t now = QDateTime::currentMSecsSinceEpoch();
                 c.table().set_reply(
                     "callsSnapshot",
                     MethodReply::success(Value(Value::List{
                         Value(uikit::ValueMap{{"callId", "a"}, {"state", int64_t{4}}, {"remote", "Bob Example"},
                                               {"callerNumber", "202"}, {"answeredAtMs", now - 300000}}),
                         Value(uikit::ValueMap{{"callId", "b"}, {"state", int64_t{3}}, {"remote", "Alice Example"},
                                               {"callerNumber", "201"}, {"remoteHeld", true},
                                               {"answeredAtMs", now - 65000}})})));
               },
               smallest});
    ok &= shoot(folder, account, dark, "call-video-prompt", present_current, false,
                {one_call({{"incomingVideoPending", true}, {"incomingVideoSequence", int64_t{1}}}), QSize(420, 720)});
  }
  return ok;
}

// The own availability dialog over the shell: idle on "Available", and busy
// while "Away" is being sent.
bool shoot_presence_scenes(const QString& folder) {
  // Declared before everything that refers to it, so it is still running while the scenes talk to
  // it and is destroyed when the function returns.
  ui::testing::FakeHostedPortal portal;
  const nlohmann::json members = {{"members", {{{"extensionId", "ext-7"}, {"extension", "100"},
                                                {"displayName", "Ann Example"}, {"availability", "available"}}}}};
  // Held long enough for the busy shot.
  if (!portal.start({{"GET /directory", {{"json", members}}},
                     {"PUT /presence/availability", {{"status", 204}, {"delay_ms", 4000}}}}))
    return false;
  // Built after the portal has started because its base_url() goes into the profile. The extension
  // id ext-7 matches the directory entry above. The string is kept in a variable so that c_str()
  // stays valid for all the shots.
  const std::string snapshot =
      nlohmann::json{{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                    {"enabled", true}, {"active", true}}}},
                     {"hostedProfiles", {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                                          {"apiUrl", portal.base_url()}}}}}
          .dump();
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                     },
                     QSize(420, 650)};
  // Null both when the page is not shown and when it holds no object, so it serves as the wait
  // condition as well as the way to reach the state.
  auto presence = [] {
    QQuickItem* page = find_shown("PresenceStatusScreen");
    return page ? page->property("presence").value<QObject*>() : nullptr;
  };
  auto open = [presence](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    // The member is waited for first, so that the dialog is normally opened with the member
    // already known to the shell.
    uikit::testing::wait_until([&] { return shell && shell->member().has_value(); }, 8000);
    if (shell) shell->openRegistrationOrStatus();
    uikit::testing::wait_until([&] { return presence() != nullptr; }, 5000);
    settle(500);
  };
  bool ok = true;
  // The hook is shared beyond this function and captures the local portal by reference, so it must
  // be cleared before returning. The early return above comes before it is set and has nothing to
  // undo.
  scene_options() = [&portal](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, snapshot.c_str(), dark, "presence-idle", open, false, hosted);
    ok &= shoot(folder, snapshot.c_str(), dark, "presence-busy", [&](ui::StartupApp& a) {
      open(a);
      if (QObject* state = presence()) QMetaObject::invokeMethod(state, "select", Q_ARG(QString, "away"));
      // The reply to the change is held for 4000 ms, so after this 600 ms pause the request is
      // still open. A pause longer than the delay would picture the finished state instead.
      settle(600);
    }, false, hosted);
  }
  // From here on the captured portal is about to be destroyed; a later scene that ran the old hook
  // would use a dangling reference.
  scene_options() = nullptr;
  return ok;
}

}  // namespace quillon::screenshots
