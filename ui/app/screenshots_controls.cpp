// The shared controls and the chat components on sheets of their own: attachments,
// avatars, a thread and the emoji dialog.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTemporaryDir>

#include <cstdio>

#include "ui/app/screenshots.h"
#include "ui/messaging/attachments/video_thumbnail_decoder.h"
#include "ui/messaging/chat/chat_avatars.h"
#include "ui/messaging/chat/emoji_dialog_state.h"

namespace quillon::screenshots {

namespace {

// Turns QML sheets kept here as string constants into PNG files, one set per palette. Each shoot
// function first applies the dark or light colours to the shared ControlColors instance, then
// compiles its sheet on the shared engine and passes it to save_view or shoot_sheet with a file
// name ending in -dark or -light. Sheets that show files get them made at run time in a temporary
// folder, which is deleted when the function returns, so rendering has to be finished by then.
// Some sheets need a step after creation, such as zooming a picture or opening a dialog, and pass
// it to shoot_sheet as a callback on the root item. The bool result tells the caller whether the
// pictures were made.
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

}  // namespace

// The only sheet here that needs no files, properties or follow-up step, so it creates its root
// item itself and goes through save_view instead of shoot_sheet.
bool shoot_controls(const QString& folder, bool dark) {
  // The palette object is shared by the whole process and keeps its colours after this call. A
  // scene that skipped this line would be drawn in whatever palette the previous one left behind.
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QQmlComponent component(&engine());
  // The text comes from the constant, not from this URL. QML uses the URL as the base for relative
  // paths and as the file name in error messages.
  component.setData(kControlsSheet, QUrl("qrc:/sheet.qml"));
  auto* root = qobject_cast<QQuickItem*>(component.create());
  // A syntax error, an unknown type or a root that is not an item all end up here as null. The
  // component's error string names the place in the sheet, so print it before giving up.
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return false;
  }
  // The palette is part of the name, so the dark and light runs can share one folder without
  // overwriting each other.
  return save_view(root, QDir(folder).filePath(dark ? "controls-dark.png" : "controls-light.png"));
}

// Builds a readable picture, an unreadable one and a sound file, then binds them to the sheet's
// photo, broken and sound properties as file URLs. The keys given to shoot_sheet must match the
// property names declared at the top of the sheet.
bool shoot_attachments(const QString& folder, bool dark) {
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  // Owns the files made below and removes them when it goes out of scope, on every return path. It
  // is declared before the component and so outlives it.
  QTemporaryDir dir;
  QImage photo(640, 420, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y) {
    // A gradient whose channels stay below 256 for this size: the last pixel, x 639 and y 419,
    // gives red 40 + 159 = 199, green 90 + 104 = 194 and blue 160 + 52 = 212. A larger picture or
    // smaller divisors could pass 255, and qRgb keeps only the low eight bits, which would show as
    // a sudden jump in colour.
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(40 + x / 4, 90 + y / 4, 160 + (x + y) / 20));
  }
  const QString photo_path = dir.filePath("harbour.png");
  photo.save(photo_path);
  const QString broken_path = dir.filePath("broken.png");
  // Plain text under a .png name: the file exists and opens, but decoding its content fails. The
  // scope of the if closes the file, so the text is on disk before the sheet asks for it.
  if (QFile out(broken_path); out.open(QIODevice::WriteOnly)) out.write("not a picture");
  // Ten seconds of 8 kHz mono silence for the player.
  const QString sound_path = dir.filePath("voice note.wav");
  // Writes a complete WAV file by hand: a 44-byte header followed by the samples. The whole file
  // is built in memory first and written in one call, then closed at the end of this block.
  if (QFile out(sound_path); out.open(QIODevice::WriteOnly)) {
    // Size of the sample data in bytes: 10 seconds × 8000 samples × 2 bytes = 160000. The header
    // repeats this number, so a change of length belongs here and not in the fields below.
    const quint32 data = 160'000;
    QByteArray wav;
    // Appends the lowest bytes of v, least significant first, as WAV requires whatever the byte
    // order of the machine. For example le(8000, 4) takes 0x1F40 and appends 40 1F 00 00, while
    // le(1, 2) appends 01 00.
    const auto le = [&](quint32 v, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    // The RIFF size counts everything after itself: 4 bytes for WAVE, 24 for the format chunk, 8
    // for the data chunk's header, then the samples, hence 36 + data. The format chunk is 16 bytes
    // long and holds format 1 (PCM), one channel and 8000 samples a second.
    wav.append("RIFF"); le(36 + data, 4); wav.append("WAVEfmt "); le(16, 4); le(1, 2); le(1, 2); le(8000, 4);
    // The byte rate and block size follow from the other fields and must agree with them: 8000
    // samples × 2 bytes = 16000 a second, and 1 channel × 2 bytes = 2 a frame, at 16 bits a
    // sample.
    le(16000, 4); le(2, 2); le(16, 2); wav.append("data"); le(data, 4);
    // Zero is the middle level of signed 16-bit PCM, so zero bytes are silence. In 8-bit WAV,
    // which is unsigned, they would not be.
    wav.append(QByteArray(static_cast<int>(data), '\0'));
    out.write(wav);
  }
  QQmlComponent component(&engine());
  // QML implicitly imports the folder of a document's URL. Placing the sheet in Quillon/Shell lets
  // it use the types of that folder without an import line for the module.
  component.setData(kAttachmentsSheet, QUrl("qrc:/qt/qml/Quillon/Shell/attachments_sheet.qml"));
  return shoot_sheet(component,
                     {{"photo", QUrl::fromLocalFile(photo_path)}, {"broken", QUrl::fromLocalFile(broken_path)},
                      {"sound", QUrl::fromLocalFile(sound_path)}},
                     QSize(940, 900), QDir(folder).filePath(dark ? "attachments-dark.png" : "attachments-light.png"));
}

// Prepares three kinds of input for one sheet: a patterned picture, a thumbnail taken from a real
// clip, and member lists of growing length for the group avatars. The callback at the end zooms
// the viewer once the sheet exists.
bool shoot_chat(const QString& folder, bool dark) {
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  QTemporaryDir dir;
  QImage photo(640, 420, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y) {
    // Blue switches between 0 and 200 in squares of 40 pixels, over the red and green gradient. At
    // x 45, y 10 the sum is 1 + 0, odd, so blue is 200; at x 45, y 45 it is 1 + 1, even, so blue
    // is 0. The hard edges make the scale and position of the zoomed view easy to read.
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(40 + x / 4, 90 + y / 4, ((x / 40 + y / 40) % 2) * 200));
  }
  const QString photo_path = dir.filePath("harbour.png");
  photo.save(photo_path);
  // A clip from the ffmpeg tool, through the thumbnail decoder the cache uses.
  const QString clip = dir.filePath("made.mp4");
  const QString thumb = dir.filePath("made.thumb.jpg");
  // Blocks until ffmpeg has exited, so the clip is fully written before the decoder opens it. The
  // clip is one second at 10 frames a second, so ten frames of 320 by 240. With -nostdin the tool
  // doesn't read from the terminal of the run.
  QProcess::execute("ffmpeg", {"-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=10:duration=1", "-c:v", "mpeg4", clip});
  // A failure here is reported but doesn't end the scene. The sheet is still drawn, with its
  // thumbnail property pointing at the path where the picture was expected.
  if (!ui::VideoThumbnailDecoder::generate(clip.toStdString(), thumb.toStdString())) {
    std::fprintf(stderr, "no thumbnail of the generated clip\n");
  }
  // Turns four short values into the map the avatars read. The second field is the id with a 2 in
  // front, so "01" becomes "201". Availability and connected are separate arguments, because a
  // member can be marked available and still be disconnected.
  const auto member = [](const char* id, const char* name, const char* availability, bool connected) {
    return ui::chat_member_look(ui::TeamMember{id, std::string("2") + id, name, "", connected, availability, ""});
  };
  // The id has to equal the ownExtensionId that the sheet gives to each group avatar; that is how
  // the user's own entry can be told from the others.
  const QVariantMap me = member("me", "Me", "available", true);
  // The entries differ in what an avatar has to cope with: two availabilities with a name, one
  // member without a name, and one who is available but not connected.
  const QVariantList members = {member("01", "Ann Lee", "available", true), member("02", "Bo Chan", "busy", true),
                                member("03", "", "away", true), member("04", "Di Park", "available", false)};
  // The sheet receives only a pointer to this stack object. It is declared before the component so
  // that it is destroyed after it.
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
        // If the viewer has no such item, the picture is saved unzoomed and the scene doesn't
        // fail. The arguments are wrapped as QVariant because untyped parameters of a QML function
        // are exposed to invokeMethod that way.
        if (QQuickItem* zoomed = ui::testing::find_item(root, QStringLiteral("attachmentViewerImage"))) {
          QMetaObject::invokeMethod(zoomed, "zoomTo", Q_ARG(QVariant, 2.5), Q_ARG(QVariant, 100.0),
                                    Q_ARG(QVariant, 60.0));
        }
      });
}

namespace {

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

}  // namespace

// Saves the message thread once and the emoji dialog twice. The sheets take colours from Theme as
// well as from ControlColors, so both have to be switched before any component is created.
bool shoot_chat_components(const QString& folder, bool dark) {
  ui::ControlColors::instance()->apply(dark ? ui::ControlColors::dark_defaults() : ui::ControlColors::light_defaults());
  ui::theme_qml().set_dark(dark);
  ui::set_emoji_recent_store(nullptr);
  // Being a QString and not a char pointer, this makes the + in the file names below a
  // concatenation.
  const QString suffix = dark ? "-dark.png" : "-light.png";
  QQmlComponent thread(&engine());
  thread.setData(kChatThreadSheet, QUrl("qrc:/qt/qml/Quillon/Shell/chat_thread_sheet.qml"));
  // The sheet works out its dates from the current day, so the separators keep their distance from
  // today while the dates shown change from run to run.
  bool ok = shoot_sheet(thread, {}, QSize(420, 780), QDir(folder).filePath("chat-thread" + suffix));
  // The picker on its smileys, then the results of a search.
  for (const char* query : {"", "heart"}) {
    // A new component and sheet for each pass, so the text typed for the search doesn't depend on
    // what the first pass did to its dialog.
    QQmlComponent dialog(&engine());
    dialog.setData(kEmojiDialogSheet, QUrl("qrc:/qt/qml/Quillon/Shell/emoji_dialog_sheet.qml"));
    // Tests the first character: an empty query ends at once and gives emoji-dialog, while "heart"
    // gives emoji-search.
    const QString name = *query ? "emoji-search" : "emoji-dialog";
    // The &= evaluates its right side even when ok is already false, so one failed picture doesn't
    // stop the remaining ones.
    ok &= shoot_sheet(dialog, {}, QSize(480, 640), QDir(folder).filePath(name + suffix), [query](QQuickItem* root) {
      QMetaObject::invokeMethod(ui::testing::find_item(root, QStringLiteral("emojiButton")), "_open");
      // The dialog is looked up only after _open, by object name and from the window's content
      // item, since it need not be an item under the sheet. When it is null, both branches below
      // are skipped and the sheet is saved as it stands.
      QObject* d = root->window()->contentItem()->findChild<QObject*>(QStringLiteral("emojiDialog"));
      if (d && *query) {
        QObject* state = d->property("dialogState").value<QObject*>();
        if (QQuickItem* search = ui::testing::find_item(root->window()->contentItem(), QStringLiteral("emojiSearch")))
          search->setProperty("text", QString::fromLatin1(query));
        // Setting the field's text doesn't prove that the dialog has taken the query over, so wait
        // until its state reports the same text. If the state or the search field is missing, the
        // wait runs to its limit and the picture is taken anyway.
        uikit::testing::wait_until([&] { return state && state->property("query").toString() == query; }, 2000);
      } else if (d) {
        // A recent emoji, so that the recent tab is not empty.
        QMetaObject::invokeMethod(d, "_choose", Q_ARG(QVariant, QString::fromUtf8("🎉")));
      }
      // The condition is never true, which turns the wait into a fixed pause before the picture is
      // taken.
      uikit::testing::wait_until([] { return false; }, 400);
    });
  }
  // The theme is shared too. Scenes that don't set it themselves would otherwise start dark after
  // a dark run.
  ui::theme_qml().set_dark(false);
  return ok;
}

}  // namespace quillon::screenshots
