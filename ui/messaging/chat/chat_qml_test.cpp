// The attachment tile, the pending card and the viewer under the offscreen platform.

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ui/messaging/chat/attachment_viewer_model.h"
#include "ui/messaging/chat/message_attachment_tile_model.h"
#include "ui/messaging/chat/qml_message_file_dialog.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

struct Sheet {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  explicit Sheet(const char* qml) {
    QQmlComponent component(&testing::shared_qml_engine());
    component.setData(qml, QUrl("qrc:/qt/qml/Quillon/Shell/sheet.qml"));
    root = qobject_cast<QQuickItem*>(component.create());
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(600, 400);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(600, 400));
    window.show();
    testing::wait_for([&] { return window.isExposed(); });
  }
  ~Sheet() { delete root; }
  QQuickItem* find(const char* name) { return testing::find_item(root, QString::fromLatin1(name)); }
};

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
  EXPECT_EQ(s.find("pendingAttachmentDetail")->property("text").toString(), "46%");
  EXPECT_EQ(s.find("attachmentViewerProgress")->property("text").toString(), "Downloading 0%");
  s.find("viewer")->setProperty("progress", 0.456);
  EXPECT_EQ(s.find("attachmentViewerProgress")->property("text").toString(), "Downloading 46%");
  s.find("viewer")->setProperty("error", "Unable to play this file. You can save it instead.");
  EXPECT_TRUE(s.find("attachmentViewerError")->isVisible());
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
  EXPECT_GT(QImageReader::allocationLimit(), 0);  // the reader's guard stays on
  const std::string qml = "import QtQuick\nItem { MessageAttachmentTile { contentType: \"image/png\"; previewSource: \"" +
                          QUrl::fromLocalFile(file.fileName()).toString().toStdString() + "\" } }";
  Sheet s(qml.c_str());
  QQuickItem* preview = s.find("attachmentPreview");
  ASSERT_TRUE(preview);
  ASSERT_TRUE(testing::wait_for([&] { return preview->property("status").toInt() == 3; }));  // Image.Error
  EXPECT_FALSE(preview->isVisible());
  EXPECT_TRUE(s.find("attachmentPicture")->isVisible());
}

// Hands out one local file as every download.
class LocalFileStore : public AttachmentPreviewRepository {
 public:
  explicit LocalFileStore(std::string path) : path_(std::move(path)) {}
  void downloadAttachment(const MessageAttachment&, std::shared_ptr<TransferCancellation>, Progress progress,
                          std::function<void(Result<std::string>)> done) override {
    progress(1.0);
    done(path_);
  }
  void attachmentPreview(const MessageAttachment&, std::shared_ptr<TransferCancellation>,
                         std::function<void(Result<std::optional<std::string>>)> done) override {
    done(std::optional<std::string>());
  }
  void sendAttachments(const std::string&, const std::string&, const std::vector<AttachmentDraft>&,
                       std::shared_ptr<TransferCancellation>, Progress,
                       std::function<void(Result<MessageEntry>)>) override {}

 private:
  std::string path_;
};

// Half a second of 8 kHz mono 16-bit silence.
QByteArray silent_wav() {
  const quint32 samples = 4000, data = samples * 2;
  QByteArray out;
  const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff)); };
  const auto u16 = [&](quint16 v) { out.append(static_cast<char>(v & 0xff)); out.append(static_cast<char>(v >> 8)); };
  out.append("RIFF"); u32(36 + data); out.append("WAVEfmt "); u32(16); u16(1); u16(1); u32(8000); u32(16000);
  u16(2); u16(16); out.append("data"); u32(data);
  out.append(QByteArray(static_cast<int>(data), '\0'));
  return out;
}

TEST(ChatAttachmentsQml, TheViewerPlaysAudioAndShowsWhatItCannotPlay) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
    bool plays;
  } const kCases[] = {{"tone.wav", silent_wav(), true}, {"broken.wav", QByteArray(3000, '\x5a'), false}};
  for (const auto& c : kCases) {
    QFile file(dir.filePath(c.name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    LocalFileStore store(file.fileName().toStdString());
    AttachmentViewerModel model(std::make_shared<MessageAttachment>("a", c.name, "audio/wav", c.bytes.size()),
                                &store, nullptr, nullptr);
    Sheet s("import QtQuick\nItem { AttachmentViewer { objectName: \"viewer\"; width: 300; height: 200 } }");
    QQuickItem* viewer = s.find("viewer");
    ASSERT_TRUE(viewer);
    viewer->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
    model.load();
    QObject* player = viewer->property("player").value<QObject*>();
    ASSERT_TRUE(player);
    if (c.plays) {
      // Playing, or played to its end already.
      EXPECT_TRUE(testing::wait_for([&] {
        return player->property("playbackState").toInt() == 1 || player->property("mediaStatus").toInt() == 6;
      })) << player->property("errorString").toString().toStdString();
      EXPECT_EQ(model.error(), "");
      EXPECT_TRUE(s.find("attachmentViewerMedia")->isVisible());
    } else {
      EXPECT_TRUE(testing::wait_for([&] { return !model.error().isEmpty(); }));
      EXPECT_EQ(model.error(), "Unable to play this file. You can save it instead.");
      EXPECT_TRUE(s.find("attachmentViewerError")->isVisible());
      EXPECT_EQ(player->property("source").toUrl(), QUrl());  // dropped
    }
  }
}

TEST(ChatAttachmentsQml, AnAudioRowOpensTheViewerInADialogAndClosingItEndsTheViewer) {
  QTemporaryDir dir;
  QFile file(dir.filePath("note.wav"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(silent_wav());
  file.close();
  LocalFileStore store(file.fileName().toStdString());
  MessageAttachmentTileModel model(std::make_shared<MessageAttachment>("a", "note.wav", "audio/wav", 2048), &store,
                                   nullptr, nullptr);
  Sheet s("import QtQuick\nItem { MessageAttachmentTile { objectName: \"tile\" } }");
  QQuickItem* tile = s.find("tile");
  ASSERT_TRUE(tile);
  tile->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
  EXPECT_EQ(tile->property("fileName").toString(), "note.wav");
  EXPECT_EQ(tile->property("sizeText").toString(), "2 KB");
  QMetaObject::invokeMethod(tile, "open");
  ASSERT_TRUE(model.viewer());
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(testing::wait_for([&] {
    viewer = testing::find_item(s.window.contentItem(), QStringLiteral("attachmentViewer"));
    return viewer && viewer->isVisible() && viewer->width() == 600;
  }));
  EXPECT_TRUE(testing::wait_for([&] { return viewer->property("localSource").toUrl().isLocalFile(); }));
  QMetaObject::invokeMethod(viewer, "close");
  EXPECT_TRUE(testing::wait_for([&] { return model.viewer() == nullptr; }));
}

TEST(ChatAttachmentsQml, TheFileDialogOpensForTheKindAndACancelGivesNothing) {
  QQuickWindow window;
  window.show();
  QmlMessageFileDialog dialog(testing::shared_qml_engine(), &window);
  std::optional<std::vector<PickedFile>> picked;
  dialog.choose(MessageFileKind::images, "Add attachments", [&](std::vector<PickedFile> f) { picked = std::move(f); });
  QObject* open = dialog.current();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->property("title").toString(), "Add attachments");
  EXPECT_TRUE(open->property("nameFilters").toStringList().join(" ").contains("*.png"));
  QMetaObject::invokeMethod(open, "reject");
  ASSERT_TRUE(testing::wait_for([&] { return picked.has_value(); }));
  EXPECT_TRUE(picked->empty());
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
    QPointer<QObject> stand_in = component.create();
    ASSERT_TRUE(stand_in) << component.errorString().toStdString();
    stand_in->setProperty(property, std::string(property) == "selectedFile" ? QVariant(url)
                                                                             : QVariant::fromValue(QList<QUrl>{url}));
    std::optional<std::vector<PickedFile>> picked;
    new detail::FileDialogRelay(stand_in, [&](std::vector<PickedFile> f) { picked = std::move(f); });
    QMetaObject::invokeMethod(stand_in, "accepted");
    ASSERT_TRUE(picked && picked->size() == 1u) << property;
    EXPECT_EQ(picked->at(0).name, "photo.png");
    EXPECT_EQ(picked->at(0).local_path, std::optional<std::string>(file.fileName().toStdString()));
    EXPECT_EQ(picked->at(0).length, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stand_in.isNull());
  }
}

}  // namespace
}  // namespace quillon::ui

// The audio output's sound-server client keeps what it allocated for a
// refused connection (no sound server where the tests run).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }
