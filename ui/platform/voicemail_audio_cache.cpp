/*
 * Maps a voicemail id to a file path and hands callers that path once the file has content.
 * localFile answers at once from a non-empty file; otherwise it queues the callback under the
 * path, and the first one queued starts the address lookup and the download. The body goes to a
 * temporary file beside the target and is renamed on success. Success and failure both end in
 * finish, which answers the queued callbacks with the same result.
 */
#include "ui/platform/voicemail_audio_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>

#include <filesystem>
#include <memory>

#include "ui/messaging/attachments/attachment_transfer.h"

namespace quillon::ui {
namespace {

// Leaves room for the prefix, suffix and partial-file tail within 255 bytes.
constexpr size_t kPlainIdLimit = 200;

bool plain_id(const std::string& id) {
  // The longest plain name is 3 + 200 + 4 = 207 bytes, or 219 with the 12-byte ".XXXXXX.part"
  // tail.
  if (id.empty() || id.size() > kPlainIdLimit) return false;
  for (unsigned char c : id)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_' && c != '-')
      return false;
  return true;
}

}  // namespace

VoicemailAudioCache::VoicemailAudioCache(std::string cache_folder, Options options, QObject* parent)
    : QObject(parent), cache_folder_(std::move(cache_folder)), transfer_(std::make_unique<AttachmentTransfer>()) {
  if (options.tls) transfer_->setTls(*options.tls);
}

VoicemailAudioCache::~VoicemailAudioCache() {
  // Downloads that end as the transfer goes have nobody left to tell.
  in_flight_.clear();
  // QObject's destructor has not run yet, so a callback fired here still passes its guard; finish
  // then finds no entry and returns.
  transfer_.reset();
}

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
  // QFileInfo::size() is 0 for a missing file as well as an empty one, so both lead to a download.
  if (QFileInfo(QString::fromStdString(path)).size() > 0) return done(path);
  auto [it, fresh] = in_flight_.try_emplace(path);
  it->second.push_back(std::move(done));
  if (!fresh) return;

  // A partial file of our own (0600, created exclusively): a body is renamed
  // into place only when complete.
  auto partial = std::make_shared<QTemporaryFile>(QString::fromStdString(path) + ".XXXXXX.part");
  if (!partial->open()) return finish(path, AppError::of(AppError::Kind::kOther, "The voicemail cache cannot be written."));
  // Closing keeps the file on disk. The callbacks share the object, and its auto-remove deletes
  // the partial file when a failed attempt lets go of it.
  partial->close();
  QPointer<VoicemailAudioCache> guard(this);
  address([this, guard, path, partial](Result<std::string> url) {
    if (!guard) return;
    if (!url.ok()) return finish(path, url.error());
    // Nothing cancels it: a download outlives the screen that asked for it.
    auto token = TransferCancellation::make();
    transfer_->download(url.value(), partial->fileName().toStdString(), 0, token, {}, [this, guard, path, partial](Status r) {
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
  // The entry leaves the map before the callbacks run, so one of them may call localFile for the
  // same path and start afresh.
  auto node = in_flight_.extract(path);
  if (node.empty()) return;
  for (auto& waiter : node.mapped()) waiter(result);
}

}  // namespace quillon::ui
