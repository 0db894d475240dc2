/*
 * Turns the files chosen in the platform's dialog into attachment drafts, or into the first error
 * met. pick checks the count and then runs draft on the files in order. draft checks the size,
 * makes a temporary copy through copy_out when there is no local path, and works out the content
 * type. The picker must outlive an open dialog, whose callback uses it.
 */
#include "ui/messaging/attachments/message_file_picker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include "ui/platform/attachment_errors.h"

namespace quillon::ui {
namespace {

// Streams the content into folder/attachment, stopping past the limit.
Result<std::string> copy_out(const PickedFile& file, const QString& folder) {
  std::unique_ptr<QIODevice> in = file.open ? file.open() : nullptr;
  // A device may be handed over already open, and is then read as it is.
  if (!in || (!in->isOpen() && !in->open(QIODevice::ReadOnly))) {
    return format_error(file.name + ": the file could not be read.");
  }
  const QString path = folder + "/attachment";
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return format_error(file.name + ": the file could not be copied.");
  }
  int64_t copied = 0;
  QByteArray chunk;
  while (!(chunk = in->read(65536)).isEmpty()) {
    // Counted before writing, so the copy never grows past the limit even if the declared length
    // was too small.
    copied += chunk.size();
    if (copied > kAttachmentSizeLimit) return attachment_size_error(kAttachmentSizeLimit, file.name);
    if (out.write(chunk) != chunk.size()) return format_error(file.name + ": the file could not be copied.");
  }
  return path.toStdString();
}

}  // namespace

MessageFilePicker::MessageFilePicker(MessageFileDialog& dialog, std::string temp_root)
    : dialog_(dialog), temp_root_(temp_root.empty() ? QDir::tempPath().toStdString() : std::move(temp_root)) {}

void MessageFilePicker::pick(MessageFileKind kind, std::function<void(Result<std::vector<AttachmentDraft>>)> done) {
  // The title is the dialog's own, not translated.
  dialog_.choose(kind, "Add attachments", [this, done = std::move(done)](std::vector<PickedFile> files) {
    if (files.size() > static_cast<size_t>(kAttachmentCountLimit)) {
      return done(format_error("Choose at most 10 attachments."));
    }
    std::vector<AttachmentDraft> drafts;
    for (const auto& file : files) {
      auto one = draft(file);
      if (!one.ok()) return done(one.error());
      drafts.push_back(std::move(one.value()));
    }
    // A cancelled dialog gives an empty list, so this answers with success and no drafts.
    done(std::move(drafts));
  });
}

Result<AttachmentDraft> MessageFilePicker::draft(const PickedFile& file) const {
  // For a local file the dialog's length is ignored. QFileInfo gives 0 for a missing file, which
  // is then refused as empty.
  const int64_t length = file.local_path ? QFileInfo(QString::fromStdString(*file.local_path)).size() : file.length;
  if (length > kAttachmentSizeLimit) return attachment_size_error(kAttachmentSizeLimit, file.name);
  if (length == 0) return format_error(file.name + ": the file is empty.");
  std::string path;
  if (file.local_path) {
    path = *file.local_path;
  } else {
    QTemporaryDir folder(QString::fromStdString(temp_root_) + "/message-pick-XXXXXX");
    if (!folder.isValid()) return format_error(file.name + ": the file could not be copied.");
    folder.setAutoRemove(false);  // the draft lives on in it
    auto copied = copy_out(file, folder.path());
    if (!copied.ok()) return copied.error();
    path = copied.value();
  }
  QFile head(QString::fromStdString(path));
  // A head that cannot be read leaves the type to the name alone.
  const QByteArray first = head.open(QIODevice::ReadOnly) ? head.read(32) : QByteArray();
  // Takes the original name, since a copy is called "attachment" and has no extension.
  const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(QString::fromStdString(file.name), first);
  const std::string content_type = type.isValid() && !type.isDefault() ? type.name().toStdString()
                                                                        : "application/octet-stream";
  return AttachmentDraft{path, file.name, content_type, length};
}

}  // namespace quillon::ui
