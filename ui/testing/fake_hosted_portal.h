#pragma once

// Runs tests/fakes/hosted_portal on a free 127.0.0.1 port for one test.

#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui::testing {

class FakeHostedPortal {
 public:
  FakeHostedPortal() = default;
  ~FakeHostedPortal();

  // name is what the server certificate is made out to.
  bool start(const nlohmann::json& routes, const std::string& name = "127.0.0.1");
  int port() const { return port_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Trusts only the test CA of this run.
  QSslConfiguration tls() const;
  // The requests answered so far, oldest first.
  std::vector<nlohmann::json> requests() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace quillon::ui::testing
