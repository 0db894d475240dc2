// Saves PNGs of the start-up screens and of the shared controls, light and
// dark, for a person to look at: quillon_ui_screenshots <folder>.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QProcess>
#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QQmlContext>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "ui/app/app_main.h"
#include "ui/calls/screens/call_error_display.h"
#include "ui/calls/screens/conference_roster_screen_state.h"
#include "ui/contacts/contact_import_screen_state.h"
#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/contacts/outlook_contact_import_state.h"
#include "ui/contacts/favorite_number_picker.h"
#include "ui/contacts/contact_detail_state.h"
#include "ui/contacts/contact_photo_crop_state.h"
#include "ui/contacts/edit_contact_state.h"
#include "ui/controls/control_colors.h"
#include "ui/controls/control_rules.h"
#include "ui/controls/persistent_image_loader.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/messaging/hosted/screens/conversation_screen_state.h"
#include "ui/desktop/list_deletion.h"
#include "ui/desktop/wallboard/wallboard_factory.h"
#include "ui/messaging/attachments/video_thumbnail_decoder.h"
#include "ui/messaging/chat/chat_avatars.h"
#include "ui/messaging/chat/emoji_dialog_state.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/sip/sip_message_screen_state.h"
#include "ui/platform/clear_reset_local_caches.h"
#include "ui/platform/snapshot_repository.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_factory.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/fake_team_server.h"
#include "ui/testing/fake_update_feed.h"
#include "ui/testing/scripted_channel.h"
#include "ui/theme/theme_qml.h"
#include "ui/settings/pages/help_screen_state.h"
#include "uikit/webview/web_view_plugin.h"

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
      Rectangle { width: 224; height: 164; radius: 16; color: ControlColors.brand
        MessageAttachmentTile { x: 12; y: 12; incoming: false; fileName: "harbour.png"; contentType: "image/png"; previewSource: photo; cornerColor: ControlColors.brand } }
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

// Chat avatars, a video tile over a thumbnail made from a generated clip,
// and the viewer zoomed into a picture.
constexpr char kChatSheet[] = R"(
import QtQuick
import Quillon.Controls
Rectangle {
  id: sheet
  property QtObject rules
  property var alone
  property var one
  property var two
  property var four
  property var members
  property url photo
  property url thumbnail
  color: ControlColors.background
  Column {
    x: 16; y: 16; spacing: 16
    Row { spacing: 16
      HostedGroupAvatar { rules: sheet.rules; title: "Night Shift"; members: alone; ownExtensionId: "me" }
      HostedGroupAvatar { rules: sheet.rules; title: "Pair"; members: one; ownExtensionId: "me" }
      HostedGroupAvatar { rules: sheet.rules; title: "Trio"; members: two; ownExtensionId: "me" }
      HostedGroupAvatar { rules: sheet.rules; title: "Team"; members: four; ownExtensionId: "me" }
      HostedGroupAvatar { rules: sheet.rules; title: "Team"; members: four; ownExtensionId: "me"; diameter: 72 }
    }
    Row { spacing: 16
      Repeater { model: members; ChatMemberAvatar { member: modelData } }
      ChatMemberAvatar { member: members[0]; hideDot: true }
    }
    Row { spacing: 16
      MessageAttachmentTile { fileName: "made.mp4"; contentType: "video/mp4"; previewSource: thumbnail }
      AttachmentViewer { objectName: "zoomed"; width: 400; height: 300; fileName: "harbour.png"; contentType: "image/png"; localSource: photo }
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

// Shows a view in a phone-sized window, saves it, and deletes it.
bool save_view(QQuickItem* root, const QString& path) {
  QQuickWindow window;
  window.resize(420, 650);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  const bool ok = save(window, path);
  tear_down(root);
  return ok;
}

// One start-up run against a scripted native program, shown in a window.
struct Scene {
  std::function<void(ui::testing::ScriptedChannel&)> script;
  QSize size{420, 650};
  // Run on the run's own folder before the app starts (seeds its preferences).
  std::function<void(const QTemporaryDir&)> prepare = {};
};

// Changes to the app's options for the shots taken while it is set.
std::function<void(ui::AppOptions&)>& scene_options() {
  static std::function<void(ui::AppOptions&)> options;
  return options;
}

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
  if (scene.prepare) scene.prepare(dir);
  ui::AppOptions options;
  options.follow_application_state = false;
  options.preferences_path = dir.filePath("prefs.json").toStdString();
  options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(slow_retries ? 1000 : 1);
  options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
  options.shell = ui::dialer_shell_factory();
  if (scene_options()) scene_options()(options);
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
  return save_view(root, QDir(folder).filePath(dark ? "controls-dark.png" : "controls-light.png"));
}

// A sheet of views alone in a window, saved once its pictures have decoded.
bool shoot_sheet(QQmlComponent& component, const QVariantMap& properties, QSize size, const QString& path,
                 const std::function<void(QQuickItem*)>& prepare = {}) {
  auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  QQuickWindow window;
  window.resize(size);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(size));
  window.show();
  uikit::testing::wait_until([] { return false; }, 300);  // the pictures decode asynchronously
  if (prepare) prepare(root);
  const bool ok = save(window, path);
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
  return shoot_sheet(component,
                     {{"photo", QUrl::fromLocalFile(photo_path)}, {"broken", QUrl::fromLocalFile(broken_path)},
                      {"sound", QUrl::fromLocalFile(sound_path)}},
                     QSize(940, 900), QDir(folder).filePath(dark ? "attachments-dark.png" : "attachments-light.png"));
}

bool shoot_chat(const QString& folder, bool dark) {
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QTemporaryDir dir;
  QImage photo(640, 420, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y) {
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(40 + x / 4, 90 + y / 4, ((x / 40 + y / 40) % 2) * 200));
  }
  const QString photo_path = dir.filePath("harbour.png");
  photo.save(photo_path);
  // A clip from the ffmpeg tool, through the thumbnail decoder the cache uses.
  const QString clip = dir.filePath("made.mp4");
  const QString thumb = dir.filePath("made.thumb.jpg");
  QProcess::execute("ffmpeg", {"-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=10:duration=1", "-c:v", "mpeg4", clip});
  if (!ui::VideoThumbnailDecoder::generate(clip.toStdString(), thumb.toStdString())) {
    std::fprintf(stderr, "no thumbnail of the generated clip\n");
  }
  const auto member = [](const char* id, const char* name, const char* availability, bool connected) {
    return ui::chat_member_look(ui::TeamMember{id, std::string("2") + id, name, "", connected, availability, ""});
  };
  const QVariantMap me = member("me", "Me", "available", true);
  const QVariantList members = {member("01", "Ann Lee", "available", true), member("02", "Bo Chan", "busy", true),
                                member("03", "", "away", true), member("04", "Di Park", "available", false)};
  ui::ChatAvatarRules rules;
  QQmlComponent component(&engine());
  component.setData(kChatSheet, QUrl("qrc:/qt/qml/Quillon/Shell/chat_sheet.qml"));
  return shoot_sheet(
      component,
      {{"rules", QVariant::fromValue(static_cast<QObject*>(&rules))},
       {"alone", QVariantList{me}},
       {"one", QVariantList{me, members[0]}},
       {"two", QVariantList{me, members[0], members[1]}},
       {"four", QVariantList{me, members[0], members[1], members[2], members[3]}},
       {"members", members},
       {"photo", QUrl::fromLocalFile(photo_path)},
       {"thumbnail", QUrl::fromLocalFile(thumb)}},
      QSize(700, 520), QDir(folder).filePath(dark ? "chat-dark.png" : "chat-light.png"), [](QQuickItem* root) {
        if (QQuickItem* zoomed = ui::testing::find_item(root, QStringLiteral("attachmentViewerImage"))) {
          QMetaObject::invokeMethod(zoomed, "zoomTo", Q_ARG(QVariant, 2.5), Q_ARG(QVariant, 100.0),
                                    Q_ARG(QVariant, 60.0));
        }
      });
}

// A small thread of the chat components: day separators, runs in a room,
// outgoing bubbles with a status, and the composer with its emoji button.
constexpr char kChatThreadSheet[] = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Theme
Rectangle {
  id: sheet
  color: Theme.colors.background
  readonly property date now: new Date()
  function daysAgo(n, h, m) { const d = new Date(now); d.setDate(d.getDate() - n); d.setHours(h, m, 0, 0); return d }
  Component { id: ann; ContactAvatar { name: "Ann Lee"; radius: 16 } }
  Component { id: bo; ContactAvatar { name: "Bo Chan"; radius: 16 } }
  Component { id: sent; Text { text: "Sent"; font.pixelSize: 11; color: Theme.colors.textSecondary } }
  Column {
    id: thread
    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
    ChatMessageDay { date: sheet.daysAgo(9, 9, 0) }
    ChatMessageLayout { groupChat: true; sender: "Ann Lee"; lastOfRun: false; avatar: null; date: sheet.daysAgo(9, 9, 41); text: "Are we still on for the demo tomorrow?" }
    ChatMessageLayout { groupChat: true; sender: "Ann Lee"; firstOfRun: false; avatar: ann; date: sheet.daysAgo(9, 9, 42); text: "I can bring the cake 🎂 and coffee ☕" }
    ChatMessageLayout { outgoing: true; groupChat: true; date: sheet.daysAgo(9, 9, 50); status: sent; text: "Yes! 👍🏽 See you at 10." }
    ChatMessageDay { date: sheet.daysAgo(1, 18, 5) }
    ChatMessageLayout { groupChat: true; sender: "Bo Chan"; avatar: bo; date: sheet.daysAgo(1, 18, 5); text: "Greetings from the trip 🇩🇪 — the whole 👨‍👩‍👧‍👦 says hi" }
    ChatMessageDay { date: sheet.now }
    ChatMessageLayout { outgoing: true; groupChat: true; lastOfRun: false; date: sheet.daysAgo(0, 8, 15); text: "Morning all 😀" }
    ChatMessageLayout { outgoing: true; groupChat: true; firstOfRun: false; date: sheet.daysAgo(0, 8, 16); status: sent; text: "Notes from the demo are in the shared folder. Ping me if anything is missing or unclear." }
  }
  Row {
    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 12 }
    spacing: 8
    MessageSendShortcut {
      width: parent.width - emoji.width - 8
      TextField {
        placeholderText: "Message"; text: "Thanks 🙏"; color: Theme.colors.textPrimary
        background: Rectangle { radius: 10; color: Theme.colors.subtleFill; border.color: Theme.colors.outline }
      }
    }
    EmojiComposerButton { id: emoji; field: null }
  }
})";

// The emoji dialog over a composer.
constexpr char kEmojiDialogSheet[] = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Theme
Rectangle {
  color: Theme.colors.background
  TextField {
    id: composer; objectName: "composer"; x: 12; y: 12; width: 300; text: "See you soon 👋"; color: Theme.colors.textPrimary
    background: Rectangle { radius: 10; color: Theme.colors.subtleFill; border.color: Theme.colors.outline }
  }
  EmojiComposerButton { objectName: "emojiButton"; x: 320; y: 12; field: composer }
})";

bool shoot_chat_components(const QString& folder, bool dark) {
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  ui::theme_qml().set_dark(dark);
  ui::set_emoji_recent_store(nullptr);
  const QString suffix = dark ? "-dark.png" : "-light.png";
  QQmlComponent thread(&engine());
  thread.setData(kChatThreadSheet, QUrl("qrc:/qt/qml/Quillon/Shell/chat_thread_sheet.qml"));
  bool ok = shoot_sheet(thread, {}, QSize(420, 780), QDir(folder).filePath("chat-thread" + suffix));
  // The picker on its smileys, then the results of a search.
  for (const char* query : {"", "heart"}) {
    QQmlComponent dialog(&engine());
    dialog.setData(kEmojiDialogSheet, QUrl("qrc:/qt/qml/Quillon/Shell/emoji_dialog_sheet.qml"));
    const QString name = *query ? "emoji-search" : "emoji-dialog";
    ok &= shoot_sheet(dialog, {}, QSize(480, 640), QDir(folder).filePath(name + suffix), [query](QQuickItem* root) {
      QMetaObject::invokeMethod(ui::testing::find_item(root, QStringLiteral("emojiButton")), "_open");
      QObject* d = root->window()->contentItem()->findChild<QObject*>(QStringLiteral("emojiDialog"));
      if (d && *query) {
        QObject* state = d->property("dialogState").value<QObject*>();
        if (QQuickItem* search = ui::testing::find_item(root->window()->contentItem(), QStringLiteral("emojiSearch")))
          search->setProperty("text", QString::fromLatin1(query));
        uikit::testing::wait_until([&] { return state && state->property("query").toString() == query; }, 2000);
      } else if (d) {
        // A recent emoji, so that the recent tab is not empty.
        QMetaObject::invokeMethod(d, "_choose", Q_ARG(QVariant, QString::fromUtf8("🎉")));
      }
      uikit::testing::wait_until([] { return false; }, 400);
    });
  }
  ui::theme_qml().set_dark(false);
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
        {"callerNumber", "sip:bob@127.0.0.1"}, {"videoOffered", true}, {"videoEnabled", true},
        {"lineLabel", "Sales"}})})));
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
                                                 {"callerNumber", "202"}, {"answeredAtMs", now - 300000},
                                                 {"remoteHeld", true}}),
                           Value(uikit::ValueMap{{"callId", "b"}, {"state", int64_t{3}}, {"remote", "Alice Example"},
                                                 {"callerNumber", "201"}, {"recording", true},
                                                 {"answeredAtMs", now - 65000}})})));
                 },
                 wide});
    // Two calls, the shown one stopped at a ";" of its dialled digits.
    ok &= shoot(folder, account, dark, "call-multi-post-dial", [&](ui::StartupApp& a) {
      present_current(a);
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
  // A question without a body: its buttons right under the title.
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "question-dialog-no-text", [](ui::StartupApp& a) {
      shell_of(a);
      settle(300);
      a.pages().confirmDestructive("Leave room?", "", "Cancel", "Leave", [](bool) {});
      settle(400);
    }, false, {{}, wide});
  }
  return ok;
}


// A page of the shell's module as pushed (with its back button), over a
// state object, in the theme asked for, saved to that file of the folder.
bool shoot_page(const QString& folder, const QString& file, const char* page, QObject* state, bool dark) {
  ui::theme_qml().set_dark(dark);
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  ui::PageStack stack;
  QQmlComponent component(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + page + ".qml"));
  auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"picker", QVariant::fromValue(state)}, {"navigator", QVariant::fromValue<QObject*>(&stack)}}));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  return save_view(root, QDir(folder).filePath(file + (dark ? "-dark.png" : "-light.png")));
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
  picker.load();
  uikit::testing::wait_until([&] { return !picker.loading(); }, 5000);
  const bool ok = shoot_page(folder, empty ? "favorite-picker-empty" : "favorite-picker", "FavoriteContactPicker",
                             &picker, dark);
  channel.close();
  return ok;
}

// A page of the shell's module over a state, alone in a window.
bool shoot_screen_page(const QString& folder, bool dark, const QString& name, const char* page, QObject* state,
                QSize size = QSize(480, 760)) {
  ui::theme_qml().set_dark(dark);
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QQmlComponent component(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page)));
  auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"screen", QVariant::fromValue(state)}}));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  QQuickWindow window;
  window.resize(size);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(size));
  window.show();
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  tear_down(root);
  return ok;
}

// With groups, the first rows name theirs; without, every contact goes to "CSV".
std::string import_file(int rows, bool groups) {
  static const char* const people[] = {
      "Ada,Lovelace,+44 20 7946 0018,ada@example.org,Engineering", "Grace,Hopper,0151 2345 678,,Engineering",
      "Alan,Turing,,alan.turing@example.org,", "Katherine,Johnson,+1 757 555 0142,,Flight research",
      "Dorothy,Vaughan,201,,", "Mary,Jackson,202,,", "Hedy,Lamarr,203,,", "Radia,Perlman,204,,"};
  std::string out = groups ? "First Name,Last Name,Mobile Phone,Email,Group 1\r\n" : "First Name,Last Name,Mobile Phone,Email\r\n";
  for (int i = 0; i < rows; ++i) {
    std::string row = i < 8 ? std::string(people[i]) : "Guest,Number " + std::to_string(i + 1) + "," + std::to_string(300 + i) + ",,";
    if (!groups) row.erase(row.rfind(','));
    out += row + "\r\n";
  }
  return out;
}

// The contact import page: in the workspace's detail pane as the shell opens
// it, then alone: empty, with a preview, with a refused file, with an import
// under way at the 40th of 100 contacts, and stopped there; then the Outlook
// import with the contacts it read.
bool shoot_contact_import_scenes(const QString& folder, const char* account) {
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "contact-import-workspace", [](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) shell->openContactImport();
      settle(700);
    }, false, {{}, QSize(1000, 680)});
  }
  ui::testing::ScriptedChannel channel;
  channel.table().set_reply("uiSnapshot", MethodReply::success(Value(
      R"({"accounts": [], "hostedProfiles": [], "contacts": [], "groups": [{"id": 7, "name": "CSV", "identifier": "g7"}, {"id": 8, "name": "Outlook Contacts", "identifier": "g8"}]})")));
  // Saves answer until the 40th, which waits, or with fail set is refused.
  auto saves = std::make_shared<std::atomic<int>>(0);
  auto fail = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<std::pair<std::mutex, std::vector<std::unique_ptr<uikit::MethodResult>>>>();
  channel.table().set_handler("saveContactFull", [saves, fail, held](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    const int n = ++*saves;
    if (n < 40) return r->success(Value(static_cast<int64_t>(1000 + n)));
    if (*fail) return r->error("contact_failed", "The contact could not be saved.");
    std::lock_guard lock(held->first);
    held->second.push_back(std::move(r));
  });
  ui::DeviceContactNames names;
  ui::NativeUiSnapshotRepository snapshots(channel.startup(), names);
  std::map<std::string, std::string> files = {
      {"/home/ada/Documents/team-contacts.csv", import_file(8, true)},
      {"/home/ada/Documents/all-contacts.csv", import_file(100, false)},
      {"/home/ada/Documents/exported.csv", std::string("Name,Phone\r\nJos\xe9,201\r\n")}};
  auto make = [&](std::optional<std::string> pick) {
    ui::ContactImportInputs in;
    in.repository = &snapshots;
    in.open_file = [pick](const std::string&, const std::vector<std::string>&, auto done) { done(pick); };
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
      auto running = make("/home/ada/Documents/all-contacts.csv");
      running->setReplace(true);
      running->startImport();
      uikit::testing::wait_until([&] { return *saves >= 40 && (!stopped || !running->busy()); }, 10000);
      ok &= shoot_screen_page(folder, dark, stopped ? "contact-import-stopped" : "contact-import-saving", "ContactImportScreen",
                       running.get(), QSize(480, 900));
    }
    nlohmann::ordered_json contacts = nlohmann::ordered_json::array();
    const char* const outlook[][3] = {{"1", "Ada", "+44 20 7946 0018"}, {"2", "Grace", "0151 2345 678"},
                                      {"3", "Alan", ""}, {"4", "Katherine", "+1 757 555 0142"}, {"5", "Hedy", "203"}};
    for (const auto& c : outlook) {
      nlohmann::ordered_json details = nlohmann::ordered_json::array();
      if (*c[2]) details.push_back({{"value", c[2]}, {"label", 0}, {"type", 0}});
      else details.push_back({{"value", "alan@example.org"}, {"label", 4}, {"type", 1}});
      contacts.push_back({{"identifier", c[0]}, {"firstName", c[1]}, {"lastName", "Example"}, {"details", details}});
    }
    ui::OutlookImportInputs in;
    in.repository = &snapshots;
    in.read = [contacts](auto done) {
      done(ui::CorvaneRead{nlohmann::ordered_json{{"status", "granted"}, {"contacts", contacts}}, false, {}});
    };
    ui::OutlookContactImportState listed(in);
    listed.read();
    listed.setSelected("outlook-contacts:1", true);
    listed.setSelected("outlook-contacts:4", true);
    ok &= shoot_screen_page(folder, dark, "outlook-import", "OutlookContactImportScreen", &listed, QSize(480, 760));
  }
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
    ok &= shoot(folder, accounts, dark, "account-details", open_failed_account, false, {script, QSize(1000, 760)});
    ok &= shoot(folder, accounts, dark, "accounts-add-sheet", open_add_sheet, false, {script, QSize(1000, 680)});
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

// The multi-call cards with the shown call's "More call options" open, three
// calls in the smallest window, and the header naming a caller through the
// address book.
bool shoot_call_card_scenes(const QString& folder) {
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [],
          "contacts": [{"id": 1, "firstName": "Grace", "lastName": "Hopper", "number": "201"}]})";
  auto calls = [](Value::List list) {
    return [list](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("callsSnapshot", MethodReply::success(Value(list)));
      c.table().set_reply("callSnapshot", MethodReply::success(list.back()));
    };
  };
  auto present = [](const char* press) {
    return [press](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      uikit::testing::wait_until([&] { return shell && shell->current_call().has_value(); }, 5000);
      if (shell && shell->current_call()) shell->presentCall(*shell->current_call(), false);
      settle(700);
      if (!press) return;
      if (QQuickItem* item = find_shown(press)) QMetaObject::invokeMethod(item, "accessiblePress");
      settle(400);
    };
  };
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  auto call = [now](const char* id, int64_t state, const char* remote, const char* number, int64_t ago) {
    return Value(uikit::ValueMap{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", number},
                                 {"answeredAtMs", now - ago}});
  };
  const Value::List two{call("a", 4, "Bob Example", "202", 300000), call("b", 3, "Alice Example", "203", 65000)};
  const Value::List three{call("a", 4, "Bob Example", "202", 300000), call("c", 4, "", "0151 2345 678", 200000),
                          call("b", 3, "Alice Example", "203", 65000)};
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "call-multi-menu", present("card-more-b"), false, {calls(two), QSize(1000, 680)});
    ok &= shoot(folder, account, dark, "call-multi-smallest", present(nullptr), false, {calls(three), QSize(420, 650)});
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
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  // Statistics that grow with each read, so that throughput shows.
  auto reads = std::make_shared<std::atomic<int64_t>>(0);
  auto call = [now](const char* id, int64_t state, const char* remote, const char* number, uikit::ValueMap extra = {}) {
    uikit::ValueMap m{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", number},
                      {"answeredAtMs", now - 95000}};
    for (const auto& [k, v] : extra) m.set(k, v);
    return Value(std::move(m));
  };
  auto calls = [reads](Value::List list, bool statistics = false) {
    return [reads, list, statistics](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("callSnapshot", MethodReply::success(list.back()));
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
      c.table().set_handler("callsSnapshot", [reads, list](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
        const int64_t n = ++*reads;
        Value::List out = list;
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
    present(nullptr)(a);
    QQuickItem* page = find_shown("ActiveCallScreen");
    QObject* state = page ? page->property("screen").value<QObject*>() : nullptr;
    if (QObject* transfers = state ? state->property("transfers").value<QObject*>() : nullptr) {
      QMetaObject::invokeMethod(transfers, "blindTransferRequested");
    }
    settle(200);
    if (QQuickItem* field = find_shown("blindTransferTarget")) field->setProperty("text", "0151 2345 678");
    settle(200);
  };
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

// Adding an account by setup link from the accounts page: the dialog the
// page opens with, the failure page a bad link ends on (two lines), and the
// add-account form that "Try again" returns to.
bool shoot_add_account_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  auto open_dialog = [](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    settle(300);
    if (shell) shell->openRegistrationOrStatus();
    settle(900);
    QQuickItem* page = find_shown("AccountsScreen");
    if (auto* state = page ? page->property("screen").value<QObject*>() : nullptr) {
      QMetaObject::invokeMethod(state, "add");
      settle(300);
      QMetaObject::invokeMethod(state, "answerAddSheet", Q_ARG(QString, QStringLiteral("QR")));
    }
    settle(900);
  };
  auto type_link = [open_dialog](ui::StartupApp& a) {
    open_dialog(a);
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
    if (QQuickItem* button = find_shown("tryAgainButton")) QMetaObject::invokeMethod(button, "clicked");
    settle(600);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "add-account-link-dialog", type_link, false, {{}, wide});
    ok &= shoot(folder, account, dark, "add-account-failed", failed, false, {{}, wide});
    ok &= shoot(folder, account, dark, "add-account", form, false, {{}, wide});
    ok &= shoot(folder, account, dark, "add-account-failed-narrow", failed);
  }
  return ok;
}

// The SIP login a provider still asks for (user, password, authorization
// user and domain) under the provider's logo, restored from an earlier run.
bool shoot_sip_login_scenes(const QString& folder, const char* empty) {
  const char* logo_url = "https://logo.example/acme.png";
  QTemporaryDir cache;
  ui::PersistentImageLoader::set_cache_folder(cache.path());
  QImage logo(400, 96, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  {
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor("#E65100"));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 12, 72, 72));
    QFont font;
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor("#E65100"));
    painter.drawText(QRectF(92, 0, 308, 96), Qt::AlignVCenter | Qt::AlignLeft, "Acme Voice");
  }
  logo.save(QDir(cache.path()).filePath(QString::fromStdString(ui::image_cache_key(logo_url)) + ".image"), "PNG");
  auto prepare = [logo_url](const QTemporaryDir& dir) {
    const std::string setup =
        nlohmann::json{{"brand", {{"preconfiguredtype", "3"}}}, {"logoUrl", logo_url}, {"providerName", "Acme"}}.dump();
    QFile file(dir.filePath("prefs.json"));
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QByteArray::fromStdString(nlohmann::json{{ui::kPendingProviderSetupKey, setup}}.dump()));
    }
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, empty, dark, "sip-login", [](ui::StartupApp&) { settle(900); }, false,
                {{}, QSize(420, 760), prepare});
    ok &= shoot(folder, empty, dark, "sip-login-small", [](ui::StartupApp&) { settle(900); }, false,
                {{}, QSize(420, 650), prepare});
  }
  ui::PersistentImageLoader::set_cache_folder({});
  return ok;
}

// The settings pages the menu opens: about, the reset question, the SIP log,
// preferences, devices and the update page as shipped.
bool shoot_settings_page_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
  auto tab_then = [](const char* row, const char* press = nullptr) {
    return [row, press](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (!shell) return;
      shell->selectTab(5);
      settle(400);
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
    if (QQuickItem* list = find_shown("devicesList"))
      list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toReal() - list->height()));
    settle(300);
  }, false, {devices, wide});
  ok &= shoot(folder, account, false, "settings-advanced-sip", [&](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    if (!shell) return;
    shell->selectTab(5);
    settle(400);
    QVariantMap properties{{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/AdvancedSipScreen.qml")}, {"accountId", 4}};
    shell->detail().push(QStringLiteral("/advanced-sip"), properties, false);
    settle(700);
  }, false, {[](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("getSipVideoAllowed", MethodReply::success(Value(true)));
    c.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(true)));
  }, wide});
  // The reset refused by the native side: the error in the dialog, one pane wide.
  ok &= shoot(folder, account, false, "settings-reset-failed", [&](ui::StartupApp& a) {
    tab_then("reset")(a);
    if (QQuickItem* button = find_shown("resetConfirm")) QMetaObject::invokeMethod(button, "clicked");
    settle(700);
  }, false, {[](ui::testing::ScriptedChannel& c) {
    c.table().set_reply("resetApp", MethodReply::error("reset_in_progress", "App reset is in progress."));
  }, QSize(420, 650)});
  ok &= shoot(folder, account, false, "settings-sip-log-empty", tab_then("sipLog"), false,
              {[](ui::testing::ScriptedChannel& c) {
                c.table().set_reply("sipLog", MethodReply::success(Value(uikit::ValueMap{{"enabled", false}, {"text", ""}})));
              }, QSize(420, 650)});
  return ok;
}

// The call history: the Recents tab merged with a portal's history, empty
// and failing; the panel beside the dial pad; a row's detail.
bool shoot_recents_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A recording the detail's player opens: 75 s of tone.
  QTemporaryDir recordings;
  const QString wav = recordings.filePath("call-201.wav");
  QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", wav, "synth", "75", "sine", "440"});
  auto at = [now](int minutes_ago) {
    return QDateTime::fromMSecsSinceEpoch(now - minutes_ago * 60000LL).toString(Qt::ISODate).toStdString();
  };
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
  auto snapshot = [&](const nlohmann::json& rows, const std::string& api) {
    nlohmann::json s = {{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                       {"enabled", true}, {"active", true}}}},
                        {"hostedProfiles", nlohmann::json::array()},
                        {"recents", rows}};
    if (!api.empty())
      s["hostedProfiles"] = {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"}, {"apiUrl", api}}};
    return s.dump();
  };
  auto recents_item = [] {
    QQuickItem* screen = find_shown("RecentsScreen");
    return screen ? screen->property("recents").value<QObject*>() : nullptr;
  };
  auto open_tab = [&](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    if (shell) shell->selectTab(3);
    uikit::testing::wait_until([&] {
      QObject* r = recents_item();
      return r && r->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    settle(400);
  };
  ui::testing::FakeHostedPortal portal;
  const nlohmann::json calls = {{"calls", {
      {{"peer", "0777 123"}, {"outgoing", true}, {"disposition", "answered"}, {"startedAt", at(3)}, {"duration", 42},
       {"review", {{"outcomeLabel", "Follow-up"}, {"note", "Send the quote"}}}, {"cdrId", "h3"}},
      {{"peer", "201"}, {"outgoing", false}, {"disposition", "answered"}, {"startedAt", at(14)}, {"answeredAt", at(14)},
       {"duration", 120}, {"recordingId", "r1"}, {"cdrId", "h1"}}}}};
  if (!portal.start({{"GET /call-history?limit=300", {{"json", calls}}}})) return false;
  const std::string merged = snapshot(recents, portal.base_url());
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                     },
                     wide};
  const std::string local = snapshot(recents, "");
  const std::string none = snapshot(nlohmann::json::array(), "");
  bool ok = true;
  for (const bool dark : {false, true}) {
    scene_options() = [&portal](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
    ok &= shoot(folder, merged.c_str(), dark, "recents-merged", open_tab, false, hosted);
    scene_options() = nullptr;
    ok &= shoot(folder, local.c_str(), dark, "recents-local", open_tab, false, {{}, QSize(420, 650)});
    ok &= shoot(folder, none.c_str(), dark, "recents-empty", open_tab, false, {{}, wide});
    // The history read fails once the shell is up.
    auto channel = std::make_shared<ui::testing::ScriptedChannel*>(nullptr);
    ok &= shoot(folder, local.c_str(), dark, "recents-error", [&, channel](ui::StartupApp& a) {
      shell_of(a);
      settle(300);
      if (*channel) (*channel)->table().set_reply("uiSnapshot", MethodReply::success(Value("{")));
      open_tab(a);
    }, false, {[channel](ui::testing::ScriptedChannel& c) { *channel = &c; }, wide});
    ok &= shoot(folder, local.c_str(), dark, "recents-compact", [](ui::StartupApp& a) {
      shell_of(a);
      uikit::testing::wait_until([] { return find_shown("recentRow") != nullptr; }, 8000);
      settle(400);
    }, false, {{}, QSize(720, 650)});
    ok &= shoot(folder, local.c_str(), dark, "recents-detail", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QObject* r = recents_item()) QMetaObject::invokeMethod(r, "tapRow", Q_ARG(int, 0));
      uikit::testing::wait_until([] { return find_shown("callLeg") != nullptr; }, 5000);
      // The call's recording, opened.
      if (QQuickItem* leg = find_shown("callLeg")) leg->setProperty("expanded", true);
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


// The Contacts tab with a hosted profile: the portal's contacts in their
// groups, a Microsoft 365 contact, and the portal failing while local
// contacts are listed.
bool shoot_contact_source_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  auto number = [](const std::string& n) { return nlohmann::json::array({{{"type", "work"}, {"label", ""}, {"number", n}, {"main", true}}}); };
  const nlohmann::json contacts = {{"cloudTabName", "Company"}, {"contacts", {
      {{"contactId", "1"}, {"displayName", "Ada Lovelace"}, {"groupName", "Engineering"}, {"numbers", number("301")}},
      {{"contactId", "2"}, {"displayName", "Alan Turing"}, {"groupName", "Engineering"}, {"numbers", number("302")}},
      {{"contactId", "3"}, {"displayName", "Grace Hopper"}, {"groupName", "Sales"}, {"numbers", number("303")}},
      {{"contactId", "4"}, {"displayName", "Edsger Dijkstra"}, {"groupName", ""}, {"numbers", number("304")}},
      {{"contactId", "5"}, {"displayName", "Mia Microsoft"}, {"contactSource", "microsoft"}, {"numbers", number("+1 555 0100")}}}}};
  ui::testing::FakeHostedPortal portal, failing;
  if (!portal.start({{"GET /contacts", {{"json", contacts}}}})) return false;
  if (!failing.start({{"GET /contacts", {{"status", 500}, {"body", "down"}}}})) return false;
  auto snapshot = [](const std::string& api) {
    return nlohmann::json{{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                         {"enabled", true}, {"active", true}}}},
                          {"hostedProfiles", {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                                               {"apiUrl", api}}}},
                          {"contacts", {{{"id", 3}, {"firstName", "Alice"}, {"lastName", "Example"}, {"number", "201"}},
                                        {{"id", 4}, {"firstName", "Bob"}, {"lastName", "Builder"}, {"number", "202"}}}}}
        .dump();
  };
  const std::string good = snapshot(portal.base_url());
  const std::string bad = snapshot(failing.base_url());
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                     },
                     wide};
  auto contacts_item = [] {
    QQuickItem* screen = find_shown("ContactsScreen");
    return screen ? screen->property("contacts").value<QObject*>() : nullptr;
  };
  auto open_tab = [&](ui::StartupApp& a, const char* pill) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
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
    scene_options() = [&](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
    ok &= shoot(folder, good.c_str(), dark, "contacts-portal-groups",
                [&](ui::StartupApp& a) { open_tab(a, "source:portal"); }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "contacts-all-sources",
                [&](ui::StartupApp& a) { open_tab(a, "all"); }, false, hosted);
    // A portal contact's page, with its group and the star.
    ok &= shoot(folder, good.c_str(), dark, "contacts-server-detail", [&](ui::StartupApp& a) {
      open_tab(a, "source:portal");
      if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "tapRow", Q_ARG(int, 0));
      uikit::testing::wait_until([] { return find_shown("ServerContactDetailScreen") != nullptr; }, 5000);
      settle(500);
    }, false, hosted);
    scene_options() = [&](ui::AppOptions& o) { o.dependencies.hosted_api.tls = failing.tls(); };
    ok &= shoot(folder, bad.c_str(), dark, "contacts-error-indicator",
                [&](ui::StartupApp& a) { open_tab(a, nullptr); }, false, hosted);
    scene_options() = nullptr;
  }
  return ok;
}

// The favorites board: the grid at three widths, the list with busy lamps
// (one ringing with its pickup), the pickup prefix dialog and the reorder page.
bool shoot_favorites_scenes(const QString& folder) {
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
  auto board = [&]() -> QObject* {
    QObject* c = contacts_item();
    return c ? c->property("favorites").value<QObject*>() : nullptr;
  };
  auto open_board = [&](ui::StartupApp& a, bool list) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
    uikit::testing::wait_until([&] {
      QObject* c = contacts_item();
      return c && c->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "selectPill", Q_ARG(QString, "favorites"));
    uikit::testing::wait_until([&] { return board() && board()->property("status").toString() == "shown"; }, 8000);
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
      QObject* sheet = screen ? screen->findChild<QObject*>("favoriteActionSheet") : nullptr;
      const QVariant bob = QVariantMap{{"name", "Bob Stone"}, {"number", "201"}};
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
      state->setParent(shell);
      shell->pushShellRoute(route, {{"qml", ui::contact_page_url(qml)}, {key, QVariant::fromValue(state)}}, false, {});
    }
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-edit", [&](ui::StartupApp& a) {
      open_tab(a);
      if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "tapRow", Q_ARG(int, 1));
      uikit::testing::wait_until([] { return find_shown("ContactDetailScreen") != nullptr; }, 5000);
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
      ui::EditContactInputs in;
      in.contact.first_name = "Paula";
      in.contact.last_name = "Phonebook";
      in.contact.number = "+44 20 7946 0102";
      in.contact.details = {{0, 2, "+44 20 7946 0102", 0, true, false}};
      in.groups = {{1, "Family", "g-fam"}, {2, "Sales team", "g-sales"}};
      in.quick_favorite = true;
      in.choose_contact = [](auto done) { done(std::optional<ui::FavoriteContactSelection>()); };
      push(a, "/contact-edit", "EditContactScreen", "edit", new ui::EditContactState(std::move(in)));
      settle(500);
    }, false, {{}, size});
    // The form with a cropped photo, which shows round.
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-edit-photo", [&](ui::StartupApp& a) {
      open_tab(a);
      QImage picture(512, 512, QImage::Format_RGB32);
      QPainter painter(&picture);
      painter.fillRect(picture.rect(), QColor(0x4a, 0x90, 0xd9));
      painter.setBrush(QColor(0xff, 0xeb, 0x3b));
      painter.drawEllipse(QPoint(256, 256), 120, 120);
      painter.end();
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "PNG");
      ui::EditContactInputs in;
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
      painter.drawEllipse(QPoint(600, 900), 700, 350);
      painter.setBrush(QColor(0xff, 0xeb, 0x3b));
      painter.drawEllipse(QPoint(850, 220), 90, 90);
      painter.end();
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      picture.save(&buffer, "PNG");
      auto* crop = new ui::ContactPhotoCropState(png, {});
      crop->setZoom(1.6);
      crop->move("right");
      push(a, "/contact-photo-crop", "ContactPhotoCropScreen", "crop", crop);
      settle(600);
    }, false, {{}, QSize(520, 760)});
  }
  return ok;
}

// The Contacts tab: all contacts, a local group, a search without a match,
// a contact's detail and the "More" menu open.
bool shoot_contacts_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  auto contact = [](int id, const std::string& first, const std::string& last, const std::string& number,
                    nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json c = {{"id", id}, {"firstName", first}, {"lastName", last}, {"number", number},
                        {"details", nlohmann::json::array()}};
    c.update(extra);
    return c;
  };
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
  auto open_tab = [&](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
    uikit::testing::wait_until([&] {
      QObject* c = contacts_item();
      return c && c->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    settle(400);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-all", open_tab, false, {{}, wide});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-group", [&](ui::StartupApp& a) {
      open_tab(a);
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
      if (QObject* c = contacts_item()) QMetaObject::invokeMethod(c, "tapRow", Q_ARG(int, 1));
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
  auto open_row = [](int row) {
    return [row](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) shell->selectTab(1);
      QObject* c = nullptr;
      uikit::testing::wait_until([&] {
        QQuickItem* screen = find_shown("ContactsScreen");
        c = screen ? screen->property("contacts").value<QObject*>() : nullptr;
        return c && c->property("listState").toString() != QLatin1String("loading");
      }, 8000);
      if (c) QMetaObject::invokeMethod(c, "tapRow", Q_ARG(int, row));
      uikit::testing::wait_until([] { return find_shown("sipContactOptions") != nullptr; }, 5000);
      settle(800);
    };
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-detail-blf", open_row(0), false, {script, QSize(1000, 680)});
    ok &= shoot(folder, snapshot.c_str(), dark, "contacts-detail-sip", open_row(1), false, {script, QSize(420, 650)});
  }
  return ok;
}

// The hosted voicemail box: the list, a voicemail playing, and the empty box.
bool shoot_voicemail_scenes(const QString& folder) {
  const QSize size(480, 650);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  auto at = [now](int minutes_ago) {
    return QDateTime::fromMSecsSinceEpoch(now - minutes_ago * 60000LL).toUTC().toString(Qt::ISODate).toStdString();
  };
  QTemporaryDir audio;
  const QString wav = audio.filePath("vm.wav");
  QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", wav, "synth", "65", "sine", "440"});
  ui::testing::FakeHostedPortal portal, empty_portal;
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
    uikit::testing::wait_until([] {
      QQuickItem* page = find_shown("VoiceMessagesScreen");
      QObject* state = page ? page->property("voicemail").value<QObject*>() : nullptr;
      return state && !state->property("loading").toBool();
    }, 8000);
    settle(500);
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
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
      uikit::testing::wait_until([state] { return state && state->property("hasPlayer").toBool() &&
                                                  !state->property("loadingAudio").toBool(); }, 8000);
      settle(1500);
    }, false, hosted);
    scene_options() = [&](ui::AppOptions& o) { o.dependencies.hosted_api.tls = empty_portal.tls(); };
    ok &= shoot(folder, none.c_str(), dark, "voicemail-empty", open, false, hosted);
    scene_options() = nullptr;
  }
  return ok;
}

// The update page against the fake update feed: an offer with its notes (and
// the footer's notice), a download under way, a verified package, an install
// this host refuses, a bad signature and nothing newer.
bool shoot_update_scenes(const QString& folder, const char* account) {
  using nlohmann::json;
  const auto release = [](const char* path, json extra) {
    json r = {{"version", "1.2.0"}, {"packageType", "portable"}, {"path", path}, {"size", true},
              {"notes", "Calls on hold keep their music when the network changes.\n"
                        "The dial pad remembers the last number you called."}};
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
  if (!feed.start(routes)) {
    std::fprintf(stderr, "the fake update feed did not start\n");
    return false;
  }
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
      uikit::testing::wait_until([&] { return !shown("updateProgress"); }, 20000);
      settle(300);
      if (then) then();
      settle(300);
    };
  };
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
         press("updateDownload");
         settle(1200);
       }},
      {"settings-update-ready", "/feed-offer", download_until("updateInstall")},
      {"settings-update-install-refused", "/feed-offer", [&] {
         download_until("updateInstall")();
         press("updateInstall");
         uikit::testing::wait_until([&] { return shown("updateInstall"); }, 20000);
       }},
      {"settings-update-bad-signature", "/feed-bad", download_until("updateCheck")},
      {"settings-update-current", "/feed-current", {}},
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    for (const Shot& shot : shots) {
      qputenv("QUILLON_TEST_UPDATE_FEED", feed.url(shot.feed).toUtf8());
      ok &= shoot(folder, account, dark, shot.name, page_then(shot.then), false, scene);
    }
    // The footer's notice over the shell.
    qputenv("QUILLON_TEST_UPDATE_FEED", feed.url("/feed-offer").toUtf8());
    ok &= shoot(folder, account, dark, "shell-update-notice", [](ui::StartupApp&) { settle(2500); }, false, scene);
  }
  for (const char* name : {"QUILLON_TEST_UPDATE_FEED", "QUILLON_TEST_UPDATE_KEY", "QUILLON_TEST_CA_FILE"}) qunsetenv(name);
  return ok;
}


// The own availability dialog over the shell: idle on "Available", and busy
// while "Away" is being sent.
bool shoot_presence_scenes(const QString& folder) {
  ui::testing::FakeHostedPortal portal;
  const nlohmann::json members = {{"members", {{{"extensionId", "ext-7"}, {"extension", "100"},
                                                {"displayName", "Ann Example"}, {"availability", "available"}}}}};
  // Held long enough for the busy shot.
  if (!portal.start({{"GET /directory", {{"json", members}}},
                     {"PUT /presence/availability", {{"status", 204}, {"delay_ms", 4000}}}}))
    return false;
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
  auto presence = [] {
    QQuickItem* page = find_shown("PresenceStatusScreen");
    return page ? page->property("presence").value<QObject*>() : nullptr;
  };
  auto open = [presence](ui::StartupApp& a) {
    auto* shell = shell_of(a);
    uikit::testing::wait_until([&] { return shell && shell->member().has_value(); }, 8000);
    if (shell) shell->openRegistrationOrStatus();
    uikit::testing::wait_until([&] { return presence() != nullptr; }, 5000);
    settle(500);
  };
  bool ok = true;
  scene_options() = [&portal](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, snapshot.c_str(), dark, "presence-idle", open, false, hosted);
    ok &= shoot(folder, snapshot.c_str(), dark, "presence-busy", [&](ui::StartupApp& a) {
      open(a);
      if (QObject* state = presence()) QMetaObject::invokeMethod(state, "select", Q_ARG(QString, "away"));
      settle(600);
    }, false, hosted);
  }
  scene_options() = nullptr;
  return ok;
}

// Call handling: the do-not-disturb page with rules and an expired end time,
// an account's auto answer, the rule editor; help with its links and the
// help page in the web view; the Outlook page without the companion.
class ScreenshotBranding : public ui::NativeHostedDirectoryRepository {
 public:
  void directory(bool, ui::ResultCallback<std::vector<ui::TeamMember>> done) override { done(std::vector<ui::TeamMember>()); }
  void self(ui::ResultCallback<std::optional<ui::TeamMember>> done) override { done(std::optional<ui::TeamMember>()); }
  void heartbeat(ui::ResultCallback<ui::Ok> done) override { done(ui::Ok{}); }
  void setAvailability(const std::string&, ui::ResultCallback<ui::Ok> done) override { done(ui::Ok{}); }
  void branding(bool, ui::ResultCallback<std::optional<ui::AppBranding>> done) override {
    ui::AppBranding branding;
    branding.help_links = {{"Getting started", "https://help.example/start"},
                           {"Calling and voicemail", "https://help.example/calls"}};
    branding.contact_email = "support@pbx.example";
    done(std::optional<ui::AppBranding>(branding));
  }
};

bool shoot_call_handling_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  bool ok = true;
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
  const qint64 expired = QDateTime::currentDateTime().addSecs(-1800).toMSecsSinceEpoch();
  const std::string dnd = R"({"version":1,"dnd":true,"until":)" + std::to_string(expired) +
      R"(,"rules":[{"name":"Nights","enabled":true,"days":31,"allDay":false,"start":1320,"end":480,"callers":"all","numbers":[]},)"
      R"({"name":"","enabled":false,"days":96,"allDay":true,"start":0,"end":0,"callers":"unknown","numbers":[]}],)"
      R"("autoAnswer":false,"delay":3,"route":"system","headsetOnly":false,"tone":true,"revision":"r1",)"
      R"("management":{"dnd":{"managed":true,"available":true,"allowOverride":true,"overridden":true}}})";
  auto answer = [](std::string reply) {
    return [reply](ui::testing::ScriptedChannel& c) { c.table().set_reply("sipSimple", MethodReply::success(Value(reply))); };
  };
  const QString rule = QStringLiteral(
      R"({"name":"Focus time","enabled":true,"days":21,"allDay":false,"start":540,"end":720,"callers":"selected","numbers":["+44 20 7946 0000","201"]})");
  for (const bool dark : {false, true}) {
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
  for (const bool dark : {false, true}) {
    ui::HelpInputs inputs;
    inputs.directory = &branding;
    ui::HelpScreenState help(std::move(inputs));
    ui::theme_qml().set_dark(dark);
    ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
    ui::PageStack stack;
    QQmlComponent component(&engine(), QUrl(page + "HelpScreen.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"help", QVariant::fromValue<QObject*>(&help)}, {"navigator", QVariant::fromValue<QObject*>(&stack)}}));
    if (!root) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      return false;
    }
    help.start();
    ok &= save_view(root, QDir(folder).filePath(QStringLiteral("settings-help") + (dark ? "-dark.png" : "-light.png")));
  }

  // The help page in the web view, served from loopback: a page whose image
  // is broken still shows, without the failure cover.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        const QByteArray request = socket->readAll();
        const bool page = request.startsWith("GET / ");
        const QByteArray body = page ? QByteArray("<html><body style='font-family:sans-serif;margin:24px'>"
                                                  "<h2>Getting started</h2><p>Sign in with the details your provider sent you, "
                                                  "then place a call from the Phone tab.</p><img src='/missing.png' alt=''>"
                                                  "<p><a href='https://help.example/more' target='_blank'>More help</a></p>"
                                                  "</body></html>")
                                     : QByteArray("not found");
        socket->write((page ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                      ("Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n") + body);
        socket->disconnectFromHost();
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  engine().rootContext()->setContextProperty(QStringLiteral("helpWebViewReady"), true);
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
  ok &= shoot(folder, account, false, "settings-help-page", [&](ui::StartupApp& a) {
    push("/help-web", {{"qml", page + "HelpWebScreen.qml"}, {"title", "Getting started"}, {"uri", url}})(a);
    settle(4000);
  }, false, {{}, wide});
  engine().rootContext()->setContextProperty(QStringLiteral("helpWebViewReady"), false);
  return ok;
}

// The call wrap-up dialog: an outgoing call of a hosted profile ends, the
// portal asks for a wrap-up, and the dialog shows over the Phone tab.
bool shoot_outcome_scenes(const QString& folder) {
  ui::testing::FakeHostedPortal portal;
  const nlohmann::json options = {{"promptEnabled", true}, {"enabled", true}, {"options", {
      {{"id", "o1"}, {"label", "Sale closed"}, {"active", true}},
      {{"id", "o2"}, {"label", "Follow-up needed"}, {"active", true}}}}};
  if (!portal.start({{"GET /call-outcomes/lookup?sipCallId=c1",
                      {{"json", {{"promptEnabled", true}, {"call", {{"cdrId", "r1"}, {"callee", "0777 123 456"}}}}}}},
                     {"GET /call-outcomes/options", {{"json", options}}},
                     {"PUT /call-outcomes/r1", {{"status", 409}, {"body", "conflict"}}},
                     {"GET /call-outcomes/r1", {{"json", {{"review", {{"version", 4}}}}}}}})) {
    return false;
  }
  const nlohmann::json snapshot = {
      {"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"}, {"enabled", true},
                     {"active", true}}}},
      {"hostedProfiles", {{{"id", 1}, {"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                           {"displayName", "Ann Example"}, {"apiUrl", portal.base_url()}, {"sipProfileId", 4}}}}};
  const std::string account = snapshot.dump();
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
      uikit::testing::wait_until([&] { return shell->call_outcomes().isCandidate("c1"); }, 5000);
      (*channel)->table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{})));
      QObject* dialog = nullptr;
      uikit::testing::wait_until([&] {
        QQuickItem* view = find_shown("callOutcomeDialog");
        dialog = view ? view->property("dialog").value<QObject*>() : nullptr;
        return dialog && dialog->property("loaded").toBool();
      }, 8000);
      if (!dialog) return;
      QMetaObject::invokeMethod(dialog, "selectOutcome", Q_ARG(QString, "o2"));
      QMetaObject::invokeMethod(dialog, "setNote", Q_ARG(QString, "Wants the quote by Friday."));
      if (stale) {
        QMetaObject::invokeMethod(dialog, "save");
        uikit::testing::wait_until([&] { return dialog->property("stale").toBool(); }, 8000);
      }
      settle(400);
    };
  };
  bool ok = true;
  scene_options() = [&portal](ui::AppOptions& o) { o.dependencies.hosted_api.tls = portal.tls(); };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account.c_str(), dark, "call-wrap-up", wrap_up(false), false, {script});
    ok &= shoot(folder, account.c_str(), dark, "call-wrap-up-stale", wrap_up(true), false, {script});
  }
  scene_options() = nullptr;
  return ok;
}
}  // namespace

// SIP messaging: a new message, a thread over two days with a failed and an
// unconfirmed row and markup shown as text, and a load that failed.
bool shoot_sip_message_scenes(const QString& folder, const char* account) {
  const QDateTime now = QDateTime::currentDateTime();
  auto at = [&](int days, int hour, int minute) {
    return QDateTime(now.date().addDays(-days), QTime(hour, minute)).toUTC().toString(Qt::ISODate).toStdString();
  };
  const nlohmann::json thread = {
      {"messages",
       {{{"id", 1}, {"outgoing", 0}, {"status", 200}, {"text", "Are we still on for the demo?"}, {"date", at(1, 9, 5)}},
        {{"id", 2}, {"outgoing", 1}, {"status", 200}, {"detail", "delivered"}, {"text", "Yes, 3 pm in room 2."}, {"date", at(1, 9, 7)}},
        {{"id", 3}, {"outgoing", 0}, {"status", 200}, {"text", "<img src=\"http://127.0.0.1:1/\"> <b>not bold</b>"}, {"date", at(0, 8, 30)}},
        {{"id", 4}, {"outgoing", 1}, {"status", 404}, {"text", "Running late, sorry"}, {"date", at(0, 8, 41)}},
        {{"id", 5}, {"outgoing", 1}, {"status", 408}, {"detail", "unknown"}, {"httpSms", 1}, {"text", "On my way"}, {"date", at(0, 8, 42)}},
        {{"id", 6}, {"outgoing", 0}, {"status", 200}, {"contentType", ui::kFileTransferContentType}, {"date", at(0, 8, 50)},
         {"text", ui::SipAttachmentMessage{"", {ui::SipAttachment::make("https://relay.example/o/6", "application/pdf", 48213, "Minutes.pdf")}, false}.encode()}}}}};
  auto native = [](std::string messages) {
    return [messages](ui::testing::ScriptedChannel& c) {
      c.table().set_handler("sipSimple", [messages](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        if (op == "messages") return r->success(Value(messages));
        r->success(Value("{}"));
      });
    };
  };
  auto open = [](QVariantMap args) {
    return [args](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      if (shell) {
        QVariantMap with = args;
        with.insert(QStringLiteral("qml"), QStringLiteral("qrc:/qt/qml/Quillon/Shell/SipMessageScreen.qml"));
        shell->pushShellRoute(QStringLiteral("/sip-message"), with, false, [](QVariant) {});
      }
      settle(900);
    };
  };
  const QSize size(420, 650);
  const QVariantMap bob{{"uri", "sip:bob@pbx.example"}, {"displayName", "Bob <i>Example</i>"}};
  const QVariantMap sms{{"uri", "tel:+15550100"}, {"sms", true}, {"accountLabel", "Office line"}};
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "sip-message-compose", open({}), false, {native(R"({"messages":[]})"), size});
    ok &= shoot(folder, account, dark, "sip-message-thread", open(bob), false, {native(thread.dump()), size});
    ok &= shoot(folder, account, dark, "sip-message-sms-warning", open(sms), false,
                {native(R"({"error":"The SIP account is not registered or messaging is disabled"})"), size});
    // A picked photo waiting in the composer (set as the file dialog would).
    ok &= shoot(folder, account, dark, "sip-message-pending", [&](ui::StartupApp& a) {
      open(bob)(a);
      QQuickItem* page = find_shown("SipMessageScreen");
      auto* state = page ? qobject_cast<ui::SipMessageScreenState*>(page->property("screen").value<QObject*>()) : nullptr;
      const QString photo = QDir(folder).absoluteFilePath(QStringLiteral("pending-photo.png"));
      QImage image(320, 200, QImage::Format_RGB32);
      image.fill(QColor(0x4a, 0x90, 0xc2));
      image.save(photo);
      if (state) state->setPendingForTest({photo.toStdString(), "beach.png", "image/png", static_cast<int64_t>(QFileInfo(photo).size())});
      settle(600);
      QFile::remove(photo);
    }, false, {native(thread.dump()), size});
  }
  // The recipient picker of a new SMS, over two lines and three contacts.
  const auto contacts = nlohmann::json::parse(account);
  nlohmann::json with_contacts = contacts;
  with_contacts["contacts"] = nlohmann::json::parse(R"([{"id":1,"firstName":"Ann","lastName":"Example","number":"+44 20 7946 0000"},
    {"id":2,"firstName":"<b>Bob</b>","details":[{"value":"+1 (555) 010-0100","type":0},{"value":"301","type":0}]}])");
  const std::string picker_snapshot = with_contacts.dump();
  auto lines = [](ui::testing::ScriptedChannel& c) {
    c.table().set_handler("sipSimple", [](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
      if (command.is_object() && command.value("op", "") == "messagingAccounts") {
        return r->success(Value(std::string(R"({"selectedProfileId":7,"accounts":[{"profileId":7,"name":"Office line","smsEnabled":true},{"profileId":8,"username":"2002","smsEnabled":true}]})")));
      }
      r->success(Value("{}"));
    });
  };
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, picker_snapshot.c_str(), dark, "message-recipient-sms", [](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) {
        shell->pushShellRoute(QStringLiteral("/message-recipient"),
                              {{"qml", QStringLiteral("qrc:/qt/qml/Quillon/Shell/MessageRecipientScreen.qml")}, {"kind", "SMS"}},
                              false, [](QVariant) {});
      }
      settle(900);
    }, false, {lines, size});
  }
  return ok;
}

// ---- conferences: a local conference's card, the merge and split sheets,
// and a hosted conference's roster with a participant removed ----

// A roster gateway that confirms every action.
struct AgreeingRoster : ui::ConferenceRosterGateway {
  std::vector<ui::CallParty> roster;
  void conferenceRoster(const std::string&, const std::vector<ui::CallParty>&,
                        Done<std::vector<ui::CallParty>> done) override {
    done(roster);
  }
  void muteConferenceParticipant(const std::string&, const ui::CallParty&, bool, Done<ui::Ok> done) override {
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

bool shoot_conference_scenes(const QString& folder) {
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})";
  const char* hosted =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [{"id": 1, "active": true}]})";
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  auto call = [now](const char* id, int64_t state, const char* remote, const char* number, uikit::ValueMap extra = {}) {
    uikit::ValueMap m{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", number},
                      {"answeredAtMs", now - 95000}};
    for (const auto& [k, v] : extra) m.set(k, v);
    return Value(m);
  };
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
      if (cards) QMetaObject::invokeMethod(cards, "get", Q_RETURN_ARG(QVariantMap, card), Q_ARG(int, index));
      if (screen)
        QMetaObject::invokeMethod(screen, "cardAction", Q_ARG(QString, card.value("callId").toString()),
                                  Q_ARG(QString, QString::fromLatin1(key)));
      settle(600);
    };
  };
  const auto two_legs = conference({{"l1", "Ann Example", "201"}, {"l2", "Bob Example", "202"}});
  auto with_held = conference({{"l1", "Ann Example", "201"}, {"l2", "Bob Example", "202"}});
  with_held.push_back(call("x", 4, "Cleo Example", "0151 2345 678"));
  const auto three_legs =
      conference({{"l1", "Ann Example", "201"}, {"l2", "Bob Example", "202"}, {"l3", "", "0151 2345 678"}});
  const Value::List to_merge{call("a", 4, "Ann Example", "201"), call("c", 4, "", "0151 2345 678"),
                             call("b", 3, "Bob Example", "202")};
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "conference-card", present(0, nullptr), false, {calls(with_held), QSize(1000, 680)});
    ok &= shoot(folder, account, dark, "conference-card-smallest", present(0, nullptr), false,
                {calls(two_legs), QSize(420, 650)});
    ok &= shoot(folder, hosted, dark, "conference-merge-sheet", present(2, "merge"), false,
                {calls(to_merge), QSize(420, 650)});
    ok &= shoot(folder, account, dark, "conference-split-sheet", present(0, "split"), false,
                {calls(three_legs), QSize(420, 650)});
    ok &= shoot(folder, account, dark, "conference-roster", [](ui::StartupApp& a) {
      auto* shell = shell_of(a);
      settle(300);
      if (!shell) return;
      // A roster this scene owns: Bob is removed through it, as a user would.
      static AgreeingRoster gateway;
      ui::CallParty self{"conference-self", "Ann Admin", "100"};
      self.isSelf = true;
      ui::CallParty cleo{"203", "Cleo Example", "203"};
      cleo.muted = true;
      gateway.roster = {self, ui::CallParty{"202", "Bob Example", "202"}, cleo, ui::CallParty{"204", "", "204"}};
      auto* roster = new ui::ConferenceRosterScreenState(&gateway, "h1", {}, nullptr, shell);
      roster->start();
      roster->remove(QStringLiteral("202"));
      shell->pushShellRoute(QStringLiteral("/conference"),
                            {{"qml", ui::call_screen_qml("ConferenceRosterScreen")},
                             {"roster", QVariant::fromValue(static_cast<QObject*>(roster))}},
                            false, [](QVariant) {});
      settle(700);
    }, false, {{}, QSize(420, 650)});
  }
  return ok;
}

// XMPP invitations and own presence: the shell's invitation dialog for a
// room invitation (with a name in markup shown as typed) and the header's
// presence menu on "Away".
bool shoot_xmpp_screen_scenes(const QString& folder, const char* account) {
  const QSize wide(1000, 680);
  auto script = [](bool invite) {
    return [invite](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("sipSimple", MethodReply::success(Value(std::string("{}"))));
      c.table().set_handler("xmpp", [invite](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        if (op == "claimInvitation") return r->success(Value(std::string(R"({"claimed": true})")));
        if (op != "snapshot") return r->success(Value(std::string("{}")));
        nlohmann::json snap = {{"xmppEnabled", true}, {"imPresenceEnabled", false}, {"presenceState", 2},
                               {"accounts", nlohmann::json::array()}, {"conversations", nlohmann::json::array()},
                               {"roster", nlohmann::json::array()}, {"invitations", nlohmann::json::array()}};
        if (invite) {
          snap["invitations"] = {{{"id", 5}, {"profileId", 1}, {"kind", "room"}, {"jid", "team-room@conference.example.org"},
                                  {"from", "Bob <b>Builder</b>"}, {"reason", "Planning for the launch on Friday"},
                                  {"account", "Work XMPP"}, {"alerted", 0}}};
        }
        r->success(Value(snap.dump()));
      });
    };
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "xmpp-invitation", [](ui::StartupApp& a) {
      // The window of a shot is never the focused application, so the
      // shell's own check gives the claim back: the dialog opens as a tap on
      // the invitation's tile opens it.
      if (auto* shell = shell_of(a)) {
        settle(300);
        shell->reviewXmppInvitationRow({{"id", 5}, {"profileId", 1}, {"kind", "room"},
                                        {"jid", "team-room@conference.example.org"}, {"from", "Bob <b>Builder</b>"},
                                        {"reason", "Planning for the launch on Friday"}, {"account", "Work XMPP"}});
      }
      uikit::testing::wait_until([] {
        QQuickItem* m = find_shown("invitationMessage");
        return m && m->isVisible();
      }, 8000);
      settle(400);
    }, false, {script(true), wide});
    ok &= shoot(folder, account, dark, "xmpp-presence-menu", [](ui::StartupApp& a) {
      shell_of(a);
      uikit::testing::wait_until([] {
        QQuickItem* t = find_shown("xmppPresenceTile");
        return t && t->isVisible();
      }, 8000);
      if (QQuickItem* t = find_shown("xmppPresenceTile")) QMetaObject::invokeMethod(t, "openMenu");
      settle(500);
    }, false, {script(false), wide});
  }
  return ok;
}

// XMPP: a new account, a saved one with its advanced section and a field
// error, a chat thread with a delivered mark and an attachment, and a room
// that is not joined.
// Hosted team chat: the Messages tab (list, empty, error, local), direct and
// group threads with attachments and the upload row, picked videos and the
// video viewer, the new chat, both picker steps, group info, a message
// detail and the Team tab.
bool shoot_teamchat_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  const nlohmann::json team = {{"members",
      {{{"extensionId", "ext-2"}, {"extension", "102"}, {"displayName", "Ada Lovelace"}, {"email", ""}, {"connected", true}, {"availability", "available"}},
       {{"extensionId", "ext-3"}, {"extension", "103"}, {"displayName", "Alan Turing"}, {"email", ""}, {"connected", true}, {"availability", "busy"}},
       {{"extensionId", "ext-4"}, {"extension", "104"}, {"displayName", "Grace Hopper"}, {"email", ""}, {"connected", false}, {"availability", "available"}},
       {{"extensionId", "ext-5"}, {"extension", "105"}, {"displayName", ""}, {"email", ""}, {"connected", true}, {"availability", "away"}}}}};
  const std::string today = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
  const std::string yesterday = QDateTime::currentDateTime().addDays(-1).toString(Qt::ISODate).toStdString();
  nlohmann::json state = {
      {"members", {{"tok-1", "ext-7"}}},
      {"conversations",
       {{{"conversationId", "c1"}, {"kind", "team_direct"}, {"title", "Ada Lovelace"}, {"participants", {"ext-7", "ext-2"}},
         {"unread", 2}, {"latestSequence", 4}, {"lastMessage", {{"body", "See you at <b>ten</b>"}, {"type", "text"}}}},
        {{"conversationId", "g1"}, {"kind", "team_group"}, {"title", "Launch crew"}, {"participants", {"ext-7", "ext-2", "ext-3", "ext-4"}},
         {"latestSequence", 5}, {"lastMessage", {{"body", "plan.pdf"}, {"type", "attachment"}, {"filename", "plan.pdf"}}}},
        {{"conversationId", "c2"}, {"kind", "team_direct"}, {"title", "Alan Turing"}, {"participants", {"ext-7", "ext-3"}}},
        {{"conversationId", "g2"}, {"kind", "team_group"}, {"title", "Quiet room"}, {"participants", {"ext-7", "ext-4", "ext-5"}}}}},
      {"messages",
       {{"c1", {{{"sequence", 1}, {"body", "Morning! Are we still on?"}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", yesterday}},
                {{"sequence", 2}, {"body", "Yes, ten o'clock."}, {"senderExtensionId", "ext-7"}, {"createdAt", yesterday}},
                {{"sequence", 3}, {"body", "See you at <b>ten</b>"}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", today}},
                {{"sequence", 4}, {"body", ""}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", today},
                 {"attachments", {{{"attachmentId", "a-doc"}, {"filename", "agenda.pdf"}, {"contentType", "application/pdf"}, {"byteSize", 48213}}}}}}},
        {"g1", {{{"sequence", 1}, {"body", "Kick-off notes are up."}, {"senderExtensionId", "ext-3"}, {"senderDisplayName", "Alan Turing"}, {"createdAt", today}},
                {{"sequence", 2}, {"body", "Thanks, reading now."}, {"senderExtensionId", "ext-3"}, {"senderDisplayName", "Alan Turing"}, {"createdAt", today}},
                {{"sequence", 3}, {"body", "Looks good to me."}, {"senderExtensionId", "ext-4"}, {"senderDisplayName", "Grace Hopper"}, {"createdAt", today}},
                {{"sequence", 4}, {"body", "Great, let's ship it."}, {"senderExtensionId", "ext-7"}, {"createdAt", today}},
                {{"sequence", 5}, {"body", "The plan"}, {"senderExtensionId", "ext-2"}, {"senderDisplayName", "Ada Lovelace"}, {"createdAt", today},
                 {"attachments", {{{"attachmentId", "a-plan"}, {"filename", "plan.pdf"}, {"contentType", "application/pdf"}, {"byteSize", 1200000}}}}}}}}}};
  // A clip in Alan's thread that the viewer plays, and the files of the
  // picked-videos scene.
  QTemporaryDir clips;
  const QString clip = clips.filePath("launch.mp4");
  QProcess::execute("ffmpeg", {"-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=10:duration=2", "-c:v", "mpeg4", clip});
  const int64_t clip_size = QFileInfo(clip).size();
  state["files"] = {{"a-vid", clip.toStdString()}};
  state["messages"]["c2"] = {{{"sequence", 1}, {"body", "The launch rehearsal"}, {"senderExtensionId", "ext-3"},
                              {"senderDisplayName", "Alan Turing"}, {"createdAt", today},
                              {"attachments", {{{"attachmentId", "a-vid"}, {"filename", "launch.mp4"},
                                                {"contentType", "video/mp4"}, {"byteSize", clip_size}}}}}};
  ui::testing::FakeTeamServer server, empty, failing;
  const nlohmann::json dir_route = {{"GET /directory", {{"json", team}}}};
  nlohmann::json slow = dir_route;
  slow["POST /attachments"] = {{"delay_ms", 8000}};
  if (!server.start(state, slow)) return false;
  if (!empty.start({{"members", {{"tok-1", "ext-7"}}}}, dir_route)) return false;
  nlohmann::json down = dir_route;
  down["GET /conversations"] = {{"status", 500}, {"body", "down"}};
  if (!failing.start(state, down)) return false;
  auto snapshot = [](const std::string& api, bool team_chat) {
    return nlohmann::json{{"accounts", {{{"id", 4}, {"name", "Desk"}, {"username", "100"}, {"domain", "pbx.example"},
                                         {"enabled", true}, {"active", true}}}},
                          {"hostedProfiles", {{{"active", true}, {"extensionId", "ext-7"}, {"extension", "100"},
                                               {"apiUrl", api}, {"teamChat", team_chat}}}},
                          {"messagingEnabled", true},
                          {"messages", {{{"id", 12}, {"name", "Ann Example"}, {"text", "Call me back, please"}, {"unread", 1},
                                         {"date", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()}},
                                        {{"id", 13}, {"name", "Support line"}, {"text", "Your ticket was updated"}}}}}
        .dump();
  };
  const Scene hosted{[](ui::testing::ScriptedChannel& c) {
                       c.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
                       c.table().set_reply("messageThread", MethodReply::success(Value(std::string(
                           R"([{"id": 1, "text": "Call me back, please", "remoteUser": "Ann", "incoming": true, "date": "2026-03-02T09:15:00"},
                               {"id": 2, "text": "Will do after lunch.", "incoming": false, "delivered": true, "date": "2026-03-02T09:20:00"},
                               {"id": 3, "text": "", "fileName": "invoice.pdf", "incoming": true, "date": "2026-03-03T11:00:00"}])"))));
                     },
                     wide};
  auto messages_state = []() -> QObject* {
    QQuickItem* screen = find_shown("MessagesScreen");
    return screen ? screen->property("messages").value<QObject*>() : nullptr;
  };
  auto open_messages = [&](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(4);
    uikit::testing::wait_until([&] {
      QObject* m = messages_state();
      return m && m->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    settle(800);
  };
  auto open_conversation = [&](const char* id) {
    return [&, id](ui::StartupApp& a) {
      open_messages(a);
      uikit::testing::wait_until([&] {
        QObject* m = messages_state();
        QObject* rows = m ? m->property("rows").value<QObject*>() : nullptr;
        return rows && rows->property("count").toInt() >= 4;
      }, 8000);
      if (QObject* m = messages_state()) QMetaObject::invokeMethod(m, "open", Q_ARG(QString, id));
      uikit::testing::wait_until([] {
        QQuickItem* page = find_shown("HostedConversationScreen");
        QObject* s = page ? page->property("screen").value<QObject*>() : nullptr;
        QObject* rows = s ? s->property("messages").value<QObject*>() : nullptr;
        return s && !s->property("loading").toBool() && rows && rows->property("count").toInt() > 0;
      }, 8000);
      settle(900);
    };
  };
  auto conversation_state = []() -> QObject* {
    QQuickItem* page = find_shown("HostedConversationScreen");
    return page ? page->property("screen").value<QObject*>() : nullptr;
  };
  auto new_chat = [&](bool group) {
    return [&, group](ui::StartupApp& a) {
      open_messages(a);
      if (QObject* m = messages_state()) QMetaObject::invokeMethod(m, "newChat", Q_ARG(bool, group));
      settle(1200);
    };
  };
  auto picker_state = []() -> QObject* {
    QQuickItem* page = find_shown("GroupMemberPickerScreen");
    return page ? page->property("screen").value<QObject*>() : nullptr;
  };
  auto open_team = [&](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(2);
    uikit::testing::wait_until([] {
      QQuickItem* screen = find_shown("TeamScreen");
      QObject* t = screen ? screen->property("team").value<QObject*>() : nullptr;
      return t && t->property("listState").toString() == QLatin1String("list");
    }, 8000);
    settle(600);
  };
  const std::string good = snapshot(server.base_url(), true);
  bool ok = true;
  for (const bool dark : {false, true}) {
    scene_options() = [&server](ui::AppOptions& o) { o.dependencies.hosted_api.tls = server.tls(); };
    ok &= shoot(folder, good.c_str(), dark, "teamchat-messages", open_messages, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-direct", open_conversation("c1"), false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-group", open_conversation("g1"), false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-upload", [&](ui::StartupApp& a) {
      open_conversation("c2")(a);
      QObject* s = conversation_state();
      auto* conversation = qobject_cast<ui::ConversationScreenState*>(s);
      if (!conversation) return;
      QTemporaryDir* files = new QTemporaryDir();
      std::vector<ui::AttachmentDraft> drafts;
      for (const char* name : {"photo.jpg", "notes.txt"}) {
        QFile f(files->filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(2048, 'x'));
        drafts.push_back({f.fileName().toStdString(), name, name[0] == 'p' ? "image/jpeg" : "text/plain", 2048});
      }
      conversation->setPendingForTest(drafts);
      conversation->setComposerText("Two files for you");
      QMetaObject::invokeMethod(conversation, "send");
      settle(700);
      QObject::connect(conversation, &QObject::destroyed, [files] { delete files; });
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-videos", [&](ui::StartupApp& a) {
      open_conversation("c2")(a);
      auto* conversation = qobject_cast<ui::ConversationScreenState*>(conversation_state());
      if (!conversation) return;
      conversation->setPendingForTest({{clip.toStdString(), "launch.mp4", "video/mp4", clip_size},
                                       {clip.toStdString(), "rehearsal take 2.mp4", "video/mp4", clip_size}});
      settle(700);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-video-viewer", [&](ui::StartupApp& a) {
      open_conversation("c2")(a);
      QQuickItem* tile = find_shown("hostedAttachmentTile");
      QObject* model = tile ? tile->property("model").value<QObject*>() : nullptr;
      if (model) QMetaObject::invokeMethod(model, "open");
      uikit::testing::wait_until([&] {
        QObject* viewer = model ? model->property("viewer").value<QObject*>() : nullptr;
        return viewer && !viewer->property("localSource").toUrl().isEmpty();
      }, 8000);
      settle(1500);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-newchat", new_chat(false), false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-picker", [&](ui::StartupApp& a) {
      new_chat(true)(a);
      if (QObject* p = picker_state()) {
        QMetaObject::invokeMethod(p, "toggle", Q_ARG(QString, "ext-2"));
        QMetaObject::invokeMethod(p, "toggle", Q_ARG(QString, "ext-4"));
      }
      settle(400);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-picker-name", [&](ui::StartupApp& a) {
      new_chat(true)(a);
      if (QObject* p = picker_state()) {
        QMetaObject::invokeMethod(p, "toggle", Q_ARG(QString, "ext-2"));
        QMetaObject::invokeMethod(p, "main");
        QMetaObject::invokeMethod(p, "setName", Q_ARG(QString, "Design review"));
      }
      if (QQuickItem* field = find_shown("groupNameField")) field->setProperty("text", "Design review");
      settle(500);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-groupinfo", [&](ui::StartupApp& a) {
      open_conversation("g1")(a);
      if (QObject* s = conversation_state()) QMetaObject::invokeMethod(s, "showGroupInfo");
      uikit::testing::wait_until([] {
        QQuickItem* page = find_shown("GroupInfoScreen");
        QObject* s = page ? page->property("screen").value<QObject*>() : nullptr;
        return s && s->property("hasDetails").toBool();
      }, 8000);
      settle(600);
    }, false, hosted);
    ok &= shoot(folder, good.c_str(), dark, "teamchat-team", open_team, false, hosted);
    // The call waiting for its transfer is listed, or the shell's call poll
    // ends the pick before the shot.
    const Scene transfer{[&hosted](ui::testing::ScriptedChannel& c) {
                           hosted.script(c);
                           c.table().set_reply("callsSnapshot",
                                               MethodReply::success(call_list("call-1", 3, false, "", "0777 123")));
                         },
                         wide};
    ok &= shoot(folder, good.c_str(), dark, "teamchat-team-transfer", [&](ui::StartupApp& a) {
      open_team(a);
      ui::CallSession call;
      call.callId = "call-1";
      call.direction = ui::CallDirection::kOutgoing;
      call.phase = ui::CallPhase::kConnected;
      call.remote.number = "0777 123";
      if (auto* shell = shell_of(a)) shell->beginCallDestinationSelection(call);
      settle(600);
    }, false, transfer);
    scene_options() = [&empty](ui::AppOptions& o) { o.dependencies.hosted_api.tls = empty.tls(); };
    const std::string none = snapshot(empty.base_url(), true);
    ok &= shoot(folder, none.c_str(), dark, "teamchat-messages-empty", open_messages, false, hosted);
    scene_options() = [&failing](ui::AppOptions& o) { o.dependencies.hosted_api.tls = failing.tls(); };
    const std::string bad = snapshot(failing.base_url(), true);
    ok &= shoot(folder, bad.c_str(), dark, "teamchat-messages-error", open_messages, false, hosted);
    scene_options() = nullptr;
    const std::string local = snapshot(server.base_url(), false);
    ok &= shoot(folder, local.c_str(), dark, "teamchat-messages-local", open_messages, false, hosted);
    ok &= shoot(folder, local.c_str(), dark, "teamchat-detail", [&](ui::StartupApp& a) {
      open_messages(a);
      if (QObject* m = messages_state()) {
        auto* rows = qobject_cast<ui::KeyedListModel*>(m->property("localRows").value<QObject*>());
        if (rows && rows->count() > 0) QMetaObject::invokeMethod(m, "openLocal", Q_ARG(QVariant, rows->keyAt(0)));
      }
      settle(1000);
    }, false, hosted);
  }
  scene_options() = nullptr;
  return ok;
}

bool shoot_xmpp_scenes(const QString& folder, const char* account) {
  const QDateTime now = QDateTime::currentDateTime();
  auto at = [&](int days, int hour, int minute) {
    return QDateTime(now.date().addDays(-days), QTime(hour, minute)).toUTC().toString(Qt::ISODate).toStdString();
  };
  const nlohmann::json chat = {
      {"messages",
       {{{"id", 1}, {"incoming", 1}, {"text", "Did the build pass?"}, {"date", at(1, 9, 5)}},
        {{"id", 2}, {"incoming", 0}, {"delivered", 1}, {"text", "Yes, all green."}, {"date", at(1, 9, 7)}},
        {{"id", 3}, {"incoming", 1}, {"text", "<img src=\"http://127.0.0.1:1/\"> <b>not bold</b>"}, {"date", at(0, 8, 30)}},
        {{"id", 4}, {"incoming", 0}, {"delivered", 0}, {"text", "https://upload.chat.example/f/a1/report.pdf\nThe report"},
         {"date", at(0, 8, 41)}}}},
      {"buddy", {{"name", "Bob Example"}, {"jid", "bob@chat.example"}}}};
  const nlohmann::json room = {
      {"messages",
       {{{"id", 1}, {"incoming", 1}, {"sender", "ann"}, {"text", "Standup in 5"}, {"date", at(0, 9, 0)}},
        {{"id", 2}, {"incoming", 1}, {"sender", "ann"}, {"text", "Room 2 today"}, {"date", at(0, 9, 1)}}}}};
  auto native = [](std::string messages, std::string rooms, std::string state) {
    return [=](ui::testing::ScriptedChannel& c) {
      c.table().set_handler("xmpp", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        if (op == "messages") return r->success(Value(messages));
        if (op == "rooms") return r->success(Value(rooms));
        if (op == "snapshot") {
          return r->success(Value(nlohmann::json{{"accounts", {{{"id", 7}, {"state", state}}}}}.dump()));
        }
        r->success(Value("{}"));
      });
    };
  };
  auto open = [](const char* page, const char* route, QVariantMap args, std::function<void()> then = {}) {
    return [=](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) {
        QVariantMap with = args;
        with.insert(QStringLiteral("qml"), QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page));
        shell->pushShellRoute(QString::fromLatin1(route), with, false, [](QVariant) {});
      }
      settle(900);
      if (then) {
        then();
        settle(600);
      }
    };
  };
  const QVariantMap saved{{"id", 7}, {"name", "Work"}, {"jid", "alice@chat.example"}, {"domain", "chat.example"},
                          {"port", "5222"}, {"priority", "5"}, {"enabled", 1}, {"hasPassword", 1}, {"state", "Connected"}};
  QVariantMap broken = saved;
  broken.insert("jid", "");
  auto advanced = [] {
    if (QQuickItem* page = find_shown("XmppAccountScreen")) {
      if (QObject* screen = page->property("screen").value<QObject*>()) {
        QMetaObject::invokeMethod(screen, "toggleAdvanced");
        QMetaObject::invokeMethod(screen, "save");
      }
    }
  };
  const QSize size(420, 760);
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "xmpp-account-new",
                open("XmppAccountScreen", "/xmpp-account", {{"account", QVariant()}, {"defaultDomain", "chat.example"}}),
                false, {native("{}", "{}", "Connected"), size});
    ok &= shoot(folder, account, dark, "xmpp-account-saved", open("XmppAccountScreen", "/xmpp-account", {{"account", saved}}),
                false, {native("{}", "{}", "Connection failed (503)"), size});
    ok &= shoot(folder, account, dark, "xmpp-account-advanced",
                open("XmppAccountScreen", "/xmpp-account", {{"account", broken}}, advanced), false,
                {native("{}", "{}", "Connecting"), size});
    ok &= shoot(folder, account, dark, "xmpp-chat",
                open("XmppChatScreen", "/xmpp-chat", {{"profileId", 7}, {"jid", "bob@chat.example"}}), false,
                {native(chat.dump(), "{}", "Connected"), size});
    ok &= shoot(folder, account, dark, "xmpp-room-not-joined",
                open("XmppChatScreen", "/xmpp-chat", {{"profileId", 7}, {"jid", "team@muc.chat.example"},
                                                      {"displayName", "Team (public, 4)"}, {"group", true}}),
                false, {native(room.dump(), R"({"rooms":[]})", "Connected"), size});
  }
  return ok;
}

// The unified messages list with invitations, tabs and every kind of row,
// empty and failing; the buddy list with a request menu; the buddy editor.
bool shoot_buddies_scenes(const QString& folder) {
  const QSize wide(1000, 680);
  const QDateTime now = QDateTime::currentDateTime();
  auto at = [&](int minutes) { return now.addSecs(-60 * minutes).toUTC().toString(Qt::ISODate).toStdString(); };
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": [], "messagingEnabled": true})";
  const nlohmann::json xmpp_account = {{"id", 1}, {"name", "Work"}, {"jid", "alice@chat.example"}, {"enabled", 1},
                                       {"hasPassword", 1}, {"state", "Connected"}};
  const nlohmann::json roster = {
      {{"profileId", 1}, {"jid", "bob@chat.example"}, {"name", "Bob Example"}, {"show", 0}, {"subscription", 3}},
      {{"profileId", 1}, {"jid", "ann@chat.example"}, {"name", "Ann"}, {"show", 4}, {"subscription", 2}},
      {{"profileId", 1}, {"jid", "eve@chat.example"}, {"name", "Eve"}, {"show", 5}, {"subscription", 0},
       {"subscriptionRequested", 1}, {"status", "Subscription requested"}},
      {{"profileId", 1}, {"jid", "kim@chat.example"}, {"name", "Kim"}, {"show", 3}, {"subscription", 3},
       {"subscriptionPending", 1}}};
  const nlohmann::json xmpp = {
      {"xmppEnabled", true}, {"domain", "chat.example"}, {"accounts", {xmpp_account}}, {"roster", roster},
      {"invitations", {{{"id", 3}, {"profileId", 1}, {"kind", "room"}, {"jid", "design@muc.chat.example"},
                        {"from", "ann@chat.example"}, {"account", "Work"}},
                       {{"id", 4}, {"profileId", 1}, {"kind", "buddy"}, {"jid", "eve@chat.example"},
                        {"from", "eve@chat.example"}, {"account", "Work"}}}},
      {"conversations",
       {{{"id", 1}, {"name", "Bob Example"}, {"text", "See you at 10"}, {"date", at(5)}, {"unread", 2}, {"profileId", 1},
         {"jid", "bob@chat.example"}, {"group", 0}, {"xmpp", 1}},
        {{"id", 2}, {"name", "Team"}, {"text", "https://upload.chat.example/f/a1/plan.png"}, {"date", at(40)},
         {"unread", 0}, {"profileId", 1}, {"jid", "team@muc.chat.example"}, {"group", 1}, {"xmpp", 1},
         {"participants", {"ann", "bob"}}, {"ownNick", "alice"}},
        {{"id", 3}, {"name", "<b>Mallory</b> \u05E9\u05DC\u05D5\u05DD"}, {"text", "<img src=\"http://127.0.0.1:1/\"> hi"},
         {"date", at(600)}, {"unread", 0}, {"profileId", 0}, {"jid", ""}, {"group", 0}, {"xmpp", 0},
         {"sipProfileId", 0}, {"address", "sip:mallory@pbx.example"}}}}};
  const nlohmann::json sip = {
      {"enabled", true}, {"presenceEnabled", true}, {"smsEnabled", true}, {"profileId", 4},
      {"contacts", {{{"id", 8}, {"name", "Pat Desk"}, {"address", "sip:201@pbx.example"}, {"messagePeer", "sip:201@pbx.example"},
                     {"presence", 1}, {"presenceAvailable", true}, {"presenceState", "Busy"}, {"profileId", 4}},
                    {{"id", 9}, {"name", "Sam Front"}, {"address", "sip:202@pbx.example"}, {"presence", 1},
                     {"presenceAvailable", true}, {"presenceState", "Available"}, {"profileId", 4}}}},
      {"conversations", {{{"profileId", 4}, {"peer", "sip:201@pbx.example"}, {"uri", "sip:201@pbx.example"}, {"id", 7},
                          {"text", "Call me back"}, {"date", at(20)}, {"unread", 1}, {"im", true}},
                         {{"profileId", 4}, {"peer", "+447700900123"}, {"uri", "+447700900123"}, {"id", 8},
                          {"text", "Your parcel arrives today"}, {"date", at(90)}, {"unread", 0}}}}};
  auto native = [](std::string x, std::string s) {
    return [=](ui::testing::ScriptedChannel& c) {
      c.table().set_handler("xmpp", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        r->success(Value(op == "snapshot" ? x : std::string("{}")));
      });
      c.table().set_handler("sipSimple", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        r->success(Value(op == "snapshot" ? s : std::string("{}")));
      });
    };
  };
  auto messages_tab = [](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(4);
    uikit::testing::wait_until([] {
      QQuickItem* s = find_shown("ByoMessagesScreen");
      QObject* m = s ? s->property("messages").value<QObject*>() : nullptr;
      return m && m->property("body").toString() != QLatin1String("loading");
    }, 8000);
    settle(600);
  };
  auto buddies = [](ui::StartupApp& a) {
    if (auto* shell = shell_of(a)) shell->selectTab(1);
    QObject* c = nullptr;
    uikit::testing::wait_until([&] {
      QQuickItem* screen = find_shown("ContactsScreen");
      c = screen ? screen->property("contacts").value<QObject*>() : nullptr;
      return c && c->property("listState").toString() != QLatin1String("loading");
    }, 8000);
    if (c) QMetaObject::invokeMethod(c, "selectPill", Q_ARG(QString, "buddies"));
    uikit::testing::wait_until([] { return find_shown("buddyRequest") != nullptr; }, 8000);
    settle(500);
  };
  auto editor = [=](std::optional<nlohmann::json> buddy, nlohmann::json s, nlohmann::json x) {
    return [=](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) shell->openBuddyEditor(std::nullopt, ui::ByoBuddyData{s, x}, buddy, false, [](bool) {});
      settle(900);
    };
  };
  const nlohmann::json no_xmpp_account = {{"xmppEnabled", true}, {"domain", "chat.example"},
                                          {"accounts", {{{"id", 1}, {"name", "Work"}, {"enabled", 0}}}}};
  nlohmann::json bob = roster[0];
  bob["account"] = "xmpp:1";
  bob["address"] = "bob@chat.example";
  const std::string x = xmpp.dump(), s = sip.dump();
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "byo-messages", messages_tab, false, {native(x, s), wide});
    ok &= shoot(folder, account, dark, "byo-messages-narrow", messages_tab, false, {native(x, s), QSize(420, 650)});
    ok &= shoot(folder, account, dark, "byo-messages-new", [&](ui::StartupApp& a) {
      messages_tab(a);
      if (QQuickItem* b = find_shown("byoNewMessage")) QMetaObject::invokeMethod(b, "openMenu");
      settle(500);
    }, false, {native(x, s), wide});
    ok &= shoot(folder, account, dark, "byo-messages-empty", messages_tab, false,
                {native(R"({"xmppEnabled":false})", R"({"enabled":false})"), wide});
    ok &= shoot(folder, account, dark, "byo-messages-error", messages_tab, false,
                {native(R"({"error":"XMPP is not available right now"})", R"({"enabled":false})"), wide});
    ok &= shoot(folder, account, dark, "buddies-list", [&](ui::StartupApp& a) {
      buddies(a);
      if (QQuickItem* b = find_shown("buddyRequest")) QMetaObject::invokeMethod(b, "openMenu");
      settle(500);
    }, false, {native(x, s), wide});
    ok &= shoot(folder, account, dark, "buddy-editor-new-sip", editor(std::nullopt, sip, nlohmann::json::object()), false,
                {native(x, s), wide});
    ok &= shoot(folder, account, dark, "buddy-editor-xmpp", editor(bob, sip, xmpp), false, {native(x, s), wide});
    ok &= shoot(folder, account, dark, "buddy-editor-xmpp-setup",
                editor(std::nullopt, nlohmann::json::object(), no_xmpp_account), false, {native(x, s), wide});
  }
  return ok;
}

// XMPP rooms: "New Room" with two accounts and with none, the room form
// creating a private room with invitations and changing a room's settings,
// and a room's details for its owner with the invite sheet open.
bool shoot_xmpp_room_scenes(const QString& folder, const char* account) {
  const nlohmann::json roster = {{{"profileId", 7}, {"jid", "bob@chat.example"}, {"name", "Bob Example"}},
                                 {{"profileId", 7}, {"jid", "cleo@chat.example"}, {"name", "Cleo <b>Example</b>"}},
                                 {{"profileId", 7}, {"jid", "dan@chat.example"}, {"name", ""}}};
  const nlohmann::json accounts = {
      {{"id", 7}, {"name", "Work"}, {"jid", "alice@chat.example"}, {"enabled", 1}, {"hasPassword", 1}},
      {{"id", 8}, {"name", "Home"}, {"jid", "alice@home.example"}, {"enabled", 1}, {"hasPassword", 1}}};
  const nlohmann::json room = {
      {"jid", "launch@conference.chat.example"}, {"name", "Launch planning"}, {"nick", "alice"},
      {"description", "Everything for the release on Friday"}, {"topic", "Checklist review at 10:00"},
      {"public", 0}, {"state", "Joined"}, {"participants", {"bob", "alice", "cleo", "dan"}},
      {"occupants", {{{"nick", "alice"}, {"affiliation", 3}}, {{"nick", "bob"}, {"affiliation", 2}},
                     {{"nick", "cleo"}, {"affiliation", 1}}, {{"nick", "dan"}, {"affiliation", 0}}}}};
  auto native = [=](nlohmann::json shown_accounts) {
    return [=](ui::testing::ScriptedChannel& c) {
      c.table().set_reply("sipSimple", MethodReply::success(Value(std::string("{}"))));
      c.table().set_handler("xmpp", [=](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
        const auto command = nlohmann::json::parse(call.arguments.as_string(), nullptr, false);
        const std::string op = command.is_object() ? command.value("op", "") : "";
        if (op == "rooms") return r->success(Value(nlohmann::json{{"rooms", {room}}}.dump()));
        if (op != "snapshot") return r->success(Value(std::string("{}")));
        r->success(Value(nlohmann::json{{"xmppEnabled", true}, {"domain", "chat.example"}, {"accounts", shown_accounts},
                                        {"roster", roster}, {"conversations", nlohmann::json::array()},
                                        {"invitations", nlohmann::json::array()}}
                             .dump()));
      });
    };
  };
  auto open = [](const char* page, const char* route, QVariantMap args, std::function<void()> then = {}) {
    return [=](ui::StartupApp& a) {
      if (auto* shell = shell_of(a)) {
        QVariantMap with = args;
        with.insert(QStringLiteral("qml"), QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page));
        shell->pushShellRoute(QString::fromLatin1(route), with, false, [](QVariant) {});
      }
      settle(900);
      if (then) {
        then();
        settle(700);
      }
    };
  };
  auto form = [](std::function<void(QObject*)> edit) {
    return [edit] {
      if (QQuickItem* page = find_shown("XmppRoomFormScreen")) {
        if (QObject* state = page->property("form").value<QObject*>()) edit(state);
      }
    };
  };
  auto private_invites = form([](QObject* f) {
    f->setProperty("name", QStringLiteral("Launch planning"));
    f->setProperty("isPublic", false);
    QMetaObject::invokeMethod(f, "toggleInvite", Q_ARG(QString, QStringLiteral("bob@chat.example")));
    QMetaObject::invokeMethod(f, "toggleInvite", Q_ARG(QString, QStringLiteral("dan@chat.example")));
  });
  auto invite_sheet = [] {
    if (QQuickItem* page = find_shown("XmppRoomDetailsScreen")) {
      if (QObject* state = page->property("details").value<QObject*>()) QMetaObject::invokeMethod(state, "invite");
    }
  };
  const QVariantMap room_args{{"profileId", 7}, {"room", QString::fromStdString(room.dump())}};
  const QVariantMap details_args{{"profileId", 7}, {"jid", "launch@conference.chat.example"}};
  const QSize size(420, 760);
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot(folder, account, dark, "xmpp-new-room", open("XmppRoomActionScreen", "/xmpp-new-room", {}), false,
                {native(accounts), size});
    ok &= shoot(folder, account, dark, "xmpp-new-room-no-account", open("XmppRoomActionScreen", "/xmpp-new-room", {}),
                false, {native(nlohmann::json::array()), size});
    ok &= shoot(folder, account, dark, "xmpp-room-create",
                open("XmppRoomFormScreen", "/xmpp-room-form", {{"profileId", 7}}, private_invites), false,
                {native(accounts), size});
    ok &= shoot(folder, account, dark, "xmpp-room-settings", open("XmppRoomFormScreen", "/xmpp-room-form", room_args),
                false, {native(accounts), size});
    ok &= shoot(folder, account, dark, "xmpp-room-details",
                open("XmppRoomDetailsScreen", "/xmpp-room-details", details_args), false, {native(accounts), size});
    ok &= shoot(folder, account, dark, "xmpp-room-invite-sheet",
                open("XmppRoomDetailsScreen", "/xmpp-room-details", details_args, invite_sheet), false,
                {native(accounts), size});
  }
  return ok;
}

// The supervisor wallboard at its window size: the application's loading
// and unavailable pages, then the screen over a scripted portal with its
// menus and dialogs.
struct ShotWallboard : ui::WallboardRepository {
  nlohmann::json data;
  nlohmann::json reply = {{"ok", true}};
  void snapshot(Done<nlohmann::json> done) override { done(data); }
  void act(const nlohmann::ordered_json&, Done<nlohmann::json> done) override { done(reply); }
  void canSupervise(Done<bool> done) override { done(true); }
};

nlohmann::json wallboard_shot_snapshot(int64_t now) {
  using nlohmann::json;
  return json{
      {"summary", {{"waiting", 3}, {"onCall", 4}, {"agentsAvailable", 5}, {"agentsUnavailable", 2}}},
      {"queues", {{{"name", "Sales"}, {"waiting", 2}, {"longestWaitSec", 95}, {"agentsAvailable", 3}, {"onCall", 2}, {"answered", 48}, {"abandoned", 3}},
                  {{"name", "Support"}, {"waiting", 1}, {"longestWaitSec", 12}, {"agentsAvailable", 2}, {"onCall", 2}, {"answered", 31}, {"abandoned", 1}},
                  {{"name", "<b>Billing</b>"}, {"waiting", 0}, {"longestWaitSec", 0}, {"agentsAvailable", 0}, {"onCall", 0}, {"answered", 7}, {"abandoned", 0}}}},
      {"activeCalls",
       {{{"callId", 41}, {"aUuid", "a-1"}, {"bUuid", "b-1"}, {"from", "201"}, {"to", "+1 555 0100"}, {"queue", "Sales"},
         {"state", "talking"}, {"startedEpoch", now - 185}, {"recording", true}},
        {{"callId", 42}, {"aUuid", "a-2"}, {"from", "+44 20 7946 0000"}, {"to", "202"}, {"queue", "Support"}, {"state", "ringing"},
         {"startedEpoch", now - 9}},
        {{"callId", 43}, {"aUuid", "a-3"}, {"bUuid", "b-3"}, {"from", "203"}, {"to", "204"}, {"via", "IVR"}, {"state", "transferring"},
         {"durationSec", 64}},
        {{"callId", 44}, {"aUuid", "a-4"}, {"conferenceId", "conf-1"}, {"participants", {"201", "205", "+1 555 0199"}},
         {"participantDetails", {{{"id", "p1"}, {"extension", "201"}, {"role", "moderator"}, {"host", true}},
                                 {{"id", "p2"}, {"extension", "205"}, {"muted", true}},
                                 {{"id", "p3"}, {"extension", "+1 555 0199"}, {"role", "guest"}}}},
         {"state", "talking"}, {"startedEpoch", now - 1260}}}},
      {"monitors", {{{"targetUuid", "a-1"}, {"mode", "listen"}, {"extension", "100"}},
                    {{"targetUuid", "a-3"}, {"mode", "whisper_a"}, {"extension", "206"}}}},
      {"agents", {{{"extension", "201"}, {"displayName", "Ann Archer"}, {"status", "on-call"}},
                  {{"extension", "202"}, {"displayName", "Bo Chan"}, {"status", "ringing"}},
                  {{"extension", "203"}, {"displayName", "Cy Díaz"}, {"status", "available"}},
                  {{"extension", "204"}, {"displayName", ""}, {"status", "available"}},
                  {{"extension", "205"}, {"displayName", "ياسمين"}, {"status", "on-break"}},
                  {{"extension", "206"}, {"displayName", "Dee Supervisor"}, {"status", "dnd"}},
                  {{"extension", "207"}, {"displayName", "Eve"}, {"status", "offline"}}}},
      {"parked", {{{"slot", 701}, {"number", "+1 555 0142"}, {"parkedBy", "202"}, {"sinceEpoch", now - 48},
                   {"canRetrieveToConference", true}, {"callId", 77}},
                  {{"slot", "702"}, {"number", "100"}, {"parkedBy", "201"}, {"durationSec", 300}}}}};
}

bool shoot_wallboard_app(const QString& folder, bool dark, const QString& name, bool refuse) {
  ui::testing::ScriptedChannel channel;
  if (refuse) {
    channel.table().set_reply("uiSnapshot", MethodReply::error("engine_unavailable", "Starting."));
  } else {
    channel.table().set_handler("uiSnapshot", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult>) {});
  }
  QTemporaryDir dir;
  ui::WallboardOptions options;
  options.preferences_path = dir.filePath("prefs.json").toStdString();
  options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(1);
  options.dependencies.snapshots.attempts = 1;
  options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
  options.timings.retry = std::chrono::milliseconds(1);
  options.screen = ui::wallboard_screen_factory();
  auto app = std::make_unique<ui::WallboardApp>(*channel.ui, engine(), options);
  app->set_dark(dark);
  std::string error;
  QQuickItem* root = app->create_root(error);
  if (!root) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  QQuickWindow window;
  window.resize(1100, 700);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(1100, 700));
  window.show();
  if (refuse) uikit::testing::wait_until([&] { return app->state().page() == "unavailable"; }, 10000);
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  tear_down(root);
  app.reset();
  return ok;
}

bool shoot_wallboard_screen(const QString& folder, bool dark, const QString& name,
                            const std::function<void(ui::WallboardScreenState&, ShotWallboard&)>& step) {
  ui::theme_qml().set_dark(dark);
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  ShotWallboard repo;
  repo.data = wallboard_shot_snapshot(now);
  ui::SnackBarMessenger messenger;
  ui::WallboardInputs in;
  in.repository = &repo;
  in.own_extension = "100";
  in.messenger = &messenger;
  in.now = [now] { return now; };
  in.run_timer = false;
  ui::WallboardScreenState state(std::move(in));
  state.initState();
  ui::wallboard_screen_factory();
  auto* context = new QQmlContext(engine().rootContext());
  context->setContextProperty("snackBarMessenger", &messenger);
  QQmlComponent component(&engine(), QUrl("qrc:/qt/qml/Quillon/Wallboard/WallboardScreen.qml"));
  auto* root = qobject_cast<QQuickItem*>(component.create(context));
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    delete context;
    return false;
  }
  context->setParent(root);
  QQuickWindow window;
  window.resize(1100, 700);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(1100, 700));
  root->setProperty("screen", QVariant::fromValue<QObject*>(&state));
  window.show();
  settle(200);
  if (step) step(state, repo);
  const bool ok = save(window, QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  tear_down(root);
  state.dispose();
  return ok;
}

bool shoot_wallboard_scenes(const QString& folder) {
  bool ok = true;
  for (const bool dark : {false, true}) {
    ok &= shoot_wallboard_app(folder, dark, "wallboard-loading", false);
    ok &= shoot_wallboard_app(folder, dark, "wallboard-unavailable", true);
    ok &= shoot_wallboard_screen(folder, dark, "wallboard", {});
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-call-menu", [](ui::WallboardScreenState& s, ShotWallboard&) {
      s.showCallMenu(s.calls()[0].toMap()["key"].toString(), 620, 200);
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-parked-menu", [](ui::WallboardScreenState& s, ShotWallboard&) {
      s.showParkedMenu(s.parked()[1].toMap()["key"].toString(), 500, 380);
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-participants", [](ui::WallboardScreenState& s, ShotWallboard&) {
      s.showCallMenu(s.calls()[3].toMap()["key"].toString(), 600, 300);
      s.menuClosed("participants");
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-destination", [](ui::WallboardScreenState& s, ShotWallboard&) {
      s.showParkedMenu(s.parked()[0].toMap()["key"].toString(), 600, 300);
      s.menuClosed("retrieve_to");
      s.targetSelect("+1 555 0142");
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-confirm", [](ui::WallboardScreenState& s, ShotWallboard&) {
      s.showCallMenu(s.calls()[0].toMap()["key"].toString(), 600, 300);
      s.menuClosed("drop");
    });
    ok &= shoot_wallboard_screen(folder, dark, "wallboard-quality", [](ui::WallboardScreenState& s, ShotWallboard& r) {
      r.reply = {{"ok", true},
                 {"a", {{"mos", 4.3}, {"qualityPct", 92}, {"jitterMs", "12.5"}, {"rttMs", 38}, {"packetsLost", 3}}},
                 {"b", {{"mos", "n/a"}}}};
      s.showCallMenu(s.calls()[0].toMap()["key"].toString(), 600, 300);
      s.menuClosed("quality");
    });
  }
  return ok;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // The help page's web view starts before the application object.
  uikit::web_view_plugin().before_application();
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
  QDir().mkpath(folder);
  const char* empty = R"({"accounts": [], "hostedProfiles": []})";
  const char* account =
      R"({"accounts": [{"id": 4, "name": "Desk", "username": "100", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})";
  const Scene wide{{}, QSize(1000, 680)};
  // A second argument names one group of scenes to shoot alone.
  if (argc > 2 && QByteArray(argv[2]) == "recents") return shoot_recents_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "contacts") return shoot_contacts_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "contactsip") return shoot_contact_sip_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "voicemail") return shoot_voicemail_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "update") return shoot_update_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "attachments") {
    bool shot = true;
    for (const bool dark : {false, true}) shot &= shoot_attachments(folder, dark) && shoot_chat(folder, dark);
    return shot ? 0 : 1;
  }
  if (argc > 2 && QByteArray(argv[2]) == "chatui") {
    bool shot = true;
    for (const bool dark : {false, true}) shot &= shoot_chat_components(folder, dark);
    return shot ? 0 : 1;
  }
  if (argc > 2 && QByteArray(argv[2]) == "presence") return shoot_presence_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "callhandling") return shoot_call_handling_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "callextras") return shoot_call_extras_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "outcome") return shoot_outcome_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "sipmessage") return shoot_sip_message_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "conference") return shoot_conference_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "accounts") return shoot_account_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "xmppscreens")
    return shoot_xmpp_screen_scenes(folder, account) && shoot_xmpp_room_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "xmpp") return shoot_xmpp_scenes(folder, account) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "teamchat") return shoot_teamchat_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "buddies") return shoot_buddies_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "wallboard") return shoot_wallboard_scenes(folder) ? 0 : 1;
  if (argc > 2 && QByteArray(argv[2]) == "listmenu") return shoot_list_menu_scenes(folder, account) ? 0 : 1;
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
    ok &= shoot_chat(folder, dark);
    ok &= shoot_chat_components(folder, dark);
    ok &= shoot_favorite_picker(folder, dark, false);
    ok &= shoot_favorite_picker(folder, dark, true);
    ok &= shoot_favorite_number_picker(folder, dark);
  }
  ok &= shoot_shell_scenes(folder, account);
  ok &= shoot_workspace_scenes(folder, account);
  ok &= shoot_list_menu_scenes(folder, account);
  ok &= shoot_account_scenes(folder);
  ok &= shoot_settings_scenes(folder, account);
  ok &= shoot_contact_import_scenes(folder, account);
  ok &= shoot_add_account_scenes(folder, account);
  ok &= shoot_call_card_scenes(folder);
  ok &= shoot_sip_login_scenes(folder, empty);
  ok &= shoot_settings_page_scenes(folder, account);
  ok &= shoot_recents_scenes(folder);
  ok &= shoot_contacts_scenes(folder);
  ok &= shoot_contact_sip_scenes(folder);
  ok &= shoot_voicemail_scenes(folder);
  ok &= shoot_update_scenes(folder, account);
  ok &= shoot_presence_scenes(folder);
  ok &= shoot_call_handling_scenes(folder, account);
  ok &= shoot_call_extras_scenes(folder);
  ok &= shoot_outcome_scenes(folder);
  ok &= shoot_sip_message_scenes(folder, account);
  ok &= shoot_conference_scenes(folder);
  ok &= shoot_xmpp_screen_scenes(folder, account);
  ok &= shoot_xmpp_room_scenes(folder, account);
  ok &= shoot_xmpp_scenes(folder, account);
  ok &= shoot_teamchat_scenes(folder);
  ok &= shoot_buddies_scenes(folder);
  ok &= shoot_wallboard_scenes(folder);
  return ok ? 0 : 1;
}
