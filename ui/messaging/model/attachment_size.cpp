/*
 * Words the file-too-large message, giving the limit in the largest unit that divides it evenly,
 * so that nothing is rounded.
 */
#include "ui/messaging/model/attachment_size.h"

namespace quillon::ui {

std::string attachment_size_text(int64_t bytes) {
  constexpr int64_t kMb = 1'048'576;
  constexpr int64_t kKb = 1'000;
  // Tested first, so 1'048'576'000 reads "1000 MB", not "1048576 KB". Zero divides evenly too and
  // gives "0 MB".
  if (bytes % kMb == 0) return std::to_string(bytes / kMb) + " MB";
  if (bytes % kKb == 0) return std::to_string(bytes / kKb) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string attachment_size_message(int64_t max_bytes, const std::optional<std::string>& filename,
                                    bool includes_mms_caption) {
  std::string out;
  if (filename) out += *filename + ": ";
  out += "File is too large. Maximum size: " + attachment_size_text(max_bytes);
  if (includes_mms_caption) out += " including the MMS caption";
  return out + ".";
}

}  // namespace quillon::ui
