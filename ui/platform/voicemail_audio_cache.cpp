#include "ui/platform/voicemail_audio_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <memory>


namespace quillon::ui {
namespace {

constexpr std::chrono::milliseconds kIdleLimit{30000};

AppError format_error(std::string message) { return AppError::of(AppError::Kind::kFormat, std::move(message)); }
AppError too_large() { return AppError::of(AppError::Kind::kAttachmentSize, kAudioTooLarge); }

bool allowed_address(const QUrl& url) {
  if (url.scheme() == "https") return !url.host().isEmpty();
  return url.scheme() == "http" && (url.host() == "127.0.0.1" || url.host() == "localhost");
}

// Streams one GET into target: only a complete 200 body counts.
void http_download(QNetworkAccessManager& network, const VoicemailAudioCache::Options& options,
                   const std::string& address, const std::string& target, ResultCallback<Ok> done) {
  const QUrl url(QString::fromStdString(address));
  if (!allowed_address(url)) return done(format_error(kAudioRequiresHttps));
  auto file = std::make_shared<QFile>(QString::fromStdString(target));
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
    return done(AppError::of(AppError::Kind::kOther, file->errorString().toStdString()));
  QNetworkRequest request(url);
  if (options.tls) request.setSslConfiguration(*options.tls);
  const int64_t max = options.max_bytes;
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network.get(request);
  auto once = std::make_shared<ResultCallback<Ok>>(std::move(done));
  auto finish = [once, reply, file](Result<Ok> result) {
    if (!*once) return;
    auto callback = std::move(*once);
    *once = nullptr;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
    file->close();
    callback(std::move(result));
  };
  auto* idle = new QTimer(reply);
  idle->setSingleShot(true);
  QObject::connect(idle, &QTimer::timeout, reply, [finish] {
    finish(AppError::of(AppError::Kind::kTimeout, "The voicemail audio did not arrive in time."));
  });
  idle->start(kIdleLimit);
  auto status_ok = [reply, finish] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) return true;
    finish(AppError::of(AppError::Kind::kHttp, "Attachment download failed (" + std::to_string(status) + ")."));
    return false;
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, finish, status_ok, max] {
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || !status_ok()) return;
    if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > max)
      finish(too_large());
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, idle, finish, max] {
    idle->start(kIdleLimit);
    const QByteArray chunk = reply->readAll();
    if (file->size() + chunk.size() > max) return finish(too_large());
    if (file->write(chunk) != chunk.size())
      finish(AppError::of(AppError::Kind::kOther, file->errorString().toStdString()));
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, file, finish, status_ok, max] {
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
        reply->error() != QNetworkReply::NoError) {
      if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !status_ok()) return;
      return finish(AppError::of(AppError::Kind::kNetwork, reply->errorString().toStdString()));
    }
    if (!status_ok()) return;
    const QByteArray rest = reply->readAll();
    if (file->size() + rest.size() > max) return finish(too_large());
    if (file->write(rest) != rest.size() || !file->flush())
      return finish(AppError::of(AppError::Kind::kOther, file->errorString().toStdString()));
    finish(Ok{});
  });
}

// Leaves room for the prefix, suffix and partial-file tail within 255 bytes.
constexpr size_t kPlainIdLimit = 200;

bool plain_id(const std::string& id) {
  if (id.empty() || id.size() > kPlainIdLimit) return false;
  for (unsigned char c : id)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_' && c != '-')
      return false;
  return true;
}

}  // namespace

VoicemailAudioCache::VoicemailAudioCache(std::string cache_folder, Options options, QObject* parent)
    : QObject(parent), cache_folder_(std::move(cache_folder)), network_(new QNetworkAccessManager(this)) {
  download_ = [this, options](const std::string& url, const std::string& target, ResultCallback<Ok> done) {
    http_download(*network_, options, url, target, std::move(done));
  };
}

VoicemailAudioCache::VoicemailAudioCache(std::string cache_folder, Download download, QObject* parent)
    : QObject(parent), cache_folder_(std::move(cache_folder)), download_(std::move(download)) {}

std::string VoicemailAudioCache::folder() const { return cache_folder_ + "/voicemail-audio"; }

std::string VoicemailAudioCache::file_name(const std::string& voicemail_id) {
  if (plain_id(voicemail_id)) return "vm-" + voicemail_id + ".wav";
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(voicemail_id), QCryptographicHash::Sha256);
  return "vm-" + hash.toHex().toStdString() + ".wav";
}

void VoicemailAudioCache::localFile(const std::string& voicemail_id, AddressProvider address,
                                    ResultCallback<std::string> done) {
  const QString dir = QString::fromStdString(folder());
  if (!QDir().mkpath(dir)) return done(AppError::of(AppError::Kind::kOther, "The voicemail cache cannot be created."));
  const std::string path = folder() + "/" + file_name(voicemail_id);
  if (QFileInfo(QString::fromStdString(path)).size() > 0) return done(path);
  auto [it, fresh] = in_flight_.try_emplace(path);
  it->second.push_back(std::move(done));
  if (!fresh) return;

  // A partial file of our own (0600, created exclusively): a body is renamed
  // into place only when complete.
  auto partial = std::make_shared<QTemporaryFile>(QString::fromStdString(path) + ".XXXXXX.part");
  if (!partial->open()) return finish(path, AppError::of(AppError::Kind::kOther, "The voicemail cache cannot be written."));
  partial->close();
  QPointer<VoicemailAudioCache> guard(this);
  address([this, guard, path, partial](Result<std::string> url) {
    if (!guard) return;
    if (!url.ok()) return finish(path, url.error());
    download_(url.value(), partial->fileName().toStdString(), [this, guard, path, partial](Result<Ok> r) {
      if (!guard) return;
      if (!r.ok()) return finish(path, r.error());
      std::error_code ec;
      std::filesystem::rename(partial->fileName().toStdString(), path, ec);
      if (ec) return finish(path, AppError::of(AppError::Kind::kOther, ec.message()));
      partial->setAutoRemove(false);
      finish(path, path);
    });
  });
}

void VoicemailAudioCache::finish(const std::string& path, Result<std::string> result) {
  auto node = in_flight_.extract(path);
  if (node.empty()) return;
  for (auto& waiter : node.mapped()) waiter(result);
}

}  // namespace quillon::ui
