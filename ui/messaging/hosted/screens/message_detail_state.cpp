#include "ui/messaging/hosted/screens/message_detail_state.h"

#include <QPointer>

#include <algorithm>

#include "ui/messaging/hosted/screens/hosted_screen_text.h"

namespace quillon::ui {

MessageDetailState::MessageDetailState(MessageSummary summary, NativeMessageRepository* messages, QObject* parent)
    : QObject(parent), summary_(std::move(summary)), repository_(messages) {}

void MessageDetailState::start() {
  if (started_ || !repository_) return;
  started_ = true;
  repository_->loadThread(summary_.id, [guard = QPointer(this)](Result<std::vector<MessageEntry>> thread) {
    if (!guard || !thread.ok()) return;
    guard->messages_ = std::move(thread.value());
    guard->loaded_ = true;
    QVariantList newest_first = guard->message_rows();
    std::reverse(newest_first.begin(), newest_first.end());
    guard->message_model_.setRows(newest_first);
    emit guard->loadedChanged();
  });
}

QVariantList MessageDetailState::message_rows() const {
  // No sender names here, and no repository: files as a file row, pictures by address.
  QVariantList rows = chatThreadRows(messages_, false);
  for (auto& r : rows) {
    QVariantMap m = r.toMap();
    m["attachments"] = QVariantList();
    r = m;
  }
  return rows;
}

}  // namespace quillon::ui
