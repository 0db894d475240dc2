/*
 * Turns two JSON snapshots, one from SIP messaging and one from XMPP, into flat lists of buddies,
 * contact ids and accounts, and words a roster row's state for display. load() fills both
 * snapshots and the const methods work their lists out from them afresh on each call, so nothing
 * derived can go stale. The "account" text that buddies() writes and the "key" that accounts()
 * writes share one form, "sip", "sip:3" or "xmpp:3", which ties a buddy to its account.
 */
#include "ui/xmpp/buddies/byo_buddy_data.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

#include "ui/messaging/sip_simple_service.h"
#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// Only a JSON true counts. The integer 1 is false here, while is_one() takes the 1 and refuses
// true, so the two can't be swapped.
bool is_true(const json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// Table flags are the integer 1; anything else (a text, a list) is not set.
bool is_one(const json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_number_integer() && it->get<int64_t>() == 1;
}

std::string text(const json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Ids may arrive as integers or as text. Both end up as the same text, so 7 and "7" compare equal;
// an empty result means no usable id.
std::string id_text(const json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  if (it == o.end()) return {};
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_string()) return it->get<std::string>();
  return {};
}

std::vector<json> rows(const json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  return it == o.end() ? std::vector<json>() : SipSimpleService::rows(*it);
}

}  // namespace

bool ByoBuddyData::sip_enabled() const { return is_true(sip, "presenceEnabled"); }

bool ByoBuddyData::xmpp_enabled() const { return is_true(xmpp, "xmppEnabled"); }

bool ByoBuddyData::enabled() const { return sip_enabled() || xmpp_enabled(); }

std::vector<json> ByoBuddyData::xmpp_accounts() const {
  std::vector<json> out;
  for (const json& a : rows(xmpp, "accounts"))
    if (is_one(a, "enabled")) out.push_back(a);
  return out;
}

std::vector<json> ByoBuddyData::buddies() const {
  std::vector<json> out;
  // SIP entries need both switches, "presenceEnabled" and "enabled".
  if (sip_enabled() && is_true(sip, "enabled")) {
    for (const json& c : rows(sip, "contacts")) {
      if (!is_one(c, "presence")) continue;
      const auto available = c.find("presenceAvailable");
      // Only an explicit false drops the contact; a missing or non-boolean "presenceAvailable"
      // keeps it.
      if (available != c.end() && available->is_boolean() && !available->get<bool>()) continue;
      json entry = c;
      const std::string profile = id_text(c, "profileId");
      entry["account"] = profile.empty() ? std::string("sip") : "sip:" + profile;
      out.push_back(std::move(entry));
    }
  }
  if (xmpp_enabled()) {
    const std::vector<json> accounts = xmpp_accounts();
    for (const json& r : rows(xmpp, "roster")) {
      const std::string profile = id_text(r, "profileId");
      if (profile.empty()) continue;
      // Compared as text, since the roster's profileId and the account's id may differ in JSON
      // type. Rows of a disabled account match nothing and are dropped.
      const bool listed = std::any_of(accounts.begin(), accounts.end(),
                                      [&](const json& a) { return id_text(a, "id") == profile; });
      if (!listed) continue;
      json entry = r;
      entry["name"] = XmppService::buddyName(r);
      entry["account"] = "xmpp:" + profile;
      entry["address"] = text(r, "jid");
      out.push_back(std::move(entry));
    }
  }
  return out;
}

// Unlike buddies(), this looks at neither the service switches nor "presenceAvailable", so
// contacts are found even while presence is off.
std::vector<int64_t> ByoBuddyData::buddy_contact_ids() const {
  std::vector<int64_t> out;
  for (const json& c : rows(sip, "contacts")) {
    if (!c.contains("id") || !c["id"].is_number_integer()) continue;
    if (is_one(c, "presence") || !text(c, "xmppJid").empty()) out.push_back(c["id"].get<int64_t>());
  }
  return out;
}

std::vector<json> ByoBuddyData::accounts() const {
  std::vector<json> out;
  if (sip_enabled() && is_true(sip, "enabled")) {
    // No "accounts" key at all means a single SIP account, keyed "sip" like the contacts without a
    // profileId. If the key is there, only its presence-enabled rows count.
    if (!sip.contains("accounts"))
      out.push_back({{"key", "sip"}, {"name", "SIP"}, {"profileId", sip.contains("profileId") ? sip["profileId"] : json()}});
    for (const json& a : rows(sip, "accounts")) {
      // Also filters out rows that aren't objects, on which value() below would throw.
      if (!is_true(a, "presenceEnabled")) continue;
      out.push_back({{"key", "sip:" + id_text(a, "profileId")},
                     {"name", "SIP \u00B7 " + text(a, "name")},
                     {"profileId", a.value("profileId", json())}});
    }
  }
  if (xmpp_enabled()) {
    const std::vector<json> accounts = xmpp_accounts();
    if (accounts.empty()) out.push_back({{"key", "xmpp:setup"}, {"name", "XMPP"}});
    for (const json& a : accounts) {
      out.push_back({{"key", "xmpp:" + id_text(a, "id")},
                     {"name", accounts.size() == 1 ? std::string("XMPP") : "XMPP \u00B7 " + text(a, "name")},
                     {"profileId", a.value("id", json())}});
    }
  }
  return out;
}

// The two reads and the timer share one Join. With a limit of 500 ms, SIP answering at 100 and
// XMPP at 800, the timer closes the XMPP side at 500, done gets the SIP data with an empty XMPP
// map, and the late answer is dropped. Nothing is locked, so the callbacks must arrive on the
// timer's thread.
void ByoBuddyData::load(SipSimpleService& sip, XmppService& xmpp, int limit_ms, std::function<void(ByoBuddyData)> done) {
  struct Join {
    ByoBuddyData data;
    int waiting = 2;
    bool sip_done = false, xmpp_done = false;
    std::function<void(ByoBuddyData)> done;
    void one() {
      // Emptying done before the call frees what it captured once it returns, though the timer may
      // hold the Join until the limit.
      if (--waiting == 0 && done) std::exchange(done, nullptr)(std::move(data));
    }
  };
  auto join = std::make_shared<Join>();
  join->done = std::move(done);
  auto take = [join](bool is_sip, const json* value) {
    bool& flag = is_sip ? join->sip_done : join->xmpp_done;
    if (flag) return;
    flag = true;
    // A null pointer or a non-object leaves the default empty object, in which the service reads
    // as switched off.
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

std::string xmppBuddyPresence(const json& row) {
  const auto it = row.is_object() ? row.find("show") : row.end();
  if (!row.is_object() || it == row.end() || !it->is_number_integer()) return "Unavailable";
  switch (it->get<int64_t>()) {
    case 0:
    case 2: return "Available";
    case 1:
    case 4: return "Away";
    case 3: return "Busy";
    default: return "Unavailable";
  }
}

// Expects an entry from buddies(), which sets "account" and the roster's "address". A SIP contact
// with id 12 under "sip:3" gives "sip:3/12", so its key survives a change of address; without an
// integer id the address is used.
std::string byo_buddy_key(const json& row) {
  const std::string account = text(row, "account");
  const auto id = row.is_object() ? row.find("id") : row.end();
  const bool sip = account.rfind("sip", 0) == 0;
  return account + "/" +
         (sip && id != row.end() && id->is_number_integer() ? std::to_string(id->get<int64_t>()) : text(row, "address"));
}

// The order decides: a request wins over a pending approval, and both win over the subscription. A
// row with subscription 2 and show 0 reads "Not subscribed", not "Available".
std::string xmppBuddyStatus(const json& row) {
  if (is_one(row, "subscriptionRequested") || text(row, "status") == "Subscription requested") return "Presence request";
  if (is_one(row, "subscriptionPending")) return "Awaiting approval";
  if (row.is_object()) {
    const auto it = row.find("subscription");
    if (it != row.end() && it->is_number_integer() && (it->get<int64_t>() == 0 || it->get<int64_t>() == 2))
      return "Not subscribed";
  }
  return xmppBuddyPresence(row);
}

}  // namespace quillon::ui
