#pragma once

// One XMPP thread of one account, a chat or a room: the 2-second load, the
// room join, text and one-attachment sends and the deletions.

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/app/navigator.h"
#include "ui/messaging/chat/message_attachment_tile_model.h"
#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/attachments/message_file_picker.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {

using XmppCommand = std::function<void(const nlohmann::json&, std::function<void(Result<nlohmann::json>)>)>;
// The thread's attachment store over its command function, for the account
// and the room flag.
using XmppAttachmentStoreFactory =
    std::function<std::unique_ptr<AttachmentPreviewRepository>(XmppCommand, int64_t profile_id, bool group)>;

struct XmppChatScreenInputs {
  uikit::UiChannel* channel = nullptr;
  AppLifecycleSource* lifecycle = nullptr;  // none: always resumed
  Navigator* navigator = nullptr;           // the deletion question; none answers no
  std::shared_ptr<MessageFileDialog> files;  // none: picking offers nothing
  XmppAttachmentStoreFactory attachments;    // none: attachments fail
  std::function<void(const std::string&)> notify;  // the snack bar
  std::shared_ptr<AttachmentSaveDialog> save;        // none: saving fails
  // Opens the room details and hands back their result.
  std::function<void(int64_t profile_id, const std::string& jid, std::function<void(QVariant)>)> roomDetails;
  std::chrono::milliseconds poll{2000};

  int64_t profile_id = 0;
  std::string jid;
  std::string name;
  bool room = false;
};

class XmppChatScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(QString photo READ photo NOTIFY textsChanged)
  Q_PROPERTY(bool room READ room CONSTANT)
  Q_PROPERTY(QString roomState READ room_state NOTIFY textsChanged)
  Q_PROPERTY(bool roomStatusShown READ room_status_shown NOTIFY flagsChanged)
  Q_PROPERTY(bool roomBusy READ room_busy NOTIFY flagsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY flagsChanged)
  Q_PROPERTY(bool picking READ picking NOTIFY flagsChanged)
  Q_PROPERTY(bool canCompose READ can_compose NOTIFY flagsChanged)
  Q_PROPERTY(bool deleteConversationEnabled READ delete_conversation_enabled NOTIFY flagsChanged)
  // Newest first, as the thread shows them.
  Q_PROPERTY(quillon::ui::KeyedListModel* messages READ message_model CONSTANT)
  Q_PROPERTY(QVariantMap pending READ pending NOTIFY pendingChanged)
  Q_PROPERTY(double progress READ progress NOTIFY pendingChanged)
  Q_PROPERTY(QString composerText READ composer_text NOTIFY composerChanged)
  // The room avatar's people: the row's own nickname and speakers, and the roster.
  Q_PROPERTY(QString roomNick READ room_nick NOTIFY textsChanged)
  Q_PROPERTY(QVariantList roomParticipants READ room_participants NOTIFY roomPeopleChanged)
  Q_PROPERTY(QVariantList roomRoster READ room_roster NOTIFY roomPeopleChanged)

 public:
  explicit XmppChatScreenState(XmppChatScreenInputs inputs, QObject* parent = nullptr);
  ~XmppChatScreenState() override;

  // The first load, the opening steps and the poll.
  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();

  QString title() const { return QString::fromStdString(peer_name()); }
  std::string peer_name() const;
  QString photo() const { return photo_; }
  bool room() const { return inputs_.room; }
  QString room_state() const { return QString::fromStdString(room_state_); }
  bool room_status_shown() const { return inputs_.room && room_state_ != "Joined" && !error_; }
  bool room_busy() const;
  QString error() const { return error_ ? QString::fromStdString(*error_) : QString(); }
  bool sending() const { return sending_; }
  bool picking() const { return picking_; }
  bool loading() const { return loading_; }
  bool can_compose() const;
  bool delete_conversation_enabled() const { return !messages_.empty() && !sending_; }
  // Oldest first.
  QVariantList messages() const;
  KeyedListModel* message_model() { return &message_model_; }
  QVariantMap pending() const;
  double progress() const { return progress_; }
  QString composer_text() const { return QString::fromStdString(composer_); }
  QString room_nick() const;
  QVariantList room_participants() const;
  QVariantList room_roster() const;
  const std::optional<AttachmentDraft>& pending_file() const { return pending_; }

  Q_INVOKABLE void setComposerText(const QString& text);
  Q_INVOKABLE void send();
  // "images", "videos" or "files".
  Q_INVOKABLE void pick(const QString& kind);
  Q_INVOKABLE void removePending();
  Q_INVOKABLE void cancelUpload();
  // By the row's `id`.
  Q_INVOKABLE void deleteMessage(const QVariant& id);
  Q_INVOKABLE void deleteConversation();
  Q_INVOKABLE void join();
  Q_INVOKABLE void openRoomDetails();
  Q_INVOKABLE void retry() { load(); }
  // The tile model of a row's `attachment` by its `id`, kept while the
  // screen lives so a tile keeps its preview across polls.
  Q_INVOKABLE quillon::ui::MessageAttachmentTileModel* attachmentTile(const QString& attachmentId);
  // The page tops its stack: only then do pending previews retry.
  Q_INVOKABLE void setRouteCurrent(bool current);

  // Single-flight; skipped while paused.
  void load();
  AttachmentPreviewRepository* attachments();

 signals:
  // Anything the view shows changed (after the groups below have told it).
  void changed();
  void textsChanged();
  void flagsChanged();
  void pendingChanged();
  void roomPeopleChanged();
  void composerChanged();
  void closeRequested(QVariant result);

 private:
  bool shown() const { return started_ && !disposed_; }
  void command(const nlohmann::json& command, std::function<void(Result<nlohmann::json>)> done);
  void actionFailed(const AppError& error);
  void notify(const std::string& text);
  void openConversation();
  // Whole-program tests read what the screen shows from standard output.
  void trace();
  // Tells the view what changed since the last time.
  void publish();

  XmppChatScreenInputs inputs_;
  XmppService service_;
  std::vector<nlohmann::json> messages_;
  std::optional<nlohmann::json> buddy_;
  QString photo_;
  std::optional<nlohmann::json> room_row_;
  std::string room_state_ = "Loading";
  std::vector<nlohmann::json> roster_;
  std::optional<std::string> error_;
  std::string composer_;
  std::optional<AttachmentDraft> pending_;
  std::shared_ptr<TransferCancellation> transfer_;
  std::unique_ptr<AttachmentPreviewRepository> store_;
  std::unique_ptr<MessageFilePicker> picker_;
  std::map<std::string, std::unique_ptr<MessageAttachmentTileModel>> tiles_;
  bool route_current_ = true;
  double progress_ = 0;
  bool loading_ = false, picking_ = false, sending_ = false;
  bool started_ = false, disposed_ = false;
  QTimer poll_;
  std::string traced_;
  KeyedListModel message_model_{QStringLiteral("id"),
                                {"id", "outgoing", "speaker", "hasDate", "date", "day", "firstOfGroup", "lastOfGroup",
                                 "delivered", "photo", "text", "copyText", "attachment"}};
  ChangeNotice texts_, flags_, pending_notice_, room_people_;
};

}  // namespace quillon::ui
