#pragma once

// Runs tests/fakes/update_feed (https, a test CA and a package key of this
// run) for one test.

#include <QSslConfiguration>
#include <QString>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/testing/python_fake.h"

namespace quillon::ui::testing {

class FakeUpdateFeed {
 public:
  // routes as the fake's usage describes them.
  bool start(const nlohmann::json& routes);
  QString url(const std::string& path) const {
    return QString::fromStdString("https://127.0.0.1:" + std::to_string(fake_.port()) + path);
  }
  // The base64 raw Ed25519 key that signs this run's packages.
  QString public_key() const;
  // Trusts only the test CA of this run.
  QSslConfiguration tls() const;
  // The paths asked for so far, oldest first.
  std::vector<std::string> paths() const;
  QString ca_file() const { return fake_.file("ca.pem"); }

 private:
  PythonFake fake_;
};

}  // namespace quillon::ui::testing
