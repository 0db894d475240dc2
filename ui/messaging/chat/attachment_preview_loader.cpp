/*
 * Loads the preview of one attachment at a time and tracks whether it is loading, failed or
 * pending. Each load cancels the previous token and makes a new one, and an answer counts only
 * while its token is still current. A platform error with code byo_messaging and status 503 marks
 * the preview as pending and arms the timer, which calls load(true). After close() no load starts
 * and late answers are dropped.
 */
#include "ui/messaging/chat/attachment_preview_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon::ui {

std::string attachment_size_label(int64_t bytes) {
  bytes = std::max<int64_t>(bytes, 0);
  constexpr int64_t kMiB = 1'048'576;
  // Adding 1023 rounds up to whole KB: 1025 bytes give 2048 / 1024 = 2 KB.
  if (bytes < kMiB) return std::to_string((bytes + 1023) / 1024) + " KB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
  return text;
}

int progress_percent(double fraction) { return static_cast<int>(std::lround(fraction * 100.0)); }

AttachmentPreviewLoader::AttachmentPreviewLoader(Preview preview, Timer timer, std::function<void()> changed)
    : preview_(std::move(preview)), timer_(std::move(timer)), changed_(std::move(changed)) {}

AttachmentPreviewLoader::~AttachmentPreviewLoader() { close(); }

void AttachmentPreviewLoader::close() {
  closed_ = true;
  // Callbacks still held by the timer or the repository see the expired weak pointer and return
  // before touching this object.
  alive_.reset();
  timer_(std::chrono::milliseconds(0), {});
  token_->cancel();
}

void AttachmentPreviewLoader::show(const MessageAttachment& attachment) {
  if (attachment_ && attachment_->attachment_id == attachment.attachment_id &&
      attachment_->byte_size == attachment.byte_size) {
    return;
  }
  attachment_ = attachment;
  path_.reset();
  load();
}

void AttachmentPreviewLoader::load(bool retry) {
  if (closed_) return;
  timer_(std::chrono::milliseconds(0), {});
  pending_ = false;
  if (!retry) retries_ = 0;
  token_->cancel();
  token_ = TransferCancellation::make();
  failed_ = false;
  if (!attachment_ || !(attachment_->isImage() || attachment_->isVideo())) {
    loading_ = false;
    if (changed_) changed_();
    return;
  }
  loading_ = true;
  // Announced before the request, since preview_ may answer within the call.
  if (changed_) changed_();
  const auto token = token_;
  preview_(*attachment_, token, [this, alive = std::weak_ptr<bool>(alive_), token](PreviewResult result) {
    if (alive.expired() || token != token_ || token->cancelled()) return;  // an outdated load
    loading_ = false;
    if (result.ok()) {
      path_ = result.value();
    } else {
      failed_ = true;
      const AppError& e = result.error();
      const uikit::Value* status = e.details.find("status");
      const bool unavailable = status && ((status->is_int32() && status->as_int32() == 503) ||
                                          (status->is_int64() && status->as_int64() == 503));
      // The carrier has not made the media available yet.
      if (e.kind == AppError::Kind::kPlatform && e.code == "byo_messaging" && unavailable) {
        // failed_ stays true as well, so a pending preview is also a failed one.
        pending_ = true;
        schedule_retry();
      }
    }
    if (changed_) changed_();
  });
}

void AttachmentPreviewLoader::schedule_retry() {
  if (retries_ >= kMaxRetries || !foreground_) return;
  // Counts 0, 1, 2 give 5, 10, 20 s; count 3 gives 40, clamped to 30. The cap of 8 keeps the shift
  // small.
  const int64_t seconds = std::clamp<int64_t>(5LL << std::min(retries_, 8), 5, 30);
  ++retries_;
  timer_(std::chrono::seconds(seconds), [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || !route_current_) return;
    load(true);
  });
}

void AttachmentPreviewLoader::setForeground(bool foreground) {
  foreground_ = foreground;
  timer_(std::chrono::milliseconds(0), {});
  // Without the retry flag the count restarts at 0.
  if (foreground && pending_ && route_current_) load();
}

}  // namespace quillon::ui
