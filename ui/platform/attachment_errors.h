#pragma once

// The hosted messaging service's refusals of an attachment.

#include <string>
#include <string_view>

#include "ui/platform/app_error.h"

namespace quillon::ui {

inline constexpr char kAttachmentTypeMessage[] =
    "This file type isn't supported by your messaging service. Choose a different file type.";

AppError attachment_type_error();
AppError attachment_size_error(std::string message);

// Whether a failed upload's status and body say that the file type was
// refused: always for 415; for 400, 403 and 422 when the body (text, a JSON
// list, or a JSON map's "error", "errors", "code", "message" or "detail")
// speaks of a refused file, media, MIME or content type.
bool is_attachment_type_rejection(int status, std::string_view body);

}  // namespace quillon::ui
