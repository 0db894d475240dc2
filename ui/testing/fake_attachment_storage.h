#pragma once

// Runs tests/fakes/attachment_storage (plain http on 127.0.0.1) for one test.

#include <string>
#include <vector>

#include "ui/testing/python_fake.h"

namespace quillon::ui::testing {

class FakeAttachmentStorage {
 public:
  bool start();
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(fake_.port()); }
  // The requests and connection closes seen so far, oldest first.
  std::vector<nlohmann::json> requests() const { return fake_.requests(); }

 private:
  PythonFake fake_;
};

}  // namespace quillon::ui::testing
