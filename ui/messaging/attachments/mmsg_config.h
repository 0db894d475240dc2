#pragma once

// The relay account of one SIP conversation, read from the `attachmentConfig`
// reply, and the lock that keeps a conversation on the account it began with.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"

namespace quillon::ui {

inline constexpr char kMessagingAccountChanged[] = "The messaging account changed. Reopen the conversation.";

// Build settings, never in the source tree. The API key goes only into the
// upload's X-Api-Key header: never into a log line or an error text.
struct RelaySettings {
  std::string default_origin;  // https origin of the shared relay
  std::string storage_origin;  // https origin the relay serves blobs from
  std::string api_key;

  static RelaySettings fromBuild();
};

struct MmsgConfig {
  int64_t profile_id = 0;
  std::string sender;
  std::string domain;
  std::string origin;      // "https://host[:port]"
  std::string upload_uri;  // origin + "/api/upload"
  std::string scope;       // compact JSON [profile id, sender, domain, origin]

  static Result<MmsgConfig> fromJson(const nlohmann::json& reply, const RelaySettings& settings);
};

// The https origin of a URL ("https://host" or "https://host:port"), none for
// another scheme, user information or a fragment.
std::optional<std::string> https_origin(const std::string& url, bool allow_query = true);

// "Unrecognised attachment download server" unless the URL lies on the
// account's relay, the shared relay or the relay's storage.
std::optional<AppError> check_download_uri(const std::string& url, const MmsgConfig& config,
                                           const RelaySettings& settings);

class MmsgScopeLock {
 public:
  // The first configuration locks the scope; another one later fails.
  Result<MmsgConfig> check(Result<MmsgConfig> config);

 private:
  std::optional<std::string> locked_;
};

}  // namespace quillon::ui
