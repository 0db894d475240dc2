// Text frames of the UI's websocket peers, one frame a line: the first byte
// picks the peer.
//   0 the hosted portal's realtime feed, over a secure websocket on
//     loopback that the feed opened after its token request (kept open
//     from one input to the next; a ping after the frames waits until they
//     are read)
//   1 the EPOS local headset service, through the service's socket seam,
//     on a cycle of the headset service
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/loopback_tls.h"
#include "ui/headset/epos_headset_service.h"
#include "ui/messaging/hosted/hosted_realtime_service.h"
#include "ui/platform/hosted_api_client.h"
#include "ui/testing/scripted_channel.h"

using namespace quillon::ui;
using quillon::uikit::MethodReply;
using quillon::uikit::Value;
using nlohmann::json;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

struct Feed {
  Feed() {
    channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("member-token")));
    https.set_answer(200, R"({"token":"realtime-token","role":"supervisor"})");
    server.setSslConfiguration(quillon::fuzz::loopback_tls());
    QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket* s = server.nextPendingConnection()) {
        if (peer) peer->deleteLater();
        peer = s;
        QObject::connect(s, &QWebSocket::pong, [this](quint64, const QByteArray& payload) { pong = payload; });
      }
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) abort();
    HostedProfile profile{true, "ext-1", https.base(), "201", "Ann"};
    api = std::make_unique<HostedApiClient>(
        [profile](ProfilesCallback done) { done(std::vector<HostedProfile>{profile}); }, channel.startup(),
        HostedApiClient::Options{std::chrono::milliseconds(5000), std::nullopt});
    HostedRealtimeService::Options options;
    options.websocket_port = server.serverPort();
    service = std::make_unique<HostedRealtimeService>(
        *api, [](const json& reply) { return reply.is_object() && reply.value("role", "") == "supervisor"; }, options);
    service->start();
  }

  void deliver(const std::vector<std::string>& frames) {
    // The feed opens its socket again after a frame made it drop it.
    const auto connected = [this] { return peer && peer->state() == QAbstractSocket::ConnectedState; };
    if (!quillon::fuzz::pump_until(connected, 60000)) {
      std::fprintf(stderr, "the feed did not connect\n");
      abort();
    }
    for (const std::string& frame : frames) peer->sendTextMessage(QString::fromStdString(frame));
    const QByteArray payload = QByteArray::number(++pings);
    peer->ping(payload);
    quillon::fuzz::pump_until([&] { return pong == payload || !connected(); });
  }

  QCoreApplication& app = quillon::fuzz::application();
  testing::ScriptedChannel channel;
  quillon::fuzz::LoopbackHttps https;
  QWebSocketServer server{"feed", QWebSocketServer::SecureMode};
  QPointer<QWebSocket> peer;
  QByteArray pong;
  uint64_t pings = 0;
  std::unique_ptr<HostedApiClient> api;
  std::unique_ptr<HostedRealtimeService> service;
};

// The EPOS service's socket: hands over the frames one by one, then ends.
class ScriptedSocket : public HeadsetSocket {
 public:
  explicit ScriptedSocket(std::vector<std::string> frames) : frames_(std::move(frames)) {}
  void listen(Listener listener) override {
    listener_ = std::move(listener);
    next();
  }
  void unlisten() override { listener_ = {}; }
  Status send(const json&) override { return Ok{}; }
  void close(std::function<void()> done) override {
    listener_ = {};
    if (done) done();
  }

 private:
  void next() {
    QTimer::singleShot(0, this, [this] {
      if (!listener_.text) return;
      if (index_ == frames_.size()) {
        if (listener_.end) listener_.end();
        return;
      }
      listener_.text(frames_[index_++]);
      next();
    });
  }
  std::vector<std::string> frames_;
  size_t index_ = 0;
  Listener listener_;
};

void epos(const std::vector<std::string>& frames) {
  EposOptions options;
  options.opener = [frames](QObject* owner, std::function<void(Result<std::unique_ptr<HeadsetSocket>>)> done) {
    auto socket = std::make_unique<ScriptedSocket>(frames);
    socket->setParent(nullptr);
    (void)owner;
    done(std::unique_ptr<HeadsetSocket>(std::move(socket)));
  };
  options.open_limit = options.ready_limit = std::chrono::milliseconds(2000);
  EposHeadsetService service([](const json&, std::function<void(Status)> done) { done(Ok{}); },
                             [](const std::string&) { return true; }, options);
  service.synchronize({});
  service.tick();
  quillon::fuzz::pump_until([&] { return !service.busy(); });
  service.dispose();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  const std::vector<std::string> frames = lines(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (data[0] % 2 == 0) {
    static Feed* feed = new Feed();
    feed->deliver(frames);
  } else {
    quillon::fuzz::application();
    epos(frames);
  }
  return 0;
}
