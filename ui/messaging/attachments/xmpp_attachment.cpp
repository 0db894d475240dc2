/*
 * Turns a message whose first line is an https file URL into an attachment, going by the text
 * alone and fetching nothing. preview rests on parse, so a text that parse refuses is shown as it
 * came.
 */
#include "ui/messaging/attachments/xmpp_attachment.h"

#include <QMimeDatabase>
#include <QUrl>

#include "ui/domain/provisioning_payload.h"
#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {

std::optional<XmppAttachment::Parsed> XmppAttachment::parse(const std::string& text) {
  const size_t newline = text.find('\n');
  // Without a newline, find gives npos and substr takes the whole text as the first line.
  const std::string first = provisioning_text::trim(text.substr(0, newline));
  const QUrl url(QString::fromStdString(first), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty() || !url.userInfo().isEmpty() ||
      url.hasFragment()) {
    return std::nullopt;
  }
  const QString path = url.path(QUrl::FullyDecoded);
  const QString last = path.mid(path.lastIndexOf('/') + 1);
  if (!path.startsWith('/') || last.isEmpty()) return std::nullopt;
  // Goes by the extension, as no file content is at hand here.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(last, QMimeDatabase::MatchExtension);
  Parsed out;
  out.rest = newline == std::string::npos ? "" : text.substr(newline + 1);
  out.attachment.content_type = type.isValid() && !type.isDefault() ? type.name().toStdString()
                                                                     : "application/octet-stream";
  out.attachment.filename = last.toStdString();
  out.attachment.url = first;
  out.attachment.byte_size = 0;
  // The id depends on the trimmed URL alone, so the same link sent twice gets the same id.
  out.attachment.attachment_id = sha256_hex(first);
  return out;
}

std::string XmppAttachment::preview(const std::string& text) {
  const auto parsed = parse(text);
  if (!parsed) return text;
  if (std::string rest = provisioning_text::trim(parsed->rest); !rest.empty()) return rest;
  if (parsed->attachment.isImage()) return "Photo";
  if (parsed->attachment.isVideo()) return "Video";
  return "File";
}

}  // namespace quillon::ui
