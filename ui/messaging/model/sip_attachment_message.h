#pragma once

// The body of a SIP or SMS message that carries files: a JSON envelope of a
// caption and 1 to 10 attachment descriptors.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/messaging/model/sip_attachment.h"

namespace quillon::ui {

inline constexpr char kFileTransferContentType[] = "application/x-quillon-filetransfer+json";

struct SipAttachmentMessage {
  std::string body;
  std::vector<SipAttachment> attachments;
  bool invalid = false;

  // None for plain text; the invalid message for a claimed envelope that
  // cannot be read. Never fails.
  static std::optional<SipAttachmentMessage> parse(std::string_view text, std::string_view content_type);
  static SipAttachmentMessage invalidMessage() { return {{}, {}, true}; }

  // Compact JSON: "attachments" then "body".
  std::string encode() const;
  // Empty when the body only repeats the file name of an image or video.
  std::string caption() const;
  // Untranslated: "Unsupported attachment", "Photo", "Video", the caption or a file name.
  std::string preview() const;

  friend bool operator==(const SipAttachmentMessage&, const SipAttachmentMessage&) = default;
};

}  // namespace quillon::ui
