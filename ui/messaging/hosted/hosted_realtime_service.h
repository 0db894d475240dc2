#pragma once

// One websocket to the hosted portal's realtime feed while the shell is
// shown: joins the change notifications of the portal's tables and turns them
// into table names (`changes`), each debounced by 500 ms. Consumers reload
// from the portal; they never read rows from here.

#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/messaging/hosted/realtime_timers.h"
#include "ui/platform/hosted_api_client.h"

class QWebSocket;

namespace quillon::ui {

class HostedRealtimeService : public QObject {
  Q_OBJECT
 public:
  // Whether a realtime token reply grants the supervisor's wallboard tables.
  using GrantCheck = std::function<bool(const nlohmann::json& token_reply)>;

  struct Options {
    // The API host's default https port; tests point it at their fake.
    int websocket_port = 443;
    std::optional<QSslConfiguration> tls;
    std::shared_ptr<RealtimeTimers> timers;  // Qt timers when unset
  };

  HostedRealtimeService(HostedApiClient& api, GrantCheck grant, Options options, QObject* parent = nullptr);
  HostedRealtimeService(HostedApiClient& api, GrantCheck grant, QObject* parent = nullptr)
      : HostedRealtimeService(api, std::move(grant), Options{}, parent) {}
  ~HostedRealtimeService() override;

  void start();
  void stop();
  // The native program reported changed messages.
  void messagesChanged() { announce("rt_conversations"); }

  bool started() const { return started_; }
  // A socket is held (opening or open).
  bool hasSocket() const { return socket_ != nullptr; }

  static std::vector<std::string> tables(bool supervisor);

 signals:
  void changes(const QString& table);

 private:
  struct Grant {
    std::string token;
    std::string topic;
    HostedProfile profile;
  };
  void grantAndTopic(std::function<void(std::optional<Grant>)> done);
  void connectFeed();
  void joined(const std::string& topic, const std::string& token);
  void handleFrame(const QString& text);
  void announce(const std::string& table);
  void refreshToken();
  void scheduleReconnect();
  void teardown();
  void sendFrame(const std::string& topic, const std::string& event, nlohmann::json payload);

  HostedApiClient& api_;
  GrantCheck grant_;
  Options options_;
  bool started_ = false;
  bool supervisor_ = false;
  uint64_t ref_ = 0;
  // Bumped by every teardown, so an answer to an earlier attempt is dropped.
  uint64_t attempt_ = 0;
  QWebSocket* socket_ = nullptr;
  std::string topic_;
  std::unique_ptr<RealtimeTimers::Handle> heartbeat_, refresh_, reconnect_;
  std::map<std::string, std::unique_ptr<RealtimeTimers::Handle>> pending_;
};

}  // namespace quillon::ui
