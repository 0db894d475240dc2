/*
 * Finds messaging accounts through platform commands, enrols new ones over HTTP and talks JSON to
 * the server each account names. start sets up a timer and a lifecycle hook that lead to refresh,
 * which enrols accounts and syncs the listed ones side by side. The HTTP calls here go through
 * request, which takes its address from endpoint and, in web mode, its header from
 * webMessagingAuthorization. Enrolment attempts and capability answers are remembered between
 * calls to hold back repeats. One service at a time holds the SipSimpleService interceptor,
 * tracked in g_router.
 */
#include "ui/messaging/byo/byo_messaging_service.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <regex>

#include "ui/messaging/http_sms_service.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/platform/attachment_errors.h"
#include "uikit/codec/method_codec.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::json;

// 4 MiB, the most that request keeps of one reply body; a longer reply fails as a whole.
constexpr size_t kMaxReplyBytes = 4194304;
constexpr const char* kProviders[] = {"telnyx", "twilio", "aa", "custom", "voipinnovations"};

AppError byo_error(std::string message, uikit::Value details = {}) {
  return AppError::platform(kByoErrorCode, std::move(message), std::move(details));
}

bool is_string(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string();
}
std::string text_of(const Json& object, const char* key) {
  return is_string(object, key) ? object[key].get<std::string>() : std::string();
}
bool is_true(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_boolean() && object[key].get<bool>();
}
// A number written as 1.0 or "1" is no integer here and gives nothing.
std::optional<int64_t> integer_of(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  const Json& value = object[key];
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}
// A missing key or a value that is not an array gives an empty list, and elements that are not
// objects are dropped, so callers can loop without checks.
std::vector<Json> objects_of(const Json& reply, const char* key) {
  std::vector<Json> out;
  if (!reply.is_object() || !reply.contains(key) || !reply[key].is_array()) return out;
  for (const auto& element : reply[key]) {
    if (element.is_object()) out.push_back(element);
  }
  return out;
}
bool web_mode(const Json& configuration) {
  return configuration.is_object() && text_of(configuration, "mode") == "webservice";
}

// https, a host, and nothing that could carry or redirect credentials.
bool plain_https_base(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty() &&
         !url.hasQuery() && !url.hasFragment();
}

bool is_uuid_like(const std::string& text) {
  // Checks length and alphabet, not where the dashes stand. No slash or question mark can pass, so
  // the id stays one path segment.
  return text.size() == 36 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

bool supported_web_path(const std::string& path) {
  if (path == "/devices" || path == "/messages" || path == "/capabilities" || path == "/attachments") return true;
  static const std::string after = "/messages?after=";
  if (path.rfind(after, 0) == 0) {
    const std::string digits = path.substr(after.size());
    // At least one digit is needed: "/messages?after=7" passes, "/messages?after=" does not.
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  if (path.rfind("/messages/", 0) == 0) return is_uuid_like(path.substr(10));
  if (path.rfind("/attachments/", 0) == 0) return is_uuid_like(path.substr(13));
  return false;
}

bool has_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
  });
}

// Counts the finishers of work started in parallel.
std::function<void()> countdown(size_t count, std::function<void()> done) {
  // With nothing to wait for, done runs before countdown returns. An empty account list therefore
  // still finishes its refresh.
  if (count == 0) {
    if (done) done();
    return [] {};
  }
  // The count is shared by the copies of the returned function. With a count of 2, the first call
  // leaves 1, the second runs done, and further calls do nothing.
  auto left = std::make_shared<size_t>(count);
  return [left, done = std::move(done)] {
    if (*left == 0) return;
    if (--*left == 0 && done) done();
  };
}

}  // namespace

Result<std::string> webMessagingAuthorization(const Json& configuration) {
  // A missing authmode means bearer. One that is present but not a string becomes "\x01", which
  // matches neither mode, so it is refused instead of being taken for the default.
  const std::string mode = configuration.contains("authmode") && configuration["authmode"].is_string()
                               ? configuration["authmode"].get<std::string>()
                               : (configuration.contains("authmode") ? std::string("\x01") : std::string("bearer"));
  if (mode != "basic") {
    const std::string token = text_of(configuration, "token");
    // Visible ASCII without the space, so a token cannot hold a line break that would end the
    // header early.
    const bool printable = std::all_of(token.begin(), token.end(), [](char c) { return c >= '!' && c <= '~'; });
    if (mode != "bearer" || !is_string(configuration, "token") || token.empty() || token.size() > 4096 || !printable) {
      return format_error(kByoBadToken);
    }
    return "Bearer " + token;
  }
  const std::string user = text_of(configuration, "authusername");
  const std::string password = text_of(configuration, "authpassword");
  // Basic credentials are split at the first colon, so a user name "a:b" would be read as user
  // "a". A colon in the password does no harm.
  if (user.empty() || password.empty() || user.size() > 1024 || password.size() > 4096 ||
      user.find(':') != std::string::npos || has_control(user) || has_control(password) ||
      !uikit::is_valid_utf8(user) || !uikit::is_valid_utf8(password)) {
    return format_error(kByoBadBasic);
  }
  return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

ByoMessagingService::ByoMessagingService(uikit::UiChannel& channel, Options options, QObject* parent)
    : QObject(parent), channel_(channel), options_(std::move(options)), client_(new QNetworkAccessManager(this)) {}

// The service whose interceptor is installed: a container built after it
// replaces it, and only the installed one removes it again.
static ByoMessagingService* g_router = nullptr;

ByoMessagingService* ByoMessagingService::installed() { return g_router; }

ByoMessagingService::~ByoMessagingService() {
  // A newer service may have taken over the interceptor, and clearing it here would cut that one
  // off.
  if (g_router == this) {
    SipSimpleService::setInterceptor({});
    g_router = nullptr;
  }
}

std::chrono::steady_clock::time_point ByoMessagingService::now() const {
  return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void ByoMessagingService::installInterceptor() {
  g_router = this;
  // The interceptor can outlive this object, so it holds a guarded pointer and answers with an
  // empty optional once the service is gone.
  SipSimpleService::setInterceptor([guard = QPointer<ByoMessagingService>(this)](
                                       uikit::UiChannel&, const Json& command,
                                       std::function<void(Result<std::optional<Json>>)> done) {
    if (!guard) return done(std::optional<Json>());
    guard->intercept(command, std::move(done));
  });
}

void ByoMessagingService::platformCommand(const Json& command, JsonDone done) {
  HttpSmsService::platformCommand(channel_)(command, std::move(done));
}

// ---- lifecycle -------------------------------------------------------------

void ByoMessagingService::start() {
  // The timer doubles as the "started" mark: a second start returns here, and stop clears the
  // pointer so that start can run again.
  if (refresh_timer_) return;
  if (g_router != this) installInterceptor();
  if (options_.lifecycle) {
    lifecycle_connection_ = connect(options_.lifecycle, &AppLifecycleSource::changed, this,
                                    [this](AppLifecycle state) { lifecycleChanged(state); });
  }
  refresh_timer_ = new QTimer(this);
  refresh_timer_->setInterval(options_.refresh_interval);
  connect(refresh_timer_, &QTimer::timeout, this, [this] { refresh(); });
  refresh_timer_->start();
  refresh();
}

// Ends the timer and the lifecycle hook only. The interceptor stays installed until the
// destructor, and requests under way still finish.
void ByoMessagingService::stop() {
  if (refresh_timer_) {
    refresh_timer_->stop();
    refresh_timer_->deleteLater();
    refresh_timer_ = nullptr;
  }
  disconnect(lifecycle_connection_);
}

void ByoMessagingService::lifecycleChanged(AppLifecycle state) {
  if (state == AppLifecycle::kResumed) refresh();
  // On pause the accounts get one more sync with synchronizeMessages false, which skips enrolment
  // and the foreground check in refresh.
  if (state == AppLifecycle::kPaused) refresh(false);
}

void ByoMessagingService::refresh(bool synchronizeMessages, std::function<void()> done) {
  // A full refresh runs in the foreground only, so timer ticks in the background end here, with
  // done still called. Without a lifecycle source this check never stops it.
  if (synchronizeMessages && options_.lifecycle && options_.lifecycle->state() != AppLifecycle::kResumed) {
    if (done) done();
    return;
  }
  // A full refresh waits for two branches, enrolment and account sync; the other kind waits for
  // the sync alone. done tells that the work has ended, not that it succeeded.
  auto finished = countdown(synchronizeMessages ? 2 : 1, std::move(done));
  if (synchronizeMessages) enrollAccounts(finished);
  accounts([guard = QPointer(this), synchronizeMessages, finished](Result<std::vector<Json>> listed) {
    // A failed listing must also count as finished, or done would never run.
    if (!guard || !listed.ok()) return finished();
    auto each = countdown(listed.value().size(), finished);
    for (const auto& account : listed.value()) guard->sync(account, synchronizeMessages, [each](Status) { each(); });
  });
}

// ---- accounts and enrolment -----------------------------------------------

bool ByoMessagingService::usable(const Json& account) {
  // The configuration needs a known provider and the three strings below. They may be empty here;
  // endpoint checks the address when it is used.
  if (!account.is_object() || !account.contains("configuration") || !account["configuration"].is_object()) return false;
  const Json& configuration = account["configuration"];
  const std::string provider = text_of(configuration, "provider");
  const bool known = std::any_of(std::begin(kProviders), std::end(kProviders), [&](const char* p) { return provider == p; });
  return known && is_string(configuration, "token") && is_string(configuration, "mailboxid") &&
         is_string(configuration, "apiurl");
}

void ByoMessagingService::accounts(std::function<void(Result<std::vector<Json>>)> done) {
  platformCommand({{"op", "byoMessagingAccounts"}}, [done = std::move(done)](Result<Json> reply) {
    if (!reply.ok()) return done(reply.error());
    std::vector<Json> out;
    for (auto& account : objects_of(reply.value(), "accounts")) {
      if (usable(account)) out.push_back(std::move(account));
    }
    done(std::move(out));
  });
}

void ByoMessagingService::enrollAccounts(std::function<void()> done) {
  platformCommand({{"op", "byoEnrollmentAccounts"}}, [guard = QPointer(this), done](Result<Json> reply) {
    // done is called even when the service is gone, since refresh counts on this branch to end.
    if (!guard || !reply.ok()) {
      if (done) done();
      return;
    }
    const auto accounts = objects_of(reply.value(), "accounts");
    auto each = countdown(accounts.size(), done);
    for (const auto& account : accounts) guard->enrollOne(account, each);
  });
}

void ByoMessagingService::enrollOne(Json account, std::function<void()> done) {
  const auto profile = integer_of(account, "profileId");
  if (!profile) return done();
  // Overlapping refreshes can offer the same profile again while its enrolment is still running.
  if (enrolling_profiles_.count(*profile)) return done();
  const auto last = enrollment_attempts_.find(*profile);
  // The 60 seconds run from the start of the last attempt, failed or not: after a try at second 0,
  // a refresh at second 45 skips the profile and one at second 60 tries again.
  if (last != enrollment_attempts_.end() && now() - last->second < std::chrono::seconds(60)) return done();
  enrolling_profiles_.insert(*profile);
  enrollment_attempts_[*profile] = now();
  // The paths from here on must end in finish. Without it the profile would stay in
  // enrolling_profiles_ and be skipped for as long as this service lives.
  auto finish = [guard = QPointer(this), profile = *profile, done] {
    if (guard) guard->enrolling_profiles_.erase(profile);
    done();
  };
  // The ordered type sends the keys in the order listed, and a missing one goes out as null.
  // Dumping and parsing again carries each value from one JSON type to the other.
  nlohmann::ordered_json body;
  for (const char* key : {"providerId", "username", "domain", "authUser", "password"}) {
    body[key] = account.contains(key) ? nlohmann::ordered_json::parse(account[key].dump()) : nullptr;
  }
  // No token: the API base gets no authorization header.
  const Json configuration = {{"apiurl", options_.api_base}};
  // The path goes through the non-web branch of endpoint, so api_base must end in
  // "/api/v1/byo-messaging" or enrolment fails before anything is sent.
  request(configuration, "POST", "/enroll", std::move(body),
          [guard = QPointer(this), profile = *profile, account, finish](Result<Json> reply) {
            if (!guard || !reply.ok() || !reply.value().contains("configuration") ||
                !reply.value()["configuration"].is_object()) {
              return finish();
            }
            const Json configuration = reply.value()["configuration"];
            guard->platformCommand(
                {{"op", "byoEnroll"}, {"profileId", profile}, {"account", account}, {"configuration", configuration}},
                [guard, profile, configuration, finish](Result<Json> enrolled) {
                  // The first sync waits until the platform has confirmed the enrolment; finish
                  // runs after that sync, whatever its status.
                  if (!guard || !enrolled.ok() || !is_true(enrolled.value(), "enrolled")) return finish();
                  guard->sync({{"profileId", profile}, {"configuration", configuration}},
                              [finish](Status) { finish(); });
                });
          });
}

// ---- capabilities ----------------------------------------------------------

bool ByoMessagingService::cachedMmsEnabled(const Json& configuration) const {
  // Reads the last known answer whatever its age and sends nothing. A configuration that was never
  // asked about counts as not enabled.
  const auto it = capabilities_.find(configuration.dump());
  return it != capabilities_.end() && it->second.enabled;
}

void ByoMessagingService::webMmsEnabled(const Json& configuration, std::function<void(bool)> done) {
  // The whole configuration is the key, so a changed token or address is asked about afresh.
  const std::string key = configuration.dump();
  const auto cached = capabilities_.find(key);
  if (cached != capabilities_.end() && now() - cached->second.checked < std::chrono::seconds(60)) {
    return done(cached->second.enabled);
  }
  auto& waiters = capability_requests_[key];
  waiters.push_back(std::move(done));
  // The first caller sends the request and later ones just wait for its answer. The reference is
  // not used after this line, because a refused address answers inside request and erases the
  // entry.
  if (waiters.size() > 1) return;
  request(configuration, "GET", "/capabilities", std::nullopt, [guard = QPointer(this), key](Result<Json> reply) {
    if (!guard) return;
    const bool enabled = reply.ok() && is_true(reply.value(), "mms") && integer_of(reply.value(), "mmsVersion") == 1;
    // Keeps the cache bounded: when it holds 100 entries all are dropped, and the cost is one new
    // request for each configuration still in use.
    if (guard->capabilities_.size() >= 100) guard->capabilities_.clear();
    // A failed request is stored as not enabled too, so a server that is down is asked once a
    // minute at most.
    guard->capabilities_[key] = {guard->now(), enabled};
    // The list is taken out and its entry erased before anyone is called, as a caller may ask
    // again and would otherwise change the list during the loop.
    auto callers = std::move(guard->capability_requests_[key]);
    guard->capability_requests_.erase(key);
    for (auto& caller : callers) caller(enabled);
  });
}

// ---- addresses and requests ------------------------------------------------

Result<std::string> ByoMessagingService::endpoint(const Json& configuration, const std::string& path) {
  if (web_mode(configuration)) {
    if (!supported_web_path(path)) return format_error(kByoUnsupportedOperation);
    // Web mode has two addresses: "/devices" goes to reporturl, the other paths to fetchurl.
    const bool devices = path == "/devices";
    const QUrl base(QString::fromStdString(text_of(configuration, devices ? "reporturl" : "fetchurl")),
                    QUrl::StrictMode);
    if (!plain_https_base(base)) return format_error(kByoBadWebAddress);
    std::string text = text_of(configuration, devices ? "reporturl" : "fetchurl");
    if (!text.empty() && text.back() == '/') text.pop_back();
    if (devices) return text;
    // fetchurl itself stands for "/messages", whose 9 characters are cut off. With a fetchurl
    // ending in "/sms/", "/messages?after=7" gives "/sms?after=7", while "/capabilities" gives
    // "/sms/capabilities".
    if (path.rfind("/messages", 0) == 0) return text + path.substr(9);
    return text + path;
  }
  std::string text = text_of(configuration, "apiurl");
  const QUrl base(QString::fromStdString(text), QUrl::StrictMode);
  if (!is_string(configuration, "apiurl") || !plain_https_base(base)) return format_error(kByoBadApiAddress);
  std::string base_path = base.path(QUrl::FullyEncoded).toStdString();
  if (!base_path.empty() && base_path.back() == '/') base_path.pop_back();
  static const std::string suffix = "/api/v1/byo-messaging";
  // The length is compared first because the sizes are unsigned and the subtraction would wrap
  // round for a shorter path.
  if (base_path.size() < suffix.size() || base_path.compare(base_path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return format_error(kByoBadApiAddress);
  }
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text + path;
}

void ByoMessagingService::request(const Json& configuration, const std::string& method, const std::string& path,
                                  std::optional<nlohmann::ordered_json> body, JsonDone done) {
  auto url = endpoint(configuration, path);
  // Refusals up to the sending call done before request returns, so callers must have their state
  // in order by then.
  if (!url.ok()) return done(byo_error(kByoConnectFailed));
  std::optional<std::string> authorization;
  // Web mode with neither authmode nor a token string sends no authorization header at all.
  if (web_mode(configuration) && (configuration.contains("authmode") || is_string(configuration, "token"))) {
    auto value = webMessagingAuthorization(configuration);
    if (!value.ok()) return done(byo_error(kByoConnectFailed));
    authorization = value.value();
  } else if (is_string(configuration, "token")) {
    authorization = "Bearer " + configuration["token"].get<std::string>();
  }

  QNetworkRequest request(QUrl(QString::fromStdString(url.value())));
  if (options_.tls) request.setSslConfiguration(*options_.tls);
  // A redirect would take the credentials elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("accept", "application/json");
  if (authorization) request.setRawHeader("authorization", QByteArray::fromStdString(*authorization));
  QByteArray payload;
  if (body) {
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    payload = QByteArray::fromStdString(body->dump());
  }

  // State of one request, shared by the handlers below. They are bound to the reply, so it is
  // released once the reply is deleted.
  struct Exchange {
    QPointer<QNetworkReply> reply;
    QByteArray data;
    std::optional<AppError> failure;
    JsonDone done;
    QTimer timer;
  };
  auto x = std::make_shared<Exchange>();
  x->done = std::move(done);
  x->reply = body ? client_->sendCustomRequest(request, QByteArray::fromStdString(method), payload)
                  : client_->sendCustomRequest(request, QByteArray::fromStdString(method));
  QNetworkReply* reply = x->reply;
  x->timer.setSingleShot(true);
  auto abort_with = [x](AppError error) {
    // The first failure is kept. abort makes the reply finish, so done is called from the finished
    // handler and nowhere else after sending.
    if (!x->failure) x->failure = std::move(error);
    if (x->reply) x->reply->abort();
  };
  QObject::connect(&x->timer, &QTimer::timeout, reply, [abort_with] { abort_with(byo_error(kByoConnectFailed)); });
  // One timer serves three stages: open_limit until the request is sent, head_limit until the
  // headers come, then chunk_limit, restarted by each chunk. The last one bounds the silence
  // between chunks, not the whole transfer.
  x->timer.start(options_.open_limit);
  const auto head_limit = options_.head_limit;
  const auto chunk_limit = options_.chunk_limit;
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [x, head_limit] { x->timer.start(head_limit); });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [x, chunk_limit] { x->timer.start(chunk_limit); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [x, reply, chunk_limit, abort_with] {
    x->timer.start(chunk_limit);
    // Counted as it arrives, so nothing past the limit is kept.
    const qint64 room = static_cast<qint64>(kMaxReplyBytes) - x->data.size();
    // With 4194000 bytes kept there is room for 304. Of a chunk of 1000 bytes 696 stay unread, and
    // the next line aborts.
    x->data += reply->read(std::max<qint64>(room, 0));
    if (reply->bytesAvailable() > 0) abort_with(byo_error(kByoConnectFailed));
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [x, reply, path] {
    x->timer.stop();
    reply->deleteLater();
    auto done = std::move(x->done);
    // Looked at first, since an abort also sets an error on the reply and would hide the reason
    // kept here.
    if (x->failure) return done(*x->failure);
    const qint64 room = static_cast<qint64>(kMaxReplyBytes) - x->data.size();
    x->data += reply->read(std::max<qint64>(room, 0));
    if (reply->bytesAvailable() > 0) return done(byo_error(kByoConnectFailed));
    const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status_attribute.isValid()) return done(byo_error(kByoConnectFailed));
    // Qt numbers network and proxy errors below ContentAccessDenied and HTTP status errors from
    // there up. A 404 therefore goes on, so that its body can be read for a message.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
      return done(byo_error(kByoConnectFailed));  // cut mid-body or a transport failure
    }
    const int status = status_attribute.toInt();
    const std::string raw = x->data.toStdString();
    if (!uikit::is_valid_utf8(raw)) return done(byo_error(kByoConnectFailed));
    if (path == "/attachments" && is_attachment_type_rejection(status, raw)) return done(attachment_type_error());
    // Without exceptions, bad JSON gives a discarded value, which is no object: a 2xx reply then
    // fails, and an error reply keeps the general message.
    const Json decoded = Json::parse(raw, nullptr, false);
    if (status >= 200 && status <= 299) {
      if (!decoded.is_object()) return done(byo_error(kByoConnectFailed));
      return done(decoded);
    }
    // Redirects are not followed, so a 3xx status ends up here as well. The status goes into the
    // details for the caller.
    std::string message = kByoRequestFailed;
    if (decoded.is_object() && is_string(decoded, "error")) message = decoded["error"].get<std::string>();
    uikit::ValueMap details;
    details.set(uikit::Value("status"), uikit::Value(int64_t{status}));
    done(byo_error(std::move(message), uikit::Value(std::move(details))));
  });
}

// ---- numbers and ids -------------------------------------------------------

Result<std::string> ByoMessagingService::recipient(const std::string& input) {
  std::string text = QString::fromStdString(input).trimmed().toStdString();
  // "sip:+15550100199@host" is cut to "+15550100199"; without an "@" the rest is kept whole.
  if (text.rfind("sip:", 0) == 0 || text.rfind("sips:", 0) == 0) {
    text = text.substr(text.find(':') + 1);
    text = text.substr(0, text.find('@'));
  }
  std::string cleaned;
  for (char c : text) {
    if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.') cleaned += c;
  }
  // A plus and 7 to 15 digits, the first not zero. "+1 (555) 010-0199" passes once cleaned, while
  // "5550100199" fails for want of the plus.
  static const std::regex kE164("\\+[1-9][0-9]{6,14}");
  if (!std::regex_match(cleaned, kE164)) return byo_error(kByoBadRecipient);
  return cleaned;
}

std::string ByoMessagingService::newId() {
  unsigned char bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const quint32 word = QRandomGenerator::system()->generate();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  // Marks a random UUID of version 4: the high half of byte 6 becomes 4, so 0xab turns into 0x4b,
  // and byte 8 starts with the bits 10, so 0xff turns into 0xbf.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all, the
    // form is_uuid_like accepts.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace quillon::ui
