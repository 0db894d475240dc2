// Routing of every iq: answers to our pending requests first, then by type
// and namespace.

#include <cstring>

#include "xmpp/client/client.h"
#include "xmpp/client/stanza_util.h"

namespace quillon::xmpp {
namespace {

// Takes each iq that libstrophe delivers, matches it to the account it came in on, and either
// completes a request of ours or passes it to the handler for its payload. Pending requests sit in
// maps keyed by profile and id; a match also has to come from the address that was asked, and its
// entry is erased before the outcome is reported. What matches no pending entry is sorted by iq
// type and child namespace, where the order of the checks decides which handler wins. Requests
// nobody handles are refused through answer_error.
constexpr char kRoster[] = "jabber:iq:roster";
constexpr char kDiscoInfo[] = "http://jabber.org/protocol/disco#info";
constexpr char kDiscoItems[] = "http://jabber.org/protocol/disco#items";
constexpr char kPing[] = "urn:xmpp:ping";
constexpr char kMam[] = "urn:xmpp:mam:2";
constexpr char kStanzas[] = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr char kUpload[] = "urn:xmpp:http:upload:0";
constexpr char kVCard[] = "vcard-temp";
constexpr char kSi[] = "http://jabber.org/protocol/si";
constexpr char kIbb[] = "http://jabber.org/protocol/ibb";
constexpr char kBytestreams[] = "http://jabber.org/protocol/bytestreams";

// With position 0, rfind can match only at index 0, so "invite-mam-7" passes for "invite-mam-" and
// "x-invite-mam-7" does not.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Separates a definite "no such item" from other errors, such as a timeout, which prove nothing
// about the target.
bool item_not_found(xmpp_stanza_t* stanza) {
  return child_named(child_named(stanza, "error"), "item-not-found", kStanzas) != nullptr;
}

// A get or set that happens to reuse one of our ids is no answer and must not use up a pending
// entry.
bool answer(const std::string& type) { return type == "result" || type == "error"; }

}  // namespace

// Returning 1 keeps the handler registered with libstrophe; 0 would remove it and end iq handling.
// Exceptions stop here because they must not unwind through the C library that makes the call.
int Client::HandleIq(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
  auto* context = static_cast<HandlerContext*>(userdata);
  if (context == nullptr || context->client == nullptr) return 1;
  try {
    context->client->route_iq(context->profile_id, conn, stanza);
  } catch (...) {
    Log("[XMPP-IQ] iq dropped after a failure");
  }
  return 1;
}

// The reply repeats the request's id, the only thing the sender can match it by, so a request
// without one gets no reply. Without a from, the reply carries no to and goes to the account's own
// server.
void Client::answer_error(Session& session, xmpp_stanza_t* request, const char* condition, const char* kind) {
  const char* id = xmpp_stanza_get_id(request);
  if (id == nullptr) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "error", id);
  if (const char* from = xmpp_stanza_get_from(request)) xmpp_stanza_set_to(iq, from);
  xmpp_stanza_t* error = add_child(iq, new_element(ctx_, "error"));
  xmpp_stanza_set_type(error, kind);
  add_child(error, new_element(ctx_, condition, kStanzas));
  send(session, iq);
}

void Client::route_iq(int profile_id, xmpp_conn_t* conn, xmpp_stanza_t* stanza) {
  const std::string type = attr(stanza, "type");
  if (type.empty()) return;
  Session* session = FindSession(profile_id);
  if (session == nullptr) return;
  const std::string id = attr(stanza, "id");
  const std::string from = attr(stanza, "from");
  // The profile is part of the key, so two accounts may use the same id at once without taking
  // each other's answers.
  const Key key{profile_id, id};

  if (auto it = room_exists_queries_.find(key); it != room_exists_queries_.end()) {
    // A stanza from another sender is dropped but leaves the entry pending, so the real answer can
    // still arrive.
    if (from != it->second.jid || !answer(type)) return;
    // Copied first, because erasing the entry destroys the string it holds.
    const std::string room = it->second.jid;
    room_exists_queries_.erase(it);
    const xmpp_stanza_t* identity = child_named(child_named(stanza, "query", kDiscoInfo), "identity");
    const bool exists =
        type == "result" && identity != nullptr &&
        attr(const_cast<xmpp_stanza_t*>(identity), "category") == "conference";
    const bool gone = type == "error" && item_not_found(stanza);
    // A conference identity reports true and item-not-found reports false. Other outcomes, such as
    // a timeout or a non-conference identity, are inconclusive: the query is over but no callback
    // runs.
    if (OnRoomExists && (exists || gone)) OnRoomExists(profile_id, room, exists);
    return;
  }
  if (starts_with(id, "invite-mam-")) {
    if (!is_own_account_sender(conn, stanza)) return;
    if (type == "error") {
      auto scan = scans_.find(profile_id);
      // Only the scan's current query can fail it; a late error for an earlier id changes nothing.
      // Results skip this block and travel on to the fin check near the end.
      if (scan != scans_.end() && scan->second.query_id == id) scan->second.failed = true;
      return;
    }
  }
  if (auto it = invitation_verifications_.find(key); it != invitation_verifications_.end() && answer(type)) {
    if (from != it->second.room) return;
    const InvitationCheck check = it->second;
    invitation_verifications_.erase(it);
    verify_invitation_answer(profile_id, check, stanza, type == "error" && item_not_found(stanza));
    return;
  }
  if (auto it = upload_requests_.find(key); it != upload_requests_.end() && answer(type)) {
    if (from != it->second.jid) return;
    upload_requests_.erase(it);
    std::string put_url, get_url;
    std::vector<std::pair<std::string, std::string>> headers;
    if (type == "result") {
      xmpp_stanza_t* slot = child_in(stanza, kUpload);
      xmpp_stanza_t* put = child_named(slot, "put");
      xmpp_stanza_t* get = child_named(slot, "get");
      // Both URLs are taken or neither, so an error or a half-filled slot reaches the callback as
      // two empty URLs.
      if (has_attr(put, "url") && has_attr(get, "url")) {
        put_url = attr(put, "url");
        get_url = attr(get, "url");
      }
      for (xmpp_stanza_t* c = put != nullptr ? xmpp_stanza_get_children(put) : nullptr; c != nullptr;
           c = xmpp_stanza_get_next(c)) {
        // The tag test must come first: whitespace between elements is a text node, which has no
        // name for strcmp to read.
        if (!xmpp_stanza_is_tag(c) || std::strcmp(xmpp_stanza_get_name(c), "header") != 0) continue;
        const std::string text = text_of(c);
        if (has_attr(c, "name") && !text.empty()) headers.emplace_back(attr(c, "name"), text);
      }
    }
    if (OnUploadSlotResult) OnUploadSlotResult(profile_id, id, put_url, get_url, headers);
    return;
  }
  if (!starts_with(id, "upload") && child_in(stanza, kUpload) == nullptr) {
    Log("[XMPP-IQ] type=%s from=%s id=%s\n", type.c_str(), from.empty() ? "?" : from.c_str(),
        id.empty() ? "?" : id.c_str());
    const std::string xml = stanza_xml(stanza);
    if (!xml.empty()) Log("[XMPP-IQ] XML: %s\n", xml.c_str());
  }
  if (auto it = room_configurations_.find(key); it != room_configurations_.end() && answer(type)) {
    // Unlike the checks above, a sender mismatch does not return here; the stanza goes on to
    // ordinary routing and the entry stays pending.
    if (from == it->second.jid) {
      const std::string room = it->second.jid;
      room_configurations_.erase(it);
      if (OnRoomConfigResult) OnRoomConfigResult(profile_id, room, type == "result");
      return;
    }
  }
  const char* bound = xmpp_conn_get_bound_jid(conn);
  const bool from_own_account = from.empty() || (bound != nullptr && from == bare_jid(bound));
  if (type == "set") {
    if (child_in(stanza, kSi) != nullptr) {
      HandleSiOffer(profile_id, stanza);
      return;
    }
    if (xmpp_stanza_t* ibb = child_in(stanza, kIbb)) {
      const char* name = xmpp_stanza_get_name(ibb);
      if (std::strcmp(name, "open") == 0) {
        HandleIbbOpen(profile_id, stanza);
      } else if (std::strcmp(name, "data") == 0) {
        HandleIbbData(profile_id, stanza);
      } else if (std::strcmp(name, "close") == 0) {
        HandleIbbClose(profile_id, stanza);
      }
      return;
    }
    if (child_in(stanza, kBytestreams) != nullptr) {
      HandleS5bOffer(profile_id, stanza);
      return;
    }
    Log("[IQ-SET] Unmatched set IQ: %s\n", stanza_xml(stanza).c_str());
    if (child_in(stanza, kRoster) != nullptr) {
      // Only the account's own server may change its roster; anyone
      // else's push is ignored.
      if (!from_own_account) return;
      HandleRoster(profile_id, stanza);
      // Looked up afresh after the roster handler has run, so the result is sent only if the
      // profile still has a session.
      session = FindSession(profile_id);
      if (session != nullptr && !id.empty()) {
        xmpp_stanza_t* result = xmpp_iq_new(ctx_, "result", id.c_str());
        send(*session, result);
      }
      return;
    }
    answer_error(*session, stanza);
    return;
  }
  if (type == "get") {
    if (child_in(stanza, kDiscoInfo) != nullptr) {
      answer_disco_info(*session, stanza);
    } else if (child_in(stanza, kPing) != nullptr) {
      if (id.empty()) return;
      xmpp_stanza_t* result = xmpp_iq_new(ctx_, "result", id.c_str());
      if (!from.empty()) xmpp_stanza_set_to(result, from.c_str());
      send(*session, result);
    } else {
      Log("[XMPP-IQ] Unhandled get IQ from=%s id=%s\n", from.empty() ? "?" : from.c_str(),
          id.empty() ? "?" : id.c_str());
      answer_error(*session, stanza);
    }
    return;
  }
  if (type == "error") {
    // Errors are never answered, as XMPP forbids it and two sides could otherwise loop. Erasing an
    // unknown key does nothing.
    if (!id.empty()) service_checks_.erase(key);
    return;
  }
  if (type != "result") return;
  if (child_in(stanza, kRoster) != nullptr) {
    if (from_own_account) HandleRoster(profile_id, stanza);
    return;
  }
  if (child_in(stanza, kDiscoItems) != nullptr) {
    // The id alone tells the two listings apart, so the services request must be sent as
    // "disco-svc"; other ids are read as room lists.
    if (id == "disco-svc") {
      // Only the account's own server lists its services.
      if (is_own_account_sender(conn, stanza)) handle_service_items(profile_id, stanza);
    } else {
      handle_room_items(profile_id, stanza);
    }
    return;
  }
  if (child_in(stanza, kDiscoInfo) != nullptr) {
    HandleServiceInfo(profile_id, stanza);
    return;
  }
  if (xmpp_stanza_t* fin = child_named(stanza, "fin", kMam)) {
    HandleArchiveFin(profile_id, fin, id);
    return;
  }
  if (xmpp_stanza_t* vcard = child_in(stanza, kVCard)) {
    if (ready_ && callbacks_.OnVCard != nullptr) {
      const std::string photo = child_text(child_named(vcard, "PHOTO"), "BINVAL");
      // The photo is passed as the undecoded BINVAL text. These pointers are valid only during the
      // call, so the callback must copy what it keeps.
      callbacks_.OnVCard(profile_id, from.c_str(), photo.c_str(), child_text(vcard, "FN").c_str());
    }
  }
}

}  // namespace quillon::xmpp
