#pragma once

// The state behind one attachment tile and its viewer: the preview through
// the loader, the save (download, then the save dialog) and the viewer's
// download. Plain C++ over the attachment store; the views bind to it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/chat/attachment_preview_loader.h"

namespace quillon::ui {

inline constexpr char kAttachmentSaved[] = "Attachment saved";
inline constexpr char kUnableToSaveAttachment[] = "Unable to save attachment";

// The platform's save-file dialog: title, suggested name, the file to copy;
// answers whether the user chose a place (and the copy was written).
class AttachmentSaveDialog {
 public:
  virtual ~AttachmentSaveDialog() = default;
  virtual void save(const std::string& title, const std::string& suggested_name, const std::string& source_path,
                    std::function<void(Result<bool>)> done) = 0;
};

// Downloads the attachment and hands it to the save dialog; one at a time.
class AttachmentSaveRun {
 public:
  AttachmentSaveRun(AttachmentPreviewRepository* store, AttachmentSaveDialog* dialog,
                    std::function<void(const std::string&)> notify, std::function<void()> changed);
  ~AttachmentSaveRun();

  void finish(Result<bool> result);
  // Does nothing while a save runs. With a local file already at hand the
  // download is skipped and the file's own name is suggested.
  void start(const MessageAttachment& attachment, const std::optional<std::string>& local_path = std::nullopt);
  // A running save keeps the store it started on.
  void setStore(AttachmentPreviewRepository* store) { store_ = store; }
  // Its tile or viewer went away: a running save is withdrawn and ends
  // without a word, and no save starts again.
  void close();
  bool busy() const { return busy_; }
  double progress() const { return progress_; }

 private:
  AttachmentPreviewRepository* store_;
  AttachmentSaveDialog* dialog_;
  std::function<void(const std::string&)> notify_;
  std::function<void()> changed_;
  std::shared_ptr<TransferCancellation> token_;
  bool busy_ = false;
  bool closed_ = false;
  double progress_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class MessageAttachmentTileState {
 public:
  MessageAttachmentTileState(std::shared_ptr<const MessageAttachment> attachment, AttachmentPreviewRepository* store,
                             AttachmentPreviewLoader::Timer timer, AttachmentSaveDialog* dialog,
                             std::function<void(const std::string&)> notify, std::function<void()> changed);

  const MessageAttachment& attachment() const { return *attachment_; }
  // Another attachment or store drops the preview and loads it again.
  void setAttachment(std::shared_ptr<const MessageAttachment> attachment, AttachmentPreviewRepository* store);

  AttachmentPreviewLoader& preview() { return loader_; }
  AttachmentSaveRun& saver() { return save_; }
  // Audio and video open the viewer; other files are saved.
  bool opensViewer() const { return attachment_->isImage() || attachment_->isVideo() || attachment_->isAudio(); }
  // After the viewer closed: a pending preview is tried again.
  void viewerClosed();
  // The tile went away: its preview load and its save end.
  void close();

 private:
  std::shared_ptr<const MessageAttachment> attachment_;
  AttachmentPreviewRepository* store_;
  AttachmentPreviewLoader loader_;
  AttachmentSaveRun save_;
};

class AttachmentViewerState {
 public:
  AttachmentViewerState(std::shared_ptr<const MessageAttachment> attachment, AttachmentPreviewRepository* store,
                        AttachmentSaveDialog* dialog, std::function<void(const std::string&)> notify,
                        std::function<void()> changed);
  ~AttachmentViewerState();

  // Downloads afresh: clears the error and the path.
  void load();
  // The player could not play the local file.
  void playbackFailed();
  void save();

  const MessageAttachment& attachment() const { return *attachment_; }
  double progress() const { return progress_; }
  // "Downloading {arg0}%".
  std::string progressText() const;
  const std::optional<std::string>& localPath() const { return path_; }
  const std::string& error() const { return error_; }
  bool saving() const { return save_.busy(); }
  bool canSave() const { return path_.has_value() && !save_.busy(); }
  // "Video", "Photo", or the file name.
  std::string title() const;

 private:
  std::shared_ptr<const MessageAttachment> attachment_;
  AttachmentPreviewRepository* store_;
  std::function<void()> changed_;
  AttachmentSaveRun save_;
  std::shared_ptr<TransferCancellation> token_ = TransferCancellation::make();
  double progress_ = 0;
  std::optional<std::string> path_;
  std::string error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillon::ui
