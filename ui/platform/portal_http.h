#pragma once

// One HTTPS exchange with the provider's portal, for the repositories that
// speak to it without the hosted API client: never redirected, bounded in
// time and in size, closed however it ends.

#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/platform/app_error.h"

class QNetworkAccessManager;
class QObject;

namespace quillon::ui {

// The cloud-function host of the build ("host" or "host:port"), the
// application id its requests carry, and trust for its certificate.
struct PortalEndpoint {
  std::string host;
  std::string application_id;
  std::optional<QSslConfiguration> tls;  // the system's when unset
};

struct PortalExchange {
  const char* method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as JSON (UTF-8)
  std::optional<QSslConfiguration> tls;
  // Until the request is sent, then again until the answer has arrived.
  std::optional<std::chrono::milliseconds> open_limit;
  std::optional<std::chrono::milliseconds> answer_limit;
  // From opening to the last byte of the answer.
  std::optional<std::chrono::milliseconds> total_limit;
  // A longer answer is abandoned with too_large_message.
  std::optional<size_t> max_bytes;
  std::string too_large_message;
};

struct PortalAnswer {
  int status = 0;
  std::string body;  // raw bytes
};

// done runs once on the GUI thread, never inside the call, and not after
// context is destroyed. A time-out is kTimeout; a connection or TLS failure
// kNetwork.
void portal_exchange(QNetworkAccessManager& network, QObject* context, PortalExchange exchange,
                     std::function<void(Result<PortalAnswer>)> done);

}  // namespace quillon::ui
