#pragma once

// What every attachment store offers the tile, the viewer and the
// conversation screens: a local file, a local preview, and a send.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

class AttachmentPreviewRepository {
 public:
  using Progress = std::function<void(double)>;

  virtual ~AttachmentPreviewRepository() = default;

  // The path of the local file; a cancelled token fails with the cancellation error.
  virtual void downloadAttachment(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                                  Progress progress, std::function<void(Result<std::string>)> done) = 0;
  // The path of a local preview picture, or none.
  virtual void attachmentPreview(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                                 std::function<void(Result<std::optional<std::string>>)> done) = 0;
  virtual void sendAttachments(const std::string& peer, const std::string& caption,
                               const std::vector<AttachmentDraft>& drafts, std::shared_ptr<TransferCancellation> token,
                               Progress progress, std::function<void(Result<MessageEntry>)> done) = 0;
};

}  // namespace quillon::ui
