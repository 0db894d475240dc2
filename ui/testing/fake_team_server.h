#pragma once

// Runs tests/fakes/team_server (team chat over HTTPS and its realtime feed
// over wss) on free 127.0.0.1 ports for one test.

#include <QSslConfiguration>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/testing/python_fake.h"

namespace quillon::ui::testing {

class FakeTeamServer {
 public:
  // state: conversations, messages, token, members; routes: scripted answers.
  bool start(const nlohmann::json& state = nlohmann::json::object(),
             const nlohmann::json& routes = nlohmann::json::object(), const std::string& name = "127.0.0.1");
  int port() const { return fake_.port(); }
  // The realtime feed's own port (the API address's port is not used for it).
  int websocket_port() const { return ws_port_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(fake_.port()); }
  QSslConfiguration tls() const;
  // The requests answered so far, oldest first; with method "WS", "FRAME"
  // and "WS-CLOSED" lines of the feed.
  std::vector<nlohmann::json> requests() const { return fake_.requests(); }
  // Only those of one method.
  std::vector<nlohmann::json> requests(const std::string& method) const;

 private:
  PythonFake fake_;
  int ws_port_ = 0;
};

}  // namespace quillon::ui::testing
