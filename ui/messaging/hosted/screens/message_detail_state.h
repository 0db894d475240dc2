#pragma once

// A local conversation of the native program, read once; its composer row
// is shown but sends nothing.

#include <QObject>
#include <QVariantList>

#include "ui/controls/keyed_list_model.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/messaging/hosted/native_message_repository.h"
#include "ui/messaging/hosted/screens/hosted_screen_text.h"

namespace quillon::ui {

class MessageDetailState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString address READ address CONSTANT)
  Q_PROPERTY(bool groupChat READ group_chat CONSTANT)
  // The thread has loaded (a failed load keeps the progress indicator).
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  // Newest first, as the thread shows them, by message id.
  Q_PROPERTY(quillon::ui::KeyedListModel* messages READ message_model CONSTANT)

 public:
  MessageDetailState(MessageSummary summary, NativeMessageRepository* messages, QObject* parent = nullptr);

  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose() {}
  // The composer's buttons: shown and enabled, with no effect.
  Q_INVOKABLE void send() {}
  Q_INVOKABLE void attach() {}

  QString name() const { return QString::fromStdString(summary_.name); }
  QString address() const { return QString::fromStdString(summary_.xmpp_jid); }
  bool group_chat() const { return summary_.is_group_chat; }
  bool loaded() const { return loaded_; }
  // Oldest first.
  QVariantList message_rows() const;
  KeyedListModel* message_model() { return &message_model_; }
  const std::vector<MessageEntry>& messages() const { return messages_; }

 signals:
  void loadedChanged();

 private:
  MessageSummary summary_;
  NativeMessageRepository* repository_;
  std::vector<MessageEntry> messages_;
  bool loaded_ = false, started_ = false;
  KeyedListModel message_model_{QStringLiteral("id"), chatThreadFields()};
};

}  // namespace quillon::ui
