/*
 * Sends one request and reduces its possible endings to a single queued callback. The timers and
 * the reply's signal handlers share one state and all end in the same closing step, where the
 * first to arrive wins and later ones are ignored. Received bytes gather in that state until the
 * reply finishes, a limit expires or the size is exceeded.
 */
#include "ui/platform/portal_http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace quillon::ui {
namespace {

AppError timeout_error() { return AppError::of(AppError::Kind::kTimeout, "The provider's portal did not answer in time."); }

}  // namespace

void portal_exchange(QNetworkAccessManager& network, QObject* context, PortalExchange exchange,
                     std::function<void(Result<PortalAnswer>)> done) {
  QNetworkRequest request{QUrl(QString::fromStdString(exchange.url))};
  if (exchange.tls) request.setSslConfiguration(*exchange.tls);
  // Secrets travel in these bodies and headers: never to wherever a redirect points.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : exchange.headers) {
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  QNetworkReply* reply = nullptr;
  if (exchange.body) {
    // Set after the caller's headers, so it replaces any content type among them.
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    reply = network.sendCustomRequest(request, exchange.method, QByteArray::fromStdString(*exchange.body));
  } else {
    reply = network.sendCustomRequest(request, exchange.method);
  }

  struct State {
    std::function<void(Result<PortalAnswer>)> done;
    QByteArray received;
  };
  // Shared because the closing step is copied into several handlers, which must all see the same
  // callback and buffer.
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  QPointer<QObject> guard(context);
  // The first of answer, failure, limit or overflow is the one reported; the
  // reply is closed at once so no connection outlives the exchange.
  auto finish = [state, reply, guard](Result<PortalAnswer> result) {
    // An emptied callback doubles as the mark that the exchange has ended.
    if (!state->done) return;
    auto once = std::move(state->done);
    state->done = nullptr;
    // Must come before the abort, which makes the reply emit finished and would otherwise enter
    // the handler below again.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    // Deferred because this may be running inside one of the reply's own signals. The timers are
    // its children and go with it.
    reply->deleteLater();
    if (!guard) return;
    // Queued so that the callback never runs inside the call; if the context dies first, the timer
    // does not fire it.
    QTimer::singleShot(0, guard.data(), [once, result] { once(result); });
  };

  // One timer serves two phases. With an open limit of 5 s and an answer limit of 10 s, a request
  // sent after 2 s has until 12 s for its headers to arrive. From then on only the total limit
  // applies.
  auto* phase = new QTimer(reply);
  phase->setSingleShot(true);
  QObject::connect(phase, &QTimer::timeout, reply, [finish] { finish(timeout_error()); });
  if (exchange.open_limit) phase->start(*exchange.open_limit);
  QObject::connect(reply, &QNetworkReply::requestSent, phase, [phase, limit = exchange.answer_limit] {
    if (limit) {
      phase->start(*limit);
    } else {
      phase->stop();
    }
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, phase, [phase] { phase->stop(); });
  if (exchange.total_limit) {
    auto* total = new QTimer(reply);
    total->setSingleShot(true);
    QObject::connect(total, &QTimer::timeout, reply, [finish] { finish(timeout_error()); });
    total->start(*exchange.total_limit);
  }
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [state, reply, finish, max = exchange.max_bytes, message = exchange.too_large_message] {
                     state->received += reply->readAll();
                     // Checked as data arrives, so an oversized answer is cut off early. Exactly
                     // the maximum is still accepted.
                     if (max && static_cast<size_t>(state->received.size()) > *max) {
                       finish(AppError::of(AppError::Kind::kFormat, message));
                     }
                   });
  QObject::connect(reply, &QNetworkReply::finished, reply, [state, reply, finish, max = exchange.max_bytes,
                                                            message = exchange.too_large_message] {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer came. Error statuses such as 404 do have one and are
    // delivered as ordinary answers.
    if (!status.isValid()) return finish(AppError::of(AppError::Kind::kNetwork, reply->errorString().toStdString()));
    state->received += reply->readAll();
    if (max && static_cast<size_t>(state->received.size()) > *max) {
      return finish(AppError::of(AppError::Kind::kFormat, message));
    }
    finish(PortalAnswer{status.toInt(), state->received.toStdString()});
  });
}

}  // namespace quillon::ui
