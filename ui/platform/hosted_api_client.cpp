/*
 * Sends JSON requests to the hosted portal over Qt's network stack and turns each answer into a
 * JSON value or an AppError. The public verbs funnel into send, which arms the time limit; request
 * then finds a profile unless one was given, request_with_profile checks its address and asks the
 * channel for a token, and transmit does the HTTP exchange. The steps are asynchronous and hand
 * the same callback along, so a failure at one step ends the chain there. No token is stored
 * between requests; each one repeats the token call.
 */
#include "ui/platform/hosted_api_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "ui/platform/attachment_errors.h"
#include "ui/platform/channel_call.h"
#include "uikit/codec/method_codec.h"

namespace quillon::ui {
namespace {

// Decides whether a rejected request may be reported as a refused attachment type. The path must
// equal "/attachments" exactly, or the body must be an object with a non-empty "attachments"
// array. {"attachments": []} therefore counts as an ordinary message.
bool uploads_attachments(const std::string& path, const std::optional<nlohmann::ordered_json>& body) {
  if (path == "/attachments") return true;
  if (!body || !body->is_object()) return false;
  const auto it = body->find("attachments");
  return it != body->end() && it->is_array() && !it->empty();
}

}  // namespace

bool is_token_safe_api_url(const std::string& api_url) {
  const QUrl url(QString::fromStdString(api_url), QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Nothing is inserted between the two parts, so path has to bring its own leading "/".
std::string join_api_url(const std::string& api_url, const std::string& path) {
  std::string base = api_url;
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

// The channel is held by reference and must outlive the client. The network manager is a child of
// this object and is deleted with it.
HostedApiClient::HostedApiClient(ProfilesSource profiles, uikit::UiChannel& channel, Options options, QObject* parent)
    : QObject(parent),
      profiles_(std::move(profiles)),
      channel_(channel),
      options_(std::move(options)),
      network_(new QNetworkAccessManager(this)) {}

HostedApiClient::~HostedApiClient() = default;

void HostedApiClient::activeProfile(std::function<void(Result<std::optional<HostedProfile>>)> done) {
  profiles_([done = std::move(done)](Result<std::vector<HostedProfile>> profiles) {
    if (!profiles.ok()) return done(profiles.error());
    const auto& list = profiles.value();
    if (list.empty()) return done(std::optional<HostedProfile>());
    // Points into the list, which lives until this callback returns; the chosen profile is copied
    // before it is handed on.
    const HostedProfile* chosen = &list.front();
    for (const auto& profile : list) {
      if (profile.active) {
        chosen = &profile;
        break;
      }
    }
    // An incomplete choice ends the search. If the active profile lacks an extension_id, the
    // result is none, even when another profile in the list is complete.
    if (chosen->api_url.empty() || chosen->extension_id.empty()) return done(std::optional<HostedProfile>());
    done(std::optional<HostedProfile>(*chosen));
  });
}

void HostedApiClient::get(const std::string& path, JsonCallback done) {
  send("GET", path, std::nullopt, std::nullopt, std::move(done));
}
// nlohmann::json keeps object members sorted by key, so {"b":1,"a":2} goes out with "a" first. Use
// postOrdered where the member order matters.
void HostedApiClient::post(const std::string& path, nlohmann::json body, JsonCallback done) {
  send("POST", path, std::move(body), std::nullopt, std::move(done));
}
void HostedApiClient::postOrdered(const std::string& path, nlohmann::ordered_json body, JsonCallback done) {
  send("POST", path, std::move(body), std::nullopt, std::move(done));
}
void HostedApiClient::put(const std::string& path, nlohmann::json body, JsonCallback done) {
  send("PUT", path, std::move(body), std::nullopt, std::move(done));
}
void HostedApiClient::del(const std::string& path, JsonCallback done) {
  send("DELETE", path, std::nullopt, std::nullopt, std::move(done));
}
void HostedApiClient::getForProfile(const HostedProfile& profile, const std::string& path, JsonCallback done) {
  send("GET", path, std::nullopt, profile, std::move(done));
}
void HostedApiClient::postForProfile(const HostedProfile& profile, const std::string& path, nlohmann::json body,
                                     JsonCallback done) {
  send("POST", path, std::move(body), profile, std::move(done));
}
void HostedApiClient::putForProfile(const HostedProfile& profile, const std::string& path, nlohmann::json body,
                                    JsonCallback done) {
  send("PUT", path, std::move(body), profile, std::move(done));
}

void HostedApiClient::send(const char* method, const std::string& path, std::optional<nlohmann::ordered_json> body,
                           std::optional<HostedProfile> profile, JsonCallback done) {
  // Whichever comes first, the answer or the time limit, is the one reported.
  auto callback = std::make_shared<JsonCallback>(std::move(done));
  // The callback is moved out and the shared slot cleared before the call, so a second result, or
  // one arriving while the callback runs, finds the slot empty. The explicit nullptr is needed
  // because a moved-from std::function has an unspecified state.
  auto deliver = [callback](JsonResult result) {
    if (!*callback) return;
    auto once = std::move(*callback);
    *callback = nullptr;
    once(std::move(result));
  };
  // The clock starts before the request, so the limit also covers the profile lookup and the token
  // call. The timer is not stopped by an early answer; it fires later and finds the slot empty.
  // With this as context, it does not fire after the client is destroyed.
  QTimer::singleShot(options_.time_limit, this, [deliver] {
    deliver(AppError::of(AppError::Kind::kTimeout, "The hosted service did not answer in time."));
  });
  request(method, path, std::move(body), std::move(profile), deliver);
}

void HostedApiClient::request(const char* method, const std::string& path, std::optional<nlohmann::ordered_json> body,
                              std::optional<HostedProfile> profile, JsonCallback done) {
  if (profile) return request_with_profile(method, path, std::move(body), *profile, std::move(done));
  // method stays a bare pointer across the asynchronous steps, which works because the verbs above
  // pass string literals; path is copied into the capture. The guard is needed because the
  // profiles may arrive after the client is gone, and then done is not called.
  activeProfile([this, guard = QPointer<HostedApiClient>(this), method, path, body = std::move(body),
                 done = std::move(done)](Result<std::optional<HostedProfile>> active) mutable {
    if (!guard) return;
    if (!active.ok()) return done(active.error());
    if (!active.value()) return done(format_error(kHostedProfileUnavailable));
    request_with_profile(method, path, std::move(body), *active.value(), std::move(done));
  });
}

void HostedApiClient::request_with_profile(const char* method, const std::string& path,
                                           std::optional<nlohmann::ordered_json> body, const HostedProfile& profile,
                                           JsonCallback done) {
  // The token goes only to a portal whose identity TLS proves.
  if (profile.extension_id.empty() || !is_token_safe_api_url(profile.api_url)) {
    return done(format_error(kHostedProfileUnavailable));
  }
  // Built before the token call because profile is only a reference and may no longer exist when
  // the token arrives.
  std::string url = join_api_url(profile.api_url, path);
  call_method(channel_, "hostedMemberToken", uikit::Value(profile.extension_id),
              [this, guard = QPointer<HostedApiClient>(this), method, path, body = std::move(body),
               url = std::move(url), done = std::move(done)](Result<uikit::Value> token) mutable {
                if (!guard) return;
                if (!token.ok()) return done(token.error());
                // A token of another type and an empty string are treated alike, so no request
                // leaves with a blank token header.
                const auto* text = token.value().get_if<std::string>();
                if (!text || text->empty()) return done(format_error(kHostedTokenUnavailable));
                transmit(method, path, std::move(body), url, *text, std::move(done));
              });
}

void HostedApiClient::transmit(const char* method, const std::string& path, std::optional<nlohmann::ordered_json> body,
                               const std::string& url, const std::string& token, JsonCallback done) {
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  if (options_.tls) request.setSslConfiguration(*options_.tls);
  // A redirect would carry the token to wherever the portal points.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader(kMemberTokenHeader, QByteArray::fromStdString(token));
  request.setRawHeader("accept", "application/json");
  QByteArray payload;
  if (body) {
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    payload = QByteArray::fromStdString(body->dump());
  }
  // The test is on the optional, not on the JSON value: a body holding JSON null is still sent, as
  // the text "null".
  QNetworkReply* reply = body ? network_->sendCustomRequest(request, method, payload)
                              : network_->sendCustomRequest(request, method);
  // Worked out now because body is gone by the time the reply finishes.
  const bool attachments = uploads_attachments(path, body);
  connect(reply, &QNetworkReply::finished, this,
          [reply, method = std::string(method), path, url, attachments, done = std::move(done)] {
            // deleteLater keeps the reply alive for the rest of this handler, which still reads
            // its attributes and data.
            reply->deleteLater();
            const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Without a status no HTTP answer came, for example after a failed connection or TLS
            // handshake. The reply's error code is not used for this test because Qt also sets it
            // for 4xx and 5xx answers, whose status and body are reported below.
            if (!status_attribute.isValid()) {
              return done(AppError::of(AppError::Kind::kNetwork, reply->errorString().toStdString()));
            }
            const int status = status_attribute.toInt();
            const std::string raw = reply->readAll().toStdString();
            // Checked before the status, so a 500 answer with malformed bytes is a format error
            // and not a kHttp one. It also keeps such bytes out of the message built below.
            if (!uikit::is_valid_utf8(raw)) {
              return done(format_error("The hosted service answered with malformed UTF-8."));
            }
            // Redirects are not followed, so a 302 fails this test and is reported as a kHttp
            // error.
            if (status >= 200 && status <= 299) {
              if (raw.empty()) return done(nlohmann::json());
              // The false argument turns off exceptions; invalid text comes back as a discarded
              // value instead.
              auto decoded = nlohmann::json::parse(raw, nullptr, false);
              if (decoded.is_discarded()) return done(format_error("The hosted service answered with invalid JSON."));
              return done(std::move(decoded));
            }
            if (attachments && is_attachment_type_rejection(status, raw)) return done(attachment_type_error());
            AppError error = AppError::of(AppError::Kind::kHttp, "Hosted API " + method + " " + path + " returned " +
                                                                     std::to_string(status) + ": " + raw);
            error.url = url;
            done(std::move(error));
          });
}

// The order is a priority: unwrapList takes the first of these keys that holds a list, wherever
// the key stands in the payload.
const std::vector<std::string>& HostedApiClient::defaultListKeys() {
  static const std::vector<std::string> keys = {"items", "members", "contacts", "conversations",
                                                "messages", "voicemails", "calls"};
  return keys;
}

// The first key holding an array wins even if that array is empty: {"items": [], "calls": [{...}]}
// gives an empty result. A key holding something else is passed over, and a payload that is itself
// an array gives nothing.
std::vector<nlohmann::json> HostedApiClient::unwrapList(const nlohmann::json& payload,
                                                        const std::vector<std::string>& keys) {
  std::vector<nlohmann::json> out;
  if (!payload.is_object()) return out;
  for (const auto& key : keys) {
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_array()) continue;
    for (const auto& element : *it) {
      if (element.is_object()) out.push_back(element);
    }
    return out;
  }
  return out;
}

}  // namespace quillon::ui
