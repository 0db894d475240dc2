#pragma once

// The hosted messaging service's refusals of an attachment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/platform/app_error.h"

namespace quillon::ui {

inline constexpr char kAttachmentTypeMessage[] =
    "This file type isn't supported by your messaging service. Choose a different file type.";

AppError attachment_type_error();
AppError attachment_size_error(std::string message);
// "<name>: File is too large. Maximum size: 50 MB." and its kin.
AppError attachment_size_error(int64_t max_bytes, const std::optional<std::string>& filename = std::nullopt,
                               bool includes_mms_caption = false);

// Whether a failed upload's status and body say that the file type was
// refused: always for 415; for 400, 403 and 422 when the body (text, a JSON
// list, or a JSON map's "error", "errors", "code", "message" or "detail",
// read again when they hold JSON text) names a file, media, MIME or content
// type as unsupported, not allowed, not permitted or blocked.
bool is_attachment_type_rejection(int status, std::optional<std::string_view> body);

}  // namespace quillon::ui
