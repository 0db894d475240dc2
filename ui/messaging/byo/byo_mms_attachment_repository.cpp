/*
 * Sends one picked file as an MMS through the account's web messaging service and fetches such
 * media back into a local cache. Both directions are chains of callbacks with config() between
 * their steps: it asks for the account again and fails once the answer differs from the scope
 * pinned by the first good one. A send goes through capabilities, preparation on a worker, upload
 * and the send command; a download goes through the cache, fetch() and the transfer. Callbacks
 * hold a weak pointer to alive_, so a late answer does not touch a destroyed repository.
 */
#include "ui/messaging/byo/byo_mms_attachment_repository.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdint>

#include "ui/messaging/attachments/mmsg_config.h"
#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/platform/async.h"
#include "ui/platform/attachment_errors.h"

namespace quillon::ui {
namespace {

using JsonValue = nlohmann::json;

// The screen shows these sentences as they are.
AppError state_error(const char* message) { return AppError::of(AppError::Kind::kArgument, message); }

// Nothing but a JSON true counts. A missing key, the number 1 or the text "true" all read as
// false, so a capability has to be stated outright.
bool is_true(const JsonValue& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_boolean() && object[key].get<bool>();
}
std::string text_of(const JsonValue& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>()
                                                                               : std::string();
}
// A fraction such as 3.0 is not an integer here and gives nullopt. Unsigned values above INT64_MAX
// are refused as well, because the conversion would turn 2^63 into a negative number.
std::optional<int64_t> integer_of(const JsonValue& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_number_integer()) return std::nullopt;
  if (object[key].is_number_unsigned() && object[key].get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return object[key].get<int64_t>();
}
bool web_mode(const JsonValue& configuration) { return text_of(configuration, "mode") == "webservice"; }

// Reads the status an error carries in its details map, stored in either integer width. Without
// one the result is 0, which fetch() does not retry.
int64_t status_of(const AppError& error) {
  const auto* map = error.details.get_if<uikit::ValueMap>();
  const uikit::Value* status = map ? map->find("status") : nullptr;
  if (!status) return 0;
  if (const auto* v = status->get_if<int64_t>()) return *v;
  if (const auto* v = status->get_if<int32_t>()) return *v;
  return 0;
}

// The types that may be re-encoded as JPEG. Others, image/gif among them, go out unchanged or are
// refused for their size.
bool is_photo_type(const std::string& type) {
  return type == "image/jpeg" || type == "image/png" || type == "image/webp" || type == "image/bmp" ||
         type == "image/tiff";
}

// Replaces what follows the last dot, so "turned.jpeg" becomes "turned.jpg"; a name without a dot
// just gains the extension.
std::string with_jpg_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".jpg";
}

// The service's file address: https with a host; a signed query may follow.
bool valid_file_url(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty() && !url.hasFragment();
}

}  // namespace

// ---- preparing the file ---------------------------------------------------

Result<PreparedMmsFile> prepare_mms_file_now(const AttachmentDraft& draft, int64_t budget, int64_t mms_limit) {
  // A missing file counts as length 0. The limit is tested first, so a draft recorded above it
  // gets the size error even when its path no longer exists; otherwise a missing file is reported
  // as changed.
  const QFileInfo info(QString::fromStdString(draft.path));
  const int64_t length = info.exists() ? info.size() : 0;
  if (draft.byte_size > kMmsFileLimit || length > kMmsFileLimit) {
    return attachment_size_error(kMmsFileLimit, draft.filename);
  }
  if (draft.byte_size <= 0 || draft.byte_size != length) return format_error(kMmsFileChanged);
  QFile file(info.absoluteFilePath());
  if (!file.open(QIODevice::ReadOnly)) return format_error(kMmsFileChanged);
  // One byte more than recorded shows a file that grew since it was looked at.
  const QByteArray bytes = file.read(draft.byte_size + 1);
  if (bytes.size() != draft.byte_size) return format_error(kMmsFileChangedBeforeUpload);
  // At least one byte was read by now, so a budget of zero or less fits nothing: a limit of 1 with
  // a one-byte caption leaves 0 and refuses even a one-byte file.
  if (bytes.size() <= budget) return PreparedMmsFile{bytes.toStdString(), draft.content_type, draft.filename};

  // The message names the whole limit rather than the budget, and the last argument adds that the
  // caption is included.
  const auto too_large = [&] { return attachment_size_error(mms_limit, draft.filename, true); };
  if (!is_photo_type(draft.content_type)) return too_large();

  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  // Turns the pixels as the photo's orientation record says. The JPEG below is written without
  // such a record, so an unturned image would arrive lying on its side.
  reader.setAutoTransform(true);
  // Room for the largest photo the pixel guard lets through, in 32-bit pixels;
  // the toolkit's default would refuse a common camera's photos.
  reader.setAllocationLimit(static_cast<int>(kMmsPixelLimit * 4 / (1024 * 1024)) + 1);
  // The header alone: nothing is decoded before the pixel count is known.
  const QSize size = reader.canRead() ? reader.size() : QSize();
  // The product is taken in 64 bits because two int sides can overflow. 8000 by 5000 is exactly
  // 40,000,000 and passes, while 754717 by 53 is one pixel more and does not. Several frames are
  // refused because a JPEG holds a single one.
  if (!size.isValid() || static_cast<int64_t>(size.width()) * size.height() > kMmsPixelLimit ||
      reader.imageCount() > 1) {
    return format_error(kMmsPhotoTooLarge);
  }
  QImage image = reader.read();
  if (image.isNull()) return format_error(kMmsPhotoUnreadable);

  // Tries the largest side first and stops at the first result that fits, which keeps as much
  // detail as the budget allows. Each round scales the image left by the round before: 2000x1000
  // becomes 1280x640, then 960x480. A photo already within the side is not enlarged.
  for (const int side : {1280, 960, 640, 480}) {
    if (image.width() > side || image.height() > side) {
      image = image.width() >= image.height() ? image.scaledToWidth(side, Qt::SmoothTransformation)
                                              : image.scaledToHeight(side, Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(80);
    if (!writer.write(image)) return format_error(kMmsPhotoUnreadable);
    // The type and the name change together with the bytes, since the data is now a JPEG whatever
    // the picked file was.
    if (jpeg.size() <= budget) return PreparedMmsFile{jpeg.toStdString(), "image/jpeg", with_jpg_extension(draft.filename)};
  }
  return too_large();
}

// The draft is captured by value because the caller's reference may be gone by the time the worker
// runs.
void prepareMmsFile(const AttachmentDraft& draft, int64_t budget, int64_t mms_limit,
                    std::function<void(Result<PreparedMmsFile>)> done) {
  (void)QtConcurrent::run([draft, budget, mms_limit, done = std::move(done)]() mutable {
    // The shared pointer keeps the posted closure copyable and still lets it move the bytes out
    // instead of copying them.
    auto result = std::make_shared<Result<PreparedMmsFile>>(prepare_mms_file_now(draft, budget, mms_limit));
    post_to_ui([done = std::move(done), result] { done(std::move(*result)); });
  });
}

// ---- the store ------------------------------------------------------------

ByoMmsAttachmentRepository::ByoMmsAttachmentRepository(Command command, ByoMessagingService& service, Options options)
    : command_(std::move(command)),
      service_(&service),
      options_(std::move(options)),
      cache_(options_.cache_root),
      transfer_(options_.limits) {
  if (options_.tls) transfer_.setTls(*options_.tls);
}

// Expires the weak pointers in pending callbacks. A config() reply that comes later returns at its
// check, and the caller's done is then not called.
ByoMmsAttachmentRepository::~ByoMmsAttachmentRepository() { alive_.reset(); }

// The timer checks that the repository still exists before it calls back. A wait function given in
// the options is not wrapped that way, so the callback has to check for itself, as the one in
// fetch() does.
void ByoMmsAttachmentRepository::wait(std::chrono::milliseconds delay, std::function<void()> then) {
  if (options_.wait) return options_.wait(delay, std::move(then));
  QTimer::singleShot(delay, [alive = std::weak_ptr<bool>(alive_), then = std::move(then)] {
    if (!alive.expired()) then();
  });
}

// Asks for the account afresh on each call and hands it on only while it is still the pinned one.
// The steps of a send or download call this again after each wait, so that a switch of account in
// between stops them.
void ByoMmsAttachmentRepository::config(std::function<void(Result<Account>)> done) {
  command_({{"op", "attachmentConfig"}},
           [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](Result<JsonValue> reply) {
             if (alive.expired()) return;
             if (!reply.ok()) return done(reply.error());
             const JsonValue& answer = reply.value();
             const auto carrier = answer.find("carrier");
             const auto profile = integer_of(answer, "profileId");
             if (carrier == answer.end() || !carrier->is_object() || !profile) return done(state_error(kByoAccountChanged));
             // The address is not used further here. An account for which none can be built fails
             // at this point, before its scope is pinned.
             auto address = ByoMessagingService::endpoint(*carrier, "/attachments");
             if (!address.ok()) return done(address.error());
             // The scope is the text of a JSON array. In web mode it holds the whole carrier
             // object, so a new token or password also counts as another account; otherwise the
             // profile, service address and mailbox decide. Object keys are kept sorted, so their
             // order in the answer makes no difference.
             JsonValue scope = JsonValue::array({*profile, carrier->value("apiurl", JsonValue()), carrier->value("mailboxid", JsonValue())});
             if (web_mode(*carrier)) scope.push_back(*carrier);
             const std::string text = scope.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
             // The first good answer is pinned for the life of the repository. An answer that
             // failed above leaves the scope unset, so a later one can still set it.
             if (!scope_) scope_ = text;
             if (*scope_ != text) return done(state_error(kByoAccountChanged));
             done(Account{*carrier, *profile, text});
           });
}

// The checks that need no answer from outside come first, so a bad draft count, caption or
// recipient costs no command. After that the token is read between the steps, up to the send
// command.
void ByoMmsAttachmentRepository::sendAttachments(const std::string& uri, const std::string& caption,
                                                 const std::vector<AttachmentDraft>& drafts,
                                                 std::shared_ptr<TransferCancellation> token, Progress progress,
                                                 std::function<void(Result<MessageEntry>)> done) {
  if (drafts.size() != 1) return done(format_error(kMmsOneAttachment));
  if (utf16_length(caption) > kMmsCaptionLimit) return done(format_error(kMmsCaptionTooLong));
  if (auto number = ByoMessagingService::recipient(uri); !number.ok()) return done(number.error());
  if (token->cancelled()) return done(transfer_cancelled_error());
  // Copied, like the other captured values, because the steps below run after this call has
  // returned and its references may have ended.
  const AttachmentDraft draft = drafts.front();
  const auto report = [progress](double value) {
    if (progress) progress(value);
  };
  auto alive = std::weak_ptr<bool>(alive_);
  config([=, this](Result<Account> first) {
    if (!first.ok()) return done(first.error());
    // service_ is a QPointer and turns null when the service is destroyed, which can happen while
    // the account is being asked for.
    if (!service_) return done(format_error(kCarrierMmsUnavailable));
    service_->request(first.value().config, "GET", "/capabilities", std::nullopt, [=, this](Result<JsonValue> caps) {
      if (alive.expired()) return;
      if (!caps.ok()) return done(caps.error());
      if (token->cancelled()) return done(transfer_cancelled_error());
      const JsonValue& c = caps.value();
      // In web mode a missing mmsVersion is an empty optional, which differs from 1 and so refuses
      // the send. Other modes need just the mms flag.
      if (!is_true(c, "mms") || (web_mode(first.value().config) && integer_of(c, "mmsVersion") != 1)) {
        return done(state_error(kMmsNotEnabled));
      }
      // A service can lower the limit but not raise it: 2,000,000 becomes 600,000, a missing value
      // gives 600,000, and 0 becomes 1.
      const int64_t limit = std::clamp<int64_t>(integer_of(c, "maxBytes").value_or(kMmsDefaultLimit), 1, kMmsDefaultLimit);
      report(0.05);
      // The caption is charged in UTF-8 bytes, unlike the length check above. Fifty plain letters
      // and 25 "é" make 100 bytes, so 600,000 leaves 599,900 for the file.
      const int64_t budget = limit - static_cast<int64_t>(caption.size());
      prepareMmsFile(draft, budget, limit, [=, this](Result<PreparedMmsFile> prepared) {
        if (alive.expired()) return;
        if (!prepared.ok()) return done(prepared.error());
        if (token->cancelled()) return done(transfer_cancelled_error());
        // Preparing a photo takes time on the worker, so the account is checked again before any
        // of the file's bytes leave.
        config([=, this](Result<Account> second) {
          if (!second.ok()) return done(second.error());
          if (!service_) return done(format_error(kCarrierMmsUnavailable));
          report(0.25);
          const PreparedMmsFile& file = prepared.value();
          nlohmann::ordered_json body;
          body["name"] = file.name;
          body["contentType"] = file.content_type;
          body["data"] = QByteArray::fromStdString(file.bytes).toBase64().toStdString();
          service_->request(second.value().config, "POST", "/attachments", std::move(body), [=, this](Result<JsonValue> up) {
            if (alive.expired()) return;
            if (!up.ok()) return done(up.error());
            if (token->cancelled()) return done(transfer_cancelled_error());
            const JsonValue reply = up.value();
            const JsonValue uploaded = reply.contains("attachment") ? reply["attachment"] : JsonValue();
            const std::string locator =
                "byo-mms:" + text_of(second.value().config, "mailboxid") + ":" + text_of(uploaded, "id");
            nlohmann::ordered_json descriptor;
            descriptor["content-url"] = locator;
            // Dumping and parsing carries each field from one JSON type to the other with its kind
            // intact. A missing field becomes null, and fromJson below judges the values.
            if (uploaded.is_object()) {
              descriptor["filename"] = nlohmann::ordered_json::parse(uploaded.value("name", JsonValue()).dump());
              descriptor["content-type"] = nlohmann::ordered_json::parse(uploaded.value("contentType", JsonValue()).dump());
              descriptor["content-size"] = nlohmann::ordered_json::parse(uploaded.value("byteSize", JsonValue()).dump());
            }
            auto parsed = SipAttachment::fromJson(descriptor);
            // The locator is parsed back to prove that the returned id makes a usable one. Without
            // this a message could announce a file that downloadAttachment would refuse.
            if (!uploaded.is_object() || !byo_media_locator(locator) || !std::holds_alternative<SipAttachment>(parsed)) {
              return done(format_error(kMmsBadUpload));
            }
            const SipAttachment attachment = std::get<SipAttachment>(parsed);
            // The token is read for the last time in here. Once the send command is issued, its
            // answer alone decides the result.
            config([=, this](Result<Account> third) {
              if (!third.ok()) return done(third.error());
              if (token->cancelled()) return done(transfer_cancelled_error());
              report(0.9);
              const JsonValue send = {{"op", "send"},
                                 {"profileId", third.value().profile},
                                 {"uri", uri},
                                 {"text", SipAttachmentMessage{caption, {attachment}, false}.encode()},
                                 {"contentType", kFileTransferContentType}};
              command_(send, [=](Result<JsonValue> sent) {
                if (alive.expired()) return;
                if (!sent.ok()) return done(sent.error());
                report(1.0);
                MessageEntry entry;
                // The entry is built here for the screen: an answer without an id gives 0, and the
                // date is this machine's clock.
                entry.id = integer_of(sent.value(), "id").value_or(0);
                entry.text = caption;
                entry.sender = uri;
                entry.date = DateTime{QDateTime::currentMSecsSinceEpoch(), false};
                entry.attachments = {attachment};
                done(entry);
              });
            });
          });
        });
      });
    });
  });
}

void ByoMmsAttachmentRepository::downloadAttachment(const MessageAttachment& attachment,
                                                    std::shared_ptr<TransferCancellation> token, Progress progress,
                                                    std::function<void(Result<std::string>)> done) {
  // Attachments of another type, or with an address that is no media locator, are refused before
  // any command is sent.
  const auto* sip = dynamic_cast<const SipAttachment*>(&attachment);
  const auto locator = sip ? byo_media_locator(sip->content_url) : std::nullopt;
  if (!locator) return done(format_error(kByoBadAttachment));
  const SipAttachment record = *sip;
  auto alive = std::weak_ptr<bool>(alive_);
  config([=, this](Result<Account> first) {
    if (!first.ok()) return done(first.error());
    // The mailbox in the locator has to be the account's own, so media of another mailbox is
    // refused without a request to the service.
    if (locator->mailbox_id != text_of(first.value().config, "mailboxid")) {
      return done(state_error(kByoForeignAttachment));
    }
    // The loader gets a token from the cache, separate from the caller's. That is why the caller's
    // own token is tested again when the path arrives.
    cache_.get(
        first.value().scope, record,
        [=, this](const std::string& part, std::shared_ptr<TransferCancellation> shared,
                  MessageAttachmentCache::Progress report, std::function<void(Status)> finished) {
          if (alive.expired()) return finished(transfer_cancelled_error());
          fetch(record, *locator, part, std::move(shared), std::move(report), 1, std::move(finished));
        },
        token, progress, [=, this](Result<std::string> path) {
          if (alive.expired()) return;
          if (!path.ok()) return done(path.error());
          if (token->cancelled()) return done(transfer_cancelled_error());
          // A path served from the cache passes this check too, so the file is not handed out
          // after the account has changed.
          config([=](Result<Account> last) {
            if (!last.ok()) return done(last.error());
            done(path.value());
          });
        });
  });
}

// Makes one attempt: account check, the service's record of the file, account check, transfer into
// part, account check. The arguments are taken by value because callbacks and retries use them
// after the call returns.
void ByoMmsAttachmentRepository::fetch(SipAttachment attachment, ByoMediaLocator locator, std::string part,
                                       std::shared_ptr<TransferCancellation> token, Progress progress, int attempt,
                                       std::function<void(Status)> done) {
  if (token->cancelled()) return done(transfer_cancelled_error());
  auto alive = std::weak_ptr<bool>(alive_);
  config([=, this](Result<Account> account) {
    if (!account.ok()) return done(account.error());
    if (!service_) return done(format_error(kCarrierMmsUnavailable));
    service_->request(account.value().config, "GET", "/attachments/" + locator.media_id, std::nullopt,
                      [=, this](Result<JsonValue> reply) {
      if (alive.expired()) return;
      if (!reply.ok()) {
        // Five retries after the first try, each waiting a little longer.
        if (status_of(reply.error()) == 503 && attempt < 6) {
          // The waits are 500, 1000, 1500, 2000 and 2500 ms, 7.5 seconds in all. A sixth 503 is
          // passed on as the error.
          return wait(std::chrono::milliseconds(500 * attempt), [=, this] {
            if (alive.expired()) return;
            fetch(attachment, locator, part, token, progress, attempt + 1, done);
          });
        }
        return done(reply.error());
      }
      if (token->cancelled()) return done(transfer_cancelled_error());
      config([=, this](Result<Account> again) {
        if (!again.ok()) return done(again.error());
        const JsonValue answer = reply.value();
        const JsonValue file = answer.contains("attachment") ? answer["attachment"] : JsonValue();
        const auto size = integer_of(file, "byteSize");
        const std::string url = text_of(file, "url");
        // The answer must be for the requested id, with a size from 1 byte to the download limit.
        // A recorded size of 0 means there is nothing to compare; otherwise the two must match, so
        // 999 against a recorded 1000 is refused.
        if (!file.is_object() || text_of(file, "id") != locator.media_id || !size || *size < 1 ||
            *size > kMmsDownloadLimit || (attachment.byte_size > 0 && *size != attachment.byte_size) ||
            !valid_file_url(url)) {
          return done(format_error(kMmsBadDownload));
        }
        // The file's own address: the service's credentials stay with the service.
        transfer_.download(url, part, *size, token, progress, [=, this](Status fetched) {
          if (alive.expired()) return;
          if (!fetched.ok()) return done(fetched);
          config([=](Result<Account> last) {
            if (!last.ok()) return done(last.error());
            done(Ok{});
          });
        });
      });
    });
  });
}

void ByoMmsAttachmentRepository::attachmentPreview(const MessageAttachment& attachment,
                                                   std::shared_ptr<TransferCancellation> token,
                                                   std::function<void(Result<std::optional<std::string>>)> done) {
  // Both facts are read before the download starts, because the reference may have ended when the
  // callback runs.
  const bool image = attachment.isImage();
  const bool video = attachment.content_type.rfind("video/", 0) == 0;
  auto alive = std::weak_ptr<bool>(alive_);
  downloadAttachment(attachment, token, {}, [=, this](Result<std::string> path) {
    if (alive.expired()) return;
    if (!path.ok()) return done(path.error());
    // An image is its own preview. A file that is neither image nor video succeeds with an empty
    // optional.
    if (image) return done(std::optional<std::string>(path.value()));
    if (!video) return done(std::optional<std::string>());
    cache_.videoThumbnail(path.value(), [=](std::optional<std::string> thumb) {
      if (token->cancelled()) return done(transfer_cancelled_error());
      done(thumb);
    });
  });
}

std::unique_ptr<SipMessageAttachmentRepository> make_sip_message_attachment_repository(
    SipMessageAttachmentRepository::Command command, ByoMessagingService* service,
    ByoMmsAttachmentRepository::Options options) {
  auto relay =
      std::make_unique<MmsgAttachmentRepository>(command, RelaySettings::fromBuild(), options.cache_root);
  std::unique_ptr<AttachmentPreviewRepository> carrier;
  // TLS settings given by the caller win over the service's. The options are moved on the next
  // line, so the relay above had to read the cache folder first; the command is likewise moved
  // last, after both stores were given it.
  if (service && !options.tls) options.tls = service->tls();
  if (service) carrier = std::make_unique<ByoMmsAttachmentRepository>(command, *service, std::move(options));
  return std::make_unique<SipMessageAttachmentRepository>(std::move(command), std::move(relay), std::move(carrier));
}

}  // namespace quillon::ui
