// The attachment tile, the pending card and the viewer under the offscreen platform.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include "ui/messaging/chat/attachment_viewer_model.h"
#include "ui/messaging/chat/chat_avatars.h"
#include "ui/messaging/chat/message_attachment_tile_model.h"
#include "ui/messaging/chat/qml_message_file_dialog.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

// A shown 600 by 400 window around one component built from inline QML. When the QML does not
// load, the test gets a failure with the engine's error text and root stays null.
struct Sheet {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  explicit Sheet(const char* qml) {
    QQmlComponent component(&testing::shared_qml_engine());
    // The URL serves as the snippet's own address. QML implicitly imports a document's directory,
    // which is how the snippets can use types such as MessageAttachmentTile with QtQuick as their
    // only import.
    component.setData(qml, QUrl("qrc:/qt/qml/Quillon/Shell/sheet.qml"));
    root = qobject_cast<QQuickItem*>(component.create());
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(600, 400);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(600, 400));
    window.show();
    // An unexposed window draws nothing, so the tests get the sheet only after waiting for
    // exposure.
    testing::wait_for([&] { return window.isExposed(); });
  }
  // This body runs before the window member is destroyed, so the items go while their window still
  // exists.
  ~Sheet() { delete root; }
  QQuickItem* find(const char* name) { return testing::find_item(root, QString::fromLatin1(name)); }
};

// PNG and video get the picture form. SVG gets the row despite its image/ type, as audio and
// documents do.
TEST(ChatAttachmentsQml, TilesPickPictureOrRow) {
  struct Case {
    const char* type;
    bool picture;
  } const kCases[] = {{"image/png", true}, {"video/mp4", true}, {"image/svg+xml", false}, {"audio/ogg", false},
                      {"application/pdf", false}};
  for (const auto& c : kCases) {
    const std::string qml = std::string("import QtQuick\nItem { MessageAttachmentTile { contentType: \"") + c.type +
                            "\"; fileName: \"f\"; sizeText: \"1 KB\" } }";
    Sheet s(qml.c_str());
    QQuickItem* picture = s.find("attachmentPicture");
    // Both forms exist in the tile whatever its type; only their visibility differs, so finding
    // the item proves nothing yet.
    ASSERT_TRUE(picture) << c.type;
    EXPECT_EQ(picture->isVisible(), c.picture) << c.type;
    EXPECT_EQ(s.find("attachmentAction")->isVisible(), !c.picture) << c.type;
  }
}

TEST(ChatAttachmentsQml, ProgressTextsAndRetry) {
  Sheet s(R"(
import QtQuick
Column {
  property int retries: 0
  PendingAttachmentCard { width: 250; fileName: "a.png"; contentType: "image/png"; progress: 0.456 }
  AttachmentViewer { objectName: "viewer"; width: 300; height: 200; contentType: "video/mp4" }
  MessageAttachmentTile { contentType: "image/png"; failed: true; onRetryPreview: retries++ }
})");
  ASSERT_TRUE(s.root);
  // 0.456 is 45.6 percent and must be rounded; cutting it off would show 45%.
  EXPECT_EQ(s.find("pendingAttachmentDetail")->property("text").toString(), "46%");
  // No progress was set on the viewer, so it starts from zero.
  EXPECT_EQ(s.find("attachmentViewerProgress")->property("text").toString(), "Downloading 0%");
  s.find("viewer")->setProperty("progress", 0.456);
  EXPECT_EQ(s.find("attachmentViewerProgress")->property("text").toString(), "Downloading 46%");
  s.find("viewer")->setProperty("error", "Unable to play this file. You can save it instead.");
  EXPECT_TRUE(s.find("attachmentViewerError")->isVisible());
  // This button belongs to the third item, the tile whose preview failed.
  EXPECT_TRUE(s.find("retryPreview")->isVisible());
}

TEST(ChatAttachmentsQml, AHugeDeclaredPictureShowsTheGreySurface) {
  // 69 bytes that claim 30,000 by 30,000 pixels.
  const QByteArray png = QByteArray::fromHex(
      "89504e470d0a1a0a0000000d4948445200007530000075300802000000e9456fed0000000c49444154789c6360a00c000000400001"
      "b7347cef0000000049454e44ae426082");
  QTemporaryDir dir;
  QFile file(dir.filePath("huge.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(png);
  file.close();
  // A limit of 0 would switch the check off. At four bytes a pixel, 30,000 by 30,000 pixels would
  // take 3.6 GB, so the reader has to refuse the file before it allocates.
  EXPECT_GT(QImageReader::allocationLimit(), 0);  // the reader's guard stays on
  const std::string qml = "import QtQuick\nItem { MessageAttachmentTile { contentType: \"image/png\"; previewSource: \"" +
                          QUrl::fromLocalFile(file.fileName()).toString().toStdString() + "\" } }";
  Sheet s(qml.c_str());
  QQuickItem* preview = s.find("attachmentPreview");
  ASSERT_TRUE(preview);
  ASSERT_TRUE(testing::wait_for([&] { return preview->property("status").toInt() == 3; }));  // Image.Error
  // The failed image hides itself while the box around it stays visible, so the tile keeps its
  // place in the bubble.
  EXPECT_FALSE(preview->isVisible());
  EXPECT_TRUE(s.find("attachmentPicture")->isVisible());
}

// A preview is drawn inside the tile's rounded corners when the bubble
// names its colour, and left square without one; the pending card's
// thumbnail is round on the card.
TEST(ChatAttachmentsQml, PicturesAreDrawnInsideTheirRoundedBoxes) {
  // The scene graph's textures of the pictures are freed with deleteLater
  // once the pixmap cache lets them go, after the last turn of the event
  // loop: a leak of Qt's at exit, not of ours.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  __lsan::ScopedDisabler leaks_of_qt;
#endif
#endif
  QTemporaryDir dir;
  // The picture has the same 10:7 shape as the tile's 200 by 140 area, so it fills the area to its
  // edges and each probe near an edge meets either red or the corner colour.
  QImage image(400, 280, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString path = dir.filePath("red.png");
  ASSERT_TRUE(image.save(path));
  const std::string url = QUrl::fromLocalFile(path).toString().toStdString();
  const std::string qml = "import QtQuick\nColumn { spacing: 10\n"
                          "MessageAttachmentTile { contentType: \"image/png\"; cornerColor: \"#00ff00\"; previewSource: \"" + url + "\" }\n"
                          "MessageAttachmentTile { contentType: \"image/png\"; previewSource: \"" + url + "\" }\n"
                          "PendingAttachmentCard { width: 250; fileName: \"red.png\"; contentType: \"image/png\"; "
                          "fileSource: \"" + url + "\" } }";
  Sheet s(qml.c_str());
  ASSERT_TRUE(s.root);
  // Sums the differences of the three channels. The tolerance absorbs small rendering differences,
  // while red and green are 510 apart and cannot be confused.
  const auto near = [](QRgb p, QRgb c) {
    return std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) < 30;
  };
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
  QImage shot;
  // Grabs again until the pictures have loaded and been drawn. The first tile is 140 high and the
  // spacing is 10, so the second starts at y 150 and (1, 151) lies in its top left corner, which
  // stays red because that tile names no corner colour. The last grab remains in shot for the
  // probes below.
  ASSERT_TRUE(testing::wait_for([&] {
    shot = s.window.grabWindow();
    return !shot.isNull() && near(shot.pixel(100, 70), red) && near(shot.pixel(1, 1), green) &&
           near(shot.pixel(1, 151), red);
  })) << std::hex << shot.pixel(100, 70) << " " << shot.pixel(1, 1) << " " << shot.pixel(1, 151);
  // Only the corners: the edges between them show the picture.
  for (const QPoint& p : {QPoint(198, 1), QPoint(1, 138), QPoint(198, 138)}) {
    EXPECT_TRUE(near(shot.pixel(p), green)) << p.x() << "," << p.y() << " " << std::hex << shot.pixel(p);
  }
  for (const QPoint& p : {QPoint(1, 70), QPoint(100, 1), QPoint(198, 70), QPoint(100, 138)}) {
    EXPECT_TRUE(near(shot.pixel(p), red)) << p.x() << "," << p.y() << " " << std::hex << shot.pixel(p);
  }
  QQuickItem* thumb = s.find("pendingAttachmentThumb");
  ASSERT_TRUE(thumb);
  // Scene coordinates are used directly as pixel positions in the grab, which holds at a device
  // pixel ratio of 1.
  const QPoint at = thumb->mapToScene(QPointF(0, 0)).toPoint();
  // The card's own colour is what has to show in the thumbnail's corners.
  const QRgb surface = s.find("pendingAttachmentCard")->property("color").value<QColor>().rgb();
  // The thumbnail is a separate image and may appear later than the tiles, so it gets its own wait
  // and a new grab.
  ASSERT_TRUE(testing::wait_for([&] {
    shot = s.window.grabWindow();
    return near(shot.pixel(at + QPoint(22, 22)), red);
  })) << std::hex << shot.pixel(at + QPoint(22, 22));
  for (const QPoint& p : {QPoint(2, 2), QPoint(41, 2), QPoint(2, 41), QPoint(41, 41)}) {
    EXPECT_TRUE(near(shot.pixel(at + p), surface)) << p.x() << "," << p.y() << " " << std::hex << shot.pixel(at + p);
  }
  for (const QPoint& p : {QPoint(2, 22), QPoint(22, 2), QPoint(41, 22)}) {
    EXPECT_TRUE(near(shot.pixel(at + p), red)) << p.x() << "," << p.y() << " " << std::hex << shot.pixel(at + p);
  }
}

// Hands out one local file as every download.
class LocalFileStore : public AttachmentPreviewRepository {
 public:
  explicit LocalFileStore(std::string path) : path_(std::move(path)) {}
  void downloadAttachment(const MessageAttachment&, std::shared_ptr<TransferCancellation>, Progress progress,
                          std::function<void(Result<std::string>)> done) override {
    // Both callbacks run before this method returns, so whoever starts a download here has to cope
    // with being answered inside its own call.
    progress(1.0);
    done(path_);
  }
  void attachmentPreview(const MessageAttachment&, std::shared_ptr<TransferCancellation>,
                         std::function<void(Result<std::optional<std::string>>)> done) override {
    // An empty optional is a success that says there is no preview, which differs from a failed
    // request.
    done(std::optional<std::string>());
  }
  // Leaves the callback uncalled; the tests that use this store only download.
  void sendAttachments(const std::string&, const std::string&, const std::vector<AttachmentDraft>&,
                       std::shared_ptr<TransferCancellation>, Progress,
                       std::function<void(Result<MessageEntry>)>) override {}

 private:
  std::string path_;
};

// Half a second of 8 kHz mono 16-bit silence.
QByteArray silent_wav() {
  // 4000 samples at 8000 a second last half a second, and at two bytes each they take 8000 bytes.
  const quint32 samples = 4000, data = samples * 2;
  QByteArray out;
  // WAV numbers are little-endian. Writing them byte by byte gives the same file on any host.
  const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff)); };
  const auto u16 = [&](quint16 v) { out.append(static_cast<char>(v & 0xff)); out.append(static_cast<char>(v >> 8)); };
  // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the format
  // chunk, 8 for the data chunk's header, then the samples, so 36 + 8000. The format is PCM with
  // one channel, and 16000 is the byte rate, 8000 samples times 2 bytes.
  out.append("RIFF"); u32(36 + data); out.append("WAVEfmt "); u32(16); u16(1); u16(1); u32(8000); u32(16000);
  u16(2); u16(16); out.append("data"); u32(data);
  out.append(QByteArray(static_cast<int>(data), '\0'));
  return out;
}

// One second of moving test picture, made with the ffmpeg tool; empty when it failed.
QByteArray ffmpeg_clip(const QTemporaryDir& dir) {
  const QString path = dir.filePath("made.mp4");
  // execute() waits for the tool to end and returns a negative number when it cannot be started or
  // crashes, so one comparison with 0 covers a missing tool as well as a failed run.
  if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                                   "testsrc=size=160x120:rate=10:duration=1", "-c:v", "mpeg4", path}) != 0) {
    return {};
  }
  QFile made(path);
  return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

TEST(ChatAttachmentsQml, TheViewerPlaysAudioAndVideoAndShowsWhatItCannotPlay) {
  QTemporaryDir dir;
  const QByteArray clip = ffmpeg_clip(dir);
  // A machine without a working ffmpeg fails here instead of passing over the video cases
  // unnoticed.
  ASSERT_FALSE(clip.isEmpty());
  struct Case {
    const char* name;
    const char* type;
    QByteArray bytes;
    bool plays;
  } const kCases[] = {{"tone.wav", "audio/wav", silent_wav(), true},
                      {"broken.wav", "audio/wav", QByteArray(3000, '\x5a'), false},
                      {"clip.mp4", "video/mp4", clip, true},
                      {"broken.mp4", "video/mp4", QByteArray(3000, '\x5a'), false}};
  for (const auto& c : kCases) {
    QFile file(dir.filePath(c.name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    // The order of these locals matters: they are destroyed in reverse, so the sheet with its
    // viewer goes first, then the model it shows, and last the store the model holds a pointer to.
    LocalFileStore store(file.fileName().toStdString());
    AttachmentViewerModel model(std::make_shared<MessageAttachment>("a", c.name, c.type, c.bytes.size()), &store,
                                nullptr, nullptr);
    Sheet s("import QtQuick\nItem { AttachmentViewer { objectName: \"viewer\"; width: 300; height: 200 } }");
    QQuickItem* viewer = s.find("viewer");
    ASSERT_TRUE(viewer);
    // The cast makes the variant carry a plain QObject pointer, the type under which QML objects
    // are handed over.
    viewer->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
    // Loading starts only once the viewer is attached. The store then answers at once with the
    // path of the file written above.
    model.load();
    QObject* player = viewer->property("player").value<QObject*>();
    ASSERT_TRUE(player);
    if (c.plays) {
      // Playing, or played to its end already.
      EXPECT_TRUE(testing::wait_for([&] {
        // In QMediaPlayer's enums 1 is PlayingState and 6 is EndOfMedia. The second is needed
        // because the half-second sound can finish between two polls.
        return player->property("playbackState").toInt() == 1 || player->property("mediaStatus").toInt() == 6;
      })) << c.name << " " << player->property("errorString").toString().toStdString();
      EXPECT_EQ(model.error(), "") << c.name;
      EXPECT_TRUE(s.find("attachmentViewerMedia")->isVisible());
      if (std::string(c.type) == "video/mp4") {
        // The player learns about its tracks while it loads the file, so the flag may turn true a
        // little after playback has been reported.
        EXPECT_TRUE(testing::wait_for([&] { return player->property("hasVideo").toBool(); })) << c.name;
      } else {
        EXPECT_FALSE(player->property("hasVideo").toBool()) << c.name;
      }
    } else {
      // The bytes arrive without trouble here; the failure comes from the player, and it has to
      // find its way into the model's error text.
      EXPECT_TRUE(testing::wait_for([&] { return !model.error().isEmpty(); })) << c.name;
      EXPECT_EQ(model.error(), "Unable to play this file. You can save it instead.");
      EXPECT_TRUE(s.find("attachmentViewerError")->isVisible());
      EXPECT_EQ(player->property("source").toUrl(), QUrl());  // dropped
    }
  }
}

TEST(ChatAttachmentsQml, TheViewerZoomsAPictureBetweenHalfAndEightTimesAndPansIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("photo.png");
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(path));
  Sheet s(("import QtQuick\nItem { AttachmentViewer { objectName: \"viewer\"; width: 600; height: 400; "
           "contentType: \"image/png\"; localSource: \"" +
           QUrl::fromLocalFile(path).toString().toStdString() + "\" } }")
              .c_str());
  QQuickItem* view = s.find("attachmentViewerImage");
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->isVisible());
  QQuickItem* shown = s.find("attachmentViewerPicture");
  ASSERT_TRUE(testing::wait_for([&] { return shown->property("status").toInt() == 1; }));  // Image.Ready
  // Taken at zoom 1, so it serves as the unit for the content widths and offsets below.
  const double width = view->width();
  const auto zoom = [&] { return view->property("zoom").toDouble(); };
  const auto content_x = [&] { return view->property("contentX").toDouble(); };
  // About the view's centre, which keeps the same spot of the picture.
  QMetaObject::invokeMethod(view, "zoomTo", Q_ARG(QVariant, 3.0), Q_ARG(QVariant, width / 2), Q_ARG(QVariant, 100.0));
  EXPECT_DOUBLE_EQ(zoom(), 3);
  EXPECT_DOUBLE_EQ(view->property("contentWidth").toDouble(), 3 * width);
  // The middle of the picture, at half the width, moves to 1.5 widths when enlarged three times.
  // Taking off the half width at which it must stay on screen leaves an offset of exactly one
  // width.
  EXPECT_DOUBLE_EQ(content_x(), width);
  QMetaObject::invokeMethod(view, "zoomTo", Q_ARG(QVariant, 40.0), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0));
  // The requested 40 is held at the upper limit; the 0.01 that follows is held at the lower one.
  EXPECT_DOUBLE_EQ(zoom(), 8);
  QMetaObject::invokeMethod(view, "zoomTo", Q_ARG(QVariant, 0.01), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0));
  EXPECT_DOUBLE_EQ(zoom(), 0.5);
  EXPECT_DOUBLE_EQ(content_x(), 0);
  EXPECT_DOUBLE_EQ(shown->width(), width / 2);
  EXPECT_FALSE(view->property("interactive").toBool());  // nothing to pan below full size

  // The wheel zooms in; a drag then moves the picture.
  QMetaObject::invokeMethod(view, "zoomTo", Q_ARG(QVariant, 1.0), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0));
  const QPointF centre = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
  // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user.
  QWheelEvent wheel(centre, s.window.mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // Sent to the window rather than to the item, so the event takes the normal route to whatever
  // lies under that point.
  QCoreApplication::sendEvent(&s.window, &wheel);
  // One notch takes the zoom from 1 to 1.25.
  EXPECT_DOUBLE_EQ(zoom(), 1.25);
  QMetaObject::invokeMethod(view, "zoomTo", Q_ARG(QVariant, 4.0), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0));
  // Taken after the zoom to 4, since zooming moves the content too and only the drag is to be
  // measured.
  const double before = content_x();
  const QPoint from = centre.toPoint();
  QTest::mousePress(&s.window, Qt::LeftButton, Qt::NoModifier, from);
  // Ten small moves of 15 pixels, 150 in all, look like a real drag. A flickable area starts to
  // move only after a threshold, which is why the check asks for more than 100 pixels and not the
  // full 150. Dragging left raises contentX.
  for (int step = 1; step <= 10; ++step) QTest::mouseMove(&s.window, from - QPoint(step * 15, 0), 10);
  QTest::mouseRelease(&s.window, Qt::LeftButton, Qt::NoModifier, from - QPoint(150, 0), 10);
  EXPECT_TRUE(testing::wait_for([&] { return content_x() > before + 100; })) << content_x();
  // The picture's texture goes while the window still renders.
  s.find("viewer")->setProperty("localSource", QUrl());
  QTest::qWait(300);
}

TEST(ChatAvatarsQml, GroupAvatarShowsTheGroupOneMemberOrThreeOverlapped) {
  // The second field is "20" followed by the id, so member "1" gets "201", the text expected
  // further down where the display name is empty.
  const auto member = [](const char* id, const char* name) {
    return chat_member_look(TeamMember{id, std::string("20") + id, name, "", true, "available", ""});
  };
  ChatAvatarRules rules;
  Sheet s("import QtQuick\nItem { HostedGroupAvatar { objectName: \"group\"; title: \"Night Shift\" } }");
  QQuickItem* group = s.find("group");
  ASSERT_TRUE(group);
  group->setProperty("rules", QVariant::fromValue(static_cast<QObject*>(&rules)));
  // The user's own entry is left out of the picture: "me" alone leaves nobody and shows the
  // group's initials, one other member is shown alone, and four others give the overlapped form.
  group->setProperty("ownExtensionId", "me");
  struct Case {
    QVariantList members;
    double diameter;
    const char* shown;  // the visible part
    double width;
  } const kCases[] = {
      {{member("me", "Me")}, 50, "groupAvatarInitials", 44},
      {{member("me", "Me"), member("1", "")}, 40, "groupAvatarSingle", 40},
      {{member("me", "Me"), member("1", "Ann"), member("2", "Bo"), member("3", "Cy"), member("4", "Di")}, 50,
       "groupAvatarOverlapped", 44},
  };
  for (const auto& c : kCases) {
    group->setProperty("members", c.members);
    group->setProperty("diameter", c.diameter);
    for (const char* part : {"groupAvatarInitials", "groupAvatarSingle", "groupAvatarOverlapped"}) {
      QQuickItem* item = s.find(part);
      ASSERT_TRUE(item);
      // Checking all three parts in each case also proves that the two unwanted ones are hidden.
      EXPECT_EQ(item->isVisible(), std::string(part) == c.shown) << c.shown << " " << part;
    }
    // Only a lower bound, because overlapped avatars make the row wider than a single one. The
    // height is exact in each form.
    EXPECT_GE(group->width(), c.width) << c.shown;
    EXPECT_DOUBLE_EQ(group->height(), c.width) << c.shown;
  }
  EXPECT_TRUE(s.find("groupAvatarInitials")->property("group").toBool());
  EXPECT_EQ(s.find("groupAvatarInitials")->property("name").toString(), "Night Shift");
  // The loop ended on the third case, so the member list goes back to the second one before the
  // single avatar is read.
  group->setProperty("members", kCases[1].members);
  EXPECT_EQ(s.find("groupAvatarSingle")->property("name").toString(), "201");  // no display name
  group->setProperty("members", kCases[2].members);
  group->setProperty("diameter", 50);
  QQuickItem* third = s.find("groupAvatarMember2");
  ASSERT_TRUE(third);
  // Four other members remain without the user, yet only three avatars are made, numbered 0 to 2,
  // so "Di" is left out.
  EXPECT_FALSE(s.find("groupAvatarMember3"));
  EXPECT_EQ(third->property("name").toString(), "Cy");
  EXPECT_DOUBLE_EQ(third->property("radius").toDouble(), 0.28 * 44);
  EXPECT_DOUBLE_EQ(third->property("initialsFontSize").toDouble(), 12.8);
  // The covered avatars' initials move into their uncovered part; the last,
  // whole one keeps them centred.
  QQuickItem* first = s.find("groupAvatarMember0");
  ASSERT_TRUE(first);
  // A negative offset moves the initials to the left, away from the avatar that covers the right
  // side.
  EXPECT_LT(first->property("initialsOffset").toDouble(), -3);
  EXPECT_DOUBLE_EQ(third->property("initialsOffset").toDouble(), 0);
}

TEST(ChatAvatarsQml, MemberAvatarHasAPresenceDotUnlessHidden) {
  Sheet s("import QtQuick\nItem { ChatMemberAvatar { objectName: \"member\" } }");
  QQuickItem* member = s.find("member");
  ASSERT_TRUE(member);
  QQuickItem* dot = s.find("memberPresenceDot");
  QColor colours[2];
  for (bool connected : {false, true}) {
    // The status text is "available" both times and only the connected flag changes, so a
    // difference in colour can come from nothing else. The flag also serves as the array index,
    // false as 0 and true as 1.
    member->setProperty("member", chat_member_look(TeamMember{"7", "207", "", "", connected, "available", ""}));
    colours[connected] = dot->property("color").value<QColor>();
  }
  EXPECT_NE(colours[0], colours[1]);  // a member who is not connected does not look available
  // With an empty display name the avatar falls back to the member's second field.
  EXPECT_EQ(s.find("memberAvatar")->property("name").toString(), "207");
  EXPECT_TRUE(dot->isVisible());
  EXPECT_DOUBLE_EQ(dot->width(), 12);
  // The dot sits flush in the bottom right corner, here horizontally and below vertically.
  EXPECT_DOUBLE_EQ(dot->x() + dot->width(), member->width());
  EXPECT_DOUBLE_EQ(dot->y() + dot->height(), member->height());
  member->setProperty("hideDot", true);
  EXPECT_FALSE(dot->isVisible());
}

TEST(ChatAttachmentsQml, AnAudioRowOpensTheViewerInADialogAndClosingItEndsTheViewer) {
  QTemporaryDir dir;
  QFile file(dir.filePath("note.wav"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(silent_wav());
  file.close();
  LocalFileStore store(file.fileName().toStdString());
  // The size text comes from the 2048 declared here, not from the file on disk, which has 8044
  // bytes: a 44-byte header and 8000 bytes of samples.
  MessageAttachmentTileModel model(std::make_shared<MessageAttachment>("a", "note.wav", "audio/wav", 2048), &store,
                                   nullptr, nullptr);
  Sheet s("import QtQuick\nItem { MessageAttachmentTile { objectName: \"tile\" } }");
  QQuickItem* tile = s.find("tile");
  ASSERT_TRUE(tile);
  tile->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
  EXPECT_EQ(tile->property("fileName").toString(), "note.wav");
  EXPECT_EQ(tile->property("sizeText").toString(), "2 KB");
  QMetaObject::invokeMethod(tile, "open");
  // The viewer model must exist as soon as open returns, before the dialog has been laid out.
  ASSERT_TRUE(model.viewer());
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(testing::wait_for([&] {
    // The search starts at the window's content item because a dialog's items live in the window's
    // overlay and not below the tile. Width 600 is the whole window, so the wait also covers the
    // layout.
    viewer = testing::find_item(s.window.contentItem(), QStringLiteral("attachmentViewer"));
    return viewer && viewer->isVisible() && viewer->width() == 600;
  }));
  EXPECT_TRUE(testing::wait_for([&] { return viewer->property("localSource").toUrl().isLocalFile(); }));
  QMetaObject::invokeMethod(viewer, "close");
  // Closing the dialog has to reach the tile's model, which then lets go of its viewer; otherwise
  // playback could outlast the dialog.
  EXPECT_TRUE(testing::wait_for([&] { return model.viewer() == nullptr; }));
}

TEST(ChatAttachmentsQml, TheFileDialogOpensForTheKindAndACancelGivesNothing) {
  QQuickWindow window;
  window.show();
  QmlMessageFileDialog dialog(testing::shared_qml_engine(), &window);
  // The optional tells "no answer yet" apart from "answered with no files", and a cancel must give
  // the second.
  std::optional<std::vector<PickedFile>> picked;
  dialog.choose(MessageFileKind::images, "Add attachments", [&](std::vector<PickedFile> f) { picked = std::move(f); });
  QObject* open = dialog.current();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->property("title").toString(), "Add attachments");
  EXPECT_TRUE(open->property("nameFilters").toStringList().join(" ").contains("*.png"));
  QMetaObject::invokeMethod(open, "reject");
  ASSERT_TRUE(testing::wait_for([&] { return picked.has_value(); }));
  EXPECT_TRUE(picked->empty());
  // Objects given to deleteLater stay alive until their deferred delete event is handled. No event
  // loop is running at this point, so the events are sent by hand before the dialog is expected to
  // be gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialog.current(), nullptr);
}

TEST(ChatAttachmentsQml, TheFileDialogsChoiceBecomesLocalFiles) {
  QTemporaryDir dir;
  QFile file(dir.filePath("photo.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("12345");
  file.close();
  const QUrl url = QUrl::fromLocalFile(file.fileName());
  // The toolkit's dialog takes no programmatic choice: its signals and properties, stood in.
  for (const char* property : {"selectedFiles", "selectedFile"}) {
    QQmlComponent component(&testing::shared_qml_engine());
    component.setData("import QtQuick\nQtObject { signal accepted(); signal rejected(); property list<url> "
                      "selectedFiles; property url selectedFile }",
                      QUrl("qrc:/stand_in.qml"));
    // The guarded pointer turns null when the object is destroyed, which the last check of the
    // round relies on.
    QPointer<QObject> stand_in = component.create();
    ASSERT_TRUE(stand_in) << component.errorString().toStdString();
    stand_in->setProperty(property, std::string(property) == "selectedFile" ? QVariant(url)
                                                                             : QVariant::fromValue(QList<QUrl>{url}));
    std::optional<std::vector<PickedFile>> picked;
    new detail::FileDialogRelay(stand_in, [&](std::vector<PickedFile> f) { picked = std::move(f); });
    QMetaObject::invokeMethod(stand_in, "accepted");
    // The signal is delivered directly, so the result is there without waiting.
    ASSERT_TRUE(picked && picked->size() == 1u) << property;
    EXPECT_EQ(picked->at(0).name, "photo.png");
    EXPECT_EQ(picked->at(0).local_path, std::optional<std::string>(file.fileName().toStdString()));
    EXPECT_EQ(picked->at(0).length, 5);
    // Handles the pending deferred delete, which shows that the dialog is disposed of after its
    // answer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stand_in.isNull());
  }
}

}  // namespace
}  // namespace quillon::ui

// The audio output's sound-server client keeps what it allocated for a
// refused connection (no sound server where the tests run), and the media
// framework's device monitor keeps what its graphics-device probe failed with;
// a media plugin allocates once for good as it is loaded.
// Full stacks, so that the suppressions below find the media framework's frames.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  // Each pattern is matched against the module and function names in a leak's stack, so it hides
  // any leak that passes through such a frame, including one that starts in this program's own
  // code.
  return "leak:libpulse.so\nleak:gst_device_monitor_start\nleak:libgstvulkan-1.0.so\nleak:_dl_init\n";
}
