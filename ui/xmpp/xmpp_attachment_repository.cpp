#include "ui/xmpp/xmpp_attachment_repository.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QTimer>
#include <QUrl>

#include "ui/messaging/attachments/transfer_errors.h"
#include "ui/messaging/attachments/xmpp_attachment.h"
#include "ui/platform/attachment_errors.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

std::string without_line_breaks(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

std::string trimmed(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n\f\v");
  return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string host_of(const std::string& url) { return lowered(QUrl(QString::fromStdString(url)).host().toStdString()); }

}  // namespace

XmppAttachmentRepository::XmppAttachmentRepository(Command command, int64_t profile_id, bool room,
                                                   XmppAttachmentOptions options)
    : command_(std::move(command)), profile_id_(profile_id), room_(room), options_(std::move(options)),
      cache_(options_.cache_root) {
  if (options_.tls) transfer_.setTls(*options_.tls);
}

XmppAttachmentRepository::~XmppAttachmentRepository() { *alive_ = false; }

Result<std::string> XmppAttachmentRepository::checkUrl(const json& value) {
  if (!value.is_string()) return format_error("Invalid XMPP upload address.");
  const std::string text = value.get<std::string>();
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty() ||
      url.hasFragment()) {
    return format_error("XMPP file transfers require HTTPS.");
  }
  return text;
}

AttachmentTransfer::Headers XmppAttachmentRepository::uploadHeaders(const json& rows) {
  AttachmentTransfer::Headers out;
  for (const auto& row : XmppService::rows(rows)) {
    const auto text = [&](const char* key) {
      const auto it = row.find(key);
      return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string name = lowered(without_line_breaks(text("name")));
    if (name != "authorization" && name != "cookie" && name != "expires") continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& h) { return h.first == name; });
    if (it == out.end()) it = out.insert(out.end(), {name, {}});
    it->second.push_back(without_line_breaks(text("value")));
  }
  return out;
}

void XmppAttachmentRepository::uploadCommand(const json& command, std::function<void(Result<json>)> done) {
  command_(command, [done = std::move(done)](Result<json> reply) {
    if (!reply.ok() && reply.error().kind == AppError::Kind::kPlatform) {
      const json body = {{"code", reply.error().code}, {"message", reply.error().message}};
      if (is_attachment_type_rejection(400, body.dump())) return done(attachment_type_error());
    }
    done(std::move(reply));
  });
}

void XmppAttachmentRepository::slot(const AttachmentDraft& draft, std::shared_ptr<TransferCancellation> token,
                                    std::function<void(Result<Slot>)> done) {
  auto alive = alive_;
  uploadCommand(
      xmpp_commands::requestUploadSlot(profile_id_, draft.filename, draft.byte_size, draft.content_type),
      [this, alive, token, done = std::move(done)](Result<json> reply) mutable {
        if (!*alive) return;
        if (!reply.ok()) return done(reply.error());
        const auto id = reply.value().find("requestId");
        if (id == reply.value().end() || !id->is_string()) return done(format_error(kXmppActionFailed));
        const std::string request = id->get<std::string>();
        // The engine's request goes once the wait ends, whatever the outcome.
        auto finish = [this, alive, request, done = std::move(done)](Result<Slot> slot) {
          if (*alive) command_(xmpp_commands::cancelUploadSlot(profile_id_, request), [](Result<json>) {});
          done(std::move(slot));
        };
        pollSlot(request, options_.now() + options_.slot_limit, token, std::move(finish));
      });
}

void XmppAttachmentRepository::pollSlot(const std::string& request, std::chrono::steady_clock::time_point deadline,
                                        std::shared_ptr<TransferCancellation> token,
                                        std::function<void(Result<Slot>)> done) {
  if (token && token->cancelled()) return done(transfer_cancelled_error());
  auto alive = alive_;
  uploadCommand(xmpp_commands::uploadSlot(profile_id_, request),
                [this, alive, request, deadline, token, done = std::move(done)](Result<json> reply) mutable {
                  if (!*alive) return;
                  if (!reply.ok()) return done(reply.error());
                  const json& r = reply.value();
                  const auto pending = r.find("pending");
                  if (pending == r.end() || *pending != json(true)) {
                    return done(Slot{r.value("putUrl", json()), r.value("getUrl", json()), r.value("headers", json())});
                  }
                  if (options_.now() > deadline) return done(format_error("File upload request timed out."));
                  QTimer::singleShot(options_.slot_poll, [this, alive, request, deadline, token,
                                                          done = std::move(done)]() mutable {
                    if (*alive) pollSlot(request, deadline, token, std::move(done));
                  });
                });
}

void XmppAttachmentRepository::sendAttachments(const std::string& peer, const std::string& caption,
                                               const std::vector<AttachmentDraft>& drafts,
                                               std::shared_ptr<TransferCancellation> token, Progress progress,
                                               std::function<void(Result<MessageEntry>)> done) {
  if (drafts.size() != 1) return done(format_error("Choose one attachment at a time."));
  const AttachmentDraft draft = drafts.front();
  struct stat info {};
  const bool exists = ::stat(draft.path.c_str(), &info) == 0;
  const int64_t size = exists ? static_cast<int64_t>(info.st_size) : 0;
  if (size > kAttachmentSizeLimit) return done(attachment_size_error(kAttachmentSizeLimit, draft.filename));
  if (size != draft.byte_size || size == 0) return done(format_error("The file changed or is empty. Select it again."));
  const int64_t mtime_us = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
  const std::string key = json::array({draft.path, draft.filename, draft.content_type, size, mtime_us}).dump();
  if (token && token->cancelled()) return done(transfer_cancelled_error());

  auto alive = alive_;
  auto deliver = [this, alive, peer, caption, draft, token, progress, done](const std::string& url) {
    if (!*alive) return;
    if (token && token->cancelled()) return done(transfer_cancelled_error());
    const std::string rest = trimmed(caption);
    const std::string text = rest.empty() ? url : url + "\n" + rest;
    command_(xmpp_commands::send(profile_id_, peer, room_, text),
             [alive, url, peer, caption, draft, progress, done](Result<json> reply) {
               if (!reply.ok()) return done(reply.error());
               if (progress) progress(1);
               MessageEntry entry;
               const auto id = reply.value().find("id");
               entry.id = id != reply.value().end() && id->is_number_integer() ? id->get<int64_t>() : 0;
               entry.text = caption;
               entry.sender = peer;
               entry.date = DateTime{QDateTime::currentMSecsSinceEpoch(), false};
               entry.file_url = url;
               entry.file_name = draft.filename;
               XmppAttachment attachment;
               attachment.content_type = draft.content_type;
               attachment.filename = draft.filename;
               attachment.url = url;
               attachment.byte_size = draft.byte_size;
               attachment.attachment_id = url;
               entry.attachments.push_back(attachment);
               done(std::move(entry));
             });
  };
  if (const auto known = uploads_.find(key); known != uploads_.end()) return deliver(known->second);

  slot(draft, token, [this, alive, key, draft, token, progress, deliver, done](Result<Slot> slot) {
    if (!*alive) return;
    if (!slot.ok()) return done(slot.error());
    const auto put = checkUrl(slot.value().put_url);
    if (!put.ok()) return done(put.error());
    const auto get = checkUrl(slot.value().get_url);
    if (!get.ok()) return done(get.error());
    transfer_.upload(
        put.value(), draft, draft.content_type, token,
        [progress](double p) {
          if (progress) progress(p * 0.9);
        },
        [this, alive, key, url = get.value(), deliver, done](Status uploaded) {
          if (!*alive) return;
          if (!uploaded.ok()) return done(uploaded.error());
          uploads_[key] = url;
          upload_hosts_.insert(host_of(url));
          deliver(url);
        },
        uploadHeaders(slot.value().headers));
  });
}

void XmppAttachmentRepository::downloadAttachment(const MessageAttachment& attachment,
                                                  std::shared_ptr<TransferCancellation> token, Progress progress,
                                                  std::function<void(Result<std::string>)> done) {
  const auto* xmpp = dynamic_cast<const XmppAttachment*>(&attachment);
  if (!xmpp) return done(format_error("Invalid XMPP attachment."));
  const auto url = checkUrl(xmpp->url);
  if (!url.ok()) return done(url.error());
  const int64_t size = xmpp->byte_size;
  auto alive = alive_;
  cache_.get(
      "xmpp:" + std::to_string(profile_id_), attachment,
      [this, alive, address = url.value(), size](const std::string& part, std::shared_ptr<TransferCancellation> shared,
                                                  Progress p, std::function<void(Status)> finished) {
        if (!*alive) return finished(transfer_cancelled_error());
        transfer_.download(address, part, size, std::move(shared), std::move(p), std::move(finished));
      },
      std::move(token), std::move(progress), std::move(done));
}

void XmppAttachmentRepository::previewHostAllowed(const std::string& host, std::function<void(bool)> done) {
  if (host.empty()) return done(false);
  if (upload_hosts_.count(host)) return done(true);
  auto alive = alive_;
  command_({{"op", "snapshot"}}, [this, alive, host, done = std::move(done)](Result<json> snapshot) {
    if (!*alive || !snapshot.ok()) return done(false);
    for (const auto& account : XmppService::rows(snapshot.value().value("accounts", json()))) {
      const auto id = account.find("id");
      if (id == account.end() || *id != json(profile_id_)) continue;
      std::string domain = account.value("domain", json()).is_string() ? account["domain"].get<std::string>() : "";
      const std::string jid = account.value("jid", json()).is_string() ? account["jid"].get<std::string>() : "";
      if (const auto at = jid.find('@'); at != std::string::npos) domain = jid.substr(at + 1, jid.find('/', at) - at - 1);
      domain = lowered(trimmed(domain));
      if (domain.empty()) return done(false);
      const bool inside = host == domain ||
                          (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                           host[host.size() - domain.size() - 1] == '.');
      return done(inside);
    }
    done(false);
  });
}

void XmppAttachmentRepository::attachmentPreview(const MessageAttachment& attachment,
                                                 std::shared_ptr<TransferCancellation> token,
                                                 std::function<void(Result<std::optional<std::string>>)> done) {
  const auto* xmpp = dynamic_cast<const XmppAttachment*>(&attachment);
  if (!xmpp) return done(format_error("Invalid XMPP attachment."));
  const auto url = checkUrl(xmpp->url);
  if (!url.ok()) return done(url.error());
  const bool image = attachment.isImage();
  const bool video = attachment.content_type.rfind("video/", 0) == 0;
  if (!image && !video) return done(std::optional<std::string>());
  auto copy = std::make_shared<XmppAttachment>(*xmpp);
  auto alive = alive_;
  previewHostAllowed(host_of(url.value()), [this, alive, copy, token, image, done](bool allowed) mutable {
    if (!*alive) return;
    if (!allowed) return done(std::optional<std::string>());
    downloadAttachment(*copy, token, {}, [this, alive, image, done](Result<std::string> path) mutable {
      if (!path.ok()) return done(path.error());
      if (image) return done(std::optional<std::string>(path.value()));
      if (!*alive) return;
      cache_.videoThumbnail(path.value(), [done](std::optional<std::string> thumb) { done(std::move(thumb)); });
    });
  });
}

}  // namespace quillon::ui
