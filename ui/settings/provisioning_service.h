#pragma once

// The UI's link to the provider's provisioning back end: sign-in by provider
// ID, setup links and QR content, the pending provider setup, applying a
// provisioning through the native program, the portal's appearance and
// contact-tab policies and the periodic refresh of published settings.

#include <QObject>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/domain/provisioning_payload.h"
#include "ui/domain/provisioning_qr.h"
#include "ui/platform/app_error.h"
#include "uikit/channel.h"

class QNetworkAccessManager;

namespace quillon::ui {

class PreferenceStore;

enum class ProvisioningRefreshResult { kApplied, kDeferred, kUnchanged };

inline constexpr char kRefreshFailureText[] = "Portal settings refresh failed; retaining settings and retrying.";
inline constexpr char kProvisioningDeviceIdKey[] = "quillon.provisioningDeviceId";

// The hosted portal of the build: host (optionally ":port"), the application
// id that cloud-function requests carry, and trust for its certificate.
struct PortalSettings {
  std::string host;
  std::string application_id;
  std::optional<QSslConfiguration> tls;  // the system's when unset
  // When set ("127.0.0.1:<port>"), `tls` is for this host alone; every other
  // host, a link's included, gets the system's trust.
  std::string tls_host{};
  // The build's values; test builds also read QUILLON_TEST_PORTAL_HOST and
  // QUILLON_TEST_CA_FILE, and a build that names no portal the demo's.
  static PortalSettings build();
};

// The local demo provider (demo/demo.py) as the portal of a build that names
// none: QUILLON_DEMO_PORTAL_HOST (127.0.0.1:<port> only) with the CA of
// QUILLON_DEMO_PORTAL_CA_FILE as its only trust, for that host alone.
// Unchanged without both.
void use_demo_portal(PortalSettings& settings);

// The trust of the CA file named by QUILLON_TEST_CA_FILE in a test build;
// none otherwise (the system's trust applies).
std::optional<QSslConfiguration> test_ca_tls();
// The realtime feed's port named by QUILLON_TEST_REALTIME_PORT in a test
// build (a whole-program run's fake feed); `fallback` otherwise.
int test_realtime_port(int fallback);

// A failure of provisioning itself, whose message may be shown.
inline AppError provisioning_error(std::string message) {
  AppError error = AppError::of(AppError::Kind::kOther, std::move(message));
  error.code = "provisioning";
  return error;
}

class ProvisioningService : public QObject {
 public:
  using Json = nlohmann::ordered_json;
  using StatusCallback = std::function<void(Status)>;

  struct Options {
    PortalSettings portal = PortalSettings::build();
    // Every provisioning request ends by then with the connection message.
    std::chrono::milliseconds request_limit{30000};
    // The portal's policy functions and the refresh.
    std::chrono::milliseconds policy_limit{12000};
  };

  ProvisioningService(uikit::UiChannel& channel, PreferenceStore& preferences, bool addAccounts, Options options,
                      QObject* parent = nullptr);
  ProvisioningService(uikit::UiChannel& channel, PreferenceStore& preferences, bool addAccounts = false,
                      QObject* parent = nullptr)
      : ProvisioningService(channel, preferences, addAccounts, Options{}, parent) {}
  ~ProvisioningService() override;

  bool addAccounts() const { return add_accounts_; }
  int refreshGeneration() const { return refresh_generation_; }
  const PortalSettings& portal() const { return options_.portal; }

  // Sign-in with a provider ID (or "user:account") and password.
  void signInProvider(const std::string& provider_id, const std::string& password, StatusCallback done);
  // Whether a pending provider setup of an earlier run is held now.
  void restoreProviderSetup(std::function<void(Result<bool>)> done);
  void cancelProviderSetup(std::function<void()> done = nullptr);
  void completeProviderSetup(const std::string& auth_username, const std::string& password, const std::string& domain,
                             const std::string& username, StatusCallback done);
  int providerLoginFields() const;
  bool providerNeedsAuthUsername() const;
  bool providerNeedsSubdomain() const;
  std::string providerLogoUrl() const;
  const std::optional<Json>& pendingSetup() const { return pending_setup_; }

  void provisionWithQrCode(const std::string& text, StatusCallback done);
  void provisionWithLink(const std::string& link, StatusCallback done);

  // The provider's appearance policy as JSON; none when there is none or it
  // cannot be read.
  void appearancePolicy(const std::string& provider_id, std::function<void(std::optional<std::string>)> done);
  // The failing form of the same, for callers that show why.
  void appearancePolicyResult(const std::string& provider_id, std::function<void(Result<std::optional<Json>>)> done);
  void contactTabsPolicy(const std::string& provider_id, std::function<void(Result<Json>)> done);

  // Single flight: a call while one runs shares its result.
  void refreshPublishedSettings(std::function<void(Result<ProvisioningRefreshResult>)> done);
  // Never fails; without a channel the text goes to the debug log.
  void reportRefreshFailure(const AppError& error, std::function<void()> done);
  // A refresh in flight ends as deferred.
  int cancelRefresh() { return refresh_generation_++; }
  // The next queued setup link, or none.
  void takePendingLink(std::function<void(Result<std::optional<std::string>>)> done);

  // Removes the credential keys (in any letter case) at every depth.
  static Json sanitizeRefreshSettings(const Json& value);
  struct EndpointKey {
    std::string registrar_host;
    int registrar_port = 0;
    std::string proxy_host;
    int proxy_port = 0;
    std::string transport;
    friend bool operator==(const EndpointKey&, const EndpointKey&) = default;
  };
  static EndpointKey registrationEndpointKey(const Json& account);

 private:
  using JsonCallback = std::function<void(Result<Json>)>;
  struct Refresh;

  // One HTTPS request; `limit` set means a time-out error, else the
  // connection message, when no answer comes in time.
  void request(const char* method, const std::string& url, std::vector<std::pair<std::string, std::string>> headers,
               std::optional<Json> body, std::chrono::milliseconds limit, bool timeout_is_connection,
               JsonCallback done);
  void cloudFunction(const std::string& name, Json body, std::optional<std::chrono::milliseconds> limit,
                     JsonCallback done);
  void fetchProviderConfiguration(const std::string& input, const std::string& password, JsonCallback done);
  void fetchTokenConfig(const std::string& host, const std::string& token,
                        std::function<void(Result<ProvisioningWrapper>)> done);
  void apply(const ProvisioningWrapper& result, std::optional<Json> phone_book_identity, StatusCallback done);
  void provisioningDeviceId(std::function<void(Result<std::string>)> done);
  void runRefresh(int generation, std::function<void(Result<ProvisioningRefreshResult>)> done);
  void refreshWithReply(int generation, const std::string& context_text, const Json& context, Json reply,
                        std::function<void(Result<ProvisioningRefreshResult>)> done);

  uikit::UiChannel& channel_;
  PreferenceStore& preferences_;
  bool add_accounts_;
  Options options_;
  QNetworkAccessManager* network_;
  std::optional<Json> pending_setup_;
  std::optional<Json> phone_book_identity_;
  int setup_generation_ = 0;
  int refresh_generation_ = 0;
  std::shared_ptr<std::vector<std::function<void(Result<std::string>)>>> device_id_waiters_;
  std::shared_ptr<std::vector<std::function<void(Result<ProvisioningRefreshResult>)>>> refresh_waiters_;
};

}  // namespace quillon::ui
