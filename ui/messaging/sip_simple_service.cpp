#include "ui/messaging/sip_simple_service.h"

#include "ui/platform/channel_call.h"

namespace quillon::ui {

void json_command(uikit::UiChannel& channel, const char* method, const char* error_code,
                  const std::string& command, std::function<void(Result<nlohmann::json>)> done) {
  call_method(channel, method, uikit::Value(command),
              [error_code = std::string(error_code), done = std::move(done)](Result<uikit::Value> reply) {
                if (!reply.ok()) return done(reply.error());
                const auto* text = reply.value().get_if<std::string>();
                const auto decoded = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
                if (!decoded.is_object()) {
                  return done(AppError::of(AppError::Kind::kFormat, "The reply is not a JSON object."));
                }
                if (const auto it = decoded.find("error"); it != decoded.end() && it->is_string()) {
                  return done(AppError::platform(error_code, it->get<std::string>()));
                }
                done(decoded);
              });
}

void SipSimpleService::command(const nlohmann::json& command, std::function<void(Result<nlohmann::json>)> done) {
  json_command(channel_, "sipSimple", "sip_simple", command.dump(), std::move(done));
}

void SipSimpleService::ordered_command(const nlohmann::ordered_json& command,
                                       std::function<void(Result<nlohmann::json>)> done) {
  json_command(channel_, "sipSimple", "sip_simple", command.dump(), std::move(done));
}

std::vector<nlohmann::json> SipSimpleService::rows(const nlohmann::json& value) {
  std::vector<nlohmann::json> out;
  if (!value.is_array()) return out;
  for (const auto& row : value) {
    if (row.is_object()) out.push_back(row);
  }
  return out;
}

}  // namespace quillon::ui
