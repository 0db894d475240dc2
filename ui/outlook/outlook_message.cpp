#include "ui/outlook/outlook_message.h"

#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
using JsonValue = nlohmann::json;

bool row_flag(const JsonValue& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

std::optional<int64_t> row_integer(const JsonValue& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

std::string row_text(const JsonValue& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<OutlookMessageTarget> outlookMessageTarget(const SessionProfile& account,
                                                         const std::vector<ContactSummary>& contacts,
                                                         const std::optional<HostedProfileSummary>& hosted,
                                                         const std::vector<TeamMember>& members,
                                                         const JsonValue& sip, const std::string& reference,
                                                         const JsonValue& xmpp) {
  if (!account.enabled) return std::nullopt;
  if (hosted) {
    const std::string prefix = "hosted:";
    if (!hosted->active || hosted->sip_profile_id != account.profile_id || !hosted->team_chat ||
        reference.rfind(prefix, 0) != 0) {
      return std::nullopt;
    }
    const TeamMember* found = nullptr;
    for (const auto& m : members) {
      if (prefix + m.extension_id != reference) continue;
      if (found) return std::nullopt;
      found = &m;
    }
    if (!found) return std::nullopt;
    return OutlookMessageTarget{OutlookMessageKind::hosted, found->extension_id,
                                found->display_name.empty() ? found->extension : found->display_name, account.profile_id};
  }
  if (!sip.is_object() || !row_flag(sip, "enabled") || row_integer(sip, "profileId") != account.profile_id) {
    return std::nullopt;
  }
  const ContactSummary* contact = nullptr;
  for (const auto& c : contacts) {
    if ("contact:" + std::to_string(c.id) != reference) continue;
    if (contact) return std::nullopt;
    contact = &c;
  }
  if (!contact) return std::nullopt;
  std::optional<JsonValue> row;
  for (const auto& r : SipSimpleService::rows(sip.value("contacts", JsonValue()))) {
    if (row_integer(r, "id") != contact->id) continue;
    if (row) return std::nullopt;
    row = r;
  }
  if (!row) return std::nullopt;
  const std::string peer = row_text(*row, "messagePeer");
  if (row_flag(sip, "presenceEnabled") && row_integer(*row, "presence") == 1 && !peer.empty()) {
    return OutlookMessageTarget{OutlookMessageKind::sip, peer, contact->name(), account.profile_id};
  }
  const std::string jid = row_text(*row, "xmppJid");
  if (!xmpp.is_object() || !row_flag(xmpp, "xmppEnabled") || jid.empty()) return std::nullopt;
  std::vector<int64_t> configured;
  for (const auto& a : XmppService::rows(xmpp.value("accounts", JsonValue()))) {
    if (const auto id = row_integer(a, "id"); id && XmppService::configuredAccount(a)) configured.push_back(*id);
  }
  std::vector<JsonValue> entries;
  for (const auto& r : XmppService::rows(xmpp.value("roster", JsonValue()))) {
    const auto it = r.find("profileId");
    if (row_text(r, "jid") != jid || it == r.end() || !it->is_number()) continue;
    const auto pid = it->is_number_integer() ? std::optional<int64_t>(it->get<int64_t>()) : std::nullopt;
    if (pid && std::find(configured.begin(), configured.end(), *pid) != configured.end()) entries.push_back(r);
  }
  if (entries.size() != 1) return std::nullopt;
  const auto pid = row_integer(entries.front(), "profileId");
  if (!pid) return std::nullopt;
  return OutlookMessageTarget{OutlookMessageKind::xmpp, jid, contact->name(), *pid};
}

}  // namespace quillon::ui
