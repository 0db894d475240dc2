#pragma once

// The SIP presence buddies and XMPP roster entries that the Contacts tab and
// the recipient picker list: the SIP messaging snapshot and the XMPP
// snapshot, read together.

#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui {

class SipSimpleService;
class XmppService;

struct ByoBuddyData {
  nlohmann::json sip = nlohmann::json::object();
  nlohmann::json xmpp = nlohmann::json::object();

  bool sip_enabled() const;
  bool enabled() const;
  // The XMPP accounts whose "enabled" is 1.
  std::vector<nlohmann::json> xmpp_accounts() const;
  // SIP presence buddies ("account" "sip:" and the profile id), then the
  // roster entries of enabled XMPP accounts ("account" "xmpp:...",
  // "name", "address").
  std::vector<nlohmann::json> buddies() const;
  // The contact ids of the messaging snapshot's presence or XMPP contacts.
  std::vector<int64_t> buddy_contact_ids() const;

  // Reads the merged messaging snapshot and the XMPP snapshot at once; a
  // failure or a read over the limit gives an empty map. Never fails.
  static void load(SipSimpleService& sip, XmppService& xmpp, int limit_ms, std::function<void(ByoBuddyData)> done);
};

}  // namespace quillon::ui
