#pragma once

// How an attachment tile gets its preview: one load at a time, and for
// carrier media that is not ready yet, retries after 5, 10, 20 and then 30 s,
// at most 20, only while the app is in front and the tile's screen is shown.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

// "0 KB" to "1024 KB" below 1 MiB (rounded up), then "1.5 MB".
std::string attachment_size_label(int64_t bytes);
// The fraction as a whole percentage, halves away from zero.
int progress_percent(double fraction);

class AttachmentPreviewLoader {
 public:
  using PreviewResult = Result<std::optional<std::string>>;
  using Preview = std::function<void(const MessageAttachment&, std::shared_ptr<TransferCancellation>,
                                     std::function<void(PreviewResult)>)>;
  // Starts (replacing) the one retry timer; an empty callback cancels it.
  using Timer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr int kMaxRetries = 20;

  AttachmentPreviewLoader(Preview preview, Timer timer, std::function<void()> changed);
  ~AttachmentPreviewLoader();

  // A fresh load for this attachment (when its id or size changed).
  void show(const MessageAttachment& attachment);
  // The retry button: a fresh load with the count reset.
  void load(bool retry = false);
  void setForeground(bool foreground);
  // The tile went away: the load and the retries stop, and nothing starts
  // again.
  void close();
  void setRouteCurrent(bool current) { route_current_ = current; }

  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool pending() const { return pending_; }
  bool routeCurrent() const { return route_current_; }
  int retries() const { return retries_; }
  const std::optional<std::string>& path() const { return path_; }

 private:
  void schedule_retry();

  Preview preview_;
  Timer timer_;
  std::function<void()> changed_;
  std::optional<MessageAttachment> attachment_;
  std::shared_ptr<TransferCancellation> token_ = TransferCancellation::make();
  bool loading_ = false;
  bool failed_ = false;
  bool pending_ = false;
  bool foreground_ = true;
  bool route_current_ = true;
  int retries_ = 0;
  bool closed_ = false;
  std::optional<std::string> path_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillon::ui
