#pragma once

// One SIP or SMS conversation, or a new message with a "To" field: the
// 2-second load, text and one-attachment sends, retries and deletions.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/app/navigator.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/messaging/attachments/attachment_preview_repository.h"
#include "ui/messaging/attachments/message_file_picker.h"
#include "ui/messaging/chat/message_attachment_tile_model.h"
#include "ui/messaging/model/messaging_records.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/platform/app_lifecycle.h"

namespace quillon::ui {

using SipCommand = std::function<void(const nlohmann::json&, std::function<void(Result<nlohmann::json>)>)>;
using SipAttachmentStoreFactory = std::function<std::unique_ptr<AttachmentPreviewRepository>(SipCommand)>;

// The conversation's attachment store over the screen's command function.
std::unique_ptr<AttachmentPreviewRepository> make_sip_message_attachment_store(SipCommand command);

struct SipMessageScreenInputs {
  uikit::UiChannel* channel = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  Navigator* navigator = nullptr;      // the deletion question; none answers no
  std::shared_ptr<MessageFileDialog> files;  // none: picking offers nothing
  std::shared_ptr<AttachmentSaveDialog> save;  // none: saving fails
  std::function<void(const std::string&)> notify;  // the tiles' snack texts
  SipAttachmentStoreFactory attachments = make_sip_message_attachment_store;
  std::chrono::milliseconds poll{2000};
  std::chrono::milliseconds first_load{0};  // after the first frame

  std::string uri;
  bool sms = false;
  std::optional<int64_t> profile_id;
  std::string name;
  std::string account_label;
};

class SipMessageScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool composeMode READ composeMode NOTIFY flagsChanged)
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(QString peer READ peer NOTIFY textsChanged)
  Q_PROPERTY(QString fromLine READ fromLine NOTIFY textsChanged)
  Q_PROPERTY(QString toText READ toText NOTIFY textsChanged)
  Q_PROPERTY(bool toEnabled READ toEnabled NOTIFY flagsChanged)
  Q_PROPERTY(QString warning READ warning NOTIFY textsChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY flagsChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY flagsChanged)
  Q_PROPERTY(bool picking READ picking NOTIFY flagsChanged)
  // Newest first, as the thread shows them.
  Q_PROPERTY(quillon::ui::KeyedListModel* messages READ messageModel CONSTANT)
  Q_PROPERTY(bool attachmentMenuVisible READ attachmentMenuVisible NOTIFY flagsChanged)
  Q_PROPERTY(bool canSend READ canSend NOTIFY flagsChanged)
  Q_PROPERTY(bool deleteConversationEnabled READ deleteConversationEnabled NOTIFY flagsChanged)
  Q_PROPERTY(QVariantMap pending READ pending NOTIFY pendingChanged)
  Q_PROPERTY(double uploadProgress READ uploadProgress NOTIFY pendingChanged)

 public:
  explicit SipMessageScreenState(SipMessageScreenInputs inputs, QObject* parent = nullptr);
  ~SipMessageScreenState() override;

  bool composeMode() const { return inputs_.uri.empty() && !sent_once_; }
  QString title() const;
  QString peer() const { return QString::fromStdString(to()); }
  QString fromLine() const;
  QString toText() const { return QString::fromStdString(to_text_); }
  bool toEnabled() const { return !sending_ && messages_.empty(); }
  QString warning() const;
  bool loaded() const { return loaded_; }
  bool sending() const { return sending_; }
  bool picking() const { return picking_; }
  // Oldest first.
  QVariantList messages() const;
  KeyedListModel* messageModel() { return &rows_; }
  bool attachmentMenuVisible() const { return !(http_sms_ && !customer_hosted_mms_); }
  bool canSend() const;
  bool deleteConversationEnabled() const { return !messages_.empty() && !sending_; }
  QVariantMap pending() const;
  double uploadProgress() const { return upload_progress_; }
  std::optional<int64_t> effectiveProfileId() const { return effective_profile_; }

  Q_INVOKABLE void setToText(const QString& text);
  Q_INVOKABLE void submitTo() { load(); }
  Q_INVOKABLE void setComposerText(const QString& text);
  Q_INVOKABLE void send();
  // "images", "videos" or "files".
  Q_INVOKABLE void pick(const QString& kind);
  Q_INVOKABLE void removePending();
  Q_INVOKABLE void cancelUpload();
  Q_INVOKABLE void dismissWarning();
  // By the row's place in `messages()`.
  void deleteMessage(int index);
  // By the row's `id`, once the bubble's menu had it confirmed: the list
  // may have moved while the question was open.
  Q_INVOKABLE void deleteMessageWithId(const QVariant& id);
  void retry(int index);
  Q_INVOKABLE void retryWithId(const QVariant& id);
  Q_INVOKABLE void deleteConversation();
  Q_INVOKABLE void setRouteCurrent(bool current);
  Q_INVOKABLE void setPoppable(bool poppable) { poppable_ = poppable; }
  // The list's distance from the newest message, in logical pixels.
  Q_INVOKABLE void setScrollOffset(double offset) { scroll_offset_ = offset; }
  Q_INVOKABLE void dispose();
  // The tile model of one of the rows' `attachments` by its `id`, kept so
  // that a reload keeps its preview; none for an id no row has.
  Q_INVOKABLE quillon::ui::MessageAttachmentTileModel* attachmentTile(const QString& attachmentId);
  // As if the file dialog had given this file.
  void setPendingForTest(AttachmentDraft draft);

  // Loads unless a load runs, To is empty, the app is in the background or
  // the page is not on top; `done` runs once it finished or was skipped.
  void load(std::function<void()> done = {});
  AttachmentPreviewRepository* attachmentStore();
  void command(const nlohmann::json& command, std::function<void(Result<nlohmann::json>)> done);

 signals:
  void flagsChanged();
  void textsChanged();
  void pendingChanged();
  void closeRequested();
  void showLatestRequested();
  void composerCleared();

 private:
  std::string to() const;
  bool open() const { return !disposed_; }
  void setWarning(std::optional<std::string> warning);
  void fail(const AppError& error);
  void lifecycleChanged(AppLifecycle state);
  void focusNone();
  // Tells the view what changed since the last time.
  void publish();
  int index_of(const QVariant& id) const;

  SipMessageScreenInputs inputs_;
  SipSimpleService service_;
  std::string to_text_;
  std::string composer_;
  std::optional<double> scroll_offset_;
  std::unique_ptr<AttachmentPreviewRepository> store_;
  std::unique_ptr<MessageFilePicker> picker_;
  // After store_: they go first.
  std::map<std::string, std::unique_ptr<MessageAttachmentTileModel>> tiles_;
  std::optional<AttachmentDraft> pending_;
  std::shared_ptr<TransferCancellation> transfer_;
  double upload_progress_ = 0;
  bool picking_ = false, sending_ = false, loading_ = false, loaded_ = false, sent_once_ = false;
  bool provider_messaging_ = false, http_sms_ = false, customer_hosted_mms_ = false;
  bool route_current_ = true, poppable_ = false, disposed_ = false;
  std::vector<nlohmann::json> messages_;
  std::optional<std::string> warning_;
  std::optional<int64_t> effective_profile_;
  QTimer poll_;
  KeyedListModel rows_{QStringLiteral("id"),
                       {"id", "outgoing", "sender", "peer", "invalid", "text", "attachments", "date", "newDay",
                        "groupStart", "groupEnd", "statusLabel", "statusIcon", "statusFailed", "canRetry"}};
  ChangeNotice flags_, texts_, pending_notice_;
};

}  // namespace quillon::ui
