#pragma once

// Tells the native program when the network path went away and when a new
// one has settled, by polling the path while the app is active.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/platform/app_error.h"
#include "ui/platform/app_lifecycle.h"
#include "uikit/channel.h"

namespace quillon::ui {

class NetworkRegistrationCoordinator : public QObject {
 public:
  // The native path (none when the native program has none).
  using ReadPath = std::function<void(std::function<void(Result<std::optional<std::string>>)>)>;
  // Reports availability; answers whether the report was accepted.
  using ReportNetwork = std::function<void(bool available, std::function<void(Result<bool>)>)>;

  NetworkRegistrationCoordinator(ReadPath read_path, ReportNetwork report_network,
                                 std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
                                 std::chrono::milliseconds settle_delay = std::chrono::milliseconds(1500),
                                 QObject* parent = nullptr);

  // Bound to networkPath and networkChanged of the main channel.
  static std::unique_ptr<NetworkRegistrationCoordinator> platform(
      uikit::UiChannel& channel, std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
      std::chrono::milliseconds settle_delay = std::chrono::milliseconds(1500));

  void lifecycleChanged(AppLifecycle state);
  void checkNow();
  void dispose();

 private:
  void on_path(int epoch, const std::optional<std::string>& path);
  bool stale(int epoch) const { return !active_ || disposed_ || epoch != epoch_; }
  void clear_candidate();
  void finish();

  ReadPath read_path_;
  ReportNetwork report_network_;
  std::chrono::milliseconds poll_interval_;
  std::chrono::milliseconds settle_delay_;
  QTimer poll_timer_;
  QTimer settle_timer_;
  std::optional<std::string> committed_path_;
  std::optional<std::string> candidate_path_;
  bool candidate_settled_ = false;
  bool loss_reported_ = false;
  bool active_ = false;
  bool checking_ = false;
  bool recheck_ = false;
  bool disposed_ = false;
  int epoch_ = 0;
};

}  // namespace quillon::ui
