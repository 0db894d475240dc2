#pragma once

// Runs tests/fakes/attachment_relay (https, a test CA of this run) for one test.

#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui::testing {

class FakeAttachmentRelay {
 public:
  FakeAttachmentRelay() = default;
  ~FakeAttachmentRelay();

  bool start(const std::string& api_key);
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  QSslConfiguration tls() const;
  // Scripts the next requests (see the fake's usage).
  void control(const nlohmann::json& script);
  std::vector<nlohmann::json> requests() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace quillon::ui::testing
