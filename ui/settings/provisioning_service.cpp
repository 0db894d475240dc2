/*
 * Turns a provider sign-in, a setup link or a scanned code into SIP accounts, and keeps their
 * published settings up to date. The entry paths fetch configuration from a portal over HTTPS,
 * parse it through ProvisioningWrapper and end in apply, which hands the accounts to the native
 * side over the channel. A sign-in that still needs SIP credentials waits in pending_setup_ until
 * completeProviderSetup finishes it or cancelProviderSetup drops it. The refresh runs apart from
 * this: it reads the stored context, fetches newer settings, rebuilds the accounts and sends them
 * back. Generation counters keep overtaken work from taking effect.
 */
#include "ui/settings/provisioning_service.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <openssl/rand.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "ui/domain/app_appearance.h"
#include "ui/platform/channel_call.h"
#include "ui/platform/portal_branding.h"
#include "ui/platform/preference_store.h"
#include "ui/platform/clear_reset_local_caches.h"
#include "uikit/codec/method_codec.h"

#ifndef QUILLON_PORTAL_HOST
// A definition supplied by the build wins over this one. PortalSettings::build reads it first and
// also tests it to decide whether the demo portal is considered.
#define QUILLON_PORTAL_HOST ""
#endif
#ifndef QUILLON_PORTAL_APPLICATION_ID
#define QUILLON_PORTAL_APPLICATION_ID ""
#endif

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;
using namespace provisioning_text;

// request returns this text for both 404 and 410, whichever endpoint was asked.
constexpr char kExpiredMessage[] =
    "This setup link has expired or was already used. Please ask your administrator to resend it.";
constexpr char kTooManyMessage[] = "Too many setup attempts. Please wait a moment and try again.";
constexpr char kAppPasswordMessage[] = "Use an app password or scan the setup QR code from your workspace Settings.";
constexpr char kHostedForAddMessage[] =
    "This QR code is for Zezod Ovezid. Only additional SIP accounts can be added here.";
// refreshWithReply answers with one of these four texts when it turns a reply down, before any
// account has been rebuilt.
constexpr char kRefreshMismatch[] = "Portal refresh rejected: the response does not match this provider.";
constexpr char kRefreshHosted[] = "Portal refresh rejected: Hosted or login settings cannot update a BYO project.";
constexpr char kRefreshSettingsOnly[] = "Portal refresh requires the settings-only API for external provisioning.";
constexpr char kRefreshVersion[] = "Portal refresh rejected: the published version is invalid.";
// Used when the native side has no refreshProvisioning handler. By then a newer version is known
// to exist, so the outcome cannot count as unchanged.
constexpr char kRefreshPushBinding[] =
    "Portal settings deferred: this app cannot yet confirm removal of the previous push binding.";

// Covers more than a lost connection: request also returns it for a body that is not UTF-8 or not
// parseable JSON and for statuses it has no own text for.
AppError connection_error() { return provisioning_error(kProvisioningConnectionMessage); }

AppError from_payload(const PayloadError& error) {
  if (error.kind == PayloadError::Kind::kProvisioning) return provisioning_error(error.message);
  return AppError::of(AppError::Kind::kFormat, error.message);
}

// Recursive copy from JSON to the channel's value type. Arrays keep their order and object keys
// become string values.
uikit::Value to_value(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return uikit::Value(json.get<bool>());
    case Json::value_t::number_integer:
      return uikit::Value(json.get<int64_t>());
    case Json::value_t::number_unsigned:
      // The channel's integer is signed, so a larger unsigned number is clamped instead of
      // wrapping to a negative one: 9223372036854775808 becomes 9223372036854775807.
      return uikit::Value(static_cast<int64_t>(std::min<uint64_t>(json.get<uint64_t>(), INT64_MAX)));
    case Json::value_t::number_float:
      return uikit::Value(json.get<double>());
    case Json::value_t::string:
      return uikit::Value(json.get<std::string>());
    case Json::value_t::array: {
      uikit::Value::List list;
      for (const auto& element : json) list.push_back(to_value(element));
      return uikit::Value(std::move(list));
    }
    case Json::value_t::object: {
      uikit::ValueMap map;
      for (const auto& [key, value] : json.items()) map.set(uikit::Value(key), to_value(value));
      return uikit::Value(std::move(map));
    }
    // JSON null ends here and becomes an empty value.
    default:
      return uikit::Value();
  }
}

// Treats a null map, a map that is not an object, a missing key and an explicit JSON null alike,
// so lookups can be nested without checks in between. The result points into the document and must
// not outlive it.
const Json* member(const Json* map, const char* key) {
  if (!map || !map->is_object()) return nullptr;
  const auto it = map->find(key);
  return it == map->end() || it->is_null() ? nullptr : &*it;
}

// A missing member, one of another type and an empty string all give an empty string. A caller
// that must tell them apart has to use member.
std::string text_member(const Json* map, const char* key) {
  const Json* v = member(map, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Zero stands for missing, for not a number and for a real 0. Numbers written as text are not
// converted, so "5060" gives 0.
int64_t int_member(const Json* map, const char* key) {
  const Json* v = member(map, key);
  if (!v || !v->is_number()) return 0;
  // Fractions are cut toward zero, so 5060.9 gives 5060. Infinity and NaN have no integer value,
  // and casting them would be undefined.
  if (v->is_number_float()) return std::isfinite(v->get<double>()) ? static_cast<int64_t>(v->get<double>()) : 0;
  return v->get<int64_t>();
}

double number_member(const Json* map, const char* key) {
  const Json* v = member(map, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

// Only the JSON literal true counts; the number 1 and the text "true" do not.
bool true_member(const Json* map, const char* key) {
  const Json* v = member(map, key);
  return v && v->is_boolean() && v->get<bool>();
}

// Returns an empty string when the random generator fails, which provisioningDeviceId reports as
// an error instead of storing a predictable id.
std::string new_uuid_v4() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  // Sets the version and variant bits that mark a random UUID: a byte 6 of 0xA7 becomes 0x47, and
  // a byte 8 of 0xFF becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// A channel error of the native side while saving becomes one sentence.
AppError saving_error(const AppError& error) {
  // Other kinds already carry their own meaning and pass through unchanged.
  if (error.kind != AppError::Kind::kPlatform) return error;
  return provisioning_error("The account could not be saved: " + (error.message.empty() ? error.code : error.message) +
                            ".");
}

// Passed to parseCloudResult as a callback, so the wrapper gets the logo address through
// portalBranding without calling it by name.
ProvisioningWrapper::LogoReader logo_reader() {
  return [](const Json& result) { return portalBranding(result).logo_url; };
}

}  // namespace

// An empty result means that requests keep Qt's default TLS configuration. Without the test hooks
// the environment is not read at all.
std::optional<QSslConfiguration> test_ca_tls() {
#ifdef QUILLON_TEST_HOOKS
  const QByteArray path = qgetenv("QUILLON_TEST_CA_FILE");
  if (path.isEmpty()) return std::nullopt;
  const auto certificates = QSslCertificate::fromPath(QString::fromLocal8Bit(path));
  if (certificates.isEmpty()) {
    qWarning("QUILLON_TEST_CA_FILE names no certificate: %s", path.constData());
    return std::nullopt;
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Replaces the list of authorities instead of extending it, so with this configuration only
  // certificates issued under the given file are accepted.
  config.setCaCertificates(certificates);
  return config;
#else
  return std::nullopt;
#endif
}

// A value that is unset, not a number or outside 1 to 65535 leaves the fallback in place; 0 and
// 70000 are both ignored.
int test_realtime_port(int fallback) {
#ifdef QUILLON_TEST_HOOKS
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("QUILLON_TEST_REALTIME_PORT", &ok);
  if (ok && port > 0 && port < 65536) return port;
#endif
  return fallback;
}

// Later sources overwrite earlier ones: first the built-in values, then the test host, then the
// demo portal.
PortalSettings PortalSettings::build() {
  PortalSettings settings;
  settings.host = QUILLON_PORTAL_HOST;
  settings.application_id = QUILLON_PORTAL_APPLICATION_ID;
#ifdef QUILLON_TEST_HOOKS
  const QByteArray host = qgetenv("QUILLON_TEST_PORTAL_HOST");
  if (!host.isEmpty()) settings.host = host.toStdString();
#endif
  settings.tls = test_ca_tls();
  // Tests the built-in host and not settings.host, so a host taken from the test variable does not
  // keep the demo portal from being considered.
  if (std::string_view(QUILLON_PORTAL_HOST).empty()) use_demo_portal(settings);
  return settings;
}

// Needs both variables and changes settings only after every check has passed, so an early return
// leaves host and TLS as they were.
void use_demo_portal(PortalSettings& settings) {
  const QByteArray host = qgetenv("QUILLON_DEMO_PORTAL_HOST");
  const QByteArray ca = qgetenv("QUILLON_DEMO_PORTAL_CA_FILE");
  if (host.isEmpty() || ca.isEmpty()) return;
  // The demo lives on this machine: the typed password never leaves it.
  bool port_ok = false;
  const int port = host.startsWith("127.0.0.1:") ? host.mid(10).toInt(&port_ok) : 0;
  if (!port_ok || port <= 0 || port > 65535) {
    qWarning("QUILLON_DEMO_PORTAL_HOST is not 127.0.0.1:<port>: %s", host.constData());
    return;
  }
  const auto certificates = QSslCertificate::fromPath(QString::fromLocal8Bit(ca));
  if (certificates.isEmpty()) {
    qWarning("QUILLON_DEMO_PORTAL_CA_FILE names no certificate: %s", ca.constData());
    return;
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(certificates);  // its own authority only, not the system's
  settings.host = host.toStdString();
  settings.tls = config;
  settings.tls_host = settings.host;  // hosts that links name keep the system's trust
}

// add_accounts_ decides in apply whether accounts are added to the existing ones or provisioned
// anew. The network manager is a child of the service and is destroyed with it.
ProvisioningService::ProvisioningService(uikit::UiChannel& channel, PreferenceStore& preferences, bool addAccounts,
                                         Options options, QObject* parent)
    : QObject(parent),
      channel_(channel),
      preferences_(preferences),
      add_accounts_(addAccounts),
      options_(std::move(options)),
      network_(new QNetworkAccessManager(this)) {}

ProvisioningService::~ProvisioningService() = default;

// ---- requests

void ProvisioningService::request(const char* method, const std::string& url,
                                  std::vector<std::pair<std::string, std::string>> headers, std::optional<Json> body,
                                  std::chrono::milliseconds limit, bool timeout_is_connection, JsonCallback done) {
  const QUrl target(QString::fromStdString(url));
  QNetworkRequest request{target};
  const PortalSettings& portal = options_.portal;
  if (portal.tls && (portal.tls_host.empty() ||
                     (target.host() + ":" + QString::number(target.port(443))).toStdString() == portal.tls_host)) {
    request.setSslConfiguration(*portal.tls);
  }
  // Credentials travel in the body: never to wherever a redirect points.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("accept", "application/json");
  for (const auto& [name, value] : headers) {
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  QByteArray payload;
  if (body) {
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    payload = QByteArray::fromStdString(body->dump());
  }
  QNetworkReply* reply = body ? network_->sendCustomRequest(request, method, payload)
                              : network_->sendCustomRequest(request, method);
  auto callback = std::make_shared<JsonCallback>(std::move(done));
  // Lets only the first result through. The callback is moved out and cleared before it runs, so a
  // second delivery, even one made from inside it, finds nothing to call.
  auto deliver = [callback](Result<Json> result) {
    if (!*callback) return;
    auto once = std::move(*callback);
    *callback = nullptr;
    once(std::move(result));
  };
  // As a child of the reply, the timer is deleted together with it and cannot fire for a reply
  // that no longer exists.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  // The result is delivered before abort because abort makes the reply emit finished. In the
  // opposite order, the finished handler would report a connection error and the timeout would be
  // lost.
  connect(timer, &QTimer::timeout, reply, [reply, deliver, timeout_is_connection] {
    deliver(timeout_is_connection
                ? connection_error()
                : AppError::of(AppError::Kind::kTimeout, "The provider's portal did not answer in time."));
    reply->abort();
  });
  timer->start(limit);
  const std::string path = QUrl(QString::fromStdString(url)).path().toStdString();
  connect(reply, &QNetworkReply::finished, this, [reply, path, deliver] {
    reply->deleteLater();
    const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP response arrived, for example because the host was unreachable
    // or TLS failed.
    if (!status_attribute.isValid()) return deliver(connection_error());
    const int status = status_attribute.toInt();
    const std::string raw = reply->readAll().toStdString();
    // Checked before any parsing, so text taken from a reply further on is known to be valid
    // UTF-8.
    if (!uikit::is_valid_utf8(raw)) return deliver(connection_error());
    if (status == 401 && path == "/provision/v2/profile") {
      const auto decoded = parse_bounded_json(raw);
      if (decoded && decoded->is_object() && text_member(&*decoded, "mfa") == "app_password_or_qr_required") {
        return deliver(provisioning_error(kAppPasswordMessage));
      }
    }
    if (status >= 200 && status <= 299) {
      auto decoded = parse_bounded_json(raw);
      if (!decoded) return deliver(connection_error());
      return deliver(std::move(*decoded));
    }
    if (status == 404 || status == 410) return deliver(provisioning_error(kExpiredMessage));
    if (status == 429) return deliver(provisioning_error(kTooManyMessage));
    // Redirects end here too: they are not followed, so a 302 is reported as a connection error.
    deliver(connection_error());
  });
}

// Leaving limit out selects the standard time limit and reports a timeout as a connection error.
// Passing one, as the policy and refresh calls do, makes a timeout arrive as kTimeout.
void ProvisioningService::cloudFunction(const std::string& name, Json body,
                                        std::optional<std::chrono::milliseconds> limit, JsonCallback done) {
  request("POST", "https://" + options_.portal.host + "/parse/functions/" + name,
          {{"X-Parse-Application-Id", options_.portal.application_id}}, std::move(body),
          limit.value_or(options_.request_limit), !limit.has_value(), std::move(done));
}

void ProvisioningService::fetchProviderConfiguration(const std::string& input, const std::string& password,
                                                     JsonCallback done) {
  std::string username = input;
  std::string account = input;
  // Splits at the last colon: "alice:acme" gives username "alice" and account "acme", and "a:b:c"
  // gives "a:b" and "c". Input with no colon, or with its only colon in front, is used whole for
  // both.
  if (const auto colon = input.rfind(':'); colon != std::string::npos && colon >= 1) {
    username = input.substr(0, colon);
    account = input.substr(colon + 1);
  }
  // The id must be known before the body can be built, so a failure here ends the call before
  // anything is sent. QPointer turns null when the service is destroyed, in which case done is not
  // called.
  provisioningDeviceId([this, guard = QPointer(this), username, account, password,
                        done = std::move(done)](Result<std::string> device_id) mutable {
    if (!guard) return;
    if (!device_id.ok()) return done(device_id.error());
    Json body = Json::object();
    body["username"] = username;
    body["password"] = password;
    body["accountName"] = account;
    body["device"] = "windows";
    body["classtype"] = "Brevant";
    body["reprovision"] = false;
    body["deviceId"] = device_id.value();
    cloudFunction("autoProvisioning", std::move(body), std::nullopt, std::move(done));
  });
}

// Callers that arrive while an id is being loaded join the waiting list. Otherwise two first-time
// calls could each create and store a different id.
void ProvisioningService::provisioningDeviceId(std::function<void(Result<std::string>)> done) {
  if (device_id_waiters_) {
    device_id_waiters_->push_back(std::move(done));
    return;
  }
  auto waiters = std::make_shared<std::vector<std::function<void(Result<std::string>)>>>();
  waiters->push_back(std::move(done));
  device_id_waiters_ = waiters;
  auto finish = [this, guard = QPointer(this), waiters](Result<std::string> result) {
    // The list is released before the waiters run, so a waiter that asks again starts a new load
    // instead of growing the vector being looped over.
    if (guard && device_id_waiters_ == waiters) device_id_waiters_.reset();
    for (auto& waiter : *waiters) waiter(result);
  };
  preferences_.load([this, guard = QPointer(this), finish](bool) {
    if (!guard) return;
    const std::string stored = trim(preferences_.get_string(kProvisioningDeviceIdKey).value_or(""));
    if (!stored.empty()) return finish(stored);
    const std::string id = new_uuid_v4();
    auto failed = [] { return provisioning_error("Unable to save this device's setup identity. Please try again."); };
    if (id.empty()) return finish(failed());
    // The id is handed out only once it has been stored. An id used without being saved would
    // differ from the one sent after the next start.
    preferences_.set(kProvisioningDeviceIdKey, Json(id), [id, finish, failed](bool ok) {
      if (!ok) return finish(failed());
      finish(id);
    });
  });
}

// ---- sign-in and the pending setup

void ProvisioningService::signInProvider(const std::string& provider_id, const std::string& password,
                                         StatusCallback done) {
  const std::string id = trim(provider_id);
  // Reports input errors from the event loop, so done does not run before the call has returned.
  // With the service as context, the report is dropped if the service is destroyed first. The same
  // helper appears in the methods below.
  auto fail_later = [this, done](AppError error) {
    QTimer::singleShot(0, this, [done, error] { done(error); });
  };
  if (id.empty()) return fail_later(provisioning_error("Enter your provider ID."));
  // Ids with this prefix are refused before any request; runRefresh leaves stored operators with
  // the same prefix alone.
  if (id.rfind(kSpecialOperatorPrefix, 0) == 0) return fail_later(provisioning_error(kInvalidSetupCodeMessage));
  fetchProviderConfiguration(id, password, [this, guard = QPointer(this), id, password, done](Result<Json> reply) {
    if (!guard) return;
    if (!reply.ok()) return done(reply.error());
    auto parsed = ProvisioningWrapper::parseCloudResult(reply.value(), id, logo_reader());
    if (!parsed.ok()) return done(from_payload(parsed.error));
    const auto colon = id.rfind(':');
    Json identity = {{"username", colon == std::string::npos ? id : id.substr(0, colon)}, {"password", password}};
    // A complete reply is applied at once. Otherwise success only means that the setup is waiting
    // for the SIP credentials.
    if (!parsed.value->pending_setup) return apply(*parsed.value, std::move(identity), done);
    pending_setup_ = *parsed.value->pending_setup;
    // Kept in memory while only the pending setup goes to the preferences. A setup restored after
    // a restart therefore has no identity, and apply then skips saving one.
    phone_book_identity_ = std::move(identity);
    preferences_.set(kPendingProviderSetupKey, Json(pending_setup_->dump()), [done](bool) { done(Ok{}); });
  });
}

// Reports whether a setup is waiting. Stored text that cannot be read or is not an object counts
// as none and is not an error.
void ProvisioningService::restoreProviderSetup(std::function<void(Result<bool>)> done) {
  const int generation = setup_generation_;
  preferences_.load([this, guard = QPointer(this), generation, done](bool) {
    if (!guard) return;
    // cancelProviderSetup ran while the preferences were loading. Reading the stored value now
    // could bring the cancelled setup back, so only the current state is reported.
    if (generation != setup_generation_) return done(pending_setup_.has_value());
    pending_setup_.reset();
    if (const auto stored = preferences_.get_string(kPendingProviderSetupKey)) {
      auto decoded = parse_bounded_json(*stored);
      if (decoded && decoded->is_object()) {
        // A setup stored by an older build may still carry secrets.
        strip_secret_keys(*decoded);
        pending_setup_ = std::move(*decoded);
      }
    }
    done(pending_setup_.has_value());
  });
}

// Raises the generation before clearing, so a restore still loading leaves the state alone. apply
// also calls this after success to remove the finished setup. The callback may be empty.
void ProvisioningService::cancelProviderSetup(std::function<void()> done) {
  ++setup_generation_;
  pending_setup_.reset();
  phone_book_identity_.reset();
  preferences_.remove(kPendingProviderSetupKey, [done](bool) {
    if (done) done();
  });
}

// Says which extra fields the sign-in form needs: 1 for the authorization username, 2 for the
// domain, 3 for both. The portal may send a number or text; anything that does not parse counts as
// 0 and asks for neither.
int ProvisioningService::providerLoginFields() const {
  if (!pending_setup_) return 0;
  const Json* type = member(member(&*pending_setup_, "brand"), "preconfiguredtype");
  return type ? static_cast<int>(parse_integer(to_text(*type)).value_or(0)) : 0;
}

bool ProvisioningService::providerNeedsAuthUsername() const {
  const int fields = providerLoginFields();
  return fields == 1 || fields == 3;
}

bool ProvisioningService::providerNeedsSubdomain() const {
  const int fields = providerLoginFields();
  return fields == 2 || fields == 3;
}

std::string ProvisioningService::providerLogoUrl() const {
  return pending_setup_ ? text_member(&*pending_setup_, "logoUrl") : std::string();
}

void ProvisioningService::completeProviderSetup(const std::string& auth_username, const std::string& password,
                                                const std::string& domain, const std::string& username,
                                                StatusCallback done) {
  auto fail_later = [this, done](AppError error) {
    QTimer::singleShot(0, this, [done, error] { done(error); });
  };
  // Names are trimmed but the password is not, because spaces may belong to it. Without a pending
  // setup the call fails with this same message.
  if (!pending_setup_ || trim(username).empty() || password.empty()) {
    return fail_later(provisioning_error("Enter your SIP username and password."));
  }
  if (providerNeedsAuthUsername() && trim(auth_username).empty()) {
    return fail_later(provisioning_error("Enter your authorization username."));
  }
  if (providerNeedsSubdomain() && trim(domain).empty()) return fail_later(provisioning_error("Enter your domain."));
  const Json& setup = *pending_setup_;
  const Json* brand_member = member(&setup, "brand");
  const Json brand = brand_member && brand_member->is_object() ? *brand_member : Json::object();
  Json entry = {{"sipusername", trim(username)}, {"sippassword", password}};
  if (providerNeedsAuthUsername()) entry["authusername"] = trim(auth_username);
  if (providerNeedsSubdomain()) {
    const std::string brand_domain = trim(text_member(&brand, "domain"));
    // A typed "acme" with a brand domain of "example.com" gives "acme.example.com". Without a
    // brand domain the typed text is the whole domain.
    entry["domain"] = brand_domain.empty() ? trim(domain) : trim(domain) + "." + brand_domain;
  }
  const Json* misc_member = member(&setup, "misc");
  const std::string operator_code = text_member(&setup, "operatorCode");
  const Json* name = member(&brand, "providername");
  // A brand without a readable provider name falls back to the operator code as the account name.
  const std::string account_name = name && name->is_string() ? name->get<std::string>() : operator_code;
  auto accounts = ProvisioningWrapper::accountsFrom(
      Json::array({entry}), brand, account_name,
      misc_member && misc_member->is_object() ? *misc_member : Json::object(), int_member(&setup, "version"), {});
  if (!accounts.ok()) return fail_later(from_payload(accounts.error));
  ProvisioningWrapper result;
  result.operator_code = operator_code;
  result.accounts = std::move(*accounts.value);
  // Passes a copy of the identity and leaves the pending setup in place. If applying fails, the
  // user can correct the input and try again; only success clears both.
  apply(result, phone_book_identity_, std::move(done));
}

// ---- apply

void ProvisioningService::apply(const ProvisioningWrapper& result, std::optional<Json> phone_book_identity,
                                StatusCallback done) {
  // Called ahead of the checks below, so even an apply that is then refused has already called it.
  cancelRefresh();
  auto fail_later = [this, done](AppError error) {
    QTimer::singleShot(0, this, [done, error] { done(error); });
  };
  if (result.accounts.empty()) return fail_later(connection_error());
  // A hosted result configures the whole app, not just one more account, so it is refused in add
  // mode.
  if (add_accounts_ && result.hosted) return fail_later(provisioning_error(kHostedForAddMessage));
  Json accounts = result.accounts;
  if (add_accounts_) {
    for (auto& account : accounts) {
      // The policy is JSON text inside the account, so it is parsed, extended and written back as
      // text. One that is missing or unreadable starts as an empty object and ends up with just
      // these two keys.
      auto policy = parse_bounded_json(text_member(&account, "policy"));
      Json object = policy && policy->is_object() ? std::move(*policy) : Json::object();
      object["operatorCode"] = result.operator_code;
      object["preserveProject"] = true;
      account["policy"] = object.dump();
    }
  }
  uikit::ValueMap arguments;
  arguments.set(uikit::Value("operatorCode"), uikit::Value(result.operator_code));
  arguments.set(uikit::Value("accounts"), to_value(accounts));
  arguments.set(uikit::Value("hosted"), result.hosted ? to_value(*result.hosted) : uikit::Value());
  // Worked out before the identity is moved into the callback below. Add mode and hosted results
  // do not save a phonebook identity.
  const bool save_identity = !add_accounts_ && !result.hosted && phone_book_identity;
  const std::string operator_code = result.operator_code;
  // The pending setup is removed only after the native side has accepted everything, so a failed
  // save leaves it available for another attempt.
  auto succeed = [this, guard = QPointer(this), done] {
    if (!guard) return;
    cancelProviderSetup([done] { done(Ok{}); });
  };
  call_method(
      channel_, add_accounts_ ? "addProvisionedAccounts" : "applyProvisioning", uikit::Value(std::move(arguments)),
      [this, guard = QPointer(this), save_identity, operator_code, identity = std::move(phone_book_identity), done,
       succeed](Result<uikit::Value> applied) {
        if (!guard) return;
        if (!applied.ok()) return done(saving_error(applied.error()));
        if (!save_identity) return succeed();
        uikit::ValueMap saved{{"operatorCode", operator_code},
                              {"username", text_member(&*identity, "username")},
                              {"password", text_member(&*identity, "password")}};
        // Runs after the accounts have been applied. If this step fails, done receives an error
        // although the accounts are already in place, and the pending setup is kept.
        call_method(channel_, "saveRemotePhoneBookIdentity", uikit::Value(std::move(saved)),
                    [done, succeed](Result<uikit::Value> stored) {
                      if (!stored.ok()) return done(saving_error(stored.error()));
                      // Only an explicit true counts as saved; null, false or another type is a
                      // failure.
                      const bool* yes = stored.value().get_if<bool>();
                      if (!yes || !*yes) return done(provisioning_error("Unable to save remote phonebook identity."));
                      succeed();
                    });
      });
}

// ---- setup links and QR content

void ProvisioningService::provisionWithQrCode(const std::string& text, StatusCallback done) {
  auto fail_later = [this, done](AppError error) {
    QTimer::singleShot(0, this, [done, error] { done(error); });
  };
  // The text is only classified here. Links and provider credentials go on to the methods that
  // handle them, and only a local payload continues below the switch.
  const auto classified = parseProvisioningQrCode(text);
  if (!classified.ok()) return fail_later(from_payload(classified.error));
  const ProvisioningQrPayload& qr = *classified.value;
  switch (qr.kind) {
    case ProvisioningQrKind::kTokenLink:
      return provisionWithLink(qr.link, std::move(done));
    case ProvisioningQrKind::kProviderCredentials:
      return signInProvider(qr.provider_id, qr.password, std::move(done));
    case ProvisioningQrKind::kLocalPayload:
      break;
  }
  auto decoded = parse_bounded_json(qr.payload);
  if (!decoded || !decoded->is_object()) return fail_later(provisioning_error(kInvalidSetupCodeMessage));
  Json object = std::move(*decoded);
  const auto it = object.find("providerId");
  // The provider id found by the classifier only fills a gap: an id inside the payload wins unless
  // it is missing, null or empty.
  if (!qr.provider_id.empty() && (it == object.end() || it->is_null() || *it == "")) object["providerId"] = qr.provider_id;
  const std::string provider_id = text_member(&object, "providerId");
  fetchProviderConfiguration(provider_id, "", [this, guard = QPointer(this), object, done](Result<Json> reply) {
    if (!guard) return;
    if (!reply.ok()) return done(reply.error());
    // Combines the scanned payload with the portal's reply. The accounts are applied without a
    // phonebook identity, as they are for a setup link.
    auto parsed = ProvisioningWrapper::parse(object, &reply.value());
    if (!parsed.ok()) return done(from_payload(parsed.error));
    apply(*parsed.value, std::nullopt, done);
  });
}

void ProvisioningService::provisionWithLink(const std::string& link, StatusCallback done) {
  // The link is checked and split into host and token first, so an unrecognised link causes no
  // network traffic.
  const auto target = provisioning_link_target(link);
  if (!target) {
    QTimer::singleShot(0, this, [done] { done(provisioning_error(kInvalidSetupCodeMessage)); });
    return;
  }
  fetchTokenConfig(target->host, target->token,
                   [this, guard = QPointer(this), done](Result<ProvisioningWrapper> result) {
                     if (!guard) return;
                     if (!result.ok()) return done(result.error());
                     apply(result.value(), std::nullopt, done);
                   });
}

void ProvisioningService::fetchTokenConfig(const std::string& host, const std::string& token,
                                           std::function<void(Result<ProvisioningWrapper>)> done) {
  // The token is percent-encoded so that it stays one parameter: "a+b&c" is sent as "a%2Bb%26c".
  // Left as it is, the ampersand would end the token.
  const std::string url = "https://" + host + "/provision/v2/config?token=" +
                          QUrl::toPercentEncoding(QString::fromStdString(token)).toStdString();
  request("GET", url, {}, std::nullopt, options_.request_limit, true,
          [this, guard = QPointer(this), done](Result<Json> reply) {
            if (!guard) return;
            if (!reply.ok()) return done(reply.error());
            auto first = ProvisioningWrapper::parse(reply.value());
            if (!first.ok()) return done(from_payload(first.error));
            // A hosted configuration, or one that names no operator, is complete after the first
            // parse. The rest need the operator's portal settings and are parsed a second time
            // together with them.
            if (first.value->hosted || first.value->operator_code.empty()) return done(std::move(*first.value));
            // Copied because the second request finishes after this callback has returned and the
            // first reply is gone.
            const Json config = reply.value();
            fetchProviderConfiguration(first.value->operator_code, "", [config, done](Result<Json> portal) {
              if (!portal.ok()) return done(portal.error());
              auto second = ProvisioningWrapper::parse(config, &portal.value());
              if (!second.ok()) return done(from_payload(second.error));
              done(std::move(*second.value));
            });
          });
}

// ---- portal policies

void ProvisioningService::appearancePolicyResult(const std::string& provider_id,
                                                 std::function<void(Result<std::optional<Json>>)> done) {
  // Without a provider there is nothing to ask for. The answer is a success holding no policy,
  // which callers can tell from a failure.
  if (provider_id.empty()) {
    QTimer::singleShot(0, this, [done] { done(std::optional<Json>()); });
    return;
  }
  cloudFunction("getBrevantAppearance", {{"providerId", provider_id}, {"classtype", "Brevant"}}, options_.policy_limit,
                [provider_id, done](Result<Json> reply) {
                  if (!reply.ok()) return done(reply.error());
                  const Json* result = member(&reply.value(), "result");
                  std::optional<AppAppearancePolicy> policy;
                  std::string error;
                  // The reply must name the provider that was asked about, so that one provider's
                  // look is not applied to another.
                  if (result && result->is_object() && appearance_policy_from_json(*result, policy, error) && policy &&
                      policy->provider_id == provider_id) {
                    return done(std::optional<Json>(policy->to_json()));
                  }
                  done(provisioning_error("Appearance policy provider mismatch."));
                });
}

// Folds errors and a missing policy into an empty result, for callers that need only the text.
// appearancePolicyResult keeps the two apart.
void ProvisioningService::appearancePolicy(const std::string& provider_id,
                                           std::function<void(std::optional<std::string>)> done) {
  appearancePolicyResult(provider_id, [done](Result<std::optional<Json>> policy) {
    if (!policy.ok() || !policy.value()) return done(std::nullopt);
    done(policy.value()->dump());
  });
}

void ProvisioningService::contactTabsPolicy(const std::string& provider_id, std::function<void(Result<Json>)> done) {
  cloudFunction("getBrevantContactTabs", {{"providerId", provider_id}, {"classtype", "Brevant"}},
                options_.policy_limit, [provider_id, done](Result<Json> reply) {
                  if (!reply.ok()) return done(reply.error());
                  const Json* result = member(&reply.value(), "result");
                  // text_member gives an empty string for a missing id, which would match an empty
                  // provider_id. The extra checks demand that the reply really holds a string.
                  if (result && result->is_object() && text_member(result, "providerId") == provider_id &&
                      member(result, "providerId") && member(result, "providerId")->is_string()) {
                    return done(*result);
                  }
                  done(provisioning_error("Contact tabs provider mismatch."));
                });
}

// ---- links, failures

void ProvisioningService::reportRefreshFailure(const AppError& error, std::function<void()> done) {
  // Only provisioning messages are worded for the user; other errors are replaced by the general
  // text.
  const std::string text = error.code == "provisioning" ? error.message : kRefreshFailureText;
  call_method(channel_, "provisioningRefreshFailure", uikit::Value(text),
              [text, done = std::move(done)](Result<uikit::Value> reply) {
                // If the native side cannot take the message, it goes to the debug log. done runs
                // either way, because reporting a failure must not hold up the caller.
                if (!reply.ok()) qDebug("%s", text.c_str());
                if (done) done();
              });
}

void ProvisioningService::takePendingLink(std::function<void(Result<std::optional<std::string>>)> done) {
  call_method(channel_, "takePendingProvisioningLink", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    // An answer that is not text means that no link is waiting.
    const auto* text = reply.value().get_if<std::string>();
    done(text ? std::optional<std::string>(*text) : std::nullopt);
  });
}

// ---- the portal-settings refresh

Json ProvisioningService::sanitizeRefreshSettings(const Json& value) {
  // Entries must be in lower case, since keys are lowered before the comparison. The whole key has
  // to match: "SipPassword" is dropped, while "passwordhint" would stay.
  static const char* const kCredentials[] = {"externalsip", "externalxmpp", "username",    "sipusername", "authusername",
                                             "sipauthusername", "password", "sippassword", "apppassword",
                                             "certificate", "privatekey", "membertoken", "otpcode", "otpchallengeid"};
  // Documents reach here through parse_bounded_json, so the recursion is shallow.
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(sanitizeRefreshSettings(element));
    return out;
  }
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [key, child] : value.items()) {
    const std::string lowered = lower(key);
    bool secret = false;
    for (const char* credential : kCredentials) secret = secret || lowered == credential;
    // A matching key is dropped with everything below it, and other values are cleaned at every
    // depth. Scalars pass through unchanged.
    if (!secret) out[key] = sanitizeRefreshSettings(child);
  }
  return out;
}

// Reduces an account to where and how it registers, so that two spellings of the same endpoint
// compare equal. refreshWithReply uses it to find accounts whose endpoint moved.
ProvisioningService::EndpointKey ProvisioningService::registrationEndpointKey(const Json& account) {
  const Json* domain = member(&account, "domain");
  const Json* proxy_value = member(&account, "proxy");
  const SipEndpoint registrar = ProvisioningWrapper::sipEndpoint(domain ? to_text(*domain) : "");
  SipEndpoint proxy = ProvisioningWrapper::sipEndpoint(proxy_value ? to_text(*proxy_value) : "");
  // An account without a proxy is treated as using its registrar, so a proxy that merely repeats
  // the registrar is not seen as a change.
  if (proxy.host.empty()) proxy = registrar;
  const Json* transport_value = member(&account, "transport");
  const std::string transport = transport_value ? upper(to_text(*transport_value)) : "TLS";
  const int64_t sip_port = int_member(&account, "sipPort");
  // The account's own port comes first, then the default of the transport. Over TLS with no
  // sipPort this is 5061, over UDP 5060, and a sipPort of 5080 gives 5080 for both. It is used
  // only where the address itself carries no port.
  const int fallback = sip_port > 0 ? static_cast<int>(sip_port) : transport == "TLS" ? 5061 : 5060;
  return {lower(registrar.host), registrar.port < 1 ? fallback : registrar.port, lower(proxy.host),
          proxy.port < 1 ? fallback : proxy.port, transport};
}

void ProvisioningService::refreshPublishedSettings(std::function<void(Result<ProvisioningRefreshResult>)> done) {
  // A refresh already running is shared: later callers wait for its result instead of starting a
  // second one.
  if (refresh_waiters_) {
    refresh_waiters_->push_back(std::move(done));
    return;
  }
  auto waiters = std::make_shared<std::vector<std::function<void(Result<ProvisioningRefreshResult>)>>>();
  waiters->push_back(std::move(done));
  // Set before the run starts, so that calls made from then on join this list.
  refresh_waiters_ = waiters;
  runRefresh(refresh_generation_, [this, guard = QPointer(this), waiters](Result<ProvisioningRefreshResult> result) {
    if (guard && refresh_waiters_ == waiters) refresh_waiters_.reset();
    for (auto& waiter : *waiters) waiter(result);
  });
}

// generation is the counter's value at the start. It is compared again after the network reply,
// and a different value means that this run has been overtaken.
void ProvisioningService::runRefresh(int generation, std::function<void(Result<ProvisioningRefreshResult>)> done) {
  call_method(channel_, "provisioningRefreshContext", {}, [this, guard = QPointer(this), generation,
                                                          done](Result<uikit::Value> reply) {
    if (!guard) return;
    if (!reply.ok()) {
      // A native side without this handler does not support refreshing, which leaves nothing to
      // update and is not an error.
      if (reply.error().kind == AppError::Kind::kMissingHandler) return done(ProvisioningRefreshResult::kUnchanged);
      return done(reply.error());
    }
    const std::string* text = reply.value().get_if<std::string>();
    if (!text) return done(ProvisioningRefreshResult::kDeferred);
    auto decoded = parse_bounded_json(*text);
    if (!decoded || !decoded->is_object()) {
      return done(AppError::of(AppError::Kind::kFormat, "The refresh context is not a JSON object."));
    }
    const Json context = std::move(*decoded);
    const std::string operator_code = text_member(&context, "operatorCode");
    const Json* accounts = member(&context, "accounts");
    // Hosted projects, the special operators and contexts without accounts are not refreshed.
    // refreshWithReply relies on this check and uses the accounts array without testing it again.
    if (operator_code.empty() || operator_code.rfind(kSpecialOperatorPrefix, 0) == 0 ||
        true_member(&context, "hosted") || !accounts || !accounts->is_array() || accounts->empty()) {
      return done(ProvisioningRefreshResult::kUnchanged);
    }
    Json body = Json::object();
    body["username"] = operator_code;
    body["password"] = "";
    body["accountName"] = operator_code;
    body["classtype"] = "Brevant";
    body["settingsOnly"] = true;
    body["reprovision"] = true;
    const Json* version = member(&context, "version");
    // A stored version that is missing or not a number is sent as 0.
    body["version"] = version && version->is_number() ? *version : Json(0);
    cloudFunction("autoProvisioning", std::move(body), options_.policy_limit,
                  [this, guard, generation, context_text = *text, context, done](Result<Json> portal) {
                    if (!guard) return;
                    // Checked ahead of the error, so an overtaken run ends as deferred even when
                    // its request failed.
                    if (generation != refresh_generation_) return done(ProvisioningRefreshResult::kDeferred);
                    if (!portal.ok()) return done(portal.error());
                    refreshWithReply(generation, context_text, context, std::move(portal.value()), done);
                  });
  });
}

void ProvisioningService::refreshWithReply(int generation, const std::string& context_text, const Json& context,
                                           Json reply, std::function<void(Result<ProvisioningRefreshResult>)> done) {
  const std::string operator_code = text_member(&context, "operatorCode");
  const Json* result = ProvisioningWrapper::mapValue(member(&reply, "result"));
  const Json* code = member(result, "operatorcode");
  // Settings for a different operator must not reach these accounts, so this is settled before the
  // rest of the reply is looked at.
  if (!result || !code || !code->is_string() || *code != operator_code) return done(provisioning_error(kRefreshMismatch));
  const Json* settings = ProvisioningWrapper::mapValue(member(result, "settings"));
  // The keys of these maps are lowered once here, so later lookups must use lower-case names
  // whatever spelling the portal sent.
  const Json provisioning = ProvisioningWrapper::lowerKeys(ProvisioningWrapper::mapValue(member(settings, "provisioning")));
  const Json misc = ProvisioningWrapper::lowerKeys(ProvisioningWrapper::mapValue(member(settings, "miscellaneous")));
  const Json teams = ProvisioningWrapper::lowerKeys(ProvisioningWrapper::mapValue(member(settings, "teams")));
  const Json* pbx_mode = member(&teams, "pbxmode");
  // Any one of these signs marks a hosted or login configuration. The same flag is spelled in two
  // ways because provisioning has lowered keys while result keeps the portal's own.
  if ((pbx_mode && lower(to_text(*pbx_mode)) == "hosted") || ProvisioningWrapper::mapValue(member(&provisioning, "messaging")) ||
      ProvisioningWrapper::mapValue(member(result, "messaging")) || true_member(&provisioning, "otprequired") ||
      true_member(result, "otpRequired")) {
    return done(provisioning_error(kRefreshHosted));
  }
  // A reply without the settingsOnly flag is still accepted if it has provisioning settings and
  // its miscellaneous section says that autoprov is disabled.
  if (!true_member(result, "settingsOnly")) {
    const Json* autoprov = member(&misc, "autoprov");
    if (provisioning.empty() || !autoprov || lower(to_text(*autoprov)) != "disabled") {
      return done(provisioning_error(kRefreshSettingsOnly));
    }
  }
  const Json* published_value = member(result, "version");
  if (!published_value || !published_value->is_number()) return done(provisioning_error(kRefreshVersion));
  const double published = published_value->get<double>();
  // Accepts whole numbers from 0 up to 9.0e15: 7 passes, 7.5 and -1 do not. The upper bound lies
  // below 2^53, where a double still holds every integer exactly, so the later cast to int64_t
  // loses nothing.
  if (!std::isfinite(published) || published < 0 || std::floor(published) != published || published > 9.0e15) {
    return done(provisioning_error(kRefreshVersion));
  }
  const double stored_version = number_member(&context, "version");
  // Nothing newer was published: with 12 stored, 12 ends here and 13 continues. The native side is
  // still called to clear a refresh pause.
  if (published <= stored_version) {
    uikit::ValueMap arguments{{"context", context_text}};
    call_method(channel_, "clearProvisioningRefreshPause", uikit::Value(std::move(arguments)),
                [done](Result<uikit::Value> cleared) {
                  if (!cleared.ok()) {
                    if (cleared.error().kind == AppError::Kind::kMissingHandler) {
                      return done(ProvisioningRefreshResult::kUnchanged);
                    }
                    return done(cleared.error());
                  }
                  const bool* answer = cleared.value().get_if<bool>();
                  // Only an explicit false defers; true or an answer of another type counts as
                  // unchanged.
                  done(answer && !*answer ? ProvisioningRefreshResult::kDeferred : ProvisioningRefreshResult::kUnchanged);
                });
    return;
  }
  // Credentials are removed before the settings are merged into any account, so a refresh cannot
  // bring in a published password or username.
  const Json clean = sanitizeRefreshSettings(provisioning);
  const Json clean_misc = sanitizeRefreshSettings(misc);
  if (clean.empty()) return done(connection_error());
  const auto version = static_cast<int64_t>(published);
  Json refreshed = Json::array();
  Json changed = Json::array();
  // Rebuilds the accounts one by one and collects them. An error in any of them ends the whole
  // refresh before anything has been sent, so accounts are not updated in part.
  for (const Json& stored : *member(&context, "accounts")) {
    const Json* policy_text = member(&stored, "policy");
    auto decoded = parse_bounded_json(policy_text && policy_text->is_string() ? policy_text->get<std::string>() : "{}");
    const Json policy = decoded && decoded->is_object() ? std::move(*decoded) : Json::object();
    const Json* overrides = ProvisioningWrapper::mapValue(member(&policy, "overrides"));
    const Json* stored_provisioning = ProvisioningWrapper::mapValue(member(&policy, "provisioning"));
    // A published domain wins; otherwise the stored domain and port are kept, so settings that
    // leave the domain out do not lose the registrar.
    std::string registrar = trim(text_member(&clean, "domain"));
    if (registrar.empty()) {
      registrar = ProvisioningWrapper::sipAddress(text_member(&stored, "domain"),
                                                  static_cast<int>(int_member(&stored, "sipPort")));
    }
    std::optional<std::string> directory;
    // The stored contacts address is considered only if the policy belongs to this same operator.
    // The managed address is preferred, and the phonebook address is used when it is missing.
    if (text_member(&policy, "operatorCode") == operator_code && stored_provisioning) {
      const Json* url = member(stored_provisioning, "managedcontactsurl");
      if (!url) url = member(stored_provisioning, "remotephonebookurl");
      if (url) directory = managedContactDirectory(*url, options_.portal.host);
    }
    Json account_settings = Json::object();
    // Stored values go in first as defaults and the published ones are written over them below.
    // With TLS stored, a published TCP wins, while settings that name no transport keep TLS.
    account_settings["proxy"] = text_member(&stored, "proxy");
    account_settings["transport"] = text_member(&stored, "transport");
    account_settings["remoteport"] = int_member(&stored, "sipPort");
    account_settings["pushregistrationmode"] = text_member(&stored, "pushMode");
    account_settings["push_simulate_nat"] = int_member(&stored, "pushPrivateIp") == 1 ? "Enabled" : "Disabled";
    const Json* incoming = member(&stored, "incomingCalls");
    // Only a stored number 0 turns incoming calls off. An account without the field accepts them.
    account_settings["incomingcalls"] = incoming && incoming->is_number() && *incoming == 0 ? "Disabled" : "Enabled";
    account_settings["privatepush"] = int_member(&context, "privatePush") == 1 ? "Enabled" : "Disabled";
    account_settings["pushserverv2"] = text_member(&context, "pushHost");
    for (const auto& [key, value] : clean.items()) account_settings[key] = value;
    // Written after the published settings, so a directory found in the stored policy replaces the
    // published address.
    if (directory) account_settings["managedcontactsurl"] = *directory;
    account_settings.erase("domain");
    account_settings["domain"] = registrar;
    // accountsFrom is given this marker in place of the real username, which the refresh does not
    // carry. The username is not among the fields copied into the update below.
    Json entry = {{"sipusername", "preserved-natively"}};
    if (overrides) {
      for (const auto& [key, value] : overrides->items()) {
        // Overrides stored with the account are kept, except for the address keys, which would
        // otherwise compete with the registrar chosen above.
        if (key != "domain" && key != "subdomain" && key != "sipport") entry[key] = value;
      }
    }
    ProvisioningWrapper::AccountOptions options;
    auto built = ProvisioningWrapper::accountsFrom(Json::array({entry}), account_settings, operator_code, clean_misc,
                                                   version, options);
    if (!built.ok()) return done(from_payload(built.error));
    // One entry went in, so exactly one account must come out; the code below pairs it with the
    // stored profile.
    if (built.value->size() != 1) return done(connection_error());
    const Json& map = (*built.value)[0];
    // Collects the profiles whose registration endpoint differs, so that the native side is told
    // which ones moved.
    if (!(registrationEndpointKey(stored) == registrationEndpointKey(map))) changed.push_back(int_member(&stored, "profileId"));
    Json account = Json::object();
    account["profileId"] = int_member(&stored, "profileId");
    // Copies just these fields, so whatever else accountsFrom produced stays out of the update.
    // Reading a const object does not create missing keys, so accountsFrom must have set all of
    // them.
    for (const char* key : {"domain", "proxy", "transport", "sipPort", "policy"}) account[key] = map[key];
    refreshed.push_back(std::move(account));
  }
  // Last comparison before the native side is asked to store anything; up to here the accounts
  // were only worked out in memory.
  if (generation != refresh_generation_) return done(ProvisioningRefreshResult::kDeferred);
  // The context goes back exactly as it was received, not written out anew from the parsed copy.
  // The accounts travel as JSON text here, whereas apply sends them as structured values.
  uikit::ValueMap arguments{{"context", context_text}, {"accounts", refreshed.dump()}};
  // Left out when no endpoint moved, so the list is not empty when it is present.
  if (!changed.empty()) arguments.set(uikit::Value("endpointChangedProfileIds"), to_value(changed));
  call_method(channel_, "refreshProvisioning", uikit::Value(std::move(arguments)), [done](Result<uikit::Value> answer) {
    if (!answer.ok()) {
      if (answer.error().kind == AppError::Kind::kMissingHandler) return done(provisioning_error(kRefreshPushBinding));
      return done(answer.error());
    }
    const bool* yes = answer.value().get_if<bool>();
    // Only an explicit true means that the settings were stored; any other answer leaves them for
    // a later refresh.
    done(yes && *yes ? ProvisioningRefreshResult::kApplied : ProvisioningRefreshResult::kDeferred);
  });
}

}  // namespace quillon::ui
