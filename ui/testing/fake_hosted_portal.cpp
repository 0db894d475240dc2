#include "ui/testing/fake_hosted_portal.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>

#include <fstream>

namespace quillon::ui::testing {

FakeHostedPortal::~FakeHostedPortal() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool FakeHostedPortal::start(const nlohmann::json& routes, const std::string& name) {
  if (!dir_.isValid()) return false;
  const QString routes_path = dir_.filePath("routes.json");
  std::ofstream(routes_path.toStdString()) << routes.dump();
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start("python3", {QUILLON_HOSTED_PORTAL, "--dir", dir_.path(), "--name", QString::fromStdString(name),
                             "--routes", routes_path});
  QDeadlineTimer deadline(60000);
  QByteArray out;
  while (!deadline.hasExpired()) {
    if (!process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      if (process_.state() == QProcess::NotRunning) return false;
      continue;
    }
    out += process_.readAll();
    const int at = out.indexOf("PORT ");
    const int end = out.indexOf('\n', at);
    if (at >= 0 && end > at) {
      port_ = out.mid(at + 5, end - at - 5).trimmed().toInt();
      return port_ > 0;
    }
  }
  return false;
}

QSslConfiguration FakeHostedPortal::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(dir_.filePath("ca.pem")));
  return config;
}

std::vector<nlohmann::json> FakeHostedPortal::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.filePath("requests.jsonl").toStdString());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace quillon::ui::testing
