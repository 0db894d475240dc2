#pragma once

// Downloaded attachments on disk under the cache folder: one folder per
// scope and attachment, one shared download per file, pruned to a budget,
// with video thumbnails kept next to the videos.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/messaging/attachments/video_thumbnail_decoder.h"
#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

class MessageAttachmentCache {
 public:
  using Progress = std::function<void(double)>;
  using Done = std::function<void(Result<std::string>)>;
  // Writes the whole attachment into the part file, watching the shared token.
  using Downloader = std::function<void(const std::string& part_path, std::shared_ptr<TransferCancellation> shared,
                                        Progress progress, std::function<void(Status)> done)>;
  // Writes a JPEG frame of the video to the target; true when it did.
  using ThumbnailGenerator = std::function<bool(const std::string& video, const std::string& target)>;

  static constexpr int64_t kBudgetBytes = 268'435'456;  // 256 MiB

  // root: the "message-media" folder; empty for the one in the cache folder.
  explicit MessageAttachmentCache(std::string root = {},
                                  ThumbnailGenerator thumbnails = &VideoThumbnailDecoder::generate);
  ~MessageAttachmentCache();

  void get(const std::string& scope, const MessageAttachment& attachment, Downloader download,
           std::shared_ptr<TransferCancellation> token, Progress progress, Done done);
  // The thumbnail next to the video, generated when missing; none when it cannot be made.
  void videoThumbnail(const std::string& video, std::function<void(std::optional<std::string>)> done);
  // An existing thumbnail of the cached video; never downloads or generates.
  std::optional<std::string> cachedVideoThumbnail(const std::string& scope, const MessageAttachment& attachment);

  // The target file of the attachment; its folder is created.
  std::string target(const std::string& scope, const MessageAttachment& attachment) const;
  // One pruning pass after `stored` was written.
  void prune(const std::string& stored) const;

  // A file name safe on every file system, at most 237 bytes so that the
  // thumbnail suffixes still fit in 255.
  static std::string safeFileName(const std::string& name);

 private:
  struct Download;
  struct Listener;
  void start(const std::string& target, const std::shared_ptr<Download>& record, Downloader download);
  void finish(const std::string& target, const std::shared_ptr<Download>& record, Result<std::string> outcome);

  std::string root_;
  ThumbnailGenerator thumbnails_;
  std::map<std::string, std::shared_ptr<Download>> downloads_;
  std::map<std::string, std::vector<std::function<void(std::optional<std::string>)>>> thumbnails_in_flight_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // reset first on destruction
};

}  // namespace quillon::ui
