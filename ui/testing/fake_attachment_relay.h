#pragma once

// Runs tests/fakes/attachment_relay (https, a test CA of this run) for one test.

#include <QSslConfiguration>

#include <string>
#include <vector>

#include "ui/testing/python_fake.h"

namespace quillon::ui::testing {

class FakeAttachmentRelay {
 public:
  bool start(const std::string& api_key);
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(fake_.port()); }
  // Trusts only the test CA of this run.
  QSslConfiguration tls() const;
  // Scripts the next requests (see the fake's usage).
  void control(const nlohmann::json& script);
  std::vector<nlohmann::json> requests() const { return fake_.requests(); }

 private:
  PythonFake fake_;
};

}  // namespace quillon::ui::testing
