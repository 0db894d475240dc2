#pragma once

// The hosted portal's team chat: conversations, threads, read marks and
// sends with a client-chosen id (a retried send is stored once), backed by
// the outbox and the conversation cache of hosted_message_stores.h.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/attachments/attachment_transfer.h"
#include "ui/messaging/attachments/message_attachment_cache.h"
#include "ui/messaging/hosted/hosted_message_stores.h"
#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/desktop_list_preferences.h"
#include "ui/platform/hosted_api_client.h"

namespace quillon::ui {

inline constexpr char kHistoryCursorStuck[] = "Message history cursor did not advance.";
inline constexpr char kHostedSendInvalid[] = "Hosted send response is invalid.";
inline constexpr char kHostedConversationInvalid[] = "Hosted conversation response is invalid.";
inline constexpr char kAttachmentUrlUnavailable[] = "Attachment URL is unavailable.";
inline constexpr char kMessagingAccountChanged[] = "The messaging account changed. Please try again.";
inline constexpr char kDownloadAccountChanged[] = "The messaging account changed.";
inline constexpr char kAttachmentCountInvalid[] = "Choose 1 to 10 attachments.";
inline constexpr char kAttachmentUploadInvalid[] = "Invalid attachment upload response.";
inline constexpr char kGroupInputInvalid[] = "Enter a group name and choose 1 to 50 members.";
inline constexpr char kGroupFull[] = "This group is full.";
inline constexpr char kNoMessagingAccount[] = "No active messaging account.";
inline constexpr int kGroupMemberLimit = 50;     // others at creation
inline constexpr int kGroupParticipantLimit = 51;  // in all
inline constexpr int kGroupTitleLimit = 200;
// The code of the error that stands for GroupMembershipEnded.
inline constexpr char kGroupMembershipEndedCode[] = "group_membership_ended";

bool isGroupMembershipEnded(const AppError& error);

// Maps by extension id: display names (or numbers) and avatar addresses.
using MemberNames = std::map<std::string, std::string>;

Conversation hostedConversation(const nlohmann::json& row, const MemberNames& names, const std::string& own_id = {},
                                const MemberNames& avatars = {});
MessageEntry hostedMessageEntry(const nlohmann::json& row, const std::string& own_id);

// The retry key of a send with files: [conversation, text, [path, name, size, type]...].
std::string attachmentRetryKey(const std::string& conversation_id, const std::string& body,
                               const std::vector<AttachmentDraft>& drafts);

class HostedMessageRepository : public QObject, public AttachmentPreviewRepository {
  Q_OBJECT
 public:
  // 32 lowercase hex digits for one send; a secure generator unless a test sets one.
  using ClientIds = std::function<std::string()>;

  HostedMessageRepository(HostedApiClient& api, NativeHostedDirectoryRepository* directory, HostedMessageOutbox& outbox,
                          HostedConversationCache& cache, DesktopListPreferences list_preferences,
                          QObject* parent = nullptr,
                          std::unique_ptr<MessageAttachmentCache> attachment_cache = nullptr);
  ~HostedMessageRepository() override;

  void setClientIds(ClientIds ids) { client_ids_ = std::move(ids); }

  void conversations(ResultCallback<std::vector<Conversation>> done);
  void cachedConversations(ResultCallback<std::optional<std::vector<Conversation>>> done);
  void loadConversation(const std::string& conversation_id, ResultCallback<std::vector<MessageEntry>> done);
  void cachedConversation(const std::string& conversation_id,
                          ResultCallback<std::optional<std::vector<MessageEntry>>> done);
  void markRead(const std::string& conversation_id, int64_t sequence, ResultCallback<Ok> done);
  void send(const std::string& conversation_id, const std::string& body, ResultCallback<MessageEntry> done);
  // Forgets the outbox entry of a text draft the user gave up, so the same
  // text sent later is a new message rather than a retry.
  void discardPending(const std::string& conversation_id, const std::string& body, ResultCallback<Ok> done);
  // Fails with kGroupMembershipEndedCode when the group is not listed.
  void groupDetails(const std::string& conversation_id, ResultCallback<GroupChatDetails> done);
  void ensureDirect(const std::string& extension_id, ResultCallback<Conversation> done);
  void deleteConversation(const Conversation& conversation, ResultCallback<Ok> done);
  void attachmentUrl(const std::string& attachment_id, ResultCallback<std::string> done);
  // Group chats.
  void createGroup(const std::string& title, const std::vector<std::string>& extension_ids,
                   ResultCallback<Conversation> done);
  void addGroupMembers(const std::string& conversation_id, const std::vector<std::string>& extension_ids,
                       ResultCallback<Ok> done);
  void removeGroupMember(const std::string& conversation_id, const std::string& extension_id, ResultCallback<Ok> done);
  void leaveGroup(const std::string& conversation_id, ResultCallback<Ok> done);
  void eligibleGroupMembers(const std::string& conversation_id, ResultCallback<std::vector<TeamMember>> done);
  // The team directory (every member but the user); empty when it gives none.
  void teamMembers(ResultCallback<std::vector<TeamMember>> done);

  // Attachments: peer is the conversation id.
  void downloadAttachment(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                          Progress progress, std::function<void(Result<std::string>)> done) override;
  void attachmentPreview(const MessageAttachment& attachment, std::shared_ptr<TransferCancellation> token,
                         std::function<void(Result<std::optional<std::string>>)> done) override;
  void sendAttachments(const std::string& peer, const std::string& caption, const std::vector<AttachmentDraft>& drafts,
                       std::shared_ptr<TransferCancellation> token, Progress progress,
                       std::function<void(Result<MessageEntry>)> done) override;
  // Forgets the prepared entry of a send with files that the user gave up.
  void discardPendingAttachments(const std::string& conversation_id, const std::string& body,
                                 const std::vector<AttachmentDraft>& drafts, ResultCallback<Ok> done);
  AttachmentTransfer& transfer() { return transfer_; }

  // The sum of the visible conversations' unread counts.
  void unreadCount(ResultCallback<int64_t> done);

  // Fed with the realtime service's table names.
  void realtimeChange(const QString& table);

 signals:
  // "rt_conversations": conversation screens reload their thread.
  void conversationChanged();
  // "rt_presence" or "rt_conversations": group threads refresh their details.
  void membershipChanged();

 private:
  struct Scope {
    std::string scope;
    std::string own_id;
    std::optional<HostedProfile> profile;
  };
  void withScope(std::function<void(Result<Scope>)> next);
  void memberMaps(std::function<void(MemberNames names, MemberNames avatars)> next);
  void visibleConversations(const std::string& scope, std::vector<Conversation> list,
                            ResultCallback<std::vector<Conversation>> done);
  void hideMarker(const std::string& scope, const std::string& conversation_id,
                  std::function<void(std::optional<int64_t>)> next);
  void fetchPage(std::string path_base, int64_t cursor, std::shared_ptr<std::vector<nlohmann::json>> rows,
                 std::function<void(Result<Ok>)> done);
  void sendPrepared(const OutboxEntry& entry, ResultCallback<MessageEntry> done);
  void uploadFrom(size_t index, std::shared_ptr<std::vector<std::string>> ids, Scope scope,
                  std::string conversation_id, std::string body, std::vector<AttachmentDraft> drafts,
                  std::string key, std::shared_ptr<TransferCancellation> token, Progress progress,
                  std::function<void(Result<MessageEntry>)> done);

  HostedApiClient& api_;
  NativeHostedDirectoryRepository* directory_;
  HostedMessageOutbox& outbox_;
  HostedConversationCache& cache_;
  DesktopListPreferences list_preferences_;
  ClientIds client_ids_;
  AttachmentTransfer transfer_;
  std::unique_ptr<MessageAttachmentCache> attachment_cache_;
};

}  // namespace quillon::ui
