/*
 * Decides from a merged snapshot which kinds of conversation are offered, and sorts each row under
 * the filters that hold it. Members are read through lookups that tolerate missing or mistyped
 * values, so odd data turns a feature off or leaves a row out of a filter instead of throwing.
 * Nothing is kept between calls: the same snapshot or row gives the same answer.
 */
#include "ui/xmpp/byo_messaging_policy.h"

#include <algorithm>
#include <cctype>

#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Trimmed, without a leading "sip:" or "sips:" in any letter case.
std::string bare_address(const std::string& value) {
  std::string s = trim(value);
  // The prefix must be given in lower case, as only the letters of the value are lowered.
  auto starts = [&](const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
  };
  if (starts("sips:")) return s.substr(5);
  if (starts("sip:")) return s.substr(4);
  return s;
}

}  // namespace

const json& ByoMessagingPolicy::member(const json& o, const char* key) {
  // Shared by all failed lookups, so the returned reference stays valid after the call.
  static const json none;
  if (!o.is_object()) return none;
  const auto it = o.find(key);
  return it == o.end() ? none : *it;
}

std::string ByoMessagingPolicy::text(const json& o, const char* key) {
  const json& v = member(o, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool ByoMessagingPolicy::flag(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // 1.0 is a floating-point value and does not get here, so it counts as off.
  if (value.is_number_integer()) return value.get<int64_t>() == 1;
  if (value.is_string()) return value.get<std::string>() == "1";
  return false;
}

ByoMessagingPolicy ByoMessagingPolicy::fromSnapshot(const json& snapshot) {
  ByoMessagingPolicy p;
  const json& accounts = member(snapshot, "accounts");
  const std::vector<json> rows = XmppService::rows(accounts);
  // Only the boolean true switches a feature on here; 1 or "1", which flag() accepts, does not.
  p.offersXmpp = member(snapshot, "xmppEnabled") == json(true) &&
                 std::any_of(rows.begin(), rows.end(), [](const json& a) { return XmppService::configuredAccount(a); });
  p.offersIm = member(snapshot, "imPresenceEnabled") == json(true);
  p.offersSms = member(snapshot, "smsEnabled") == json(true);
  return p;
}

std::vector<std::string> ByoMessagingPolicy::filters() const {
  std::vector<std::string> out;
  if (offersXmpp || offersIm || offersSms) out.push_back("All");
  // XMPP and SIP presence share the one "IM" filter.
  if (offersXmpp || offersIm) out.push_back("IM");
  if (offersSms) out.push_back("SMS");
  if (offersXmpp) out.push_back("Rooms");
  return out;
}

bool ByoMessagingPolicy::matchesFilter(const json& row, const std::string& filter) {
  // A room is never "IM", even with xmpp set.
  const bool room = flag(member(row, "group"));
  const bool instant = flag(member(row, "xmpp")) || flag(member(row, "im"));
  if (filter == "All") return true;
  if (filter == "Rooms") return room;
  if (filter == "IM") return !room && instant;
  // The mere presence of an xmpp member, even 0, marks a legacy thread as SMS; a row with neither
  // sip true nor that member is found only under "All".
  if (filter == "SMS")
    return !room && !instant && (member(row, "sip") == json(true) || (row.is_object() && row.contains("xmpp")));
  return false;
}

bool ByoMessagingPolicy::legacyBuddy(const json& row, const std::vector<json>& contacts) {
  if (flag(member(row, "xmpp")) || flag(member(row, "group"))) return false;
  const std::string address = bare_address(text(row, "address"));
  if (address.empty()) return false;
  const json& account = member(row, "sipProfileId");
  // A null or 0 profile matches buddies of any account; profile 4 would need a buddy with
  // profileId 4.
  const bool any_account = account.is_null() || account == json(0);
  for (const json& c : contacts) {
    if (!flag(member(c, "presence"))) continue;
    if (!any_account && member(c, "profileId") != account) continue;
    if (bare_address(text(c, "address")) == address || bare_address(text(c, "messagePeer")) == address) return true;
  }
  return false;
}

}  // namespace quillon::ui
