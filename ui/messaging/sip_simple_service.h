#pragma once

// The JSON commands of SIP messaging and presence (`sipSimple`).

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

class SipSimpleService {
 public:
  explicit SipSimpleService(uikit::UiChannel& channel) : channel_(channel) {}

  // Sends the command (a map with "op") as JSON text and answers the reply
  // map; a reply with an "error" text fails with the code "sip_simple".
  void command(const nlohmann::json& command, std::function<void(Result<nlohmann::json>)> done);
  // The same, keeping the command's keys in the order they were set.
  void ordered_command(const nlohmann::ordered_json& command, std::function<void(Result<nlohmann::json>)> done);
  void snapshot(std::function<void(Result<nlohmann::json>)> done) { command({{"op", "snapshot"}}, std::move(done)); }
  // A value's map rows; anything but a list gives none.
  static std::vector<nlohmann::json> rows(const nlohmann::json& value);

 private:
  uikit::UiChannel& channel_;
};

// Shared by the SIP and XMPP command services: the command's JSON text, the
// decoded reply map, and an "error" text as a platform error with that code.
void json_command(uikit::UiChannel& channel, const char* method, const char* error_code,
                  const std::string& command, std::function<void(Result<nlohmann::json>)> done);

}  // namespace quillon::ui
