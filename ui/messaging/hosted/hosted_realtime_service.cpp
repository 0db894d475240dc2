/*
 * Holds a realtime feed open between start and stop. connectFeed fetches a token and opens the
 * socket, joined subscribes and starts the timers, and incoming frames shrink to table names that
 * announce debounces. A failed grant or lost socket goes through scheduleReconnect, which tears
 * everything down and tries again after five seconds. Late callbacks are recognised by comparing
 * their captured attempt number or socket with attempt_ and socket_.
 */
#include "ui/messaging/hosted/hosted_realtime_service.h"

#include <QPointer>
#include <QUrl>
#include <QWebSocket>

namespace quillon::ui {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kHeartbeat = 30s;
constexpr auto kTokenRefresh = 240s;
constexpr auto kReconnect = 5s;
constexpr auto kDebounce = 500ms;

}  // namespace

std::vector<std::string> HostedRealtimeService::tables(bool supervisor) {
  std::vector<std::string> list = {"rt_presence", "rt_call_log", "rt_voicemail", "rt_conversations", "rt_conference"};
  if (supervisor) list.insert(list.end(), {"wallboard_queues", "wallboard_agents", "wallboard_calls"});
  return list;
}

HostedRealtimeService::HostedRealtimeService(HostedApiClient& api, GrantCheck grant, Options options, QObject* parent)
    : QObject(parent), api_(api), grant_(std::move(grant)), options_(std::move(options)) {
  if (!options_.timers) options_.timers = qtRealtimeTimers();
  // With a default in place, the check can be called without testing for an empty function.
  if (!grant_) grant_ = [](const json&) { return false; };
}

HostedRealtimeService::~HostedRealtimeService() {
  // Cleared before the teardown, so that nothing it triggers can schedule a reconnect.
  started_ = false;
  teardown();
}

void HostedRealtimeService::start() {
  if (started_) return;
  started_ = true;
  connectFeed();
}

void HostedRealtimeService::stop() {
  started_ = false;
  teardown();
}

void HostedRealtimeService::grantAndTopic(std::function<void(std::optional<Grant>)> done) {
  api_.activeProfile([this, guard = QPointer(this), done = std::move(done)](Result<std::optional<HostedProfile>> active) {
    // The answer may come after the service is gone, so the guard is tested before any member is
    // touched. In that case done is not called either, as its callers' lambdas use the service
    // too.
    if (!guard) return;
    if (!active.ok() || !active.value()) return done(std::nullopt);
    const HostedProfile profile = *active.value();
    api_.getForProfile(profile, "/realtime-token", [this, guard, profile, done = std::move(done)](JsonResult reply) {
      if (!guard) return;
      if (!reply.ok()) return done(std::nullopt);
      // Set before done runs, because joined picks the table list from it.
      supervisor_ = grant_(reply.value());
      const auto& body = reply.value();
      const auto it = body.is_object() ? body.find("token") : body.end();
      if (!body.is_object() || it == body.end() || !it->is_string() || it->get<std::string>().empty()) {
        return done(std::nullopt);
      }
      done(Grant{it->get<std::string>(), "realtime:member-" + profile.extension_id, profile});
    });
  });
}

void HostedRealtimeService::connectFeed() {
  const uint64_t attempt = attempt_;
  grantAndTopic([this, attempt](std::optional<Grant> grant) {
    // started_ alone is not enough: after a stop and a new start during the request it is true
    // again, but attempt_ has moved on and the old answer is dropped.
    if (!started_ || attempt != attempt_) return;
    // The token rides in the address, so the feed is opened over TLS only.
    if (!grant || !is_token_safe_api_url(grant->profile.api_url)) return scheduleReconnect();
    // Just the host is taken from the API address; its path and port play no part in the feed's
    // address.
    const QUrl api(QString::fromStdString(grant->profile.api_url));
    QByteArray address = "wss://" + api.host(QUrl::FullyEncoded).toUtf8();
    if (options_.websocket_port != 443) address += ":" + QByteArray::number(options_.websocket_port);
    // The token is percent-encoded here, so a/b+c becomes a%2Fb%2Bc, and fromEncoded below takes
    // the result as already encoded.
    address += "/realtime/v1/websocket?apikey=" + QUrl::toPercentEncoding(QString::fromStdString(grant->token)) +
               "&vsn=1.0.0";
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    if (options_.tls) socket->setSslConfiguration(*options_.tls);
    socket_ = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket, topic = grant->topic, token = grant->token] {
      if (socket != socket_ || !started_) return;
      joined(topic, token);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
      if (socket == socket_) handleFrame(text);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
      if (socket == socket_) scheduleReconnect();
    });
    // One failure can raise both error and disconnected. The first to arrive clears socket_
    // through teardown, so the second starts no further reconnect.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
      if (socket == socket_) scheduleReconnect();
    });
    socket->open(QUrl::fromEncoded(address, QUrl::StrictMode));
  });
}

void HostedRealtimeService::joined(const std::string& topic, const std::string& token) {
  topic_ = topic;
  const auto list = tables(supervisor_);
  json changes = json::array();
  for (const auto& table : list) changes.push_back({{"event", "*"}, {"schema", "public"}, {"table", table}});
  sendFrame(topic, "phx_join", {{"config", {{"postgres_changes", changes}}}, {"access_token", token}});
  heartbeat_ = options_.timers->start(kHeartbeat, true, [this] { sendFrame("phoenix", "heartbeat", json::object()); });
  refresh_ = options_.timers->start(kTokenRefresh, true, [this] { refreshToken(); });
  // Announcing each table after a join makes consumers reload once, which covers changes made
  // while no feed was open.
  for (const auto& table : list) announce(table);
}

void HostedRealtimeService::handleFrame(const QString& text) {
  const json frame = json::parse(text.toStdString(), nullptr, false);
  if (!frame.is_object() || frame.value("event", json()) != "postgres_changes") return;
  const auto payload = frame.find("payload");
  if (payload == frame.end() || !payload->is_object()) return;
  const auto data = payload->find("data");
  if (data == payload->end() || !data->is_object()) return;
  const auto table = data->find("table");
  if (table == data->end() || !table->is_string() || table->get<std::string>().empty()) return;
  announce(table->get<std::string>());
}

void HostedRealtimeService::announce(const std::string& table) {
  // Storing the new handle destroys the previous one and so cancels its timer: changes at 0 and
  // 200 ms give one signal at 700 ms.
  pending_[table] = options_.timers->start(kDebounce, false, [this, table] {
    // Taking the entry out first lets a slot announce the same table again without replacing the
    // handle that is firing.
    auto fired = pending_.extract(table);  // destroyed after the signal
    emit changes(QString::fromStdString(table));
  });
}

void HostedRealtimeService::refreshToken() {
  const uint64_t attempt = attempt_;
  grantAndTopic([this, attempt](std::optional<Grant> grant) {
    // A failed refresh leaves the connection alone; the repeating timer asks again 240 s later.
    if (!grant || attempt != attempt_ || !socket_) return;
    sendFrame(topic_, "access_token", {{"access_token", grant->token}});
  });
}

void HostedRealtimeService::scheduleReconnect() {
  if (!started_) return;
  // Must come before the new timer is stored, since teardown also resets reconnect_.
  teardown();
  reconnect_ = options_.timers->start(kReconnect, false, [this] {
    if (started_) connectFeed();
  });
}

void HostedRealtimeService::teardown() {
  ++attempt_;
  heartbeat_.reset();
  refresh_.reset();
  reconnect_.reset();
  pending_.clear();
  // socket_ is emptied and the signals are cut before abort, so closing cannot lead back into
  // scheduleReconnect. Deletion is deferred because this may run inside one of the socket's own
  // signals.
  if (QWebSocket* socket = std::exchange(socket_, nullptr)) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

void HostedRealtimeService::sendFrame(const std::string& topic, const std::string& event, json payload) {
  if (!socket_) return;
  // Not reset on reconnect, so numbering continues across sockets; a frame dropped for lack of a
  // socket uses no number.
  ++ref_;
  const json frame = {{"topic", topic}, {"event", event}, {"payload", std::move(payload)}, {"ref", std::to_string(ref_)}};
  socket_->sendTextMessage(QString::fromStdString(frame.dump()));
}

}  // namespace quillon::ui
