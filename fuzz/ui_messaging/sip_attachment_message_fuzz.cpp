#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/messaging/model/sip_attachment_message.h"

using quillon::ui::SipAttachmentMessage;

// Whatever a peer sends, the body is plain text, the one invalid message, or
// 1 to 10 descriptors within bounds that encode and read back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the content type the row carried.
  const bool claimed = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto parsed =
      SipAttachmentMessage::parse(text, claimed ? quillon::ui::kFileTransferContentType : "text/plain");
  if (!parsed) {
    if (claimed) abort();
    return 0;
  }
  if (parsed->invalid) {
    if (!(*parsed == SipAttachmentMessage::invalidMessage())) abort();
    return 0;
  }
  if (parsed->attachments.empty() || parsed->attachments.size() > 10) abort();
  for (const auto& a : parsed->attachments) {
    if (a.byte_size < 0 || a.byte_size > quillon::ui::kAttachmentSizeLimit || a.filename.empty()) abort();
  }
  const auto again = SipAttachmentMessage::parse(parsed->encode(), quillon::ui::kFileTransferContentType);
  if (!again || !(*again == *parsed)) abort();
  (void)parsed->preview();
  return 0;
}
