/*
 * Fetches pictures over HTTP or HTTPS into a disk cache and lets loaders that want the same URL
 * share one running download. A loader's load() joins the download listed for its URL or creates
 * one, and the download reports through done() whether it ended in a cache hit, a refusal or a
 * network reply. The folder, TLS settings and download table are shared by the whole process
 * without a lock, so loaders belong on one thread.
 */
#include "ui/controls/persistent_image_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include "ui/controls/control_rules.h"

namespace quillon::ui {

// One download of one URL; every loader waiting on it gets the same file.
class ImageDownload : public QObject {
  Q_OBJECT
 public:
  explicit ImageDownload(QString url) : url_(std::move(url)) {}
  void start();

 signals:
  void done(QString path);  // empty when there is no file

 private:
  void finish(const QString& path);

  QString url_;
  QNetworkAccessManager* network_ = nullptr;
  QByteArray body_;
  bool finished_ = false;
};

namespace {

QString& cache_folder_override() {
  static QString folder;
  return folder;
}
std::optional<QSslConfiguration>& tls_override() {
  static std::optional<QSslConfiguration> tls;
  return tls;
}
QHash<QString, QPointer<ImageDownload>>& in_flight() {
  static QHash<QString, QPointer<ImageDownload>> table;
  return table;
}

QString cache_path(const QString& url) {
  return QDir(PersistentImageLoader::cache_folder())
      .filePath(QString::fromStdString(image_cache_key(url.toStdString())) + QStringLiteral(".image"));
}

}  // namespace

void ImageDownload::start() {
  const QUrl parsed(url_, QUrl::StrictMode);
  // Only the web: file: and qrc: would read local files into the cache.
  if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
    return finish({});
  }
  const QString path = cache_path(url_);
  // A missing file and an empty one both have size 0, so either leads to a download. A hit emits
  // done() before start() returns.
  if (QFileInfo(path).size() > 0) return finish(path);
  network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(parsed);
  request.setTransferTimeout(8000);
  if (tls_override()) request.setSslConfiguration(*tls_override());
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    body_ += reply->readAll();
    // Stops an oversized body while it arrives. The abort ends the reply with an error, so the
    // finished handler below reports the failure. A body of exactly 5 MiB is still accepted.
    if (body_.size() > PersistentImageLoader::kMaxBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, path] {
    reply->deleteLater();
    body_ += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299 || body_.isEmpty() ||
        body_.size() > PersistentImageLoader::kMaxBytes) {
      return finish({});
    }
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);  // the cache file appears only once it is whole
    if (!file.open(QIODevice::WriteOnly) || file.write(body_) != body_.size() || !file.commit()) return finish({});
    finish(path);
  });
}

void ImageDownload::finish(const QString& path) {
  // Waiting loaders hear of the end once. Deletion is deferred because this runs inside the
  // object's own start() or reply handlers.
  if (finished_) return;
  finished_ = true;
  emit done(path);
  deleteLater();
}

void PersistentImageLoader::set_cache_folder(const QString& folder) { cache_folder_override() = folder; }

QString PersistentImageLoader::cache_folder() {
  if (!cache_folder_override().isEmpty()) return cache_folder_override();
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath("branding-cache");
}

void PersistentImageLoader::set_tls(std::optional<QSslConfiguration> tls) { tls_override() = std::move(tls); }

int PersistentImageLoader::downloads_in_flight() {
  int n = 0;
  for (const auto& download : in_flight()) n += download ? 1 : 0;
  return n;
}

void PersistentImageLoader::set_url(const QString& url) {
  if (url == url_) return;
  url_ = url;
  emit urlChanged();
  // Drops the previous URL's picture before loading, since load() may set the new file before it
  // returns.
  if (!file_.isEmpty()) {
    file_.clear();
    emit fileChanged();
  }
  load();
}

void PersistentImageLoader::load() {
  if (url_.isEmpty()) return;
  const QString url = url_;
  // The table holds guarded pointers, so an entry whose download was deleted reads as null and is
  // replaced.
  QPointer<ImageDownload> download = in_flight().value(url);
  const bool fresh = !download;
  if (fresh) {
    download = new ImageDownload(url);
    in_flight().insert(url, download);
  }
  connect(download, &ImageDownload::done, this, [this, url, download](const QString& path) {
    // The entry goes before fileChanged is emitted, and only if it still names this download, so a
    // newer one for the same URL stays listed.
    if (in_flight().value(url) == download) in_flight().remove(url);
    // The loader may have been given another URL while it waited; the late answer is then ignored.
    if (path.isEmpty() || url != url_) return;
    file_ = QUrl::fromLocalFile(path);
    emit fileChanged();
  });
  // The table entry goes too when the download ends without any loader left.
  connect(download, &ImageDownload::done, download, [url, download] {
    if (in_flight().value(url) == download) in_flight().remove(url);
  });
  // Started only after both connections are made, because a cache hit or a refused URL emits
  // done() at once.
  if (fresh) download->start();
}

}  // namespace quillon::ui

#include "persistent_image_loader.moc"
