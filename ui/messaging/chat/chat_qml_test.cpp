// The attachment tile, the pending card and the viewer under the offscreen platform.

#include <QFile>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <QTemporaryDir>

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

}  // namespace
}  // namespace quillon::ui
