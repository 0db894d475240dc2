#pragma once

// MMS of bring-your-own accounts: the photo shrunk to the service's limit,
// uploaded to the account's web messaging service and announced in a
// file-transfer message whose attachment points at it by a media locator;
// received media fetched back through the same service and cached.

#include <QPointer>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/attachments/attachment_transfer.h"
#include "ui/messaging/attachments/message_attachment_cache.h"
#include "ui/messaging/attachments/sip_message_attachment_repository.h"
#include "ui/messaging/byo/byo_messaging_service.h"
#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {

inline constexpr int64_t kMmsFileLimit = 52'428'800;      // any picked file
inline constexpr int64_t kMmsDefaultLimit = 600'000;      // and the ceiling of a service's maxBytes
inline constexpr int64_t kMmsDownloadLimit = 5'242'880;
inline constexpr int64_t kMmsPixelLimit = 40'000'000;
inline constexpr size_t kMmsCaptionLimit = 1600;

inline constexpr char kMmsOneAttachment[] = "Choose one attachment at a time.";
inline constexpr char kMmsCaptionTooLong[] = "The caption must be no more than 1600 characters.";
inline constexpr char kMmsNotEnabled[] = "This messaging service has not enabled MMS for this number.";
inline constexpr char kMmsFileChanged[] = "The file changed or is empty. Select it again.";
inline constexpr char kMmsFileChangedBeforeUpload[] = "The file changed before upload.";
inline constexpr char kMmsPhotoTooLarge[] = "Choose a smaller photo for MMS.";
inline constexpr char kMmsPhotoUnreadable[] = "Unable to read this photo.";
inline constexpr char kMmsBadUpload[] = "Invalid MMS upload response.";
inline constexpr char kMmsBadDownload[] = "Invalid MMS download response.";

struct PreparedMmsFile {
  std::string bytes;
  std::string content_type;
  std::string name;
};

// The picked file as it fits `budget` bytes: unchanged when it already
// does, a photo re-encoded as a smaller JPEG, else the size error for
// `mms_limit`. Blocks; prepareMmsFile runs it on a worker.
Result<PreparedMmsFile> prepare_mms_file_now(const AttachmentDraft& draft, int64_t budget, int64_t mms_limit);
// Decoding and encoding stay off the UI thread; `done` runs on it.
void prepareMmsFile(const AttachmentDraft& draft, int64_t budget, int64_t mms_limit,
                    std::function<void(Result<PreparedMmsFile>)> done);

class ByoMmsAttachmentRepository : public AttachmentPreviewRepository {
 public:
  using Command = SipMessageAttachmentRepository::Command;
  using Wait = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  struct Options {
    std::string cache_root;                // the cache folder's "message-media" when empty
    std::optional<QSslConfiguration> tls;  // for the service's file URLs; the system trust when unset
    AttachmentTransferLimits limits;
    Wait wait;                             // between 503 answers; a timer when unset
  };

  ByoMmsAttachmentRepository(Command command, ByoMessagingService& service, Options options = {});
  ~ByoMmsAttachmentRepository() override;

  void sendAttachments(const std::string& uri, const std::string& caption, const std::vector<AttachmentDraft>& drafts,
                       std::shared_ptr<TransferCancellation> token, Progress progress,
                       std::function<void(Result<MessageEntry>)> done) override;
  void downloadAttachment(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                          Progress progress, std::function<void(Result<std::string>)> done) override;
  void attachmentPreview(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                         std::function<void(Result<std::optional<std::string>>)> done) override;

 private:
  struct Account {
    nlohmann::json config;
    int64_t profile = 0;
    std::string scope;
  };
  void config(std::function<void(Result<Account>)> done);
  void fetch(SipAttachment attachment, ByoMediaLocator locator, std::string part,
             std::shared_ptr<TransferCancellation> token, Progress progress, int attempt,
             std::function<void(Status)> done);
  void wait(std::chrono::milliseconds delay, std::function<void()> then);

  Command command_;
  QPointer<ByoMessagingService> service_;
  Options options_;
  MessageAttachmentCache cache_;
  AttachmentTransfer transfer_;
  std::optional<std::string> scope_;  // pinned by the first account check
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The SIP and SMS conversation's store: the relay, and MMS through the
// account's web messaging service when `service` is given.
std::unique_ptr<SipMessageAttachmentRepository> make_sip_message_attachment_repository(
    SipMessageAttachmentRepository::Command command, ByoMessagingService* service,
    ByoMmsAttachmentRepository::Options options = {});

}  // namespace quillon::ui
