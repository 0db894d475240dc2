#include "ui/xmpp/buddies/byo_buddy_data.h"

#include <QTimer>

#include <memory>
#include <string>

#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

bool is_true(const json& o, const char* key) { return o.is_object() && o.contains(key) && o[key].is_boolean() && o[key].get<bool>(); }

bool is_one(const json& o, const char* key) {
  if (!o.is_object() || !o.contains(key)) return false;
  const json& v = o[key];
  return (v.is_number_integer() && v.get<int64_t>() == 1) || (v.is_boolean() && v.get<bool>());
}

std::string text(const json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

std::string id_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return {};
}

const json& list(const json& o, const char* key) {
  static const json empty = json::array();
  return o.is_object() && o.contains(key) && o[key].is_array() ? o[key] : empty;
}

}  // namespace

bool ByoBuddyData::sip_enabled() const { return is_true(sip, "presenceEnabled"); }

bool ByoBuddyData::enabled() const { return sip_enabled() || is_true(xmpp, "xmppEnabled"); }

std::vector<json> ByoBuddyData::xmpp_accounts() const {
  std::vector<json> out;
  for (const json& a : list(xmpp, "accounts"))
    if (is_one(a, "enabled")) out.push_back(a);
  return out;
}

std::vector<json> ByoBuddyData::buddies() const {
  std::vector<json> out;
  if (sip_enabled() && is_true(sip, "enabled")) {
    for (const json& c : list(sip, "contacts")) {
      if (!c.is_object() || !is_one(c, "presence")) continue;
      if (c.contains("presenceAvailable") && c["presenceAvailable"].is_boolean() && !c["presenceAvailable"].get<bool>())
        continue;
      json entry = c;
      const std::string profile = c.contains("profileId") ? id_text(c["profileId"]) : std::string();
      entry["account"] = profile.empty() ? std::string("sip") : "sip:" + profile;
      out.push_back(std::move(entry));
    }
  }
  if (is_true(xmpp, "xmppEnabled")) {
    for (const json& account : xmpp_accounts()) {
      const std::string profile = account.contains("profileId") ? id_text(account["profileId"]) : std::string();
      for (const json& r : list(account, "roster")) {
        if (!r.is_object()) continue;
        json entry = r;
        const std::string display = text(r, "displayName");
        entry["name"] = display.empty() ? text(r, "name") : display;
        entry["account"] = "xmpp:" + profile;
        const std::string jid = text(r, "jid");
        entry["address"] = jid.empty() ? text(r, "address") : jid;
        out.push_back(std::move(entry));
      }
    }
  }
  return out;
}

std::vector<int64_t> ByoBuddyData::buddy_contact_ids() const {
  std::vector<int64_t> out;
  for (const json& c : list(sip, "contacts")) {
    if (!c.is_object() || !c.contains("id") || !c["id"].is_number_integer()) continue;
    if (is_one(c, "presence") || !text(c, "xmppJid").empty()) out.push_back(c["id"].get<int64_t>());
  }
  return out;
}

void ByoBuddyData::load(SipSimpleService& sip, XmppService& xmpp, int limit_ms, std::function<void(ByoBuddyData)> done) {
  struct Join {
    ByoBuddyData data;
    int waiting = 2;
    bool sip_done = false, xmpp_done = false;
    std::function<void(ByoBuddyData)> done;
    void one() {
      if (--waiting == 0 && done) std::exchange(done, nullptr)(std::move(data));
    }
  };
  auto join = std::make_shared<Join>();
  join->done = std::move(done);
  auto take = [join](bool is_sip, const json* value) {
    bool& flag = is_sip ? join->sip_done : join->xmpp_done;
    if (flag) return;
    flag = true;
    if (value && value->is_object()) (is_sip ? join->data.sip : join->data.xmpp) = *value;
    join->one();
  };
  sip.messagingSnapshot([take](Result<json> r) { take(true, r.ok() ? &r.value() : nullptr); });
  xmpp.snapshot([take](Result<json> r) { take(false, r.ok() ? &r.value() : nullptr); });
  // A snapshot slower than the limit counts as empty.
  QTimer::singleShot(limit_ms, [take] {
    take(true, nullptr);
    take(false, nullptr);
  });
}

}  // namespace quillon::ui
