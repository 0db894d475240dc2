#pragma once

// The plain records that messaging screens, repositories and caches share.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/domain/date_time.h"
#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

inline constexpr int64_t kAttachmentSizeLimit = 52'428'800;  // 50 MiB
inline constexpr int kAttachmentCountLimit = 10;

struct Conversation {
  std::string conversation_id;
  std::string kind = "team_direct";  // or "team_group"
  std::string title;
  int64_t latest_sequence = 0;
  int64_t last_read_sequence = 0;
  int64_t unread = 0;
  std::vector<std::string> participants;
  std::string last_message_preview;
  std::string last_message_kind = "text";  // "text", "image", "video", "audio", "file"
  std::string avatar_url;

  bool isGroup() const { return kind == "team_group"; }
  friend bool operator==(const Conversation&, const Conversation&) = default;
};

// Polymorphic so that a store can tell its own kind (a SIP or XMPP
// attachment) from the plain record it is handed.
struct MessageAttachment {
  MessageAttachment() = default;
  MessageAttachment(std::string id, std::string name, std::string type, int64_t size)
      : attachment_id(std::move(id)), filename(std::move(name)), content_type(std::move(type)), byte_size(size) {}
  MessageAttachment(const MessageAttachment&) = default;
  MessageAttachment(MessageAttachment&&) = default;
  MessageAttachment& operator=(const MessageAttachment&) = default;
  MessageAttachment& operator=(MessageAttachment&&) = default;
  virtual ~MessageAttachment() = default;

  std::string attachment_id;
  std::string filename;
  std::string content_type;
  int64_t byte_size = 0;

  bool isImage() const;
  bool isVideo() const;
  bool isAudio() const;
  friend bool operator==(const MessageAttachment&, const MessageAttachment&) = default;
};

struct MessageEntry {
  int64_t id = 0;
  std::string text;
  std::string sender;
  std::optional<DateTime> date;
  bool incoming = false;
  bool delivered = false;
  bool read = false;
  std::string image_url;
  std::string image_mime_type;
  std::string file_url;
  std::string file_name;
  std::vector<MessageAttachment> attachments;
  friend bool operator==(const MessageEntry&, const MessageEntry&) = default;
};

// A local file picked for sending.
struct AttachmentDraft {
  std::string path;
  std::string filename;
  std::string content_type;
  int64_t byte_size = 0;
  friend bool operator==(const AttachmentDraft&, const AttachmentDraft&) = default;
};

// The token of one upload, download or send. Shared by reference between the
// caller and the running transfer; `cancel` may come from any thread.
class TransferCancellation {
 public:
  static std::shared_ptr<TransferCancellation> make() { return std::make_shared<TransferCancellation>(); }

  bool cancelled() const;
  // Sets the flag, then runs the installed abort action (again on every call).
  void cancel();
  // The running transfer's abort action; an empty one clears it.
  void set_abort(std::function<void()> abort);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> abort_;
};

// What a transfer throws (or fails with) when its token was cancelled.
struct TransferCancelled {};

struct GroupChatDetails {
  Conversation conversation;
  std::vector<TeamMember> members;  // in the order of the participants
  std::string own_extension_id;
  friend bool operator==(const GroupChatDetails&, const GroupChatDetails&) = default;
};

// The user no longer belongs to the group conversation.
struct GroupMembershipEnded {};

}  // namespace quillon::ui
