#pragma once

// Attachments of SIP and SMS conversations through the encrypted relay: each
// file sealed on the device with its own key, uploaded, and announced in one
// file-transfer message; received blobs opened, checked and cached.

#include <QNetworkAccessManager>
#include <QSslConfiguration>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/attachments/attachment_transfer.h"
#include "ui/messaging/attachments/message_attachment_cache.h"
#include "ui/messaging/attachments/mmsg_config.h"
#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {

class MmsgAttachmentRepository : public AttachmentPreviewRepository {
 public:
  // Sends one `sipSimple` command of the conversation's screen.
  using Command = std::function<void(const nlohmann::json&, std::function<void(Result<nlohmann::json>)>)>;

  MmsgAttachmentRepository(Command command, RelaySettings settings, std::string cache_root = {},
                           AttachmentTransferLimits limits = {});

  void setTls(QSslConfiguration tls) { tls_ = std::move(tls); }

  void sendAttachments(const std::string& uri, const std::string& caption, const std::vector<AttachmentDraft>& drafts,
                       std::shared_ptr<TransferCancellation> token, Progress progress,
                       std::function<void(Result<MessageEntry>)> done) override;
  // Only relay attachments (`SipAttachment`) are ours; any other is invalid.
  void downloadAttachment(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                          Progress progress, std::function<void(Result<std::string>)> done) override;
  void attachmentPreview(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                         std::function<void(Result<std::optional<std::string>>)> done) override;
  void downloadAttachment(const SipAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                          Progress progress, std::function<void(Result<std::string>)> done);
  // The file itself for images, a thumbnail for videos, else none.
  void attachmentPreview(const SipAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                         std::function<void(Result<std::optional<std::string>>)> done);

 private:
  void config(std::function<void(Result<MmsgConfig>)> done);
  void upload(const AttachmentDraft& draft, const MmsgConfig& config, std::shared_ptr<TransferCancellation> token,
              Progress progress, std::function<void(Result<SipAttachment>)> done);
  void post(const AttachmentDraft& draft, const MmsgConfig& config, const std::string& identity,
            std::string blob, std::string hash, std::string key, std::shared_ptr<TransferCancellation> token,
            Progress progress, std::function<void(Result<SipAttachment>)> done);
  void fetch(const SipAttachment& attachment, const std::string& part, std::shared_ptr<TransferCancellation> token,
             Progress progress, std::function<void(Status)> done);

  Command command_;
  RelaySettings settings_;
  AttachmentTransferLimits limits_;
  std::optional<QSslConfiguration> tls_;
  QNetworkAccessManager network_;
  MessageAttachmentCache cache_;
  MmsgScopeLock scope_;
  std::map<std::string, SipAttachment> uploaded_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillon::ui
