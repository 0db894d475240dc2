/*
 * Carries one GET through a chain of requests and reports a single outcome. get() stores the
 * callbacks and request() opens a hop; headers() decides from the status whether to follow, fail
 * or start streaming, data() passes bytes on, and finished() settles the result. Success and
 * failure both go through finish(), where done_called_ makes the outcome final; cancel() sets the
 * same flag so that done stays silent. Neither that flag nor requests_ is ever reset, so an object
 * serves one get().
 */
#include "ui/settings/update/update_transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quillon::ui {
namespace {

bool secure(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

UpdateTransfer::UpdateTransfer(QNetworkAccessManager& network, const UpdaterSettings& settings, QObject* parent)
    : QObject(parent), network_(network), settings_(settings) {
  silence_.setSingleShot(true);
  connect(&silence_, &QTimer::timeout, this, [this] { finish(update_text::kGeneric); });
}

UpdateTransfer::~UpdateTransfer() { release(); }

void UpdateTransfer::get(const QUrl& url, Start start, Chunk chunk, Done done) {
  start_ = std::move(start);
  chunk_ = std::move(chunk);
  done_ = std::move(done);
  request(url);
}

void UpdateTransfer::cancel() {
  done_called_ = true;
  silence_.stop();
  release();
}

void UpdateTransfer::request(const QUrl& url) {
  if (!secure(url)) return finish(update_text::kSecure);
  // The first request and up to five redirects.
  if (++requests_ > 6) return finish(update_text::kRedirects);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  if (settings_.tls) request.setSslConfiguration(*settings_.tls);
  reply_ = network_.get(request);
  // Restarted here for each hop and in data() for each chunk, so the timeout bounds a silence, not
  // the whole transfer.
  silence_.start(settings_.timeout);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateTransfer::headers);
  connect(reply_, &QNetworkReply::readyRead, this, &UpdateTransfer::data);
  connect(reply_, &QNetworkReply::finished, this, &UpdateTransfer::finished);
}

void UpdateTransfer::headers() {
  if (!reply_ || streaming_ || done_called_) return;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 0) return;
  if (is_redirect(status)) {
    const QByteArray location = reply_->rawHeader("Location");
    if (location.isEmpty()) return finish(update_text::kRedirects);
    // Location may be relative: /b/x in a reply from /a/y keeps the host and replaces the path.
    // This reads reply_, so it must come before release() clears it.
    const QUrl next = reply_->url().resolved(QUrl::fromEncoded(location));
    release();
    return request(next);
  }
  if (status != 200) return finish(update_text::kUnavailable);
  streaming_ = true;
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (start_) start_(length.isValid() ? length.toLongLong() : 0);
}

void UpdateTransfer::data() {
  // Lets start run before the first chunk, even when bytes are signalled ahead of the headers.
  if (!streaming_) headers();
  if (!streaming_ || !reply_ || done_called_) return;
  const QByteArray chunk = reply_->readAll();
  if (chunk.isEmpty()) return;
  silence_.start(settings_.timeout);
  const QString error = chunk_ ? chunk_(chunk) : QString();
  if (!error.isEmpty()) finish(error);
}

void UpdateTransfer::finished() {
  if (!reply_ || done_called_) return;
  if (!streaming_) headers();
  if (!reply_ || done_called_) return;  // redirected, or failed by its status
  if (reply_->error() != QNetworkReply::NoError || !streaming_) return finish(update_text::kGeneric);
  // Bytes may still be buffered at the end. The chunk callback can refuse them, hence the check
  // that follows.
  data();
  if (!done_called_) finish({});
}

void UpdateTransfer::finish(const QString& error) {
  if (done_called_) return;
  done_called_ = true;
  silence_.stop();
  release();
  // Last: the callback may delete this transfer.
  if (Done done = std::move(done_)) done(error);
}

void UpdateTransfer::release() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  // Cleared and disconnected before abort(), which emits finished() synchronously and would
  // otherwise re-enter this object. Deletion is deferred because release() may be running inside
  // one of the reply's own signals.
  reply_ = nullptr;
  disconnect(reply, nullptr, this, nullptr);
  if (reply->isRunning()) reply->abort();
  reply->deleteLater();
}

}  // namespace quillon::ui
