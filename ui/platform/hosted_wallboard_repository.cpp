#include "ui/platform/hosted_wallboard_repository.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>

#include "uikit/codec/method_codec.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

AppError state_error(std::string message) { return AppError::of(AppError::Kind::kOther, std::move(message)); }

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-' || c == '+') return 62;
  if (c == '_' || c == '/') return 63;
  return -1;
}

// base64url, with the standard alphabet accepted too and the fill optional.
std::optional<std::string> decode_base64url(std::string text) {
  for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) text.pop_back();
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

ordered_json member_or_null(const json& row, const char* name) {
  if (!row.is_object()) return nullptr;
  const auto it = row.find(name);
  if (it == row.end()) return nullptr;
  return ordered_json(*it);
}

ordered_json text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// Whole-program tests wait on the access answer rather than on what it shows.
void trace_access(const char* answer) {
  static const bool on = qEnvironmentVariableIsSet("QV_WALLBOARD_TRACE");
  if (!on) return;
  std::printf("QV_WALLBOARD access=%s\n", answer);
  std::fflush(stdout);
}

}  // namespace

bool HostedWallboardRepository::supervisorGrant(const json& reply) {
  if (!reply.is_object()) return false;
  const auto features = reply.find("features");
  if (features == reply.end() || !features->is_array()) return false;
  bool wallboard = false;
  for (const auto& f : *features) wallboard = wallboard || (f.is_string() && f.get<std::string>() == "wallboard");
  if (!wallboard) return false;
  const auto token = reply.find("token");
  if (token == reply.end() || !token->is_string()) return false;
  const std::string& text = token->get_ref<const std::string&>();
  const auto first = text.find('.');
  if (first == std::string::npos) return false;
  const auto second = text.find('.', first + 1);
  const std::string segment =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  const auto bytes = decode_base64url(segment);
  if (!bytes || !uikit::is_valid_utf8(*bytes)) return false;
  const json payload = json::parse(*bytes, nullptr, false);
  if (payload.is_discarded() || !payload.is_object()) return false;
  const auto role = payload.find("member_role");
  return role != payload.end() && role->is_string() && role->get<std::string>() == "admin";
}

void HostedWallboardRepository::canSupervise(Done<bool> done) {
  api_.get("/realtime-token", [done = std::move(done)](JsonResult reply) {
    if (!reply.ok()) {
      trace_access("error");
      return done(reply.error());
    }
    const bool granted = supervisorGrant(reply.value());
    trace_access(granted ? "1" : "0");
    done(granted);
  });
}

void HostedWallboardRepository::snapshot(Done<json> done) {
  api_.get("/supervisor/snapshot", [done = std::move(done)](JsonResult reply) {
    if (!reply.ok()) return done(reply.error());
    if (!reply.value().is_object()) return done(AppError::of(AppError::Kind::kFormat, kInvalidWallboardResponse));
    done(std::move(reply.value()));
  });
}

void HostedWallboardRepository::act(const ordered_json& command, Done<json> done) {
  api_.postOrdered("/supervise", command, [done = std::move(done)](JsonResult reply) {
    if (!reply.ok()) return done(reply.error());
    const json& body = reply.value();
    if (!body.is_object()) return done(state_error(kInvalidSupervisorResponse));
    const auto ok = body.find("ok");
    if (ok != body.end() && ok->is_boolean() && ok->get<bool>()) return done(body);
    const auto error = body.find("error");
    if (error == body.end() || error->is_null()) return done(state_error(kSupervisorActionFailed));
    done(state_error(error->is_string() ? error->get<std::string>() : error->dump()));
  });
}

ordered_json wallboardCommand(const std::string& action, const json& row,
                              const std::optional<std::string>& participant_id,
                              const std::optional<std::string>& slot, const std::optional<std::string>& sub,
                              const std::optional<std::string>& target) {
  ordered_json party = nullptr;
  if (action == "park_a" || action == "transfer_a") party = member_or_null(row, "from");
  if (action == "park_b" || action == "transfer_b") party = member_or_null(row, "to");
  ordered_json command = ordered_json::object();
  command["action"] = action;
  command["callId"] = member_or_null(row, "callId");
  command["targetUuid"] = member_or_null(row, "aUuid");
  command["aUuid"] = member_or_null(row, "aUuid");
  command["bUuid"] = member_or_null(row, "bUuid");
  command["partyExtension"] = party;
  command["target"] = text_or_null(target);
  command["slot"] = text_or_null(slot);
  command["sub"] = text_or_null(sub);
  command["conferenceId"] = member_or_null(row, "conferenceId");
  command["participantId"] = text_or_null(participant_id);
  return command;
}

std::vector<json> wallboardRows(const json& object, const std::string& member) {
  std::vector<json> rows;
  if (!object.is_object()) return rows;
  const auto it = object.find(member);
  if (it == object.end() || !it->is_array()) return rows;
  for (const auto& element : *it) {
    if (element.is_object()) rows.push_back(element);
  }
  return rows;
}

int64_t wallboardNumber(const json& object, const std::string& member) {
  if (!object.is_object()) return 0;
  const auto it = object.find(member);
  if (it == object.end()) return 0;
  if (it->is_number_integer()) return it->is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(
                                                                      it->get<uint64_t>(), INT64_MAX))
                                                                : it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = std::trunc(it->get<double>());
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(d);
  }
  return 0;
}

std::string wallboardText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return {};
}

std::string wallboardText(const json& object, const std::string& member) {
  if (!object.is_object()) return {};
  const auto it = object.find(member);
  return it == object.end() ? std::string() : wallboardText(*it);
}

bool wallboardFlag(const json& object, const std::string& member) {
  if (!object.is_object()) return false;
  const auto it = object.find(member);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool wallboardCapability(const json& object, const std::string& member) {
  if (!object.is_object()) return true;
  const auto it = object.find(member);
  return !(it != object.end() && it->is_boolean() && !it->get<bool>());
}

}  // namespace quillon::ui
