/*
 * Routes the attachment work of a conversation to one of two stores, the relay or the carrier.
 * Downloads and previews are routed by the attachment's own content URL, without asking for the
 * account's configuration. A send first fetches that configuration through the command and picks
 * the store from the reply. The chosen store then takes over the token and callbacks and reports
 * the outcome itself.
 */
#include "ui/messaging/attachments/sip_message_attachment_repository.h"

#include "ui/messaging/attachments/mmsg_config.h"
#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {

SipMessageAttachmentRepository::SipMessageAttachmentRepository(Command command,
                                                               std::unique_ptr<AttachmentPreviewRepository> relay,
                                                               std::unique_ptr<AttachmentPreviewRepository> carrier)
    : command_(std::move(command)), relay_(std::move(relay)), carrier_(std::move(carrier)) {}

std::unique_ptr<SipMessageAttachmentRepository> SipMessageAttachmentRepository::make(Command command,
                                                                                     std::string cache_root) {
  // The command is copied here because the next statement moves it into the repository.
  auto relay = std::make_unique<MmsgAttachmentRepository>(command, RelaySettings::fromBuild(), std::move(cache_root));
  // No carrier store is passed, so carrier media and carrier sends on this repository end in
  // kCarrierMmsUnavailable.
  return std::make_unique<SipMessageAttachmentRepository>(std::move(command), std::move(relay));
}

// Gives the carrier store only for a SIP attachment whose content URL is a carrier locator, and
// the relay for everything else. The result is null when the chosen store is absent, so callers
// must check it before use.
AttachmentPreviewRepository* SipMessageAttachmentRepository::store_for(const MessageAttachment& attachment) const {
  const auto* sip = dynamic_cast<const SipAttachment*>(&attachment);
  if (sip && byo_media_locator(sip->content_url)) return carrier_.get();
  return relay_.get();
}

void SipMessageAttachmentRepository::downloadAttachment(const MessageAttachment& attachment,
                                                        std::shared_ptr<TransferCancellation> token, Progress progress,
                                                        std::function<void(Result<std::string>)> done) {
  AttachmentPreviewRepository* store = store_for(attachment);
  if (!store) return done(format_error(kCarrierMmsUnavailable));
  store->downloadAttachment(attachment, std::move(token), std::move(progress), std::move(done));
}

void SipMessageAttachmentRepository::attachmentPreview(
    const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
    std::function<void(Result<std::optional<std::string>>)> done) {
  AttachmentPreviewRepository* store = store_for(attachment);
  if (!store) return done(format_error(kCarrierMmsUnavailable));
  store->attachmentPreview(attachment, std::move(token), std::move(done));
}

void SipMessageAttachmentRepository::sendAttachments(const std::string& peer, const std::string& caption,
                                                     const std::vector<AttachmentDraft>& drafts,
                                                     std::shared_ptr<TransferCancellation> token, Progress progress,
                                                     std::function<void(Result<MessageEntry>)> done) {
  // A token cancelled beforehand ends the send before any command goes out.
  if (token->cancelled()) return done(transfer_cancelled_error());
  if (progress) progress(0.0);
  // The reply may come after this object is gone. The weak pointer to alive_ has then expired, and
  // the handler returns before touching a member and without calling done.
  command_({{"op", "attachmentConfig"}},
           [=, this, alive = std::weak_ptr<bool>(alive_)](Result<nlohmann::json> reply) {
             if (alive.expired()) return;
             // The token is checked a second time because the user can cancel while the
             // configuration is being fetched.
             if (token->cancelled()) return done(transfer_cancelled_error());
             if (!reply.ok()) return done(reply.error());
             const nlohmann::json& config = reply.value();
             // Only a JSON true counts as set. A missing key, a null or the text "true" reads as
             // false.
             const auto flag = [&](const char* name) {
               const auto it = config.find(name);
               return it != config.end() && it->is_boolean() && it->get<bool>();
             };
             // This comes before the carrier choice, so a text-only gateway is refused even when
             // the reply names a carrier.
             if (flag("httpSms") && !flag("customerHostedMms")) return done(format_error(kTextSmsOnlyGateway));
             const auto carrier = config.find("carrier");
             // Any object selects the carrier, even an empty one, while a string or null leaves
             // the send with the relay.
             AttachmentPreviewRepository* store =
                 carrier != config.end() && carrier->is_object() ? carrier_.get() : relay_.get();
             if (!store) return done(format_error(kCarrierMmsUnavailable));
             store->sendAttachments(peer, caption, drafts, token, progress, done);
           });
}

}  // namespace quillon::ui
