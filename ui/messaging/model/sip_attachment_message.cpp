/*
 * Reads and writes the JSON envelope around a message's attachments and picks the text to show for
 * it. Parsing has three outcomes: a full message, nothing for ordinary text, or the invalid
 * message, which preview shows as "Unsupported attachment". The content type decides between the
 * last two when the text has no envelope shape.
 */
#include "ui/messaging/model/sip_attachment_message.h"

#include <cctype>

#include "ui/domain/provisioning_payload.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

bool claims_file_transfer(std::string_view content_type) {
  // Parameters are cut off. Without a ';' find gives npos and substr keeps the whole type.
  const std::string_view media = content_type.substr(0, content_type.find(';'));
  return provisioning_text::lower(media) == kFileTransferContentType;
}

bool looks_like_object(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i < text.size() && text[i] == '{';
}

}  // namespace

std::optional<SipAttachmentMessage> SipAttachmentMessage::parse(std::string_view text, std::string_view content_type) {
  const bool claimed = claims_file_transfer(content_type);
  // Unclaimed text is still tried when its first non-blank character is '{'.
  if (!claimed && !looks_like_object(text)) return std::nullopt;
  const auto fallback = [&]() -> std::optional<SipAttachmentMessage> {
    if (claimed) return invalidMessage();
    return std::nullopt;
  };
  // Bounded nesting: a hostile body never walks deep.
  const std::optional<Json> value = parse_bounded_json(text);
  if (!value || !value->is_object()) return fallback();
  const auto list = value->find("attachments");
  if (list == value->end() || !list->is_array()) return fallback();
  const auto body = value->find("body");
  // An "attachments" array marks the text as an envelope, so from here on errors give the invalid
  // message even when unclaimed. Lists of 0 or 11 entries fail.
  if (list->empty() || list->size() > static_cast<size_t>(kAttachmentCountLimit) ||
      (body != value->end() && !body->is_string())) {
    return invalidMessage();
  }
  SipAttachmentMessage out;
  if (body != value->end()) out.body = body->get<std::string>();
  for (const Json& entry : *list) {
    if (!entry.is_object()) return invalidMessage();
    auto read = SipAttachment::fromJson(entry);
    // One bad descriptor rejects the whole message; no partial list is returned.
    if (!std::holds_alternative<SipAttachment>(read)) return invalidMessage();
    out.attachments.push_back(std::move(std::get<SipAttachment>(read)));
  }
  return out;
}

std::string SipAttachmentMessage::encode() const {
  Json out = Json::object();
  Json list = Json::array();
  for (const auto& a : attachments) list.push_back(a.toJson());
  out["attachments"] = std::move(list);
  out["body"] = body;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string SipAttachmentMessage::caption() const {
  const std::string trimmed = provisioning_text::trim(body);
  for (const auto& a : attachments) {
    // With an image named "a.jpg", the body " a.jpg " gives no caption. Other kinds of file keep
    // it.
    if ((a.isImage() || a.isVideo()) && a.filename == trimmed) return {};
  }
  return body;
}

std::string SipAttachmentMessage::preview() const {
  if (invalid) return "Unsupported attachment";
  // Trimming only tests for blank text; the caption is returned with its own spacing.
  if (std::string text = provisioning_text::trim(caption()); !text.empty()) return caption();
  if (attachments.empty()) return {};
  if (attachments.front().isImage()) return "Photo";
  if (attachments.front().isVideo()) return "Video";
  return attachments.front().filename;
}

}  // namespace quillon::ui
