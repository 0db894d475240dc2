/*
 * Checks the file picker with a dialog that hands over a prepared list and with real files in
 * temporary folders. A test fills dialog_.files, calls pick and looks at the drafts or the error,
 * and at the folders left in temp_ to see whether a copy was made. Files without a local path are
 * played by an in-memory buffer and by a device that never ends.
 */
#include "ui/messaging/attachments/message_file_picker.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>

namespace quillon::ui {
namespace {

namespace fs = std::filesystem;

// Answers inside choose, which lets the fixture's pick return the result directly. The list is
// kept, so the same files can be picked again.
struct InjectedDialog : MessageFileDialog {
  std::vector<PickedFile> files;
  std::string title;
  void choose(MessageFileKind, const std::string& t, std::function<void(std::vector<PickedFile>)> done) override {
    title = t;
    done(files);
  }
};

// Zeros without end: a file whose declared length understates it.
class Endless : public QIODevice {
 public:
  // Opened here, so copy_out reads it without calling open.
  explicit Endless(int64_t& served) : served_(served) { open(QIODevice::ReadOnly); }

 protected:
  // Fills the whole request each time, so a reader that waits for the end of the data would never
  // stop.
  qint64 readData(char* data, qint64 size) override {
    std::fill(data, data + size, '\0');
    served_ += size;
    return size;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  int64_t& served_;
};

class MessageFilePickerTest : public ::testing::Test {
 protected:
  Result<std::vector<AttachmentDraft>> pick() {
    std::optional<Result<std::vector<AttachmentDraft>>> out;
    picker_.pick(MessageFileKind::files, [&](auto r) { out.emplace(std::move(r)); });
    // Valid because the dialog and the picker answer before picker_.pick returns; a later answer
    // would find out empty here.
    return *out;
  }
  std::string local(const std::string& name, const std::string& content) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::vector<std::string> pick_folders() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp_.path().toStdString())) {
      if (e.path().filename().string().rfind("message-pick-", 0) == 0) out.push_back(e.path().string());
    }
    return out;
  }

  QTemporaryDir dir_;
  QTemporaryDir temp_;
  InjectedDialog dialog_;
  // Refers to dialog_ and temp_, so it must stay declared after both.
  MessageFilePicker picker_{dialog_, temp_.path().toStdString()};
};

// 16 bytes of PNG signature and header start, then 16 zeros, 32 in all. The explicit length keeps
// the NULs inside the literal.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(16, '\0');

TEST_F(MessageFilePickerTest, DraftsKeepOrderPathAndType) {
  // The declared lengths of 0 do not matter here: for local files the size is read from disk.
  dialog_.files = {{"shot.png", local("shot.png", kPng), 0, {}},
                   {"noname", local("noname", "plain words"), 0, {}},
                   {"blob", local("blob", std::string("\x01\x02\x03", 3)), 0, {}}};
  const auto drafts = pick();
  ASSERT_TRUE(drafts.ok());
  EXPECT_EQ(dialog_.title, "Add attachments");
  ASSERT_EQ(drafts.value().size(), 3u);
  EXPECT_EQ(drafts.value()[0], (AttachmentDraft{*dialog_.files[0].local_path, "shot.png", "image/png", 32}));
  EXPECT_EQ(drafts.value()[1].content_type, "text/plain");
  EXPECT_EQ(drafts.value()[2].content_type, "application/octet-stream");
  EXPECT_TRUE(pick_folders().empty());  // local files are not copied
}

TEST_F(MessageFilePickerTest, RefusesTooManyTooLargeAndEmpty) {
  dialog_.files.assign(11, {"a.txt", local("a.txt", "x"), 0, {}});
  EXPECT_EQ(pick().error().message, "Choose at most 10 attachments.");

  const std::string big = local("big.mov", "");
  fs::resize_file(big, kAttachmentSizeLimit);
  dialog_.files = {{"big.mov", big, 0, {}}};
  EXPECT_TRUE(pick().ok());  // exactly the limit
  fs::resize_file(big, kAttachmentSizeLimit + 1);
  const auto refused = pick();
  EXPECT_EQ(refused.error().kind, AppError::Kind::kAttachmentSize);
  EXPECT_EQ(refused.error().message, "big.mov: File is too large. Maximum size: 50 MB.");

  dialog_.files = {{"empty.txt", local("empty.txt", ""), 0, {}}};
  EXPECT_EQ(pick().error().message, "empty.txt: the file is empty.");
}

TEST_F(MessageFilePickerTest, CopiesFilesWithoutAPathAndStopsPastTheLimit) {
  dialog_.files = {{"memo.png", std::nullopt, 32, [] {
                      auto b = std::make_unique<QBuffer>();
                      b->setData(QByteArray::fromStdString(kPng));
                      return b;
                    }}};
  const auto drafts = pick();
  ASSERT_TRUE(drafts.ok());
  const std::string path = drafts.value()[0].path;
  EXPECT_EQ(fs::path(path).filename(), "attachment");
  EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(temp_.path().toStdString()));
  EXPECT_EQ(drafts.value()[0].content_type, "image/png");
  EXPECT_EQ(fs::file_size(path), 32u);

  int64_t served = 0;
  // Declares 10 bytes and so passes the first size check; the count kept while copying is what
  // refuses it.
  dialog_.files = {{"stream.bin", std::nullopt, 10, [&] { return std::make_unique<Endless>(served); }}};
  const auto refused = pick();
  EXPECT_EQ(refused.error().message, "stream.bin: File is too large. Maximum size: 50 MB.");
  // The extra 1 MiB leaves room for what QIODevice reads ahead into its buffer.
  EXPECT_LT(served, kAttachmentSizeLimit + 1'048'576);  // stopped, not read to the end
  EXPECT_EQ(pick_folders().size(), 2u);
}

}  // namespace
}  // namespace quillon::ui
