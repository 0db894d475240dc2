#pragma once

// Setup links, portal settings refresh and the appearance policy. Until the
// provisioning issue fills it, a refresh changes nothing and no policy is
// published; taking links and reporting failures speak the main channel.

#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

enum class ProvisioningRefreshResult { kApplied, kDeferred, kUnchanged };

inline constexpr char kRefreshFailureText[] = "Portal settings refresh failed; retaining settings and retrying.";

class ProvisioningService : public QObject {
 public:
  explicit ProvisioningService(uikit::UiChannel& channel, bool addAccounts = false, QObject* parent = nullptr)
      : QObject(parent), channel_(channel), add_accounts_(addAccounts) {}

  bool addAccounts() const { return add_accounts_; }
  int refreshGeneration() const { return refresh_generation_; }

  void refreshPublishedSettings(std::function<void(Result<ProvisioningRefreshResult>)> done);
  // Never fails; without a channel the text goes to the debug log.
  void reportRefreshFailure(const AppError& error, std::function<void()> done);
  // A refresh in flight ends as deferred.
  void cancelRefresh() { ++refresh_generation_; }
  // The provider's policy as JSON (none until provisioning exists).
  void appearancePolicy(const std::string& provider_id, std::function<void(std::optional<std::string>)> done);
  // The next queued setup link, or none.
  void takePendingLink(std::function<void(Result<std::optional<std::string>>)> done);

 private:
  uikit::UiChannel& channel_;
  bool add_accounts_;
  int refresh_generation_ = 0;
};

// A failure of provisioning itself, whose message may be shown.
inline AppError provisioning_error(std::string message) {
  AppError error = AppError::of(AppError::Kind::kOther, std::move(message));
  error.code = "provisioning";
  return error;
}

}  // namespace quillon::ui
