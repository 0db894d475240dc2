/*
 * Runs the messaging script on a route table, and can change its behaviour later through files in
 * the same run folder, which outlives a stop and restart.
 */
#include "ui/testing/fake_web_messaging.h"

#include <QSslCertificate>

#include <cstdio>
#include <fstream>

namespace quillon::ui::testing {

bool FakeWebMessaging::start(const nlohmann::json& routes, const std::string& name) {
  if (!fake_.valid()) return false;
  const QString routes_path = fake_.file("routes.json");
  std::ofstream(routes_path.toStdString()) << routes.dump();
  return fake_.start(QUILLON_WEB_MESSAGING, {"--name", QString::fromStdString(name), "--routes", routes_path});
}

bool FakeWebMessaging::restart(const nlohmann::json& routes) {
  // The relaunch reuses the first start's arguments, so new routes must replace the same file
  // before it.
  std::ofstream(fake_.file("routes.json").toStdString()) << routes.dump();
  return fake_.restart();
}

QSslConfiguration FakeWebMessaging::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(fake_.file("ca.pem")));
  return config;
}

// The flag file's presence is the switch; removing one that is absent does nothing.
void FakeWebMessaging::stall_open(bool on) {
  const std::string flag = fake_.file("stall_open").toStdString();
  if (on) {
    std::ofstream(flag) << "1";
  } else {
    std::remove(flag.c_str());
  }
}

}  // namespace quillon::ui::testing
