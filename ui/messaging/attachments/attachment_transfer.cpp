/*
 * Streams one attachment to or from storage over HTTP, with signals of the network reply driving
 * each step. Checks made before the request exists answer through `done` directly, so a caller can
 * be answered before the call returns; from then on each outcome goes through `end` of a shared
 * TransferExchange. The signal handlers hold that exchange and look at its `over` flag, so a
 * signal arriving late changes nothing. A single timer per exchange is restarted with a different
 * limit as the transfer moves from one phase to the next.
 */
#include "ui/messaging/attachments/attachment_transfer.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/attachments/transfer_exchange.h"
#include "ui/platform/attachment_errors.h"

namespace quillon::ui {
namespace {

// No addresses in the text: signed storage URLs are credentials of a kind.
AppError network_error(QNetworkReply::NetworkError code) {
  return AppError::of(AppError::Kind::kNetwork,
                      "The attachment transfer failed (network error " + std::to_string(static_cast<int>(code)) + ").");
}

AppError timeout_error() { return AppError::of(AppError::Kind::kTimeout, "The attachment transfer timed out."); }

// The address goes into the `url` field and stays out of the message: "download" with 404 gives
// "Attachment download failed (404)."
AppError status_error(const char* what, int status, const std::string& url) {
  AppError error = AppError::of(AppError::Kind::kHttp,
                                std::string("Attachment ") + what + " failed (" + std::to_string(status) + ").");
  error.url = url;
  return error;
}

}  // namespace

std::optional<AppError> AttachmentTransfer::checkUrl(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  const QString host = parsed.host();
  if (parsed.isValid() && !host.isEmpty() &&
      (scheme == "https" || (scheme == "http" && (host == "127.0.0.1" || host == "localhost")))) {
    return std::nullopt;
  }
  return format_error("Attachment storage requires HTTPS.");
}

void AttachmentTransfer::download(const std::string& url, const std::string& target, int64_t expected_size,
                                  std::shared_ptr<TransferCancellation> token, Progress progress,
                                  std::function<void(Status)> done) {
  if (token->cancelled()) return done(transfer_cancelled_error());
  if (auto bad = checkUrl(url)) return done(*bad);
  QNetworkRequest request{QUrl(QString::fromStdString(url))};
  // A redirect then arrives as an ordinary 302 reply, which `read_head` refuses. Following it
  // would reach an address `checkUrl` has not seen.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (tls_) request.setSslConfiguration(*tls_);

  auto x = std::make_shared<TransferExchange>();
  x->token = token;
  x->done = std::move(done);
  auto file = std::make_shared<QFile>(QString::fromStdString(target));
  // The file may not have been opened or created yet when a transfer fails, hence the existence
  // test.
  x->cleanup = [file] {
    file->close();
    if (file->exists()) file->remove();
  };
  x->reply = network_.get(request);
  QNetworkReply* reply = x->reply;
  // The exchange holds the token, so a strong pointer in the token's hook would close a cycle and
  // keep both alive.
  token->set_abort([weak = std::weak_ptr<TransferExchange>(x)] {
    if (auto x = weak.lock()) x->end(transfer_cancelled_error());
  });
  // Catches a cancel that came before the hook was in place.
  if (token->cancelled()) return x->end(transfer_cancelled_error());

  struct Body {
    bool head_read = false;
    int64_t received = 0;
    int64_t total = 0;
  };
  auto body = std::make_shared<Body>();
  // Whichever signal comes first examines the head, and the flag keeps the file from being
  // truncated twice. False means the exchange has just been ended. A repeated call returns true
  // even after a refusal, so the body and finish handlers test `over` before they call it.
  const auto read_head = [x, body, file, url, expected_size]() -> bool {
    if (body->head_read) return true;
    body->head_read = true;
    const int status = status_of(x->reply);
    if (status != 200) {
      x->end(status_error("download", status, url));
      return false;
    }
    const QVariant declared = x->reply->header(QNetworkRequest::ContentLengthHeader);
    // -1 marks a missing Content-Length. Both sizes are tested before the file is opened, so an
    // oversized attachment writes nothing.
    const int64_t length = declared.isValid() ? declared.toLongLong() : -1;
    if (length > kAttachmentSizeLimit || expected_size > kAttachmentSizeLimit) {
      x->end(attachment_size_error(kAttachmentSizeLimit));
      return false;
    }
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      x->end(format_error("The attachment could not be written."));
      return false;
    }
    // Stays 0 when neither side knows the size; progress is then not reported.
    body->total = length > 0 ? length : expected_size;
    return true;
  };

  x->timer->setSingleShot(true);
  x->timer->setInterval(static_cast<int>(std::max(limits_.head, limits_.chunk_gap).count()));
  QObject::connect(x->timer.get(), &QTimer::timeout, reply, [x] { x->end(timeout_error()); });
  // This countdown covers the response head; each body chunk replaces it with the shorter or equal
  // wait set by `chunk_gap`, so a long download may run on while data keeps coming.
  x->timer->start(static_cast<int>(limits_.head.count()));
  const int gap = static_cast<int>(limits_.chunk_gap.count());
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [read_head] { read_head(); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [x, body, file, read_head, progress, gap] {
    if (x->over || !read_head()) return;
    x->timer->start(gap);
    const QByteArray chunk = x->reply->readAll();
    if (x->token->cancelled()) return x->end(transfer_cancelled_error());
    body->received += chunk.size();
    // Counts the bytes that really arrive, since a server may declare no length. The test comes
    // before the write, so the excess chunk is not stored.
    if (body->received > kAttachmentSizeLimit) return x->end(attachment_size_error(kAttachmentSizeLimit));
    if (file->write(chunk) != chunk.size()) return x->end(format_error("The attachment could not be written."));
    if (body->total >= 1 && progress) {
      // 150000 of 300000 bytes reports 0.5. The clamp matters when `total` came from
      // `expected_size` and the body turns out longer.
      progress(std::clamp(static_cast<double>(body->received) / static_cast<double>(body->total), 0.0, 1.0));
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [x, body, file, read_head, expected_size] {
    if (x->over) return;
    // Status 0 means no HTTP answer came at all. Qt also sets an error for answers such as 404, so
    // those must fall through to `read_head`, which reports the status; an error left after that
    // is a body that broke off.
    if (x->reply->error() != QNetworkReply::NoError && status_of(x->reply) == 0) {
      return x->end(network_error(x->reply->error()));
    }
    if (!read_head()) return;
    if (x->reply->error() != QNetworkReply::NoError) return x->end(network_error(x->reply->error()));
    if (!file->flush()) return x->end(format_error("The attachment could not be written."));
    // 900 bytes received for an expected 1000 fails here; an expected size of 0 skips the test.
    if (expected_size > 0 && expected_size != body->received) {
      return x->end(format_error("Attachment download was incomplete."));
    }
    // Closed before success is reported, because the receiver may rename or read the file at once.
    file->close();
    x->end(std::nullopt);
  });
}

void AttachmentTransfer::upload(const std::string& url, const AttachmentDraft& draft, const std::string& content_type,
                                std::shared_ptr<TransferCancellation> token, Progress progress,
                                std::function<void(Status)> done, const Headers& headers) {
  if (token->cancelled()) return done(transfer_cancelled_error());
  const QFileInfo info(QString::fromStdString(draft.path));
  // A missing file counts as length 0 and so ends in the "changed or is empty" error below.
  const int64_t length = info.exists() ? info.size() : 0;
  if (length > kAttachmentSizeLimit) return done(attachment_size_error(kAttachmentSizeLimit, draft.filename));
  if (length != draft.byte_size || length < 1) return done(format_error("The file changed or is empty. Select it again."));
  if (auto bad = checkUrl(url)) return done(*bad);
  // Nothing owns the file until the reply exists, so the failing branch deletes it. Later the
  // reply becomes its parent and frees it, which keeps it alive while the body is read from it.
  auto file = new QFile(info.filePath());
  if (!file->open(QIODevice::ReadOnly)) {
    delete file;
    return done(format_error("The file changed or is empty. Select it again."));
  }
  QNetworkRequest request{QUrl(QString::fromStdString(url))};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (tls_) request.setSslConfiguration(*tls_);
  request.setRawHeader("Content-Type", QByteArray::fromStdString(content_type));
  for (const auto& [name, values] : headers) {
    QByteArray joined;
    // The values "a" and "b" of one name go out as "a, b".
    for (const auto& v : values) joined += (joined.isEmpty() ? "" : ", ") + QByteArray::fromStdString(v);
    request.setRawHeader(QByteArray::fromStdString(name), joined);
  }
  // Set after the caller's headers, so the measured length wins over a Content-Length among them.
  request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant::fromValue<qint64>(length));

  auto x = std::make_shared<TransferExchange>();
  x->token = token;
  x->done = std::move(done);
  x->reply = network_.put(request, file);
  QNetworkReply* reply = x->reply;
  file->setParent(reply);
  token->set_abort([weak = std::weak_ptr<TransferExchange>(x)] {
    if (auto x = weak.lock()) x->end(transfer_cancelled_error());
  });
  if (token->cancelled()) return x->end(transfer_cancelled_error());

  x->timer->setSingleShot(true);
  QObject::connect(x->timer.get(), &QTimer::timeout, reply, [x] { x->end(timeout_error()); });
  // A deadline for sending the whole body, not restarted by progress. Once all bytes are out, the
  // progress handler swaps it for the head limit.
  x->timer->start(static_cast<int>(limits_.upload_body.count()));
  const int head = static_cast<int>(limits_.head.count());
  const int gap = static_cast<int>(limits_.chunk_gap.count());
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [x, progress, length, head](qint64 sent, qint64) {
    if (x->over) return;
    if (x->token->cancelled()) return x->end(transfer_cancelled_error());
    if (sent > 0 && progress) progress(std::min(1.0, static_cast<double>(sent) / static_cast<double>(length)));
    if (sent >= length) x->timer->start(head);  // the body is out; now the answer
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [x, gap] {
    if (x->over) return;
    x->timer->start(gap);
    x->reply->readAll();  // drained and dropped
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [x, url] {
    if (x->over) return;
    const int status = status_of(x->reply);
    if (status == 0) return x->end(network_error(x->reply->error()));
    // Tested before the general range, so that a 415 gets its own error kind instead of
    // "Attachment upload failed (415)."
    if (is_attachment_type_rejection(status, std::nullopt)) return x->end(attachment_type_error());
    // Redirects are not followed, so a 302 also ends here as a failure.
    if (status < 200 || status > 299) return x->end(status_error("upload", status, url));
    x->end(std::nullopt);
  });
}

}  // namespace quillon::ui
