#pragma once

// One HTTP request of an attachment transfer: its reply, its time-out and
// the one ending that reaches the caller, whichever way it comes.

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

// The state of one request, shared by its signal handlers and its abort action.
struct TransferExchange {
  QPointer<QNetworkReply> reply;
  std::unique_ptr<QTimer> timer = std::make_unique<QTimer>();
  std::shared_ptr<TransferCancellation> token;
  std::function<void(Status)> done;
  std::function<void()> cleanup;  // the download's partial file
  bool over = false;

  void end(std::optional<AppError> error) {
    if (over) return;
    over = true;
    timer->stop();
    token->set_abort({});
    if (error && token->cancelled()) error = transfer_cancelled_error();
    if (error) {
      if (reply && reply->isRunning()) reply->abort();
      if (cleanup) cleanup();
    }
    if (reply) reply->deleteLater();
    auto finished = std::move(done);
    if (error) finished(*error);
    else finished(Ok{});
  }
};

inline int status_of(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace quillon::ui
