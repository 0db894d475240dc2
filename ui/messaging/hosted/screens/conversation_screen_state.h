#pragma once

// One hosted conversation: the cached thread at once, then the portal's,
// merged by sequence; kept current by conversation changes, a 15 s poll and
// foreground returns; text and up to ten files per send; a group's details
// and its end of membership.

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/messaging/attachments/message_file_picker.h"
#include "ui/messaging/chat/attachment_save_dialog.h"
#include "ui/messaging/chat/message_attachment_tile_model.h"
#include "ui/messaging/chat/chat_avatars.h"
#include "ui/messaging/hosted/hosted_message_repository.h"
#include "ui/messaging/hosted/screens/hosted_screen_text.h"
#include "ui/platform/app_lifecycle.h"

namespace quillon::ui {

inline constexpr char kUnableToLoadMessages[] = "Unable to load messages";
inline constexpr char kNoLongerMember[] = "You are no longer a member of this group.";

struct ConversationScreenInputs {
  HostedMessageRepository* hosted = nullptr;
  AppLifecycleSource* lifecycle = nullptr;  // none: state not known
  std::function<bool()> route_current;      // none: no route
  std::function<void(const std::string&)> notify;  // English; translated by the shell
  std::shared_ptr<MessageFileDialog> files;        // none: picking offers nothing
  std::shared_ptr<AttachmentSaveDialog> save;
  // The group information page; its result: true when the user left.
  std::function<void(const std::string& conversation_id, std::function<void(QVariant)> closed)> open_group_info;
  std::chrono::milliseconds poll{15000};
  Conversation conversation;
  std::string peer;  // the other member's extension, for the avatar
  // Without a conversation id: the direct conversation with this member, found or made first.
  std::string direct_extension_id;
};

class ConversationScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(quillon::ui::ChatAvatarRules* avatarRules READ avatar_rules CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(QString conversationId READ conversation_id NOTIFY textsChanged)
  Q_PROPERTY(bool group READ group NOTIFY textsChanged)
  Q_PROPERTY(QString avatarUrl READ avatar_url NOTIFY textsChanged)
  Q_PROPERTY(QString peer READ peer CONSTANT)
  Q_PROPERTY(QVariantList members READ members NOTIFY membersChanged)
  Q_PROPERTY(QString ownId READ own_id NOTIFY textsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY flagsChanged)
  Q_PROPERTY(bool picking READ picking NOTIFY flagsChanged)
  Q_PROPERTY(bool removed READ removed NOTIFY flagsChanged)
  Q_PROPERTY(bool canCompose READ can_compose NOTIFY flagsChanged)
  // Newest first, as the thread shows them.
  Q_PROPERTY(quillon::ui::KeyedListModel* messages READ message_model CONSTANT)
  Q_PROPERTY(quillon::ui::KeyedListModel* pending READ pending_model CONSTANT)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(bool cancelEnabled READ cancel_enabled NOTIFY flagsChanged)
  Q_PROPERTY(QString composerText READ composer_text NOTIFY composerChanged)

 public:
  ChatAvatarRules* avatar_rules() { return &avatar_rules_; }
  explicit ConversationScreenState(ConversationScreenInputs inputs, QObject* parent = nullptr);
  ~ConversationScreenState() override;

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();
  Q_INVOKABLE void setComposerText(const QString& text);
  Q_INVOKABLE void send();
  // "images", "videos" or "files".
  Q_INVOKABLE void pick(const QString& kind);
  // The pending file of that path; one already gone: nothing.
  Q_INVOKABLE void removePending(const QString& path);
  Q_INVOKABLE void cancelUpload();
  Q_INVOKABLE void retry() { reload(); }
  Q_INVOKABLE void showGroupInfo();
  // The view's distance from the newest message, or negative without a position.
  Q_INVOKABLE void setDistanceFromEnd(double distance) { distance_from_end_ = distance; }
  Q_INVOKABLE quillon::ui::MessageAttachmentTileModel* attachmentTile(const QString& attachment_id);
  void setRouteCurrent(std::function<bool()> current) { inputs_.route_current = std::move(current); }
  // The page tops its stack: only then do pending previews retry.
  Q_INVOKABLE void setRouteCurrent(bool current);

  QString title() const { return QString::fromStdString(inputs_.conversation.title); }
  QString conversation_id() const { return QString::fromStdString(inputs_.conversation.conversation_id); }
  bool group() const { return inputs_.conversation.isGroup(); }
  QString avatar_url() const { return QString::fromStdString(inputs_.conversation.avatar_url); }
  QString peer() const { return QString::fromStdString(inputs_.peer); }
  QVariantList members() const;
  QString own_id() const { return details_ ? QString::fromStdString(details_->own_extension_id) : QString(); }
  bool loading() const { return loading_; }
  QString error() const { return error_ ? QString::fromStdString(*error_) : QString(); }
  bool sending() const { return sending_; }
  bool picking() const { return picking_; }
  bool removed() const { return removed_; }
  bool can_compose() const { return !removed_ && !sending_; }
  // Oldest first.
  QVariantList message_rows() const;
  QVariantList pending_rows() const;
  KeyedListModel* message_model() { return &message_model_; }
  KeyedListModel* pending_model() { return &pending_model_; }
  double progress() const { return progress_; }
  bool cancel_enabled() const { return sending_ && transfer_ && progress_ < 1.0; }
  QString composer_text() const { return QString::fromStdString(composer_); }

  const std::vector<MessageEntry>& messages() const { return messages_; }
  const std::vector<AttachmentDraft>& pending() const { return pending_; }
  void setPendingForTest(std::vector<AttachmentDraft> drafts);
  int loads() const { return loads_; }
  int markReads() const { return mark_reads_; }
  void reload();
  void refreshGroup();

 signals:
  void textsChanged();
  void flagsChanged();
  void membersChanged();
  void progressChanged();
  void composerChanged();
  // Scroll to the newest message after the next frame.
  void jumpToEndRequested();
  void closeRequested(QVariant result);

 private:
  bool shown() const { return started_ && !disposed_; }
  bool resumed_or_unknown() const;
  void merge(const std::vector<MessageEntry>& loaded);
  void notify(const std::string& text);
  // The last failed draft is given up: its outbox entry goes.
  void abandonFailedDraft();
  void begin();
  // Tells the view what changed since the last time.
  void publish();

  ConversationScreenInputs inputs_;
  std::vector<MessageEntry> messages_;
  std::optional<GroupChatDetails> details_;
  std::optional<std::string> error_;
  std::string composer_;
  std::vector<AttachmentDraft> pending_;
  std::shared_ptr<TransferCancellation> transfer_;
  std::unique_ptr<MessageFilePicker> picker_;
  struct FailedDraft {
    std::string text;
    std::vector<AttachmentDraft> files;
  };
  std::optional<FailedDraft> failed_;
  double progress_ = 0;
  double distance_from_end_ = -1;
  bool loading_ = true, sending_ = false, picking_ = false, removed_ = false;
  bool reloading_ = false, reload_again_ = false, group_refreshing_ = false;
  bool started_ = false, disposed_ = false;
  int loads_ = 0, mark_reads_ = 0;
  QTimer poll_;
  ChatAvatarRules avatar_rules_;
  std::map<std::string, std::unique_ptr<MessageAttachmentTileModel>> tiles_;
  bool page_current_ = true;
  KeyedListModel message_model_{QStringLiteral("id"), chatThreadFields()};
  KeyedListModel pending_model_{QStringLiteral("path"), {"path", "url", "fileName", "contentType", "sizeText"}};
  ChangeNotice texts_, flags_, members_, progress_notice_;
};

}  // namespace quillon::ui
