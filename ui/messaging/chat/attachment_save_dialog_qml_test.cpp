/*
 * Runs a tile's save through the real QML dialog, then checks the cleaning of suggested names. The
 * store hands over a local file at once, the tile opens the dialog, and the test plays the user by
 * invoking the dialog's accepted or rejected signal. The outcome is read from the files on disk
 * and from the notes the tile sends. The three saves share one tile, so each waits until the tile
 * is no longer busy before the next begins.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "ui/messaging/chat/message_attachment_tile_model.h"
#include "ui/messaging/chat/qml_attachment_save_dialog.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

// A store whose every attachment is one local file.
class OneFileStore : public AttachmentPreviewRepository {
 public:
  explicit OneFileStore(std::string path) : path_(std::move(path)) {}
  void downloadAttachment(const MessageAttachment&, std::shared_ptr<TransferCancellation>, Progress progress,
                          std::function<void(Result<std::string>)> done) override {
    // Full progress is reported before the file is handed over, both inside the call, so no
    // download is left running when this returns.
    if (progress) progress(1.0);
    done(path_);
  }
  void attachmentPreview(const MessageAttachment&, std::shared_ptr<TransferCancellation>,
                         std::function<void(Result<std::optional<std::string>>)> done) override {
    // An empty optional is a success without a preview, not an error.
    done(std::optional<std::string>());
  }
  void sendAttachments(const std::string&, const std::string&, const std::vector<AttachmentDraft>&,
                       std::shared_ptr<TransferCancellation>, Progress,
                       std::function<void(Result<MessageEntry>)> done) override {
    done(AppError::of(AppError::Kind::kOther, "no sends"));
  }

 private:
  std::string path_;
};

// A file that cannot be opened reads as empty, so the content comparison fails instead of the test
// crashing.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AttachmentSaveDialogQml, TheTilesSaveOpensTheSaveDialogAndWritesTheChosenPlace) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkdir("downloads");
  const QString folder = dir.filePath("downloads");
  QFile source(dir.filePath("cached.pdf"));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  source.write("%PDF-1.4 report");
  source.close();
  // Same name as the one suggested, so accepting the dialog has to overwrite existing content.
  QFile old(QDir(folder).filePath("report.pdf"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older file");
  old.close();

  QQuickWindow window;
  window.resize(420, 640);  // the program's narrow window
  window.show();
  QmlAttachmentSaveDialog dialog(testing::shared_qml_engine(), &window, folder);
  OneFileStore store(source.fileName().toStdString());
  std::vector<std::string> notes;
  // A sender's name with a path in it: only its last part is offered.
  MessageAttachmentTileModel tile(std::make_shared<MessageAttachment>("a", "../../report.pdf", "application/pdf", 15),
                                  &store, &dialog, [&](const std::string& t) { notes.push_back(t); });
  tile.save();
  // Fetched again after every save, because the checks and signals must go to the dialog that save
  // opened.
  QObject* open = dialog.current();
  ASSERT_TRUE(open);
  EXPECT_TRUE(tile.busy());
  EXPECT_EQ(open->property("title").toString(), "Save attachment");
  EXPECT_EQ(open->property("fileMode").toInt(), 2);  // FileChooser.SaveFile
  EXPECT_EQ(open->property("currentFolder").toUrl(), QUrl::fromLocalFile(folder));
  EXPECT_EQ(open->property("selectedFile").toUrl(), QUrl::fromLocalFile(QDir(folder).filePath("report.pdf")));
  // The chooser says "Save", not "Open".
  EXPECT_EQ(open->property("acceptLabel").toString(), "Save");
  EXPECT_TRUE(open->property("visible").toBool());

  // The user keeps the name: the older file there is replaced whole.
  QMetaObject::invokeMethod(open, "accepted");
  // The outcome may arrive after the signal returns, so the test waits for busy() to clear before
  // it looks at the file.
  ASSERT_TRUE(testing::wait_for([&] { return !tile.busy(); }));
  EXPECT_EQ(read(old.fileName()), "%PDF-1.4 report");
  EXPECT_FALSE(QFile::exists(old.fileName() + ".part"));
  EXPECT_EQ(notes, std::vector<std::string>{"Attachment saved"});

  // Cancelled: nothing written, nothing said.
  tile.save();
  open = dialog.current();
  ASSERT_TRUE(open);
  QMetaObject::invokeMethod(open, "rejected");
  ASSERT_TRUE(testing::wait_for([&] { return !tile.busy(); }));
  // The count is still 1 from the first save, so cancelling added no note.
  EXPECT_EQ(notes.size(), 1u);

  // A place that cannot be written.
  tile.save();
  open = dialog.current();
  ASSERT_TRUE(open);
  // The folder "missing/folder" was never created, so the copy has nowhere to go and the save must
  // end with the failure note.
  open->setProperty("selectedFile", QUrl::fromLocalFile(dir.filePath("missing/folder/report.pdf")));
  QMetaObject::invokeMethod(open, "accepted");
  ASSERT_TRUE(testing::wait_for([&] { return !tile.busy(); }));
  EXPECT_EQ(notes.back(), "Unable to save attachment");
}

TEST(AttachmentSaveDialogQml, SuggestedNamesAreOneSafeSegment) {
  const auto times = [](int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // In UTF-8 these take 3 and 4 bytes, so neither fills 255 bytes evenly once a 4-byte extension
  // is added. 83 euros and ".pdf" make 253 bytes, and one more would make 256. 62 grins and ".png"
  // make 252, and one more would again make 256.
  const std::string euro = "\xE2\x82\xAC", grin = "\xF0\x9F\x98\x80";
  // The name with a line break and a NUL is built with an explicit length of 9, as a plain literal
  // would end at the NUL. Names that leave nothing after the last separator, or only "..", fall
  // back to "attachment".
  struct Case {
    std::string name;
    std::string expected;
  } const kCases[] = {
      {"photo.jpg", "photo.jpg"},     {"../../x.jpg", "x.jpg"}, {"C:\\Users\\x\\y.png", "y.png"},
      {std::string("a\nb\0c.txt", 9), "abc.txt"}, {"..", "attachment"},       {"dir/", "attachment"},
      // Past 255 bytes: cut on a code point, the extension kept.
      {times(255, euro) + ".pdf", times(83, euro) + ".pdf"},
      {times(100, grin) + ".png", times(62, grin) + ".png"},
      {std::string(300, 'a'), std::string(255, 'a')},
  };
  for (const auto& c : kCases) {
    // The input name is printed on failure to show which case broke.
    EXPECT_EQ(QmlAttachmentSaveDialog::suggestedName(c.name).toStdString(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quillon::ui
