#pragma once

// Text SMS through the user's HTTPS form gateway: the stored settings
// checked, the attempt registered natively, the form posted, the outcome
// reported back. The gateway password lives only for the one send.

#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

inline constexpr char kSmsChangedAccount[] = "The messaging account changed. Reopen the conversation.";
inline constexpr char kSmsRejected[] = "The SMS gateway rejected the message. Check your SMS settings.";
inline constexpr char kSmsUnconfirmed[] = "SMS submission is unconfirmed. Check with your provider before sending again.";
inline constexpr char kSmsNotSaved[] = "SMS status could not be saved. Check with your provider before sending again.";

class HttpSmsConfiguration {
 public:
  // A format error with the rule's sentence when the settings are unusable.
  static Result<HttpSmsConfiguration> fromMap(const nlohmann::json& settings);
  std::string value(const std::string& key) const;
  // The destination number of a SIP URI, tel: URI or typed number.
  static Result<std::string> recipient(const std::string& address);
  // The url-encoded form: user name, password, destination, message.
  std::string form(const std::string& destination, const std::string& text) const;
  const nlohmann::json& settings() const { return settings_; }
  const QUrl& url() const { return url_; }

 private:
  nlohmann::json settings_;
  QUrl url_;
};

struct HttpSmsPostReply {
  std::string body;
  int status = 0;
};

struct HttpSmsPostLimits {
  std::chrono::milliseconds tls{15000};    // until the TLS handshake completes
  std::chrono::milliseconds total{20000};  // the whole exchange
  size_t max_body = 65536;
  std::optional<QSslConfiguration> tls_config;  // tests trust their own CA
};

class HttpSmsService {
 public:
  using Command = std::function<void(const nlohmann::json&, std::function<void(Result<nlohmann::json>)>)>;
  using PostForm = std::function<void(const QUrl&, const std::string& form, std::function<void(Result<HttpSmsPostReply>)>)>;

  HttpSmsService(Command native, PostForm post = {});

  // A `sipSimple` command that skips the messaging router; an "error" text
  // fails with the code "byo_messaging".
  static Command platformCommand(uikit::UiChannel& channel);
  // One POST on its own client, redirects not followed. Failures never carry
  // the form.
  static void postForm(const QUrl& url, const std::string& form, std::function<void(Result<HttpSmsPostReply>)> done,
                       HttpSmsPostLimits limits = {});

  // The reply {"id", "warning"?}. Fails (code "http_sms" for our own checks)
  // only before the native row exists.
  void send(const nlohmann::json& command, const nlohmann::json& transport,
            std::function<void(Result<nlohmann::json>)> done);

 private:
  Command native_;
  PostForm post_;
};

}  // namespace quillon::ui
