#pragma once

// Runs tests/fakes/web_messaging on a free 127.0.0.1 port for one test.

#include <QSslConfiguration>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/testing/python_fake.h"

namespace quillon::ui::testing {

class FakeWebMessaging {
 public:
  // name is what the server certificate is made out to.
  bool start(const nlohmann::json& routes, const std::string& name = "127.0.0.1");
  int port() const { return fake_.port(); }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(fake_.port()); }
  // Trusts only the test CA of this run.
  QSslConfiguration tls() const;
  // The requests answered so far, oldest first.
  std::vector<nlohmann::json> requests() const { return fake_.requests(); }
  // New connections wait before their TLS handshake while set.
  void stall_open(bool on);
  // Gone: connections are refused. Back on the same port with the same CA
  // and these routes.
  void stop() { fake_.stop(); }
  bool restart(const nlohmann::json& routes);

 private:
  PythonFake fake_;
};

}  // namespace quillon::ui::testing
