#include "ui/xmpp/xmpp_service.h"

#include <algorithm>
#include <cctype>

#include "ui/messaging/sip_simple_service.h"

namespace quillon::ui {

void XmppService::command(const nlohmann::json& command, std::function<void(Result<nlohmann::json>)> done) {
  const bool is_snapshot = command.value("op", "") == "snapshot";
  json_command(channel_, "xmpp", "xmpp_error", command.dump(),
               [is_snapshot, done = std::move(done)](Result<nlohmann::json> reply) {
                 if (!reply.ok() && reply.error().kind == AppError::Kind::kMissingHandler && is_snapshot) {
                   return done(nlohmann::json{{"xmppEnabled", false},
                                              {"invitations", nlohmann::json::array()},
                                              {"conversations", nlohmann::json::array()},
                                              {"accounts", nlohmann::json::array()},
                                              {"roster", nlohmann::json::array()}});
                 }
                 done(std::move(reply));
               });
}

std::vector<nlohmann::json> XmppService::rows(const nlohmann::json& value) { return SipSimpleService::rows(value); }

bool XmppService::configuredAccount(const nlohmann::json& row) {
  if (!row.is_object()) return false;
  auto text = [&](const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string address = text("jid");
  if (address.find('@') == std::string::npos) address += "@" + text("domain");
  const auto enabled = row.find("enabled");
  if (enabled == row.end() || !enabled->is_number_integer() || enabled->get<int64_t>() != 1) return false;
  const auto at = address.find('@');
  const auto bad = [](char c) { return c == '/' || c == '@' || std::isspace(static_cast<unsigned char>(c)); };
  if (at == 0 || at == std::string::npos || at + 1 >= address.size() ||
      std::any_of(address.begin(), address.begin() + at, bad) ||
      std::any_of(address.begin() + at + 1, address.end(), bad)) {
    return false;
  }
  const auto password = row.find("hasPassword");
  if (password != row.end() && (*password == nlohmann::json(0) || *password == nlohmann::json(false))) return false;
  return true;
}

XmppInvitation XmppInvitation::fromJson(const nlohmann::json& json) {
  auto text = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  XmppInvitation out;
  out.id = text("id");
  if (const auto it = json.find("profileId"); it != json.end() && it->is_number_integer()) {
    out.profileId = it->get<int64_t>();
  }
  out.kind = text("kind");
  out.jid = text("jid");
  out.from = text("from");
  out.reason = text("reason");
  out.account = text("account");
  const auto alerted = json.find("alerted");
  out.alerted = alerted != json.end() && alerted->is_number() && alerted->get<double>() == 1;
  return out;
}

void XmppInvitation::claim(XmppService& service, std::function<void(Result<bool>)> done) const {
  service.command({{"op", "claimInvitation"}, {"id", id}, {"profileId", profileId}},
                  [done = std::move(done)](Result<nlohmann::json> reply) {
                    if (!reply.ok()) return done(reply.error());
                    const auto it = reply.value().find("claimed");
                    done(it != reply.value().end() && it->is_boolean() && it->get<bool>());
                  });
}

void XmppInvitation::releaseAlert(XmppService& service, std::function<void(Status)> done) const {
  service.command({{"op", "releaseInvitationAlert"}, {"id", id}, {"profileId", profileId}},
                  [done = std::move(done)](Result<nlohmann::json> reply) {
                    reply.ok() ? done(Ok{}) : done(reply.error());
                  });
}

}  // namespace quillon::ui
