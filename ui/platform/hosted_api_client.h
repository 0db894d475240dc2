#pragma once

// The JSON client of the provider's hosted portal API. Every request asks the
// native program for the member token of the profile's extension; the token
// is never kept here.

#include <QObject>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

class QNetworkAccessManager;

namespace quillon::ui {

// The fields of a hosted profile that the client uses.
struct HostedProfile {
  bool active = false;
  std::string extension_id;
  std::string api_url;
  std::string extension = {};  // the extension's number
  std::string display_name = {};
};

// A decoded body; a JSON null stands for none (an empty body or "null").
using JsonResult = Result<nlohmann::json>;
using JsonCallback = std::function<void(JsonResult)>;
using ProfilesCallback = std::function<void(Result<std::vector<HostedProfile>>)>;
// Gives the hosted profiles of the (cached) metadata snapshot.
using ProfilesSource = std::function<void(ProfilesCallback)>;

inline constexpr char kHostedProfileUnavailable[] = "Hosted profile is unavailable.";
inline constexpr char kHostedTokenUnavailable[] = "Hosted member token is unavailable.";
inline constexpr char kMemberTokenHeader[] = "X-BV-Member-Token";

// Whether a base address may be sent the member token: https with a host.
bool is_token_safe_api_url(const std::string& api_url);
// The base address with one trailing "/" removed, followed by the path.
std::string join_api_url(const std::string& api_url, const std::string& path);

class HostedApiClient : public QObject {
 public:
  struct Options {
    std::chrono::milliseconds time_limit{30000};
    // Trust for the portal's certificate; the system's when unset.
    std::optional<QSslConfiguration> tls;
  };

  HostedApiClient(ProfilesSource profiles, uikit::UiChannel& channel, Options options, QObject* parent = nullptr);
  HostedApiClient(ProfilesSource profiles, uikit::UiChannel& channel, QObject* parent = nullptr)
      : HostedApiClient(std::move(profiles), channel, Options{}, parent) {}
  ~HostedApiClient() override;

  // The first active profile, else the first; none unless its apiUrl and
  // extensionId are both set.
  void activeProfile(std::function<void(Result<std::optional<HostedProfile>>)> done);

  void get(const std::string& path, JsonCallback done);
  void post(const std::string& path, nlohmann::json body, JsonCallback done);
  // The body is sent in its own member order.
  void postOrdered(const std::string& path, nlohmann::ordered_json body, JsonCallback done);
  void put(const std::string& path, nlohmann::json body, JsonCallback done);
  void del(const std::string& path, JsonCallback done);

  void getForProfile(const HostedProfile& profile, const std::string& path, JsonCallback done);
  void postForProfile(const HostedProfile& profile, const std::string& path, nlohmann::json body, JsonCallback done);
  void putForProfile(const HostedProfile& profile, const std::string& path, nlohmann::json body, JsonCallback done);

  static const std::vector<std::string>& defaultListKeys();
  // The JSON objects of the first listed key that holds a list.
  static std::vector<nlohmann::json> unwrapList(const nlohmann::json& payload,
                                                const std::vector<std::string>& keys = defaultListKeys());

 private:
  // One request within the time limit; a late result is dropped.
  void send(const char* method, const std::string& path, std::optional<nlohmann::ordered_json> body,
            std::optional<HostedProfile> profile, JsonCallback done);
  void request(const char* method, const std::string& path, std::optional<nlohmann::ordered_json> body,
               std::optional<HostedProfile> profile, JsonCallback done);
  void request_with_profile(const char* method, const std::string& path, std::optional<nlohmann::ordered_json> body,
                            const HostedProfile& profile, JsonCallback done);
  void transmit(const char* method, const std::string& path, std::optional<nlohmann::ordered_json> body,
                const std::string& url, const std::string& token, JsonCallback done);

  ProfilesSource profiles_;
  uikit::UiChannel& channel_;
  Options options_;
  QNetworkAccessManager* network_;
};

}  // namespace quillon::ui
