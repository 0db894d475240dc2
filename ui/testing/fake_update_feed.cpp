/*
 * Runs the feed script on a route table and exposes what a client needs to use it: the signing key
 * and the CA, both read from the run folder on each call, so they are of use only after start().
 */
#include "ui/testing/fake_update_feed.h"

#include <QFile>
#include <QSslCertificate>

#include <fstream>

namespace quillon::ui::testing {

bool FakeUpdateFeed::start(const nlohmann::json& routes) {
  if (!fake_.valid()) return false;
  const QString routes_path = fake_.file("routes.json");
  std::ofstream(routes_path.toStdString()) << routes.dump();
  return fake_.start(QUILLON_UPDATE_FEED_FAKE, {"--routes", routes_path});
}

QString FakeUpdateFeed::public_key() const {
  QFile file(fake_.file("public_key.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Trimming drops the file's line ending, which would otherwise become part of the key text.
  return QString::fromLatin1(file.readAll()).trimmed();
}

QSslConfiguration FakeUpdateFeed::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(fake_.file("ca.pem")));
  return config;
}

std::vector<std::string> FakeUpdateFeed::paths() const {
  std::vector<std::string> out;
  for (const auto& request : fake_.requests()) out.push_back(request.value("path", ""));
  return out;
}

}  // namespace quillon::ui::testing
