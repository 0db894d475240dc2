/*
 * Runs the attachment relay as a fake server for tests and steers it through files.
 */
#include "ui/testing/fake_attachment_relay.h"

#include <QSslCertificate>

#include <fstream>

namespace quillon::ui::testing {

bool FakeAttachmentRelay::start(const std::string& api_key) {
  return fake_.start(QUILLON_ATTACHMENT_RELAY, {"--api-key", QString::fromStdString(api_key)});
}

// Replaces the default authorities with those in ca.pem, so the fake's certificate can be
// verified.
QSslConfiguration FakeAttachmentRelay::tls() const {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(QSslCertificate::fromPath(fake_.file("ca.pem")));
  return config;
}

// Opening the file truncates it, so each script replaces the previous one whole.
void FakeAttachmentRelay::control(const nlohmann::json& script) {
  std::ofstream(fake_.file("control.json").toStdString()) << script.dump();
}

}  // namespace quillon::ui::testing
