#pragma once

// Files in XMPP chats and rooms: an upload slot from the engine, an HTTPS PUT
// of the file, and the download address sent as the message's first line.
// Received files come back through the shared media cache.

#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/attachments/attachment_transfer.h"
#include "ui/messaging/attachments/message_attachment_cache.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

struct XmppAttachmentOptions {
  std::chrono::milliseconds slot_limit{30'000};
  std::chrono::milliseconds slot_poll{150};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::string cache_root;  // empty: the shared media cache
  std::optional<QSslConfiguration> tls;
};

class XmppAttachmentRepository : public AttachmentPreviewRepository {
 public:
  using Command = std::function<void(const nlohmann::json&, std::function<void(Result<nlohmann::json>)>)>;

  XmppAttachmentRepository(Command command, int64_t profile_id, bool room, XmppAttachmentOptions options = {});
  ~XmppAttachmentRepository() override;

  void sendAttachments(const std::string& peer, const std::string& caption, const std::vector<AttachmentDraft>& drafts,
                       std::shared_ptr<TransferCancellation> token, Progress progress,
                       std::function<void(Result<MessageEntry>)> done) override;
  void downloadAttachment(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                          Progress progress, std::function<void(Result<std::string>)> done) override;
  // Fetched only from the account's domain (and its subdomains) or a host
  // this store uploaded to: anyone can put any address in a message.
  void attachmentPreview(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                         std::function<void(Result<std::optional<std::string>>)> done) override;

  // https with a host, no user information and no fragment.
  static Result<std::string> checkUrl(const nlohmann::json& value);
  // Only authorization, cookie and expires, lower-cased, CR and LF removed.
  static AttachmentTransfer::Headers uploadHeaders(const nlohmann::json& rows);

 private:
  struct Slot {
    nlohmann::json put_url, get_url, headers;
  };
  void slot(const AttachmentDraft& draft, std::shared_ptr<TransferCancellation> token,
            std::function<void(Result<Slot>)> done);
  void pollSlot(const std::string& request, std::chrono::steady_clock::time_point deadline,
                std::shared_ptr<TransferCancellation> token, std::function<void(Result<Slot>)> done);
  void uploadCommand(const nlohmann::json& command, std::function<void(Result<nlohmann::json>)> done);
  void previewHostAllowed(const std::string& host, std::function<void(bool)> done);

  Command command_;
  int64_t profile_id_;
  bool room_;
  XmppAttachmentOptions options_;
  AttachmentTransfer transfer_;
  MessageAttachmentCache cache_;
  std::map<std::string, std::string> uploads_;  // upload key -> download address
  std::set<std::string> upload_hosts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillon::ui
