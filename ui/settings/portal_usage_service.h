#pragma once

// Delivers the native usage outbox to the provider's portal (addBrevantuser)
// and acknowledges each delivered observation, at least once: a report stays
// queued until the portal took it and the native side recorded that.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "ui/settings/provisioning_service.h"
#include "uikit/channel.h"

class QNetworkAccessManager;
class QTimer;

namespace quillon::ui {

inline constexpr char kUsageDeferredLog[] = "Portal usage upload deferred; observation retained for retry.";
inline constexpr char kUsageQueueLog[] = "Portal usage queue unavailable; retry pending.";

// Seconds since 1970 as "1970-01-01T00:00:00.000Z".
std::string usage_timestamp(int64_t seconds);

class PortalUsageService : public QObject {
 public:
  using Json = nlohmann::ordered_json;

  struct Options {
    PortalSettings portal = PortalSettings::build();
    std::chrono::milliseconds period{30000};
    // Each of opening, the response and its body.
    std::chrono::milliseconds step_limit{12000};
  };

  PortalUsageService(uikit::UiChannel& channel, Options options, QObject* parent = nullptr);
  explicit PortalUsageService(uikit::UiChannel& channel, QObject* parent = nullptr)
      : PortalUsageService(channel, Options{}, parent) {}
  ~PortalUsageService() override;

  // A periodic delivery (one timer however often called) and one now.
  void start();
  void stop();
  bool running() const { return timer_ != nullptr; }
  // Single flight; never fails (errors go to the debug log).
  void flush(std::function<void()> done = nullptr);

 private:
  void command(const Json& command, std::function<void(Result<Json>)> done);
  void send(const Json& report, std::function<void(Status)> done);
  void deliver(std::shared_ptr<Json> reports, size_t index, std::function<void()> done);

  uikit::UiChannel& channel_;
  Options options_;
  QNetworkAccessManager* network_;
  QTimer* timer_ = nullptr;
  std::shared_ptr<std::vector<std::function<void()>>> waiters_;
};

}  // namespace quillon::ui
