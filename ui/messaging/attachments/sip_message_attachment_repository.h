#pragma once

// The attachment store of one SIP or SMS conversation: it sends through the
// encrypted relay unless the account's attachment configuration names a
// carrier, and fetches carrier media from the carrier's store.

#include <memory>

#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/attachments/mmsg_attachment_repository.h"

namespace quillon::ui {

inline constexpr char kTextSmsOnlyGateway[] = "This HTTPS gateway supports text SMS only.";
inline constexpr char kCarrierMmsUnavailable[] = "Picture messages through the carrier are not available.";

class SipMessageAttachmentRepository : public AttachmentPreviewRepository {
 public:
  using Command = MmsgAttachmentRepository::Command;

  // Both stores are made on `command` by the caller; the carrier one may be
  // absent, and then carrier media and carrier sends fail.
  SipMessageAttachmentRepository(Command command, std::unique_ptr<AttachmentPreviewRepository> relay,
                                 std::unique_ptr<AttachmentPreviewRepository> carrier = nullptr);
  // The relay store on the build's relay settings.
  static std::unique_ptr<SipMessageAttachmentRepository> make(Command command, std::string cache_root = {});

  void downloadAttachment(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                          Progress progress, std::function<void(Result<std::string>)> done) override;
  void attachmentPreview(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                         std::function<void(Result<std::optional<std::string>>)> done) override;
  void sendAttachments(const std::string& peer, const std::string& caption, const std::vector<AttachmentDraft>& drafts,
                       std::shared_ptr<TransferCancellation> token, Progress progress,
                       std::function<void(Result<MessageEntry>)> done) override;

 private:
  AttachmentPreviewRepository* store_for(const MessageAttachment& attachment) const;

  Command command_;
  std::unique_ptr<AttachmentPreviewRepository> relay_;
  std::unique_ptr<AttachmentPreviewRepository> carrier_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillon::ui
