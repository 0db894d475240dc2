// Saves PNGs of the start-up screens and of the shared controls, light and
// dark, for a person to look at: quillon_ui_screenshots <folder>.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

#include "ui/app/app_main.h"
#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/controls/control_colors.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/desktop/list_deletion.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_factory.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"
#include "ui/theme/theme_qml.h"

namespace {

using namespace quillon;
using uikit::MethodReply;
using uikit::Value;

constexpr char kControlsSheet[] = R"(
import QtQuick
import Quillon.Controls
Rectangle {
  color: ControlColors.background
  Column {
    x: 16; y: 16; spacing: 14; width: parent.width - 32
    SectionHeading { title: "Shared controls"; divider: true }
    Row { spacing: 12
      ContactAvatar { name: "Ada Lovelace"; radius: 25 }
      ContactAvatar { name: "jean luc picard"; radius: 20 }
      ContactAvatar { name: "12345"; radius: 20 }
      ContactAvatar { group: true; radius: 20 }
      UnreadBadge { unreadCount: 3 } UnreadBadge { unreadCount: 120 } UnreadBadge { unreadCount: 0; showWhenZero: true } }
    Row { spacing: 8
      AppFilterTab { text: "All"; isSelected: true } AppFilterTab { text: "Missed" } AppFilterTab { text: "Voicemail" } }
    Row { spacing: 8
      AppGroupTab { text: "Contacts"; isSelected: true } AppGroupTab { text: "Favorites" } }
    Row { spacing: 8
      StatusPill { label: "Registered"; tone: StatusPill.Tone.Success } StatusPill { label: "Registering"; tone: StatusPill.Tone.Pending }
      StatusPill { label: "Failed"; tone: StatusPill.Tone.Danger } StatusPill { label: "Disabled" } }
    Row { spacing: 8
      AppCheckbox { value: true; onChange: function(v) {} } AppCheckbox { value: false; onChange: function(v) {} }
      AppCheckbox { value: true } LoadErrorStatus { error: "Unable to refresh contacts."; show: true } }
    EdgeToEdgeSwitchTile { title: "Incoming call sounds"; subtitle: "Ring when a call arrives"; value: true; onChange: function(v) {} }
    EmptyState { icon: "history"; message: "No recent calls" }
    ErrorState { message: "Unable to load voicemail."; onRetry: function() {} }
  }
}
)";

// Attachment tiles, cards and the viewer, over a picture made at run time.
constexpr char kAttachmentsSheet[] = R"(
import QtQuick
import Quillon.Controls
Rectangle {
  property url photo
  property url broken
  property url sound
  color: ControlColors.background
  Row {
    x: 16; y: 16; spacing: 20
    Column { spacing: 12; width: 260
      MessageAttachmentTile { fileName: "harbour.png"; contentType: "image/png"; previewSource: photo }
      MessageAttachmentTile { fileName: "broken.png"; contentType: "image/png"; previewSource: broken; failed: true }
      MessageAttachmentTile { fileName: "clip.mp4"; contentType: "video/mp4"; previewSource: photo }
      MessageAttachmentTile { fileName: "loading.mp4"; contentType: "video/mp4"; loading: true }
    }
    Column { spacing: 12; width: 260
      MessageAttachmentTile { fileName: "diagram.svg"; contentType: "image/svg+xml"; sizeText: "12 KB" }
      Rectangle { width: 250; height: pdf.height; radius: 12; color: ControlColors.brand
        MessageAttachmentTile { id: pdf; incoming: false; foreground: ControlColors.onBrand; fileName: "Quarterly report with a long name v2.pdf"; contentType: "application/pdf"; sizeText: "1.5 MB" } }
      MessageAttachmentTile { fileName: "voice note.m4a"; contentType: "audio/mp4"; sizeText: "240 KB" }
      MessageAttachmentTile { fileName: "archive.zip"; contentType: "application/zip"; sizeText: "8.0 MB"; busy: true }
      PendingAttachmentCard { width: 250; fileName: "harbour.png"; contentType: "image/png"; fileSource: photo; sizeText: "420 KB" }
      PendingAttachmentCard { width: 250; fileName: "clip.mp4"; contentType: "video/mp4"; progress: 0.456 }
    }
    Column { spacing: 12; width: 300
      AttachmentViewer { width: 300; height: 200; fileName: "harbour.png"; contentType: "image/png"; localSource: photo; saving: true }
      AttachmentViewer { width: 300; height: 200; fileName: "clip.mp4"; contentType: "video/mp4"; progress: 0.456 }
      AttachmentViewer { width: 300; height: 230; fileName: "clip.mp4"; contentType: "video/mp4"; localSource: photo; error: "Unable to play this file. You can save it instead." }
      AttachmentViewer { width: 300; height: 200; fileName: "voice note.wav"; contentType: "audio/wav"; localSource: sound }
    }
  }
}
)";

bool save(QQuickWindow& window, const QString& path) {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    uikit::testing::wait_until([] { return false; }, 30);
  }
  const QImage image = window.grabWindow();
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// The theme and language singletons are instances that only one engine may
// use, so every shot runs in the one engine.
QQmlEngine& engine() { return ui::testing::shared_qml_engine(); }

// Deletes a shot's views and whatever they left for later (pages the stack
// views delete late, objects only the script engine held), so that nothing
// of the shot runs on once its app is gone.
void tear_down(QQuickItem* root) {
  delete root;
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine().collectGarbage();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One start-up run against a scripted native program, shown in a window.
struct Scene {
  std::function<void(ui::testing::ScriptedChannel&)> script;
  QSize size{420, 650};
};

bool shoot(const QString& folder, const char* uiSnapshot, bool dark, const QString& name,
           const std::function<void(ui::StartupApp&)>& step = {}, bool slow_retries = false, const Scene& scene = {}) {
  ui::testing::ScriptedChannel channel;
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(uiSnapshot)));
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
  channel.table().set_reply("callSnapshot", MethodReply::success());
  channel.table().set_reply("takePendingProvisioningLink", MethodReply::success());
  // Never answered: the permission page stays while it is photographed.
  channel.table().set_handler("permissionStatuses", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult>) {});
  channel.table().set_reply("accountRegistrationStatus",
                            MethodReply::success(Value(R"({"accountId": 4, "state": 4, "statusCode": 200})")));
  if (scene.script) scene.script(channel);
  QTemporaryDir dir;
  ui::AppOptions options;
  options.follow_application_state = false;
  options.preferences_path = dir.filePath("prefs.json").toStdString();
  options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(slow_retries ? 1000 : 1);
  options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
  options.shell = ui::dialer_shell_factory();
  auto app = std::make_unique<ui::StartupApp>(*channel.ui, engine(), options);
  app->set_dark(dark);
  std::string error;
  QQuickItem* root = app->create_root(error);
  if (!root) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  QQuickWindow window;
  window.resize(scene.size);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(scene.size));
  window.show();
  if (!slow_retries) uikit::testing::wait_until([&] { return app->state().page() != "empty"; }, 5000);
  if (step) step(*app);
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  tear_down(root);
  app.reset();
  return ok;
}

bool shoot_controls(const QString& folder, bool dark) {
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QQmlComponent component(&engine());
  component.setData(kControlsSheet, QUrl("qrc:/sheet.qml"));
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  QQuickWindow window;
  window.resize(420, 650);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  const bool ok = save(window, QDir(folder).filePath(dark ? "controls-dark.png" : "controls-light.png"));
  tear_down(root);
  return ok;
}

bool shoot_attachments(const QString& folder, bool dark) {
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QTemporaryDir dir;
  QImage photo(640, 420, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y) {
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(40 + x / 4, 90 + y / 4, 160 + (x + y) / 20));
  }
  const QString photo_path = dir.filePath("harbour.png");
  photo.save(photo_path);
  const QString broken_path = dir.filePath("broken.png");
  if (QFile out(broken_path); out.open(QIODevice::WriteOnly)) out.write("not a picture");
  // Ten seconds of 8 kHz mono silence for the player.
  const QString sound_path = dir.filePath("voice note.wav");
  if (QFile out(sound_path); out.open(QIODevice::WriteOnly)) {
    const quint32 data = 160'000;
    QByteArray wav;
    const auto le = [&](quint32 v, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    wav.append("RIFF"); le(36 + data, 4); wav.append("WAVEfmt "); le(16, 4); le(1, 2); le(1, 2); le(8000, 4);
    le(16000, 4); le(2, 2); le(16, 2); wav.append("data"); le(data, 4);
    wav.append(QByteArray(static_cast<int>(data), '\0'));
    out.write(wav);
  }
  QQmlComponent component(&engine());
  component.setData(kAttachmentsSheet, QUrl("qrc:/qt/qml/Quillon/Shell/attachments_sheet.qml"));
  auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"photo", QUrl::fromLocalFile(photo_path)}, {"broken", QUrl::fromLocalFile(broken_path)},
       {"sound", QUrl::fromLocalFile(sound_path)}}));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  const QSize size(940, 900);
  QQuickWindow window;
  window.resize(size);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(size));
  window.show();
  uikit::testing::wait_until([] { return false; }, 300);  // the pictures decode asynchronously
  const bool ok = save(window, QDir(folder).filePath(dark ? "attachments-dark.png" : "attachments-light.png"));
  tear_down(root);
  return ok;
}

ui::DialerShellState* shell_of(ui::StartupApp& app) {
  uikit::testing::wait_until([&] { return app.shell_host().current() != nullptr; }, 5000);
  return qobject_cast<ui::DialerShellState*>(app.shell_host().current());
}

void settle(int ms) { uikit::testing::wait_until([] { return false; }, ms); }

// The first item of that name in any window of the app.
QQuickItem* find_shown(const char* name) {
  std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
    if (item->objectName() == QLatin1String(name)) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* f = find(child)) return f;
    }
    return nullptr;
  };
  for (QWindow* w : QGuiApplication::allWindows()) {
    if (auto* q = qobject_cast<QQuickWindow*>(w)) {
      if (QQuickItem* found = find(q->contentItem())) return found;
    }
  }
  return nullptr;
}

Value call_list(const char* id, int state, bool incoming, const char* remote, const char* number) {
  return Value(Value::List{Value(uikit::ValueMap{
      {"callId", id}, {"state", state}, {"incoming", incoming}, {"remote", remote}, {"callerNumber", number}})});
}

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
    if (QQuickItem* screen = find_shown("DialerScreen")) {
      if (auto* dialer = screen->property("dialer").value<QObject*>()) {
        QMetaObject::invokeMethod(dialer, "append", Q_ARG(QString, QStringLiteral("+44 20 7946 0958 1234")));
      }
    }
    settle(300);
  }, false, {{}, wide});
  auto incoming = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("callsSnapshot", MethodReply::success(call_list("c1", 1, true, "Bob Example", "sip:bob@127.0.0.1")));
  };
  ok &= shoot(folder, account, false, "shell-incoming-narrow", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->presenting_call(); }, 5000);
    settle(400);
  }, false, {incoming, QSize(420, 650)});
  ok &= shoot(folder, account, false, "shell-incoming", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->presenting_call(); }, 5000);
    settle(400);
  }, false, {incoming, wide});
  auto incoming_video = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(uikit::ValueMap{
        {"callId", "c1"}, {"state", int64_t{1}}, {"incoming", true}, {"remote", "Bob Example"},
        {"callerNumber", "sip:bob@127.0.0.1"}, {"videoOffered", true}, {"videoEnabled", true}})})));
  };
  auto outgoing = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("callsSnapshot", MethodReply::success(call_list("c2", 3, false, "Alice", "201")));
  };
  ok &= shoot(folder, account, false, "shell-back-to-call", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
    settle(300);
  }, false, {outgoing, wide});
  ok &= shoot(folder, account, true, "shell-transfer-pick", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
    if (shell) shell->beginCallDestinationSelection(*shell->current_call());
    settle(300);
  }, false, {outgoing, wide});
  // The active call screen: one call (light, dark, held), two calls, and the
  // remote side asking to add video.
  auto present_current = [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
    if (shell && shell->current_call()) shell->presentCall(*shell->current_call(), false);
    settle(700);
  };
  auto one_call = [](uikit::ValueMap extra) {
    return [extra](ui::testing::ScriptedChannel& c) {
      uikit::ValueMap call{{"callId", "c2"}, {"state", int64_t{3}}, {"incoming", false}, {"remote", "Alice Example"},
                           {"callerNumber", "201"}, {"lineLabel", "Sales"},
                           {"answeredAtMs", static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch() - 125000)}};
      for (const auto& [k, v] : extra) call.set(k, v);
      c.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(call)})));
      c.table().set_reply("callSnapshot", MethodReply::success(Value(call)));
    };
  };
  // The window's smallest size and a common laptop one.
  const QSize smallest(420, 650), laptop(1280, 720);
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "call-active", present_current, false,
                {one_call({}), QSize(420, 720)});
    ok &= shoot(folder, account, dark, "call-active-smallest", present_current, false, {one_call({}), smallest});
    ok &= shoot(folder, account, dark, "call-active-laptop", present_current, false, {one_call({}), laptop});
    ok &= shoot(folder, account, dark, "call-held-smallest", present_current, false,
                {one_call({{"state", int64_t{4}}, {"remoteHeld", true}}), smallest});
    ok &= shoot(folder, account, dark, "call-held-laptop", present_current, false,
                {one_call({{"state", int64_t{4}}}), laptop});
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
                Value(uikit::ValueMap{{"callId", "c2"}, {"state", int64_t{3}}, {"remote", "Alice Example"},
                                      {"callerNumber", "201"}, {"answeredAtMs", now - 125000}}),
                Value(uikit::ValueMap{{"callId", "w"}, {"state", int64_t{1}}, {"incoming", true},
                                      {"remote", "Wendy Waiting"}, {"callerNumber", "sip:wendy@pbx.example"}})})));
      }
      uikit::testing::wait_until([] { return find_shown("waiting-w") != nullptr; }, 5000);
      settle(400);
    }, false, {[one = one_call({}), channel](ui::testing::ScriptedChannel& c) {
                 one(c);
                 *channel = &c;
               },
               smallest});
    // Two calls being merged: the progress line over the cards.
    ok &= shoot(folder, account, dark, "call-merging", present_current, false,
                {[](ui::testing::ScriptedChannel& c) {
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
                                                 {"callerNumber", "202"}, {"answeredAtMs", now - 300000}}),
                           Value(uikit::ValueMap{{"callId", "b"}, {"state", int64_t{3}}, {"remote", "Alice Example"},
                                                 {"callerNumber", "201"}, {"recording", true},
                                                 {"answeredAtMs", now - 65000}})})));
                 },
                 wide});
    ok &= shoot(folder, account, dark, "call-video-prompt", present_current, false,
                {one_call({{"incomingVideoPending", true}, {"incomingVideoSequence", int64_t{1}}}), QSize(420, 720)});
  }
  struct Badge { const char* name; const char* status; const char* snapshot; };
  const Badge badges[] = {
      {"badge-registering", R"({"accountId": 4, "state": 2})", account},
      {"badge-failed", R"({"accountId": 4, "state": 5, "statusCode": 403})", account},
      {"badge-disabled", R"({"accountId": 4, "state": 0})",
       R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": false, "active": true}], "hostedProfiles": []})"},
      {"badge-unavailable", "not json", account},
  };
  for (const auto& b : badges) {
    const std::string status = b.status;
    auto script = [status](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("accountRegistrationStatus", MethodReply::success(Value(status)));
    };
    for (const bool dark : {false, true}) {
      ok &= shoot(folder, b.snapshot, dark, b.name, [](ui::StartupApp&) { settle(700); }, false, {script, wide});
    }
  }
  auto voicemail = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("sipSimple", MethodReply::success(Value(
        R"({"profileId": 4, "voicemailAccountId": 4, "hosted": false, "voicemailAvailable": true, "voicemailWaiting": true, "voicemailCount": 3, "voicemailOldCount": 7, "voicemailUri": "sip:*97@pbx.example", "missed": 2, "conversations": [{"unread": 4}]})")));
  };
  ok &= shoot(folder, account, false, "shell-voicemail-dialog", [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    settle(500);
    if (shell) shell->openVoicemail();
    settle(500);
  }, false, {voicemail, wide});
  return ok;
}

// The desktop workspace: a detail page beside the list and over it, and the
// rail's badges under a brand colour.
bool shoot_workspace_scenes(const QString& folder, const char* account) {
  bool ok = true;
  auto open_accounts = [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    settle(300);
    if (shell) shell->openRegistrationOrStatus();
    settle(600);
  };
  ok &= shoot(folder, account, false, "workspace-two-panes", open_accounts, false, {{}, QSize(1000, 680)});
  ok &= shoot(folder, account, true, "workspace-two-panes", open_accounts, false, {{}, QSize(1000, 680)});
  ok &= shoot(folder, account, false, "workspace-one-pane", open_accounts, false, {{}, QSize(700, 650)});
  const char* branded =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [], "messagingEnabled": true, "branding": {"themeColor": "#00796B", "buttonColor": "#00796B"}})";
  auto counts = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("sipSimple", MethodReply::success(Value(
        R"({"profileId": 4, "voicemailAccountId": 4, "hosted": false, "voicemailWaiting": false, "voicemailCount": 0, "missed": 3, "conversations": [{"unread": 120}]})")));
  };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, branded, dark, "workspace-rail-badges", [](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      uikit::testing::wait_until([&] { return shell && shell->attention().unread_count() > 0; }, 5000);
      if (shell) shell->selectTab(4);
      settle(500);
    }, false, {counts, QSize(1000, 680)});
  }
  return ok;
}

// A page of list rows for the context menu: the look of a conversation list.
constexpr char kListRows[] = R"(
import QtQuick
import Quillon.Controls
import Quillon.Shell
Rectangle {
  id: page
  required property QtObject rowState
  color: ControlColors.background
  Column {
    x: 24; y: 24; width: 420
    Text { text: "Conversations"; font.pixelSize: 20; font.bold: true; color: ControlColors.textPrimary; bottomPadding: 12 }
    Repeater {
      model: ["Ada Lovelace", "Bob <b>Example</b>", "Carol Danvers", "Team standup"]
      DesktopListContextMenu {
        objectName: "row" + index
        width: 420; height: 64
        menuState: index === 1 ? page.rowState : null
        Rectangle {
          anchors.fill: parent; color: index === 1 ? ControlColors.surface : "transparent"
          ContactAvatar { x: 12; anchors.verticalCenter: parent.verticalCenter; name: modelData; radius: 20 }
          Text { x: 68; y: 12; text: modelData; textFormat: Text.PlainText; font.pixelSize: 15; color: ControlColors.textPrimary }
          Text { x: 68; y: 36; text: "See you at ten"; font.pixelSize: 13; color: ControlColors.textSecondary }
          Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ControlColors.outline }
        }
      }
    }
  }
}
)";

// A row's context menu with its submenu open and a destructive entry, and
// the question before a list deletes.
bool shoot_list_menu_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
  for (const bool dark : {false, true}) {
    std::unique_ptr<ui::DesktopListContextMenuState> state;
    ok &= shoot(folder, account, dark, "list-context-menu", [&](ui::StartupApp&) {
      settle(300);
      QQuickWindow* window = nullptr;
      for (QWindow* w : QGuiApplication::allWindows()) {
        if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->isVisible()) window = q;
      }
      QQuickItem* root = window && !window->contentItem()->childItems().isEmpty()
                             ? window->contentItem()->childItems().first() : nullptr;
      if (!root) return;
      state = std::make_unique<ui::DesktopListContextMenuState>(
          [](std::function<void(ui::Result<ui::DesktopListActions>)> done) {
            auto entry = [](const char* label, bool destructive = false) {
              ui::DesktopListAction a;
              a.label = label;
              a.onSelected = [](std::function<void(ui::Status)> d) { d(ui::Ok{}); };
              a.destructive = destructive;
              return a;
            };
            ui::DesktopListAction call = entry("Call");
            call.children = {entry("Mobile 0151 2345 678"), entry("Work 201"), entry("Video call")};
            ui::DesktopListAction block;
            block.label = "Block";  // no action: disabled
            done(ui::DesktopListActions{entry("Open"), call, entry("Mark as read"), block,
                                        entry("Delete conversation", true)});
          },
          nullptr, false);
      QQmlComponent component(qmlEngine(root));
      component.setData(kListRows, QUrl("qrc:/list-rows.qml"));
      auto* page = qobject_cast<QQuickItem*>(
          component.createWithInitialProperties({{"rowState", QVariant::fromValue<QObject*>(state.get())}}));
      if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return;
      }
      page->setParent(root);
      page->setParentItem(root);
      page->setZ(800);
      page->setSize(root->size());
      settle(200);
      state->secondaryClick(180, 30);
      settle(400);
      // Open the entry with children, as a click does.
      std::function<QQuickItem*(QQuickItem*)> find_row = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == QLatin1String("row1")) return item;
        for (QQuickItem* child : item->childItems()) {
          if (QQuickItem* f = find_row(child)) return f;
        }
        return nullptr;
      };
      QQuickItem* row = find_row(page);
      auto* menu = row ? row->property("menu").value<QObject*>() : nullptr;
      QQuickItem* call = nullptr;
      if (menu) QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, call), Q_ARG(int, 1));
      // What a click on it does: the menu opens the submenu beside it.
      if (call) QMetaObject::invokeMethod(call, "triggered");
      settle(400);
    }, false, {{}, wide});
    state.reset();
  }
  ok &= shoot(folder, account, false, "list-delete-dialog", [](ui::StartupApp& a) {
    shell_of(a);
    settle(300);
    ui::confirmListDeletion(a.pages(), "Delete conversation?", "This deletes the conversation history on this device.",
                            [](bool) {});
    settle(400);
  }, false, {{}, wide});
  return ok;
}


// The favorite contact picker over a scripted address book: its contacts
// with one and with several numbers, or (empty) none with a number.
bool shoot_favorite_picker(const QString& folder, bool dark, bool empty) {
  ui::testing::ScriptedChannel channel;
  const char* contacts = empty ? R"({"accounts": [], "hostedProfiles": [], "contacts": [{"id": 3, "firstName": "No"}]})"
                               : R"({"accounts": [], "hostedProfiles": [], "contacts": [
      {"id": 1, "firstName": "Ada", "lastName": "Lovelace", "number": "201"},
      {"id": 2, "firstName": "Grace", "lastName": "Hopper", "number": "0151 2345 678",
       "details": [{"id": 21, "label": 0, "value": "0151 2345 678", "type": 0},
                   {"id": 22, "label": 2, "value": "202", "type": 0}]},
      {"id": 3, "firstName": "<b>Bold</b> \u202Eevil", "number": "203"}]})";
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(contacts)));
  ui::DeviceContactNames names;
  ui::NativeUiSnapshotRepository snapshots(channel.startup(), names);
  ui::FavoriteContactPickerState picker(snapshots, nullptr, nullptr);
  ui::theme_qml().set_dark(dark);
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  picker.load();
  uikit::testing::wait_until([&] { return !picker.loading(); }, 5000);
  QQmlComponent component(&engine(), QUrl("qrc:/qt/qml/Quillon/Shell/FavoriteContactPicker.qml"));
  auto* root = qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"picker", QVariant::fromValue<QObject*>(&picker)}}));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    channel.close();
    return false;
  }
  QQuickWindow window;
  window.resize(420, 650);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  const QString name = QString(empty ? "favorite-picker-empty" : "favorite-picker") + (dark ? "-dark.png" : "-light.png");
  const bool ok = save(window, QDir(folder).filePath(name));
  tear_down(root);
  channel.close();
  return ok;
}

// The accounts page with a registered, a failed and a disabled account and
// an XMPP account, and one account's own page.
bool shoot_account_scenes(const QString& folder) {
  const char* accounts = R"({"accounts": [
      {"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true},
      {"id": 5, "name": "Home office", "username": "205", "domain": "voip.example.net", "transport": "TLS", "sipPort": 5061, "enabled": true, "active": false},
      {"id": 6, "name": "Lab", "username": "306", "domain": "lab.example", "enabled": false, "active": false}],
      "hostedProfiles": []})";
  auto script = [](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("accountRegistrationStatus", MethodReply::success(Value(
        R"({"accountId": 4, "state": 4, "statusCode": 200, "accounts": [{"accountId": 4, "state": 4, "statusCode": 200}, {"accountId": 5, "state": 5, "statusCode": 403}, {"accountId": 6, "state": 0, "statusCode": 0}]})")));
    c.table().set_reply("xmpp", MethodReply::success(Value(
        R"({"xmppEnabled": true, "accounts": [{"id": 1, "name": "Team chat", "jid": "ada@chat.example", "state": "Connected", "enabled": 1}]})")));
  };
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
      QMetaObject::invokeMethod(state, "openAccount", Q_ARG(int, 5));
    }
    settle(900);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, accounts, dark, "accounts", open_accounts, false, {script, QSize(1000, 680)});
    ok &= shoot(folder, accounts, dark, "account-details", open_failed_account, false, {script, QSize(1000, 760)});
  }
  return ok;
}

// The Settings tab's menu, and the permissions page it opens beside it.
bool shoot_settings_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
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
    if (QQuickItem* button = find_shown("permissionButton-camera")) QMetaObject::invokeMethod(button, "clicked");
    settle(500);
  }, false, {statuses, QSize(420, 650)});
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
  QDir().mkpath(folder);
  const char* empty = R"({"accounts": [], "hostedProfiles": []})";
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})";
  const Scene wide{{}, QSize(1000, 680)};
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, "", dark, "empty-page", {}, true);
    ok &= shoot(folder, "", dark, "load-error");
    ok &= shoot(folder, empty, dark, "sign-in");
    ok &= shoot(folder, empty, dark, "sign-in-failed", [](ui::StartupApp& a) {
      // A setup link that cannot be read: the failure page over the pushed sign-in.
      a.pages().pushSignIn("not a setup link", {});
      settle(800);
    });
    ok &= shoot(folder, empty, dark, "permissions", [](ui::StartupApp& a) {
      // Held on the page: the host answers nothing, so the check does not finish.
      a.state().handleProvisioned();
    });
    ok &= shoot(folder, account, dark, "shell", {}, false, wide);
    ok &= shoot_controls(folder, dark);
    ok &= shoot_attachments(folder, dark);
    ok &= shoot_favorite_picker(folder, dark, false);
    ok &= shoot_favorite_picker(folder, dark, true);
  }
  ok &= shoot_shell_scenes(folder, account);
  ok &= shoot_workspace_scenes(folder, account);
  ok &= shoot_list_menu_scenes(folder, account);
  ok &= shoot_account_scenes(folder);
  ok &= shoot_settings_scenes(folder, account);
  return ok ? 0 : 1;
}
