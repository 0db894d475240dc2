#pragma once

// One streamed HTTP PUT of a local file and one streamed GET into a file,
// with progress, cancellation, the 50 MiB ceiling and fixed time-outs.
// Redirects are never followed.

#include <QNetworkAccessManager>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/messaging/model/messaging_records.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

struct AttachmentTransferLimits {
  std::chrono::milliseconds head{30'000};       // opening and the response head
  std::chrono::milliseconds chunk_gap{30'000};  // between body chunks, and the drain
  std::chrono::milliseconds upload_body{300'000};
};

class AttachmentTransfer {
 public:
  using Progress = std::function<void(double)>;
  using Headers = std::vector<std::pair<std::string, std::vector<std::string>>>;

  using Limits = AttachmentTransferLimits;

  AttachmentTransfer() = default;
  explicit AttachmentTransfer(Limits limits) : limits_(limits) {}

  // Tests trust their own CA through this.
  void setTls(QSslConfiguration tls) { tls_ = std::move(tls); }

  // expected_size: the attachment's size, 0 when unknown.
  void download(const std::string& url, const std::string& target, int64_t expected_size,
                std::shared_ptr<TransferCancellation> token, Progress progress, std::function<void(Status)> done);
  void upload(const std::string& url, const AttachmentDraft& draft, const std::string& content_type,
              std::shared_ptr<TransferCancellation> token, Progress progress, std::function<void(Status)> done,
              const Headers& headers = {});

  // https, or http to 127.0.0.1 or localhost only.
  static std::optional<AppError> checkUrl(const std::string& url);

 private:
  Limits limits_;
  std::optional<QSslConfiguration> tls_;
  QNetworkAccessManager network_;
};

}  // namespace quillon::ui
