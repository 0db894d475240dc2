/*
 * Sends and downloads message attachments through an HTTP relay, encrypting the content before it
 * goes up. Sending leads from the draft through upload, which checks and encrypts it, and post,
 * which transfers it, to a send command carrying the returned address. Downloading goes through
 * the shared cache to fetch, which checks, decrypts and writes the part file. The configuration is
 * requested again at several points on both paths instead of being carried along. Both transfers
 * end through a TransferExchange, which also holds their timer.
 */
#include "ui/messaging/attachments/mmsg_attachment_repository.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <fstream>

#include "ui/domain/provisioning_payload.h"
#include "ui/messaging/attachments/mmsg_crypto.h"
#include "ui/messaging/attachments/transfer_exchange.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/platform/async.h"
#include "ui/platform/attachment_errors.h"

namespace quillon::ui {
namespace {

using CommandJson = nlohmann::json;

// Serves twice: as the step in which upload progress is reported and as the largest upload
// response accepted.
constexpr int64_t kChunk = 65'536;

AppError http_error(std::string message) { return AppError::of(AppError::Kind::kHttp, std::move(message)); }

int64_t now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs `work` on a worker and answers on the UI thread.
template <class T>
void off_ui(std::function<T()> work, std::function<void(T)> done) {
  (void)QtConcurrent::run([work = std::move(work), done = std::move(done)]() mutable {
    // work runs on a worker thread, so it must not touch the repository. The result is held by
    // pointer, which keeps the posted closure copyable for any T and lets done take the value by
    // move.
    auto result = std::make_shared<T>(work());
    post_to_ui([done = std::move(done), result] { done(std::move(*result)); });
  });
}

}  // namespace

MmsgAttachmentRepository::MmsgAttachmentRepository(Command command, RelaySettings settings, std::string cache_root,
                                                   AttachmentTransferLimits limits)
    : command_(std::move(command)), settings_(std::move(settings)), limits_(limits), cache_(std::move(cache_root)) {
#ifdef QUILLON_TEST_HOOKS
  // Whole-program runs trust their loopback relay's CA, as the portal's.
  if (const QByteArray path = qgetenv("QUILLON_TEST_CA_FILE"); !path.isEmpty()) {
    // Replaces the default CA set, so the requests then accept just the certificates from that
    // file. When tls_ stays empty, they use Qt's default configuration.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(path)));
    tls_ = std::move(tls);
  }
#endif
}

// Asks anew on each call, so a change during a long transfer shows at the next step. Parsing and
// the scope check come before done sees the result.
void MmsgAttachmentRepository::config(std::function<void(Result<MmsgConfig>)> done) {
  command_({{"op", "attachmentConfig"}},
           [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](Result<CommandJson> reply) {
             // The repository may be gone when the reply comes; done is then not called at all.
             if (alive.expired()) return;
             if (!reply.ok()) return done(reply.error());
             done(scope_.check(MmsgConfig::fromJson(reply.value(), settings_)));
           });
}

void MmsgAttachmentRepository::downloadAttachment(const MessageAttachment& attachment,
                                                  std::shared_ptr<TransferCancellation> token, Progress progress,
                                                  std::function<void(Result<std::string>)> done) {
  // The generic interface may hand over another kind of attachment, which is answered with an
  // error before any request is made.
  const auto* sip = dynamic_cast<const SipAttachment*>(&attachment);
  if (!sip) return done(format_error(kInvalidAttachment));
  downloadAttachment(*sip, std::move(token), std::move(progress), std::move(done));
}

void MmsgAttachmentRepository::attachmentPreview(const MessageAttachment& attachment,
                                                 std::shared_ptr<TransferCancellation> token,
                                                 std::function<void(Result<std::optional<std::string>>)> done) {
  const auto* sip = dynamic_cast<const SipAttachment*>(&attachment);
  if (!sip) return done(format_error(kInvalidAttachment));
  attachmentPreview(*sip, std::move(token), std::move(done));
}

void MmsgAttachmentRepository::sendAttachments(const std::string& uri, const std::string& caption,
                                               const std::vector<AttachmentDraft>& drafts,
                                               std::shared_ptr<TransferCancellation> token, Progress progress,
                                               std::function<void(Result<MessageEntry>)> done) {
  if (drafts.size() != 1) return done(format_error("Choose one attachment at a time."));
  // Copied, like the other captures, because the caller's references may be gone by the time the
  // replies arrive.
  const AttachmentDraft draft = drafts.front();
  config([=, this](Result<MmsgConfig> first) {
    if (!first.ok()) return done(first.error());
    upload(draft, first.value(), token, progress, [=, this](Result<SipAttachment> uploaded) {
      if (!uploaded.ok()) return done(uploaded.error());
      const SipAttachment attachment = uploaded.value();
      const std::string body = SipAttachmentMessage{caption, {attachment}, false}.encode();
      // Counts the bytes of the whole encoded message, which needs the address the upload
      // returned, so it cannot be checked earlier. A retry with a shorter caption does not upload
      // again, since the caption is not part of the identity remembered in upload.
      if (body.size() > 1000) return done(format_error("Shorten the caption or filename before sending this attachment."));
      if (token->cancelled()) return done(transfer_cancelled_error());
      // The upload can take long, so the profile for the send command comes from a fresh
      // configuration.
      config([=, this](Result<MmsgConfig> again) {
        if (!again.ok()) return done(again.error());
        // The last look at the token: once the command is issued, a cancel no longer changes the
        // outcome here.
        if (token->cancelled()) return done(transfer_cancelled_error());
        // Uploading ends at 0.85, the send command starts at 0.95 and its reply makes it 1.0.
        if (progress) progress(0.95);
        const CommandJson send = {{"op", "send"}, {"uri", uri}, {"profileId", again.value().profile_id}, {"text", body},
                           {"contentType", kFileTransferContentType}};
        command_(send, [=](Result<CommandJson> reply) {
          if (!reply.ok()) return done(reply.error());
          if (progress) progress(1.0);
          MessageEntry entry;
          if (const auto id = reply.value().find("id"); id != reply.value().end()) {
            // The id may come as a string or a number: "42" and 42 both give the text 42. One that
            // does not parse becomes 0.
            const std::string text = id->is_string() ? id->get<std::string>() : id->dump();
            entry.id = provisioning_text::parse_integer(text).value_or(0);
          }
          entry.text = caption;
          entry.sender = uri;
          entry.date = DateTime{QDateTime::currentMSecsSinceEpoch(), false};
          entry.attachments = {attachment};
          done(entry);
        });
      });
    });
  });
}

void MmsgAttachmentRepository::upload(const AttachmentDraft& draft, const MmsgConfig& config,
                                      std::shared_ptr<TransferCancellation> token, Progress progress,
                                      std::function<void(Result<SipAttachment>)> done) {
  if (token->cancelled()) return done(transfer_cancelled_error());
  const QFileInfo info(QString::fromStdString(draft.path));
  // A missing file counts as 0 bytes and fails the check for a changed or empty file.
  const int64_t length = info.exists() ? info.size() : 0;
  if (length > kAttachmentSizeLimit) return done(attachment_size_error(kAttachmentSizeLimit, draft.filename));
  if (length != draft.byte_size || length < 1) return done(format_error("The file changed or is empty. Select it again."));
  const int64_t modified = info.lastModified().toMSecsSinceEpoch() * 1000;
  // The write time keeps an edited file of equal size from matching an earlier upload, and the
  // scope keeps uploads of different scopes apart. The replace handler is needed because dump
  // would otherwise throw on a path or name that is not valid UTF-8.
  const std::string identity =
      CommandJson::array({config.scope, draft.path, draft.filename, draft.content_type, draft.byte_size, modified})
          .dump(-1, ' ', false, CommandJson::error_handler_t::replace);
  // A draft already uploaded is answered within the call, without progress or a request.
  if (const auto memo = uploaded_.find(identity); memo != uploaded_.end()) return done(memo->second);
  if (progress) progress(0.02);
  // Exactly one of the two is set, so sealed may be read once error is known to be empty.
  struct Sealing {
    std::optional<MmsgCrypto::Sealed> sealed;
    std::optional<AppError> error;
  };
  const std::string path = draft.path;
  const int64_t expected = draft.byte_size;
  off_ui<Sealing>(
      [path, expected] {
        std::ifstream in(path, std::ios::binary);
        std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file may have changed since the check on the UI thread, and the size announced in
        // the message has to match what is encrypted.
        if (static_cast<int64_t>(plain.size()) != expected) return Sealing{{}, format_error("File changed before upload.")};
        auto sealed = MmsgCrypto::encrypt(plain);
        if (!sealed) return Sealing{{}, format_error("The attachment could not be encrypted.")};
        return Sealing{std::move(sealed), {}};
      },
      [=, this, alive = std::weak_ptr<bool>(alive_)](Sealing result) {
        if (alive.expired()) return;
        if (result.error) return done(*result.error);
        if (token->cancelled()) return done(transfer_cancelled_error());
        // this-> is needed because the parameter config hides the method. The sealed data sits
        // behind a shared pointer, as the callback must be copyable, and the blob is then moved on
        // without a copy.
        this->config([=, this, sealed = std::make_shared<MmsgCrypto::Sealed>(std::move(*result.sealed))](
                         Result<MmsgConfig> again) {
          if (!again.ok()) return done(again.error());
          if (progress) progress(0.15);
          post(draft, again.value(), identity, std::move(sealed->blob), sealed->hash, sealed->key, token, progress,
               done);
        });
      });
}

void MmsgAttachmentRepository::post(const AttachmentDraft& draft, const MmsgConfig& config,
                                    const std::string& identity, std::string blob, std::string hash, std::string key,
                                    std::shared_ptr<TransferCancellation> token, Progress progress,
                                    std::function<void(Result<SipAttachment>)> done) {
  const std::string boundary = "quillon-" + std::to_string(now_micros());
  const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"sender\"\r\n\r\n" +
                           config.sender + "\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"encrypted\"\r\n\r\ntrue\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"attachment.enc\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  const auto head_size = static_cast<int64_t>(head.size());
  const auto blob_size = static_cast<int64_t>(blob.size());
  // Must outlive this call, as the reply reads from it later; further down the reply becomes its
  // parent and deletes it.
  auto body = new QBuffer();
  body->setData(QByteArray::fromStdString(head + blob + tail));
  body->open(QIODevice::ReadOnly);

  QNetworkRequest request{QUrl(QString::fromStdString(config.upload_uri))};
  // A redirect is not followed: an answer such as 302 arrives as the status and fails the check
  // for 200.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (tls_) request.setSslConfiguration(*tls_);
  request.setRawHeader("X-Api-Key", QByteArray::fromStdString(settings_.api_key));
  request.setRawHeader("Content-Type", QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
  request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant::fromValue<qint64>(body->size()));

  auto x = std::make_shared<TransferExchange>();
  x->token = token;
  // Filled by the finished handler before it ends the exchange without an error; the success path
  // of done relies on that order.
  auto result = std::make_shared<std::optional<SipAttachment>>();
  x->done = [=, this, alive = std::weak_ptr<bool>(alive_)](Status status) {
    if (alive.expired()) return;
    if (!status.ok()) return done(status.error());
    // Remembered on success only, so a failed upload is tried again in full.
    uploaded_[identity] = **result;
    done(**result);
  };
  x->reply = network_.post(request, body);
  QNetworkReply* reply = x->reply;
  body->setParent(reply);
  // The token can outlive the exchange, so the hook holds it weakly and does nothing once it is
  // gone.
  token->set_abort([weak = std::weak_ptr<TransferExchange>(x)] {
    if (auto x = weak.lock()) x->end(transfer_cancelled_error());
  });
  // Catches a cancel that came before the hook was in place.
  if (token->cancelled()) return x->end(transfer_cancelled_error());

  x->timer->setSingleShot(true);
  QObject::connect(x->timer.get(), &QTimer::timeout, reply, [x] { x->end(AppError::of(AppError::Kind::kTimeout, "The attachment upload timed out.")); });
  // One timer covers three phases: sending the whole body, waiting for the response once
  // everything is sent, and the gap between pieces of the response. Each start replaces the limit
  // that was running.
  x->timer->start(static_cast<int>(limits_.upload_body.count()));
  auto reported = std::make_shared<int64_t>(0);
  const int head_limit = static_cast<int>(limits_.head.count());
  const int gap = static_cast<int>(limits_.chunk_gap.count());
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                   [x, progress, reported, head_size, blob_size, head_limit](qint64 sent, qint64 total) {
                     if (x->over) return;
                     if (x->token->cancelled()) return x->end(transfer_cancelled_error());
                     // Whole 64 KiB chunks of the blob, the last one shorter.
                     const int64_t in_blob = std::clamp<int64_t>(sent - head_size, 0, blob_size);
                     // With a head of 400 bytes and a blob of 200,000, 150,400 bytes sent means
                     // 150,000 of the blob, which is 2 whole chunks or 131,072 bytes. Progress is
                     // then 0.15 + 0.7 * 0.655, about 0.61.
                     const int64_t chunk_end =
                         in_blob == blob_size ? blob_size : (in_blob / kChunk) * kChunk;
                     // The signal can come several times within a chunk; this passes on rising
                     // values only and keeps an empty blob out of the division.
                     if (chunk_end > *reported && blob_size > 0) {
                       *reported = chunk_end;
                       if (progress) progress(0.15 + 0.7 * static_cast<double>(chunk_end) / static_cast<double>(blob_size));
                     }
                     if (total > 0 && sent >= total) x->timer->start(head_limit);
                   });
  auto answer = std::make_shared<QByteArray>();
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [x, answer, gap] {
    if (x->over) return;
    x->timer->start(gap);
    *answer += x->reply->readAll();
    if (answer->size() > kChunk) x->end(format_error("Invalid upload response"));
  });
  // The returned address is checked against the configuration the upload was made with.
  const MmsgConfig checked = config;
  QObject::connect(reply, &QNetworkReply::finished, reply,
                   [=, settings = settings_] {
                     if (x->over) return;
                     const int status = status_of(x->reply);
                     // 0 means that no HTTP status came at all, so this stands before the checks
                     // of real codes.
                     if (status == 0) {
                       return x->end(AppError::of(AppError::Kind::kNetwork, "The attachment relay could not be reached."));
                     }
                     // The specific refusals come first, since the check for 200 would turn them
                     // into a general message.
                     if (is_attachment_type_rejection(status, std::nullopt)) return x->end(attachment_type_error());
                     if (status == 413) return x->end(http_error("Attachment exceeds the server size limit."));
                     if (status != 200) return x->end(http_error("Attachment upload failed (" + std::to_string(status) + ")."));
                     *answer += x->reply->readAll();
                     // The last bytes may not have passed through readyRead, so the limit is
                     // checked again after reading the rest.
                     if (answer->size() > kChunk) return x->end(format_error("Invalid upload response"));
                     // Parses without throwing: broken JSON gives a discarded value, which is no
                     // object and is refused below.
                     const CommandJson reply_json = CommandJson::parse(answer->toStdString(), nullptr, false);
                     if (!reply_json.is_object() || !reply_json.contains("getUrl") || !reply_json["getUrl"].is_string()) {
                       return x->end(format_error("Invalid upload response"));
                     }
                     const std::string url = reply_json["getUrl"].get<std::string>();
                     // The address comes from the relay and goes into the message, so it must pass
                     // the same check that downloads apply.
                     if (auto bad = check_download_uri(url, checked, settings)) return x->end(*bad);
                     *result = SipAttachment::make(url, draft.content_type, draft.byte_size, draft.filename, key, hash);
                     x->end(std::nullopt);
                   });
}

void MmsgAttachmentRepository::downloadAttachment(const SipAttachment& attachment,
                                                  std::shared_ptr<TransferCancellation> token, Progress progress,
                                                  std::function<void(Result<std::string>)> done) {
  config([=, this](Result<MmsgConfig> first) {
    if (!first.ok()) return done(first.error());
    // Done before the cache is asked, so a copy on disk is not handed out for an address that
    // fails.
    if (auto bad = check_download_uri(attachment.content_url, first.value(), settings_)) return done(*bad);
    cache_.get(first.value().scope, attachment,
               [this, attachment, alive = std::weak_ptr<bool>(alive_)](
                   const std::string& part, std::shared_ptr<TransferCancellation> shared,
                   MessageAttachmentCache::Progress report, std::function<void(Status)> finished) {
                 // The cache waits for finished, so this path answers with a cancel instead of
                 // returning silently.
                 if (alive.expired()) return finished(transfer_cancelled_error());
                 // shared is the cache's own token, which one caller's cancel does not trip while
                 // others still wait for the file.
                 fetch(attachment, part, std::move(shared), std::move(report), std::move(finished));
               },
               token, progress, done);
  });
}

void MmsgAttachmentRepository::fetch(const SipAttachment& attachment, const std::string& part,
                                     std::shared_ptr<TransferCancellation> token, Progress progress,
                                     std::function<void(Status)> done) {
  config([=, this](Result<MmsgConfig> again) {
    if (!again.ok()) return done(again.error());
    if (token->cancelled()) return done(transfer_cancelled_error());
    QNetworkRequest request{QUrl(QString::fromStdString(attachment.content_url))};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (tls_) request.setSslConfiguration(*tls_);
    auto x = std::make_shared<TransferExchange>();
    x->token = token;
    x->done = done;
    x->reply = network_.get(request);
    QNetworkReply* reply = x->reply;
    token->set_abort([weak = std::weak_ptr<TransferExchange>(x)] {
      if (auto x = weak.lock()) x->end(transfer_cancelled_error());
    });
    if (token->cancelled()) return x->end(transfer_cancelled_error());
    // An encrypted blob is 28 bytes longer than its content: an attachment of 1000 bytes is
    // expected as 1028 with a key and as 1000 without.
    const int64_t expected = attachment.byte_size + (attachment.key.empty() ? 0 : 28);
    auto blob = std::make_shared<QByteArray>();
    auto head_read = std::make_shared<bool>(false);
    // Whichever signal comes first runs the checks. Later calls return true even after a failure,
    // so the handlers that take data look at x->over first.
    const auto read_head = [x, head_read, expected]() -> bool {
      if (*head_read) return true;
      *head_read = true;
      const int status = status_of(x->reply);
      if (status == 404) return x->end(http_error("Attachment is no longer available.")), false;
      if (status != 200) return x->end(http_error("Attachment download failed (" + std::to_string(status) + ").")), false;
      const QVariant declared = x->reply->header(QNetworkRequest::ContentLengthHeader);
      // A declared length above expected is refused before the body is collected. A smaller or
      // absent one passes here and is left to the exact size check at the end.
      if (expected > kAttachmentSizeLimit + 28 || (declared.isValid() && declared.toLongLong() > expected)) {
        return x->end(format_error("Invalid attachment size")), false;
      }
      return true;
    };
    x->timer->setSingleShot(true);
    QObject::connect(x->timer.get(), &QTimer::timeout, reply,
                     [x] { x->end(AppError::of(AppError::Kind::kTimeout, "The attachment download timed out.")); });
    // Covers the wait for the first data; from then on each piece restarts the timer with the gap.
    x->timer->start(static_cast<int>(limits_.head.count()));
    const int gap = static_cast<int>(limits_.chunk_gap.count());
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [read_head] { read_head(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [x, blob, read_head, progress, expected, gap] {
      if (x->over || !read_head()) return;
      x->timer->start(gap);
      if (x->token->cancelled()) return x->end(transfer_cancelled_error());
      *blob += x->reply->readAll();
      // Keeps a reply without a declared length from piling up in memory far beyond the expected
      // size.
      if (blob->size() > expected) return x->end(format_error("Invalid attachment size"));
      // The last 0.15 is left for decrypting and writing: 514 of 1028 bytes give 0.425.
      if (progress && expected > 0) progress(0.85 * static_cast<double>(blob->size()) / static_cast<double>(expected));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [=, this, alive = std::weak_ptr<bool>(alive_)] {
      if (x->over) return;
      // Must come before read_head, which would report a status of 0 as a failed download.
      if (status_of(x->reply) == 0) {
        return x->end(AppError::of(AppError::Kind::kNetwork, "The attachment relay could not be reached."));
      }
      if (!read_head()) return;
      *blob += x->reply->readAll();
      if (blob->size() != expected) return x->end(format_error("Incomplete attachment download"));
      // Decrypting and the last configuration request must not run against the gap limit.
      x->timer->stop();
      const auto store = [=, this](Result<std::string> plain) {
        // A cancel or the end of the repository can come while the worker decrypts; the part file
        // is then not written.
        if (alive.expired() || x->over) return;
        if (!plain.ok()) return x->end(plain.error());
        if (x->token->cancelled()) return x->end(transfer_cancelled_error());
        // The configuration has to be valid once more before the plain content reaches the disk.
        config([=](Result<MmsgConfig> last) {
          if (!last.ok()) return x->end(last.error());
          if (static_cast<int64_t>(plain.value().size()) != attachment.byte_size) {
            return x->end(format_error("Invalid attachment size"));
          }
          std::ofstream out(part, std::ios::binary | std::ios::trunc);
          out.write(plain.value().data(), static_cast<std::streamsize>(plain.value().size()));
          // out closes only after x->end has run. The flush puts the bytes into the file before
          // the cache takes it over, and lets the check below see a failed write.
          out.flush();
          if (!out) return x->end(format_error("The attachment could not be written."));
          if (progress) progress(1.0);
          x->end(std::nullopt);
        });
      };
      // Without a key the blob is already the content and goes to store within the call.
      if (attachment.key.empty()) return store(blob->toStdString());
      off_ui<Result<std::string>>(
          [sealed = blob->toStdString(), key = attachment.key, hash = attachment.plaintext_hash] {
            return MmsgCrypto::decrypt(sealed, key, hash);
          },
          store);
    });
  });
}

void MmsgAttachmentRepository::attachmentPreview(const SipAttachment& attachment,
                                                 std::shared_ptr<TransferCancellation> token,
                                                 std::function<void(Result<std::optional<std::string>>)> done) {
  // Fetches the whole attachment, even for a type that has no preview. An image is its own
  // preview, a video gets a thumbnail, and other types succeed with no path.
  downloadAttachment(attachment, token, {}, [=, this, alive = std::weak_ptr<bool>(alive_)](Result<std::string> path) {
    if (alive.expired()) return;
    if (!path.ok()) return done(path.error());
    if (attachment.isImage()) return done(std::optional<std::string>(path.value()));
    if (!attachment.isVideo()) return done(std::optional<std::string>());
    // The thumbnail call does not take the token, so a cancel shows only when it answers. A video
    // for which no thumbnail can be made still counts as success, with no path.
    cache_.videoThumbnail(path.value(), [=](std::optional<std::string> thumb) {
      if (token->cancelled()) return done(transfer_cancelled_error());
      done(thumb);
    });
  });
}

}  // namespace quillon::ui
