#pragma once

// Runs tests/fakes/attachment_storage (plain http on 127.0.0.1) for one test.

#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui::testing {

class FakeAttachmentStorage {
 public:
  FakeAttachmentStorage() = default;
  ~FakeAttachmentStorage();

  bool start();
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The requests and connection closes seen so far, oldest first.
  std::vector<nlohmann::json> requests() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace quillon::ui::testing
