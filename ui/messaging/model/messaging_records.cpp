/*
 * Sorts attachments into image, video and audio by the start of their content type, and lets one
 * thread stop a transfer that another runs, through a flag and an abort action under one mutex.
 */
#include "ui/messaging/model/messaging_records.h"

namespace quillon::ui {
namespace {
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

// SVG is left out, so "image/svg+xml" is none of the three kinds.
bool MessageAttachment::isImage() const { return starts_with(content_type, "image/") && content_type != "image/svg+xml"; }
bool MessageAttachment::isVideo() const { return starts_with(content_type, "video/"); }
bool MessageAttachment::isAudio() const { return starts_with(content_type, "audio/"); }

bool TransferCancellation::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void TransferCancellation::cancel() {
  std::function<void()> abort;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    abort = abort_;
  }
  // Outside the lock: the action may clear or replace itself.
  if (abort) abort();
}

void TransferCancellation::set_abort(std::function<void()> abort) {
  std::lock_guard lock(mutex_);
  abort_ = std::move(abort);
}

}  // namespace quillon::ui
