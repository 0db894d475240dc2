// Group chat rooms: the stanzas that act on a room, what rooms send us,
// invitations found in messages, room discovery and the discovery of the
// upload service.

#include <cstring>

#include "xmpp/client/client.h"
#include "xmpp/client/stanza_util.h"

namespace quillon::xmpp {
namespace {

// Builds the stanzas that join, leave, run and query group chat rooms, and turns what comes back
// into callbacks. The session's joined_rooms map ties both halves together: send_room_join fills
// it, and incoming messages and presence count as a room's only while the room is listed there.
// Requests with a pending table are entered under profile id and stanza id before they are sent,
// so that an answer can be matched. An invitation waits in such a table until a disco#info query
// shows its address to be a conference. Upload service discovery asks the server for its items,
// then asks each item for its features.
constexpr char kMuc[] = "http://jabber.org/protocol/muc";
constexpr char kMucUser[] = "http://jabber.org/protocol/muc#user";
constexpr char kMucAdmin[] = "http://jabber.org/protocol/muc#admin";
constexpr char kMucOwner[] = "http://jabber.org/protocol/muc#owner";
constexpr char kData[] = "jabber:x:data";
constexpr char kDiscoInfo[] = "http://jabber.org/protocol/disco#info";
constexpr char kDiscoItems[] = "http://jabber.org/protocol/disco#items";
constexpr char kConference[] = "jabber:x:conference";
constexpr char kDelay[] = "urn:xmpp:delay";
constexpr char kUpload[] = "urn:xmpp:http:upload:0";

// The tag test must come first: child lists also hold text nodes, which have no name, and strcmp
// must not be given a null pointer.
bool is_named(xmpp_stanza_t* stanza, const char* name) {
  return xmpp_stanza_is_tag(stanza) && std::strcmp(xmpp_stanza_get_name(stanza), name) == 0;
}

// Ranks rise with the rights held. "none", "outcast", an empty string and unknown values all
// become 0, so a banned user cannot be told from one without affiliation by this number.
int affiliation_code(const std::string& affiliation) {
  if (affiliation == "owner") return 3;
  if (affiliation == "admin") return 2;
  if (affiliation == "member") return 1;
  return 0;
}

// An absent or unknown show means available. "chat" also ends up there, whereas show_code in
// roster.cpp keeps it apart for contacts.
int occupant_show(const std::string& show) {
  if (show == "away") return kShowAway;
  if (show == "dnd") return kShowDnd;
  if (show == "xa") return kShowXa;
  return kShowAvailable;
}

// Cuts at the first slash, because a nick may contain slashes itself: "lobby@conf/a/b" gives room
// "lobby@conf" and nick "a/b". Without a slash the whole address is the room and the nick is
// empty, as when the room itself speaks. Neither output may be the same string as the input, since
// room is written before nick is read from it.
void split_occupant(const std::string& from, std::string& room, std::string& nick) {
  const size_t slash = from.find('/');
  room = from.substr(0, slash);
  nick = slash == std::string::npos ? "" : from.substr(slash + 1);
}

// A configured domain wins over the one in the JID. Otherwise "user@host/pc" is cut to "host/pc"
// and then to "host". A JID without "@" gives an empty string, which callers must handle.
std::string domain_of(const AccountSettings& account) {
  if (!account.Domain.empty()) return account.Domain;
  const size_t at = account.Jid.find('@');
  return at == std::string::npos ? "" : bare_jid(account.Jid.substr(at + 1));
}

}  // namespace

// Joining is sending presence to room/nick. The muc element marks it as a join by a client that
// speaks the group chat protocol, and the history element limits the replayed discussion to 50
// stanzas.
void Client::send_room_join(int profile_id, const std::string& room, const std::string& nick) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_to(presence, (room + "/" + nick).c_str());
  xmpp_stanza_t* x = add_child(presence, new_element(ctx_, "x", kMuc));
  xmpp_stanza_t* history = add_child(x, new_element(ctx_, "history"));
  xmpp_stanza_set_attribute(history, "maxstanzas", "50");
  send(*session, presence);
  // Recorded before the room has answered, because HandlePresence passes presence on to
  // handle_room_presence only for rooms in this map; without the entry the confirmation itself
  // would not be recognised. A refusal arrives as an error presence and removes the entry again.
  // The key must be the bare room address, as incoming senders are looked up in that form.
  session->joined_rooms[room] = nick;
}

// Does nothing for a room that is not in joined_rooms, since the nick stored there is needed to
// address our own occupant.
void Client::send_room_leave(int profile_id, const std::string& room) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  auto it = session->joined_rooms.find(room);
  if (it == session->joined_rooms.end()) return;
  xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
  xmpp_stanza_set_type(presence, "unavailable");
  xmpp_stanza_set_to(presence, (room + "/" + it->second).c_str());
  send(*session, presence);
  // Removed at once, without waiting for the room to confirm. The room's own reply then no longer
  // reaches handle_room_presence, so OnRoomLeft is not called a second time from there.
  session->joined_rooms.erase(it);
  if (ready_ && callbacks_.OnRoomLeft != nullptr) callbacks_.OnRoomLeft(profile_id, room.c_str());
}

// Setting the role to "none" by nick puts the occupant out for now. The affiliation stays as it
// is, so this is no ban.
void Client::KickFromRoom(int profile_id, const std::string& room, const std::string& nick,
                          const std::string& reason) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  Log("[XMPP-MUC] KickFromRoom: room=%s nick=%s", room.c_str(), nick.c_str());
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "kick-member");
  xmpp_stanza_set_to(iq, room.c_str());
  xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kMucAdmin));
  xmpp_stanza_t* item = add_child(query, new_element(ctx_, "item"));
  xmpp_stanza_set_attribute(item, "nick", nick.c_str());
  xmpp_stanza_set_attribute(item, "role", "none");
  if (!reason.empty()) add_text_child(ctx_, item, "reason", reason);
  send(*session, iq);
}

// Sends one mediated invitation through the room or, with grant, three stanzas: the member
// affiliation, the mediated invitation and a direct one to the invitee. The affiliation goes first
// so that a members-only room already knows the invitee when the invitations go out. None of the
// steps waits for an answer to the one before.
void Client::InviteToRoom(int profile_id, const std::string& room, const std::string& invitee,
                          const std::string& reason, bool grant) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  Log("[XMPP-MUC] InviteToRoom: room=%s invitee=%s", room.c_str(), invitee.c_str());
  if (grant) {
    xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "grant-member");
    xmpp_stanza_set_to(iq, room.c_str());
    xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kMucAdmin));
    xmpp_stanza_t* item = add_child(query, new_element(ctx_, "item"));
    xmpp_stanza_set_attribute(item, "affiliation", "member");
    // Addressed by JID rather than by nick as in KickFromRoom, because the invitee need not be in
    // the room and may have no nick there.
    xmpp_stanza_set_attribute(item, "jid", invitee.c_str());
    send(*session, iq);
    Log("[XMPP-MUC] Granted member affiliation to %s", invitee.c_str());
  }
  const std::string id = "invite-" + NewStanzaId();
  // Keeps at most one sent invitation per profile and room. After two invitations to the same room
  // only the second id is in the table, so an answer to the first matches nothing. The loop takes
  // its next position from erase, as the erased iterator is no longer valid.
  for (auto it = room_invitations_sent_.begin(); it != room_invitations_sent_.end();) {
    it = it->first.first == profile_id && it->second.jid == room ? room_invitations_sent_.erase(it) : std::next(it);
  }
  room_invitations_sent_[{profile_id, id}] = Pending{room};
  // No message type is given, which XMPP reads as "normal"; the message goes to the room, which
  // passes the invitation on to the address in "to".
  xmpp_stanza_t* message = xmpp_message_new(ctx_, nullptr, room.c_str(), id.c_str());
  xmpp_stanza_t* x = add_child(message, new_element(ctx_, "x", kMucUser));
  xmpp_stanza_t* invite = add_child(x, new_element(ctx_, "invite"));
  xmpp_stanza_set_attribute(invite, "to", invitee.c_str());
  if (!reason.empty()) add_text_child(ctx_, invite, "reason", reason);
  send(*session, message);
  Log("[XMPP-MUC] Sent mediated invitation to %s", invitee.c_str());
  if (grant) {
    // Goes straight to the invitee and names the room in an attribute, so it does not depend on
    // the room forwarding anything.
    xmpp_stanza_t* direct = xmpp_message_new(ctx_, nullptr, invitee.c_str(), nullptr);
    xmpp_stanza_t* conference = add_child(direct, new_element(ctx_, "x", kConference));
    xmpp_stanza_set_attribute(conference, "jid", room.c_str());
    if (!reason.empty()) xmpp_stanza_set_attribute(conference, "reason", reason.c_str());
    send(*session, direct);
    Log("[XMPP-MUC] Sent direct invitation (XEP-0249) to %s", invitee.c_str());
  }
}

// Only the room's owner may do this, and the room decides. The local state does not wait for that:
// the room is dropped from joined_rooms and OnRoomLeft is called as soon as the request is sent,
// even if the room had not been joined.
void Client::send_room_destroy(int profile_id, const std::string& room, const std::string& reason) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  const std::string id = "destroy_" + std::to_string(steady_ms());
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_set_to(iq, room.c_str());
  xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kMucOwner));
  xmpp_stanza_t* destroy = add_child(query, new_element(ctx_, "destroy"));
  if (!reason.empty()) add_text_child(ctx_, destroy, "reason", reason);
  send(*session, iq);
  session->joined_rooms.erase(room);
  if (ready_ && callbacks_.OnRoomLeft != nullptr) callbacks_.OnRoomLeft(profile_id, room.c_str());
}

// Submits the owner's form in one step, without fetching the room's current form first. The
// request is remembered under its id together with the room, so that the answer can be tied to it.
void Client::send_room_configuration(int profile_id, const std::string& room, const std::string& name,
                                     const std::string& description, bool persistent, bool is_public,
                                     bool members_only) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  const std::string id = "roomcfg-" + NewStanzaId();
  room_configurations_[{profile_id, id}] = Pending{room};
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", id.c_str());
  xmpp_stanza_set_to(iq, room.c_str());
  xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kMucOwner));
  xmpp_stanza_t* form = add_child(query, new_element(ctx_, "x", kData));
  xmpp_stanza_set_type(form, "submit");
  // FORM_TYPE tells the room which set of field names the form uses; the muc#roomconfig names
  // below belong to that set. Boolean fields are sent as "1" or "0".
  add_form_field(ctx_, form, "FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig", "hidden");
  add_form_field(ctx_, form, "muc#roomconfig_roomname", name, nullptr);
  add_form_field(ctx_, form, "muc#roomconfig_roomdesc", description, nullptr);
  add_form_field(ctx_, form, "muc#roomconfig_persistentroom", persistent ? "1" : "0", nullptr);
  add_form_field(ctx_, form, "muc#roomconfig_publicroom", is_public ? "1" : "0", nullptr);
  add_form_field(ctx_, form, "muc#roomconfig_membersonly", members_only ? "1" : "0", nullptr);
  send(*session, iq);
}

// The message carries a subject and no body, which is what makes it a change of subject in a
// groupchat. For the same reason route_group_message passes over such messages when they come in.
void Client::send_room_subject(int profile_id, const std::string& room, const std::string& subject) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* message = xmpp_message_new(ctx_, "groupchat", room.c_str(), nullptr);
  add_text_child(ctx_, message, "subject", subject);
  send(*session, message);
}

// Returns -1 when there is no connection, otherwise a local number that rises by one with each
// message. The stanza id is a separate value, left in last_sent_id_; that field is shared by all
// profiles, so the next group message overwrites it. Rooms send a message back to its author, and
// route_group_message does not filter out our own nick.
int Client::send_group_message(int profile_id, const std::string& room, const std::string& text) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return -1;
  const std::string id = NewStanzaId();
  xmpp_stanza_t* message = xmpp_message_new(ctx_, "groupchat", room.c_str(), id.c_str());
  xmpp_message_set_body(message, text.c_str());
  last_sent_id_ = id;
  send(*session, message);
  return counter_++;
}

// Asks the address for its disco#info. An older question about the same room from this profile is
// forgotten first, so only the latest id can still be matched.
void Client::query_room_existence(int profile_id, const std::string& room) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  for (auto it = room_exists_queries_.begin(); it != room_exists_queries_.end();) {
    it = it->first.first == profile_id && it->second.jid == room ? room_exists_queries_.erase(it) : std::next(it);
  }
  const std::string id = "room-exists-" + NewStanzaId();
  room_exists_queries_[{profile_id, id}] = Pending{room};
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(iq, room.c_str());
  add_child(iq, new_element(ctx_, "query", kDiscoInfo));
  send(*session, iq);
}

// Allows one listing at a time per profile, whatever the service. If the user asks service A and
// then B, A's entry is gone, and handle_room_items ignores A's late answer instead of mixing it
// into B's list.
void Client::query_rooms(int profile_id, const std::string& service) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  for (auto it = room_list_requests_.begin(); it != room_list_requests_.end();) {
    it = it->first.first == profile_id ? room_list_requests_.erase(it) : std::next(it);
  }
  const std::string id = "rooms-" + NewStanzaId();
  room_list_requests_[{profile_id, id}] = Pending{service};
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(iq, service.c_str());
  add_child(iq, new_element(ctx_, "query", kDiscoItems));
  send(*session, iq);
}

void Client::handle_room_items(int profile_id, xmpp_stanza_t* iq) {
  auto it = room_list_requests_.find({profile_id, attr(iq, "id")});
  // Both the id and the sender must match: the id finds the request, and the answer has to come
  // from the very service that was asked.
  if (it == room_list_requests_.end() || attr(iq, "from") != it->second.jid) return;
  xmpp_stanza_t* query = child_named(iq, "query", kDiscoItems);
  if (query == nullptr) return;
  std::vector<std::string> rooms;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(query); c != nullptr; c = xmpp_stanza_get_next(c)) {
    if (!is_named(c, "item") || !has_attr(c, "jid")) continue;
    if (!ready_) continue;
    const std::string jid = attr(c, "jid");
    if (callbacks_.OnRoomListItem != nullptr) callbacks_.OnRoomListItem(profile_id, jid.c_str(), attr(c, "name").c_str());
    rooms.push_back(jid);
  }
  // Erased by key and not through the iterator, because a callback above may have called
  // query_rooms, which erases the profile's entries. Erasing a key that is no longer there does
  // nothing.
  room_list_requests_.erase({profile_id, attr(iq, "id")});
  if (OnRoomList) OnRoomList(profile_id, rooms);
}

// Starts by forgetting the known service, so until the new discovery finds one, RequestUploadSlot
// falls back to the guessed address. Without a domain nothing is asked.
void Client::query_upload_service(int profile_id) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  session->upload_service.clear();
  const std::string target = domain_of(session->account);
  if (target.empty()) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", "disco-svc");
  xmpp_stanza_set_to(iq, target.c_str());
  add_child(iq, new_element(ctx_, "query", kDiscoItems));
  send(*session, iq);
}

// The server's item list does not say what an item offers, so each one is asked for its features;
// the answers go through HandleServiceInfo. If the query element is absent, the loop starts at
// null and nothing is sent.
void Client::handle_service_items(int profile_id, xmpp_stanza_t* iq) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* query = child_named(iq, "query", kDiscoItems);
  for (xmpp_stanza_t* c = query != nullptr ? xmpp_stanza_get_children(query) : nullptr; c != nullptr;
       c = xmpp_stanza_get_next(c)) {
    if (!is_named(c, "item") || !has_attr(c, "jid")) continue;
    ++discovery_counter_;
    char id[32];
    // The counter is not reset between discoveries, which keeps ids from an earlier round apart
    // from new ones. The longest result is 10 characters of prefix, 11 for the number and the
    // terminator, 22 in all, so 32 bytes are enough.
    std::snprintf(id, sizeof id, "discoinfo-%d", discovery_counter_);
    const std::string item = attr(c, "jid");
    service_checks_[{profile_id, id}] = Pending{item};
    xmpp_stanza_t* request = xmpp_iq_new(ctx_, "get", id);
    xmpp_stanza_set_to(request, item.c_str());
    add_child(request, new_element(ctx_, "query", kDiscoInfo));
    send(*session, request);
  }
}

void Client::HandleServiceInfo(int profile_id, xmpp_stanza_t* iq) {
  auto it = service_checks_.find({profile_id, attr(iq, "id")});
  if (it == service_checks_.end()) return;
  // Copied before the erase, which destroys the entry. The entry goes whatever the answer holds,
  // so a check is used up by the first answer bearing its id.
  const std::string item = it->second.jid;
  service_checks_.erase(it);
  // Only the item asked may name itself the upload service.
  if (attr(iq, "from") != item) return;
  Session* session = FindSession(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* query = child_named(iq, "query", kDiscoInfo);
  for (xmpp_stanza_t* c = query != nullptr ? xmpp_stanza_get_children(query) : nullptr; c != nullptr;
       c = xmpp_stanza_get_next(c)) {
    if (is_named(c, "feature") && attr(c, "var") == kUpload) {
      // If several items offer uploads, each answer overwrites the one before and the last to
      // arrive stays.
      session->upload_service = item;
      return;
    }
  }
}

// The caller chooses request_id, which serves both as stanza id and as table key; using it again
// for the same profile replaces the earlier entry.
void Client::RequestUploadSlot(int profile_id, const std::string& filename, int64_t size,
                               const std::string& content_type, const std::string& request_id) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  std::string service = session->upload_service;
  // With nothing discovered, the conventional name is tried: domain "host" gives "upload.host". If
  // the domain is unknown too, the request goes out without a "to" address.
  if (service.empty()) {
    const std::string domain = domain_of(session->account);
    if (!domain.empty()) service = "upload." + domain;
  }
  Log("[XMPP-UPLOAD] RequestUploadSlot: service=%s file=%s size=%ld\n", service.c_str(), filename.c_str(),
      static_cast<long>(size));
  upload_requests_[{profile_id, request_id}] = Pending{service};
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", request_id.c_str());
  if (!service.empty()) xmpp_stanza_set_to(iq, service.c_str());
  xmpp_stanza_t* request = add_child(iq, new_element(ctx_, "request", kUpload));
  xmpp_stanza_set_attribute(request, "filename", filename.c_str());
  xmpp_stanza_set_attribute(request, "size", std::to_string(size).c_str());
  if (!content_type.empty()) xmpp_stanza_set_attribute(request, "content-type", content_type.c_str());
  send(*session, iq);
}

void Client::ForgetUploadRequest(int profile_id, const std::string& request_id) {
  upload_requests_.erase({profile_id, request_id});
}

// Returns true whenever the message carries an invitation, even one that is then ignored, and
// false only if it has none. Nothing is reported from here: a valid invitation is stored as a
// check, its address is queried, and verify_invitation_answer decides.
bool Client::detect_invitation(int profile_id, xmpp_stanza_t* message, const std::string& stamp,
                               const std::string& archive_id, bool scan) {
  xmpp_stanza_t* muc = child_named(message, "x", kMucUser);
  xmpp_stanza_t* invite = child_named(muc, "invite");
  xmpp_stanza_t* direct = child_named(message, "x", kConference);
  if (invite == nullptr && direct == nullptr) return false;
  const std::string from = attr(message, "from");
  Session* session = FindSession(profile_id);
  // The address bound by the server is preferred to the configured one, as the server has the last
  // word on it. It is compared in bare form, so invitations sent from our other devices are
  // recognised as our own and skipped.
  const char* bound = session != nullptr && session->connection != nullptr
                          ? xmpp_conn_get_bound_jid(session->connection)
                          : nullptr;
  const std::string own = bound != nullptr ? bare_jid(bound) : session != nullptr ? bare_jid(session->account.Jid) : "";
  if (!from.empty() && bare_jid(from) == own) return true;
  InvitationCheck check;
  // The two forms swap roles. In a mediated invitation the sender is the room and the inviter
  // stands inside the invite element; in a direct one the sender is the inviter and the room is an
  // attribute. If a message has both, the mediated one is used.
  if (invite != nullptr) {
    check.room = from;
    check.inviter = attr(invite, "from");
    check.reason = child_text(invite, "reason");
  } else {
    check.room = attr(direct, "jid");
    check.inviter = from;
    check.reason = attr(direct, "reason");
  }
  check.delivery = attr(message, "id");
  if (check.delivery.empty()) check.delivery = archive_id;
  check.stamp = !stamp.empty() ? stamp : attr(child_named(message, "delay", kDelay), "stamp");
  check.scan = scan;
  if (check.room.empty() || check.inviter.empty() || !ready_) return true;
  // Anyone can claim to be a room or name one; an invitation counts only
  // once the address answers as a conference.
  if (connected_session(profile_id) == nullptr) return true;
  const std::string id = "invite-room-" + NewStanzaId();
  check.room = bare_jid(check.room);
  // The table is ordered by id, which says nothing about age. This rising number does, and
  // make_room_for_invitation_check uses it to find the oldest check. Space is made before the
  // insertion, so the profile's checks stay within the limit.
  check.sequence = ++invitation_sequence_;
  make_room_for_invitation_check(profile_id);
  invitation_verifications_[{profile_id, id}] = check;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(iq, check.room.c_str());
  add_child(iq, new_element(ctx_, "query", kDiscoInfo));
  send(*connected_session(profile_id), iq);
  return true;
}

void Client::make_room_for_invitation_check(int profile_id) {
  // Whoever names an address that never answers leaves a check behind, so a
  // flood of invitations would grow the table for as long as we are online.
  // The oldest check goes first: a full table must not shut out the
  // invitations that come after the flood.
  auto oldest = invitation_verifications_.end();
  // One pass counts this profile's checks and finds the lowest sequence. With a limit of 3 and
  // sequences 4, 7 and 9, number 4 is dropped and the new check becomes the third. Other profiles'
  // checks are neither counted nor dropped.
  size_t count = 0;
  for (auto it = invitation_verifications_.begin(); it != invitation_verifications_.end(); ++it) {
    if (it->first.first != profile_id) continue;
    ++count;
    if (oldest == invitation_verifications_.end() || it->second.sequence < oldest->second.sequence) oldest = it;
  }
  if (count < kMaxInvitationChecks) return;
  // A copy, since the inviter and the scan flag are still read after the entry has been erased.
  const InvitationCheck dropped = oldest->second;
  invitation_verifications_.erase(oldest);
  Log("[XMPP-MUC] Invitation from %s dropped unverified: too many invitations awaiting an answer",
      dropped.inviter.c_str());
  if (!dropped.scan) return;
  // The archive scan must not move past an invitation it never verified.
  auto scan = scans_.find(profile_id);
  if (scan == scans_.end()) return;
  scan->second.failed = true;
  FinishInvitationScan(profile_id);
}

// Accepts the invitation only if the answer is a result and lists an identity of category
// "conference". OnRoomInvitationVerified, when set, takes the place of the plain callback and also
// receives the delivery id and the time stamp.
void Client::verify_invitation_answer(int profile_id, const InvitationCheck& check, xmpp_stanza_t* answer,
                                      bool gone) {
  bool conference = false;
  xmpp_stanza_t* query = child_named(answer, "query", kDiscoInfo);
  for (xmpp_stanza_t* c = query != nullptr ? xmpp_stanza_get_children(query) : nullptr; c != nullptr;
       c = xmpp_stanza_get_next(c)) {
    if (is_named(c, "identity") && attr(c, "category") == "conference") conference = true;
  }
  const bool result = attr(answer, "type") == "result";
  if (result && conference) {
    if (OnRoomInvitationVerified) {
      OnRoomInvitationVerified(profile_id, check.room, check.inviter, check.reason, check.delivery, check.stamp);
    } else if (ready_ && callbacks_.OnRoomInvitation != nullptr) {
      callbacks_.OnRoomInvitation(profile_id, check.room.c_str(), check.inviter.c_str(), check.reason.c_str());
    }
  } else {
    Log("[XMPP-MUC] Invitation from %s dropped: %s is no room", check.inviter.c_str(), check.room.c_str());
  }
  if (!check.scan) return;
  auto scan = scans_.find(profile_id);
  if (scan == scans_.end()) return;
  // A result settles the question even when it shows no conference, and so does an error that the
  // caller marks as gone. Any other error leaves the invitation undecided, so the scan is marked
  // as failed before it is finished.
  if (!result && !gone) scan->second.failed = true;
  FinishInvitationScan(profile_id);
}

// Messages without a body, such as subject changes, end here. A message from the bare room address
// is reported with an empty nick.
void Client::route_group_message(int profile_id, xmpp_stanza_t* message) {
  const char* from_raw = xmpp_stanza_get_from(message);
  xmpp_stanza_t* body_element = child_named(message, "body");
  if (from_raw == nullptr || body_element == nullptr) return;
  const std::string from = from_raw;
  std::string room, nick;
  split_occupant(from, room, nick);
  // Only a room joined on this connection speaks as a room.
  Session* session = FindSession(profile_id);
  if (session == nullptr || session->joined_rooms.count(room) == 0) return;
  std::string body = text_of(body_element);
  // A non-empty result of oob_body replaces the text; otherwise the body stays as received.
  const std::string folded = oob_body(message, body.c_str());
  if (!folded.empty()) body = folded;
  // Replayed history carries a delay element with the original time. A live message normally has
  // none, and its stamp is passed on empty.
  const std::string stamp = attr(child_named(message, "delay", kDelay), "stamp");
  std::string id = attr(message, "id");
  if (id.empty()) id = stanza_id_of(message);
  if (ready_ && callbacks_.OnRoomMessage != nullptr) {
    callbacks_.OnRoomMessage(profile_id, room.c_str(), nick.c_str(), body.c_str(), id.c_str(), stamp.c_str());
  }
}

// HandlePresence calls this for rooms in joined_rooms. An error drops the room and ends there; any
// other presence may first change our own state in the room and is then reported as an occupant's.
void Client::handle_room_presence(int profile_id, xmpp_stanza_t* presence) {
  const char* from_raw = xmpp_stanza_get_from(presence);
  if (from_raw == nullptr) return;
  std::string room, nick;
  split_occupant(from_raw, room, nick);
  Session* session = FindSession(profile_id);
  if (session == nullptr) return;
  const std::string type = attr(presence, "type");
  if (type == "error") {
    session->joined_rooms.erase(room);
    if (ready_ && callbacks_.OnRoomLeft != nullptr) callbacks_.OnRoomLeft(profile_id, room.c_str());
    return;
  }
  xmpp_stanza_t* x = child_named(presence, "x", kMucUser);
  // Status code 110 marks the presence as our own, and 201 says that our join created the room.
  bool self = false, created = false;
  bool counting = false;
  for (xmpp_stanza_t* c = x != nullptr ? xmpp_stanza_get_children(x) : nullptr; c != nullptr;
       c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_tag(c)) continue;
    if (is_named(c, "status")) counting = true;
    if (!counting) continue;
    const std::string code = attr(c, "code");
    if (code == "110") self = true;
    if (code == "201") created = true;
  }
  const bool unavailable = type == "unavailable";
  const std::string affiliation = attr(child_named(x, "item"), "affiliation");
  const int affiliation_value = affiliation_code(affiliation);
  // OnRoomJoined comes before OnRoomCreated, so a listener already knows the room when it learns
  // that it is new.
  if (self && !unavailable) {
    if (ready_ && callbacks_.OnRoomJoined != nullptr) callbacks_.OnRoomJoined(profile_id, room.c_str());
    if (created && ready_ && callbacks_.OnRoomCreated != nullptr) callbacks_.OnRoomCreated(profile_id, room.c_str());
  } else if (self) {
    session = FindSession(profile_id);
    if (session != nullptr) session->joined_rooms.erase(room);
    if (ready_ && callbacks_.OnRoomLeft != nullptr) callbacks_.OnRoomLeft(profile_id, room.c_str());
    // A destroy element in our own leaving presence means the room itself is gone, not just our
    // place in it.
    if (child_named(x, "destroy") != nullptr && OnRoomExists) OnRoomExists(profile_id, room, false);
  }
  if (ready_ && callbacks_.OnOccupant != nullptr) {
    // Leaving overrides any show value. Our own presence is reported here as well, after
    // OnRoomJoined or OnRoomLeft.
    const int show = unavailable ? kShowOffline : occupant_show(child_text(presence, "show"));
    callbacks_.OnOccupant(profile_id, room.c_str(), nick.c_str(), show, affiliation_value);
  }
}

}  // namespace quillon::xmpp
