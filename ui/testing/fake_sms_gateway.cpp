/*
 * Starts the gateway script on a route table written to its run folder, and reads back what
 * clients posted from its request log.
 */
#include "ui/testing/fake_sms_gateway.h"

#include <QSslCertificate>

#include <fstream>

namespace quillon::ui::testing {

bool FakeSmsGateway::start(const nlohmann::json& routes) {
  if (!fake_.valid()) return false;
  const QString routes_path = fake_.file("routes.json");
  std::ofstream(routes_path.toStdString()) << routes.dump();
  return fake_.start(QUILLON_SMS_GATEWAY, {"--routes", routes_path});
}

QSslConfiguration FakeSmsGateway::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(fake_.file("ca.pem")));
  return config;
}

std::vector<std::string> FakeSmsGateway::forms() const {
  std::vector<std::string> out;
  // A request without a body adds an empty string, so indexes match those of requests().
  for (const auto& r : fake_.requests()) out.push_back(r.value("body", ""));
  return out;
}

}  // namespace quillon::ui::testing
