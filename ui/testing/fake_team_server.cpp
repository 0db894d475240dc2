/*
 * Starts a server script that listens on two ports, with its initial state and scripted answers
 * passed as files. PythonFake learns the main port from the script's output; the second one comes
 * from a file.
 */
#include "ui/testing/fake_team_server.h"

#include <QSslCertificate>

#include <fstream>

namespace quillon::ui::testing {

bool FakeTeamServer::start(const nlohmann::json& state, const nlohmann::json& routes, const std::string& name) {
  if (!fake_.valid()) return false;
  std::ofstream(fake_.file("state.json").toStdString()) << state.dump();
  std::ofstream(fake_.file("routes.json").toStdString()) << routes.dump();
  if (!fake_.start(QUILLON_TEAM_SERVER, {"--name", QString::fromStdString(name), "--state", fake_.file("state.json"),
                                         "--routes", fake_.file("routes.json")})) {
    return false;
  }
  // Read once, so the script must write ws_port before it prints its main port. A missing file
  // leaves 0, and start fails.
  std::ifstream(fake_.file("ws_port").toStdString()) >> ws_port_;
  return ws_port_ > 0;
}

QSslConfiguration FakeTeamServer::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(fake_.file("ca.pem")));
  return config;
}

std::vector<nlohmann::json> FakeTeamServer::requests(const std::string& method) const {
  std::vector<nlohmann::json> out;
  // requests() returns a fresh vector, so its elements can be moved out.
  for (auto& r : fake_.requests()) {
    if (r.value("method", "") == method) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace quillon::ui::testing
