#include "ui/testing/fake_attachment_relay.h"

#include <QDeadlineTimer>
#include <QSslCertificate>

#include <fstream>

namespace quillon::ui::testing {

FakeAttachmentRelay::~FakeAttachmentRelay() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool FakeAttachmentRelay::start(const std::string& api_key) {
  if (!dir_.isValid()) return false;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start("python3", {QUILLON_ATTACHMENT_RELAY, "--dir", dir_.path(), "--api-key", QString::fromStdString(api_key)});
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

QSslConfiguration FakeAttachmentRelay::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(dir_.filePath("ca.pem")));
  return config;
}

void FakeAttachmentRelay::control(const nlohmann::json& script) {
  std::ofstream(dir_.filePath("control.json").toStdString()) << script.dump();
}

std::vector<nlohmann::json> FakeAttachmentRelay::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.filePath("requests.jsonl").toStdString());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace quillon::ui::testing
