#include "ui/messaging/http_sms_service.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <regex>
#include <set>

#include "ui/messaging/sip_simple_service.h"
#include "ui/settings/provisioning_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

AppError sms_error(const std::string& message) { return AppError::platform("http_sms", message); }
constexpr char kUrlRule[] = "Enter an HTTPS gateway URL without credentials, query parameters or a fragment.";
constexpr char kCredentialsRule[] = "Enter the SMS username and dedicated SMS password.";
constexpr char kFieldRule[] =
    "Use four different form parameter names containing letters, numbers, underscores, dots or hyphens.";
constexpr char kLineRule[] = "SMS settings must be single lines of up to 1024 characters.";
constexpr char kNumberRule[] = "Enter a phone number, preferably in international format.";
constexpr char kTextOnly[] = "This HTTPS gateway supports text SMS only.";
constexpr char kTextRule[] = "Enter a message of up to 1600 characters.";

const char* const kFields[] = {"usernameField", "passwordField", "destinationField", "messageField"};

std::string text_of(const json& settings, const std::string& key) {
  const auto it = settings.find(key);
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trim(const std::string& t) {
  const auto* blanks = " \t\r\n\f\v";
  const auto b = t.find_first_not_of(blanks);
  return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(blanks) - b + 1);
}

std::string ltrim(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n\f\v");
  return b == std::string::npos ? std::string() : t.substr(b);
}

bool valid_url(const std::string& text, QUrl& out) {
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\\') return false;
  }
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return false;
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return false;
  out = url;
  return true;
}

std::string form_component(const std::string& value) {
  return QUrl::toPercentEncoding(QString::fromStdString(value)).replace("%20", "+").toStdString();
}

std::string client_id() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (quint32 w : words) {
    for (int i = 0; i < 4; ++i) {
      const unsigned byte = (w >> (8 * i)) & 0xff;
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    }
  }
  return out;
}

bool valid_message(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  const QString q = QString::fromStdString(text);
  if (q.trimmed().isEmpty()) return false;
  return q.toUcs4().size() <= 1600;
}

struct PostOutcome {
  const char* state;
  int status;
  const char* warning;
};

PostOutcome classify(const Result<HttpSmsPostReply>& posted, const std::string& success_prefix) {
  if (!posted.ok()) return {"unknown", 408, kSmsUnconfirmed};
  const int status = posted.value().status;
  const std::string body = ltrim(posted.value().body);
  if (status >= 200 && status < 300) {
    if (success_prefix.empty() || body.rfind(success_prefix, 0) == 0) return {"sent", 202, nullptr};
    if (body.rfind("ERR:", 0) == 0) return {"failed", 400, kSmsRejected};
  } else if (status >= 300 && status < 500) {
    return {"failed", status, kSmsRejected};
  }
  return {"unknown", 408, kSmsUnconfirmed};
}

}  // namespace

Result<HttpSmsConfiguration> HttpSmsConfiguration::fromMap(const json& settings) {
  HttpSmsConfiguration config;
  config.settings_ = settings.is_object() ? settings : json::object();
  const json& s = config.settings_;
  if (!valid_url(text_of(s, "url"), config.url_)) return format_error(kUrlRule);
  if (trim(text_of(s, "username")).empty() || text_of(s, "password").empty()) return format_error(kCredentialsRule);
  static const std::regex field("^[A-Za-z_][A-Za-z0-9_.-]{0,63}$");
  std::set<std::string> names;
  for (const char* key : kFields) {
    const std::string name = text_of(s, key);
    if (!std::regex_match(name, field) || !names.insert(name).second) return format_error(kFieldRule);
  }
  for (const auto& [key, value] : s.items()) {
    if (!value.is_string()) continue;
    const std::string& v = value.get_ref<const std::string&>();
    if (QString::fromStdString(v).size() > 1024 || v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      return format_error(kLineRule);
    }
  }
  return config;
}

std::string HttpSmsConfiguration::value(const std::string& key) const { return text_of(settings_, key); }

Result<std::string> HttpSmsConfiguration::recipient(const std::string& address) {
  std::string number = trim(address);
  if (number.rfind("sip:", 0) == 0 || number.rfind("sips:", 0) == 0) {
    number = number.substr(number.find(':') + 1);
    number = number.substr(0, number.find('@'));
  } else if (number.rfind("tel:", 0) == 0) {
    number = number.substr(4);
  }
  std::erase_if(number, [](char c) { return c == ' ' || c == '(' || c == ')' || c == '-'; });
  static const std::regex pattern("^\\+?[0-9]{3,22}$");
  if (!std::regex_match(number, pattern)) return format_error(kNumberRule);
  return number;
}

std::string HttpSmsConfiguration::form(const std::string& destination, const std::string& text) const {
  const auto normalised = recipient(destination);
  const std::pair<std::string, std::string> pairs[] = {
      {value("usernameField"), value("username")},
      {value("passwordField"), value("password")},
      {value("destinationField"), normalised.ok() ? normalised.value() : destination},
      {value("messageField"), text},
  };
  std::string out;
  for (const auto& [name, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_component(name) + "=" + form_component(v);
  }
  return out;
}

HttpSmsService::HttpSmsService(Command native, PostForm post) : native_(std::move(native)), post_(std::move(post)) {
  if (!post_) {
    post_ = [](const QUrl& url, const std::string& form, auto done) {
      // A test build's whole-program runs trust the gateway fake's CA.
      HttpSmsPostLimits limits;
      limits.tls_config = test_ca_tls();
      postForm(url, form, std::move(done), std::move(limits));
    };
  }
}

HttpSmsService::Command HttpSmsService::platformCommand(uikit::UiChannel& channel) {
  return [&channel](const json& command, std::function<void(Result<json>)> done) {
    json_command(channel, "sipSimple", "byo_messaging", command.dump(), std::move(done));
  };
}

void HttpSmsService::postForm(const QUrl& url, const std::string& form, std::function<void(Result<HttpSmsPostReply>)> done,
                              HttpSmsPostLimits limits) {
  struct Exchange {
    std::unique_ptr<QNetworkAccessManager> client = std::make_unique<QNetworkAccessManager>();
    QPointer<QNetworkReply> reply;
    QByteArray body;
    bool encrypted = false;
    std::optional<AppError> failure;
    std::function<void(Result<HttpSmsPostReply>)> done;
    QTimer tls_timer, total_timer;
  };
  auto x = std::make_shared<Exchange>();
  x->done = std::move(done);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  if (limits.tls_config) request.setSslConfiguration(*limits.tls_config);
  x->reply = x->client->post(request, QByteArray::fromStdString(form));
  QNetworkReply* reply = x->reply;
  auto abort_with = [x](AppError error) {
    if (!x->failure) x->failure = std::move(error);
    if (x->reply) x->reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::encrypted, reply, [x] { x->encrypted = true; });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [x, reply, abort_with, max = limits.max_body] {
    x->body += reply->readAll();
    if (static_cast<size_t>(x->body.size()) > max) abort_with(format_error("Gateway response is too large."));
  });
  x->tls_timer.setSingleShot(true);
  x->total_timer.setSingleShot(true);
  QObject::connect(&x->tls_timer, &QTimer::timeout, reply, [x, abort_with] {
    if (!x->encrypted) abort_with(AppError::of(AppError::Kind::kTimeout, "The SMS gateway did not answer in time."));
  });
  QObject::connect(&x->total_timer, &QTimer::timeout, reply, [abort_with] {
    abort_with(AppError::of(AppError::Kind::kTimeout, "The SMS gateway did not answer in time."));
  });
  x->tls_timer.start(limits.tls);
  x->total_timer.start(limits.total);
  QObject::connect(reply, &QNetworkReply::finished, reply, [x, reply] {
    x->tls_timer.stop();
    x->total_timer.stop();
    if (!x->failure) x->body += reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<Result<HttpSmsPostReply>> result;
    if (x->failure) {
      result.emplace(*x->failure);
    } else if (!status.isValid()) {
      // The transport's own failure (refused, TLS); its text names no form field.
      result.emplace(AppError::of(AppError::Kind::kNetwork, "The SMS gateway could not be reached."));
    } else {
      QStringDecoder utf8(QStringDecoder::Utf8);
      const QString text = utf8.decode(x->body);
      if (utf8.hasError()) {
        result.emplace(format_error("The SMS gateway's reply is not UTF-8 text."));
      } else {
        result.emplace(HttpSmsPostReply{text.toStdString(), status.toInt()});
      }
    }
    // The client goes with the exchange, whatever the outcome.
    reply->deleteLater();
    auto done = std::move(x->done);
    x->client.release()->deleteLater();
    done(std::move(*result));
  });
}

void HttpSmsService::send(const json& command, const json& transport, std::function<void(Result<json>)> done) {
  const json settings = transport.contains("httpSms") && transport["httpSms"].is_object() ? transport["httpSms"] : json();
  auto config = HttpSmsConfiguration::fromMap(settings);
  if (!config.ok()) return done(sms_error(config.error().message));
  if (command.contains("contentType")) {
    const json& type = command["contentType"];
    if (!type.is_string() || (type != "text/plain" && type != "text/plain;charset=utf-8")) return done(sms_error(kTextOnly));
  }
  const std::string text = command.contains("text") && command["text"].is_string() ? command["text"].get<std::string>() : "";
  if (!valid_message(text)) return done(sms_error(kTextRule));
  const auto destination =
      HttpSmsConfiguration::recipient(command.contains("uri") && command["uri"].is_string() ? command["uri"].get<std::string>() : "");
  if (!destination.ok()) return done(sms_error(destination.error().message));
  const std::string body = config.value().form(destination.value(), text);
  const std::string id = client_id();
  const json profile = transport.contains("profileId") ? transport["profileId"] : json();
  json begin = {{"op", "httpSmsBegin"},  {"profileId", profile},          {"configuration", config.value().settings()},
                {"clientId", id},        {"uri", destination.value()},     {"text", text}};
  auto native = native_;
  auto post = post_;
  native_(begin, [native, post, config = config.value(), body, id, profile, done = std::move(done)](Result<json> begun) mutable {
    if (!begun.ok()) return done(begun.error());
    const json& reply = begun.value();
    if (!reply.contains("id") || reply["id"].is_null() || reply.value("discarded", false) == true) {
      return done(sms_error(kSmsChangedAccount));
    }
    const json row = reply["id"];
    post(config.url(), body, [native, prefix = config.value("successPrefix"), row, id, profile,
                              done = std::move(done)](Result<HttpSmsPostReply> posted) mutable {
      const PostOutcome outcome = classify(posted, prefix);
      json complete = {{"op", "httpSmsComplete"}, {"profileId", profile},     {"id", row},
                       {"clientId", id},          {"state", outcome.state}, {"status", outcome.status}};
      native(complete, [outcome, row, done = std::move(done)](Result<json> saved) {
        json out = {{"id", row}};
        if (!saved.ok()) {
          out["warning"] = kSmsNotSaved;
        } else if (outcome.warning) {
          out["warning"] = outcome.warning;
        }
        done(out);
      });
    });
  });
}

}  // namespace quillon::ui
