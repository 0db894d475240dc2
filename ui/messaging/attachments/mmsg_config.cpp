/*
 * Turns an account reply into the relay configuration, decides which download addresses are
 * accepted and holds a repository to one account. Addresses are first reduced to a uniform origin
 * by https_origin, so servers can be compared as text. fromJson joins account and origin into a
 * scope, which MmsgScopeLock::check compares with the first one it saw.
 */
#include "ui/messaging/attachments/mmsg_config.h"

#include <QUrl>

#include "ui/domain/provisioning_payload.h"

#ifndef QUILLON_RELAY_ORIGIN
#define QUILLON_RELAY_ORIGIN ""
#endif
#ifndef QUILLON_RELAY_STORAGE_ORIGIN
#define QUILLON_RELAY_STORAGE_ORIGIN ""
#endif
#ifndef QUILLON_RELAY_API_KEY
#define QUILLON_RELAY_API_KEY ""
#endif

namespace quillon::ui {
namespace {

std::string origin_of(const QUrl& url) {
  std::string out = "https://" + url.host(QUrl::FullyEncoded).toStdString();
  if (url.port() != -1 && url.port() != 443) out += ":" + std::to_string(url.port());
  return out;
}

}  // namespace

RelaySettings RelaySettings::fromBuild() {
  return {QUILLON_RELAY_ORIGIN, QUILLON_RELAY_STORAGE_ORIGIN, QUILLON_RELAY_API_KEY};
}

std::optional<std::string> https_origin(const std::string& text, bool allow_query) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty() || !url.userInfo().isEmpty() ||
      url.hasFragment() || (!allow_query && url.hasQuery())) {
    return std::nullopt;
  }
  return origin_of(url);
}

Result<MmsgConfig> MmsgConfig::fromJson(const nlohmann::json& reply, const RelaySettings& settings) {
  std::string host;
  if (const auto it = reply.find("privateHost"); it != reply.end() && it->is_string()) {
    host = provisioning_text::trim(it->get<std::string>());
  }
  if (host.empty()) {
    if (settings.default_origin.empty()) return format_error("Attachment relay is not configured.");
    host = settings.default_origin;
  } else if (host.rfind("https://", 0) != 0) {
    host = "https://" + host;
  }
  const QUrl url(QString::fromStdString(host), QUrl::StrictMode);
  const auto origin = https_origin(host, false);
  // https_origin drops a path without complaint, so one is refused here before "/api/upload" is
  // appended to the origin.
  if (!origin || (!url.path().isEmpty() && url.path() != "/")) return format_error("Invalid private messaging server");
  const auto profile = reply.find("profileId");
  const auto sender = reply.find("sender");
  const auto domain = reply.find("domain");
  if (profile == reply.end() || !profile->is_number_integer() || sender == reply.end() || !sender->is_string() ||
      domain == reply.end() || !domain->is_string()) {
    return format_error("Invalid attachment configuration");
  }
  MmsgConfig out;
  out.profile_id = profile->get<int64_t>();
  out.sender = sender->get<std::string>();
  out.domain = domain->get<std::string>();
  out.origin = *origin;
  out.upload_uri = *origin + "/api/upload";
  // JSON quoting keeps the fields apart: "ab" with "c" differs from "a" with "bc". Invalid UTF-8
  // is replaced, as dump would otherwise throw.
  out.scope = nlohmann::json::array({out.profile_id, out.sender, out.domain, out.origin})
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return out;
}

// An empty result means accepted. A settings origin that https_origin refuses is an empty optional
// and matches no address.
std::optional<AppError> check_download_uri(const std::string& url, const MmsgConfig& config,
                                           const RelaySettings& settings) {
  const auto origin = https_origin(url);
  if (origin && (*origin == config.origin || *origin == https_origin(settings.default_origin) ||
                 *origin == https_origin(settings.storage_origin))) {
    return std::nullopt;
  }
  return format_error("Unrecognised attachment download server");
}

Result<MmsgConfig> MmsgScopeLock::check(Result<MmsgConfig> config) {
  if (!config.ok()) return config;
  // The first valid configuration sets the lock, and check never clears it. A failed one has
  // already returned and locks nothing.
  if (!locked_) locked_ = config.value().scope;
  // An argument error, so that the conversation shows this sentence and not
  // the connection advice of unknown failures.
  if (*locked_ != config.value().scope) return AppError::of(AppError::Kind::kArgument, kMessagingAccountChanged);
  return config;
}

}  // namespace quillon::ui
