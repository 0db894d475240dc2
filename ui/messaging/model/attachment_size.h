#pragma once

// The texts of the attachment size limit.

#include <cstdint>
#include <optional>
#include <string>

namespace quillon::ui {

// "50 MB" for whole MiB, "5000 KB" for whole thousands, else "1500 bytes".
std::string attachment_size_text(int64_t bytes);

// "<name>: File is too large. Maximum size: 50 MB." (with " including the
// MMS caption" before the full stop when the limit counts the caption).
std::string attachment_size_message(int64_t max_bytes, const std::optional<std::string>& filename = std::nullopt,
                                    bool includes_mms_caption = false);

}  // namespace quillon::ui
