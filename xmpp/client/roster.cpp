// Roster, subscriptions, the account's presence with its capabilities,
// contacts' presence and the discovery answer about this client.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "xmpp/client/client.h"
#include "xmpp/client/stanza_util.h"

namespace quillon::xmpp {
namespace {

// Manages the contact list and subscriptions, publishes our presence and sorts incoming presence
// between rooms and contacts. Outgoing methods look up the connected session and do nothing
// without one; incoming stanzas become callbacks. The capabilities hash in PublishPresence and the
// reply in answer_disco_info describe the same client from the same feature list and must stay in
// step. HandlePresence relies on joined_rooms, kept by the room code, to decide who is speaking.
constexpr char kRoster[] = "jabber:iq:roster";
constexpr char kCaps[] = "http://jabber.org/protocol/caps";
constexpr char kMucUser[] = "http://jabber.org/protocol/muc#user";
constexpr char kDiscoInfo[] = "http://jabber.org/protocol/disco#info";
// Identifies this client's maker in every presence.
constexpr char kCapsNode[] = "https://quillon.co/caps";

// The order of the discovery answer.
constexpr const char* kFeatures[] = {
    "http://jabber.org/protocol/disco#info",     "http://jabber.org/protocol/si",
    "http://jabber.org/protocol/si/profile/file-transfer", "http://jabber.org/protocol/bytestreams",
    "http://jabber.org/protocol/ibb",            "http://jabber.org/protocol/feature-neg",
    "http://jabber.org/protocol/chatstates",     "urn:xmpp:receipts",
    "urn:xmpp:chat-markers:0",                   "urn:xmpp:ping"};

// PublishPresence, its only caller, deals with available and offline itself, so the default covers
// away and any unknown code.
const char* show_text(int show) {
  switch (show) {
    case kShowChat: return "chat";
    case kShowDnd: return "dnd";
    case kShowXa: return "xa";
    default: return "away";
  }
}

// The reverse of show_text for contacts' presence. A missing show element means available in XMPP,
// and unknown values are treated alike.
int show_code(const std::string& show) {
  if (show == "away") return kShowAway;
  if (show == "chat") return kShowChat;
  if (show == "dnd") return kShowDnd;
  if (show == "xa") return kShowXa;
  return kShowAvailable;
}

// 0 stands for no subscription and also for a missing or unknown value. 4 is no subscription state
// but marks an item that has been removed from the roster.
int subscription_code(const std::string& subscription) {
  if (subscription == "to") return 1;
  if (subscription == "from") return 2;
  if (subscription == "both") return 3;
  if (subscription == "remove") return 4;
  return 0;
}

}  // namespace

// Builds the text that is hashed for the entity capabilities protocol: identity as
// category/type/language/name, then the features, each closed by "<". The language is empty, hence
// the two slashes in a row. Identity and features must equal what answer_disco_info sends, or a
// peer that recomputes the hash will find a mismatch.
std::string caps_verification_string() {
  std::vector<std::string> features(std::begin(kFeatures), std::end(kFeatures));
  // The protocol demands sorted features, so the order in kFeatures does not affect the hash: the
  // bytestreams entry, fourth there, comes first here.
  std::sort(features.begin(), features.end());
  std::string s = "client/pc//Quillon<";
  for (const std::string& feature : features) s += feature + "<";
  return s;
}

// SHA-1 gives 20 bytes, which Base64 turns into 28 characters. EVP_EncodeBlock also writes a
// terminator that n does not count, so 29 of the 64 bytes are used.
std::string caps_ver() {
  const std::string s = caps_verification_string();
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
  unsigned char out[64];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

void Client::RequestRoster(int profile_id) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", "roster1");
  add_child(iq, new_element(ctx_, "query", kRoster));
  send(*session, iq);
}

// Logs before the connection check, so an attempt that goes nowhere still leaves a trace; -1 there
// means that no session was found.
void Client::AddContact(int profile_id, const std::string& jid, const std::string& name, const std::string& group) {
  Session* session = FindSession(profile_id);
  Log("[XMPP] AddContact: profileId=%d jid=%s acct=%p connected=%d conn=%p\n", profile_id, jid.c_str(),
      static_cast<void*>(session), session != nullptr ? static_cast<int>(session->connected) : -1,
      session != nullptr ? static_cast<void*>(session->connection) : nullptr);
  session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "addcontact1");
  xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kRoster));
  xmpp_stanza_t* item = add_child(query, new_element(ctx_, "item"));
  xmpp_stanza_set_attribute(item, "jid", jid.c_str());
  if (!name.empty()) xmpp_stanza_set_attribute(item, "name", name.c_str());
  if (!group.empty()) add_text_child(ctx_, item, "group", group);
  send(*session, iq);
  // Sent after the roster entry, so the name and group are already on their way when the
  // subscription request makes the server touch the same contact.
  Subscribe(profile_id, jid, true);
}

// Removing the item also makes the server cancel the subscriptions in both directions, so no
// separate unsubscribe is sent.
void Client::RemoveContact(int profile_id, const std::string& jid) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "rmcontact1");
  xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kRoster));
  xmpp_stanza_t* item = add_child(query, new_element(ctx_, "item"));
  xmpp_stanza_set_attribute(item, "jid", jid.c_str());
  xmpp_stanza_set_attribute(item, "subscription", "remove");
  send(*session, iq);
}

// Concerns our view of the contact's presence only. Whether the contact sees ours is settled by
// AnswerSubscription.
void Client::Subscribe(int profile_id, const std::string& jid, bool subscribe) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_type(presence, subscribe ? "subscribe" : "unsubscribe");
  xmpp_stanza_set_to(presence, jid.c_str());
  send(*session, presence);
}

// "unsubscribed" refuses a pending request and equally withdraws an approval given earlier.
void Client::AnswerSubscription(int profile_id, const std::string& jid, bool accept) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_type(presence, accept ? "subscribed" : "unsubscribed");
  xmpp_stanza_set_to(presence, jid.c_str());
  send(*session, presence);
}

void Client::PublishPresence(int profile_id, int show, const char* status) {
  Session* session = FindSession(profile_id);
  Log("[XMPP-PRESENCE] PublishPresence: profileId=%d, show=%d, status=%s, acct=%p, connected=%d, conn=%p",
      profile_id, show, status != nullptr ? status : "null", static_cast<void*>(session),
      session != nullptr ? static_cast<int>(session->connected) : -1,
      session != nullptr ? static_cast<void*>(session->connection) : nullptr);
  session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  // Going offline is a presence type, not a show value, so this stanza is sent bare, without
  // status, capabilities or priority. The connection is not closed here.
  if (show == kShowOffline) {
    xmpp_stanza_set_type(presence, "unavailable");
    send(*session, presence);
    return;
  }
  // Available has no show value in XMPP; leaving the element out is how it is expressed.
  if (show != kShowAvailable) add_text_child(ctx_, presence, "show", show_text(show));
  if (status != nullptr && *status != '\0') add_text_child(ctx_, presence, "status", status);
  xmpp_stanza_t* caps = add_child(presence, new_element(ctx_, "c", kCaps));
  xmpp_stanza_set_attribute(caps, "hash", "sha-1");
  xmpp_stanza_set_attribute(caps, "node", kCapsNode);
  xmpp_stanza_set_attribute(caps, "ver", caps_ver().c_str());
  // An absent priority counts as 0, so only other values need to be sent.
  if (session->account.Priority != 0) {
    add_text_child(ctx_, presence, "priority", std::to_string(session->account.Priority));
  }
  send(*session, presence);
}

// Reports the items one by one and then OnRosterDone, which also comes after an empty list but not
// when the roster query element is missing.
void Client::HandleRoster(int profile_id, xmpp_stanza_t* iq) {
  xmpp_stanza_t* query = child_named(iq, "query", kRoster);
  if (query == nullptr) return;
  for (xmpp_stanza_t* item = xmpp_stanza_get_children(query); item != nullptr; item = xmpp_stanza_get_next(item)) {
    if (!xmpp_stanza_is_tag(item) || std::strcmp(xmpp_stanza_get_name(item), "item") != 0) continue;
    if (!has_attr(item, "jid")) continue;
    const std::string jid = attr(item, "jid");
    // Done whether or not ready_ is set, so the client's own record of contacts does not depend on
    // anyone listening.
    note_roster_contact(profile_id, jid, subscription_code(attr(item, "subscription")));
    if (ready_ && callbacks_.OnRosterItem != nullptr) {
      callbacks_.OnRosterItem(profile_id, jid.c_str(), attr(item, "name").c_str(), child_text(item, "group").c_str(),
                              subscription_code(attr(item, "subscription")));
    }
    // Called with false as well, so a listener can clear a request that is no longer pending.
    if (OnRosterAsk) OnRosterAsk(profile_id, jid, attr(item, "ask") == "subscribe");
  }
  if (ready_ && callbacks_.OnRosterDone != nullptr) callbacks_.OnRosterDone(profile_id);
}

// libstrophe calls this for presence and removes a handler that returns 0, so it returns 1 even
// after a failure. Exceptions are caught here because they must not pass through the C library.
int Client::HandlePresenceStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  auto* context = static_cast<HandlerContext*>(userdata);
  if (context == nullptr || context->client == nullptr) return 1;
  try {
    context->client->HandlePresence(context->profile_id, stanza);
  } catch (...) {
    Log("[XMPP-PRESENCE] presence dropped after a failure");
  }
  return 1;
}

// Presence goes to the room code, to OnSubscriptionRequest or to OnPresence, tested in that order.
// The room test comes first because an occupant's presence would otherwise be reported as a
// contact's.
void Client::HandlePresence(int profile_id, xmpp_stanza_t* stanza) {
  const char* from_raw = xmpp_stanza_get_from(stanza);
  if (from_raw == nullptr) return;
  const std::string from = from_raw;
  const std::string type = attr(stanza, "type");
  Session* session = FindSession(profile_id);
  const bool from_joined_room = session != nullptr && session->joined_rooms.count(bare_jid(from)) != 0;
  // Only rooms joined on this connection speak as rooms; a contact's
  // presence carrying room elements is taken as the contact's own.
  if (from_joined_room && (child_in(stanza, kMucUser) != nullptr || type == "error")) {
    handle_room_presence(profile_id, stanza);
    return;
  }
  if (type == "subscribe") {
    if (ready_ && callbacks_.OnSubscriptionRequest != nullptr) callbacks_.OnSubscriptionRequest(profile_id, from.c_str());
    return;
  }
  // Lets through plain and unavailable presence. Other types, such as "subscribed" or an error
  // from a contact, say nothing about availability and end here.
  if (!type.empty() && type != "available" && type != "unavailable") return;
  const int show = type == "unavailable" ? kShowOffline : show_code(child_text(stanza, "show"));
  const std::string status = child_text(stanza, "status");
  if (ready_ && callbacks_.OnPresence != nullptr) callbacks_.OnPresence(profile_id, from.c_str(), show, status.c_str());
}

// An answer is matched by its id, so a request without one gets none. The reply goes to the
// sender, or out without an address if none was given.
void Client::answer_disco_info(Session& session, xmpp_stanza_t* request) {
  const char* from = xmpp_stanza_get_from(request);
  Log("[XMPP-IQ] disco#info query from %s\n", from != nullptr ? from : "?");
  const char* id = xmpp_stanza_get_id(request);
  if (id == nullptr) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "result", id);
  if (from != nullptr) xmpp_stanza_set_to(iq, from);
  xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kDiscoInfo));
  xmpp_stanza_t* identity = add_child(query, new_element(ctx_, "identity"));
  xmpp_stanza_set_attribute(identity, "category", "client");
  xmpp_stanza_set_attribute(identity, "type", "pc");
  xmpp_stanza_set_attribute(identity, "name", "Quillon");
  // Sent in the list's own order; whoever checks the hash sorts the features again.
  for (const char* feature : kFeatures) {
    xmpp_stanza_t* element = add_child(query, new_element(ctx_, "feature"));
    xmpp_stanza_set_attribute(element, "var", feature);
  }
  send(session, iq);
}

}  // namespace quillon::xmpp
