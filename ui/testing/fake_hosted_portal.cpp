/*
 * Passes a scripted route table to a Python server through a file in its run folder, and builds
 * client TLS settings from the ca.pem found there.
 */
#include "ui/testing/fake_hosted_portal.h"

#include <QSslCertificate>

#include <fstream>

namespace quillon::ui::testing {

bool FakeHostedPortal::start(const nlohmann::json& routes, const std::string& name) {
  if (!fake_.valid()) return false;
  const QString routes_path = fake_.file("routes.json");
  // The temporary stream closes at the semicolon, so the file is complete before launch.
  std::ofstream(routes_path.toStdString()) << routes.dump();
  return fake_.start(QUILLON_HOSTED_PORTAL, {"--name", QString::fromStdString(name), "--routes", routes_path});
}

QSslConfiguration FakeHostedPortal::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(fake_.file("ca.pem")));
  return config;
}

}  // namespace quillon::ui::testing
