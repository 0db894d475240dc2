#pragma once

// Runs tests/fakes/sms_gateway on a free 127.0.0.1 port for one test.

#include <QSslConfiguration>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/testing/python_fake.h"

namespace quillon::ui::testing {

class FakeSmsGateway {
 public:
  // routes as the hosted portal fake takes them ("POST /send": {...}).
  bool start(const nlohmann::json& routes);
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(fake_.port()) + path; }
  // Trusts only the test CA of this run.
  QSslConfiguration tls() const;
  // That CA's PEM file.
  QString ca_file() const { return fake_.file("ca.pem"); }
  // The form bodies posted so far, oldest first, as sent.
  std::vector<std::string> forms() const;
  // Each with its method, path and headers.
  std::vector<nlohmann::json> requests() const { return fake_.requests(); }

 private:
  PythonFake fake_;
};

}  // namespace quillon::ui::testing
