#pragma once

// The SIP presence buddies and XMPP roster entries that the Contacts tab,
// the recipient picker and the buddy editor read: the SIP messaging snapshot
// and the XMPP snapshot, read together.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui {

class SipSimpleService;
class XmppService;

struct ByoBuddyData {
  nlohmann::json sip = nlohmann::json::object();
  nlohmann::json xmpp = nlohmann::json::object();

  bool sip_enabled() const;
  bool xmpp_enabled() const;
  bool enabled() const;
  // The XMPP accounts whose "enabled" is 1.
  std::vector<nlohmann::json> xmpp_accounts() const;
  // SIP presence buddies ("account" "sip" or "sip:" and the profile id),
  // then the roster rows of enabled XMPP accounts ("account" "xmpp:" and the
  // profile id, "name" the shown name, "address" the jid).
  std::vector<nlohmann::json> buddies() const;
  // The contact ids of the messaging snapshot's presence or XMPP contacts.
  std::vector<int64_t> buddy_contact_ids() const;
  // The accounts a buddy can be added to: {key, name, profileId}; the key
  // "xmpp:setup" stands for an XMPP account still to be set up.
  std::vector<nlohmann::json> accounts() const;

  // Reads the merged messaging snapshot and the XMPP snapshot at once; a
  // failure or a read over the limit gives an empty map. Never fails.
  static void load(SipSimpleService& sip, XmppService& xmpp, int limit_ms, std::function<void(ByoBuddyData)> done);
};

// The English presence word of a roster row's `show`.
std::string xmppBuddyPresence(const nlohmann::json& row);
// The English subtitle of an XMPP buddy: its request or subscription state,
// else its presence word.
std::string xmppBuddyStatus(const nlohmann::json& row);
// A buddy entry's stable key: its account and, within it, the SIP contact's
// id or the address.
std::string byo_buddy_key(const nlohmann::json& row);

}  // namespace quillon::ui
