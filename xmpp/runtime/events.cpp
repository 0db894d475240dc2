// What the runtime does with the client's events. Every adapter finds the
// runtime of the worker thread and runs its handler under a guard, so a
// failing handler drops its event and never unwinds into the library.

#include "storage/secret_column.h"
#include "xmpp/runtime/runtime_impl.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// The runtime is looked up when the event arrives, and an event on a thread without one is
// ignored. Whatever a handler finished before it threw stays done; only its remaining steps are
// skipped.
template <typename F>
void call_on_current_runtime(F&& f) {
  Runtime::Impl* runtime = current_runtime();
  if (runtime == nullptr) return;
  try {
    f(*runtime);
  } catch (...) {
    // The lookup is repeated because the handler may have run for a while; the line is logged only
    // if the thread still has a runtime.
    if (current_runtime() != nullptr) runtime->write_log("XMPP event could not be saved");
  }
}

// The outer lambdas capture nothing, so this table isn't tied to one runtime object. The C strings
// turn into std::string inside the guarded call where a handler takes strings.
Client::Callbacks runtime_callbacks() {
  Client::Callbacks c;
  c.OnConnected = [](int p) { call_on_current_runtime([&](Runtime::Impl& r) { r.on_connected(p); }); };
  c.OnDisconnected = [](int p, int code) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_disconnected(p, code); });
  };
  // The unnamed fifth argument is dropped. Both ids are passed on, as on_message chooses between
  // them.
  c.OnMessage = [](int p, const char* from, const char* body, const char* id, const char*, const char* sid) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_message(p, from, body, id, sid); });
  };
  c.OnReceipt = [](int p, const char* from, const char* id) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.mark_delivered(p, from, id); });
  };
  c.OnPresence = [](int p, const char* from, int show, const char* status) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.update_contact_presence(p, from, show, status); });
  };
  // The order changes here: store_roster_item takes the subscription before the name and the
  // group.
  c.OnRosterItem = [](int p, const char* jid, const char* name, const char* group, int subscription) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.store_roster_item(p, jid, subscription, name, group); });
  };
  c.OnArchivedMessage = [](int p, const char* from, const char* to, const char* text, const char* id,
                           const char* stamp) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_archived_message(p, from, to, text, id, stamp); });
  };
  c.OnSubscriptionRequest = [](int p, const char* from) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.record_subscription_request(p, from); });
  };
  c.OnRoomMessage = [](int p, const char* room, const char* nick, const char* text, const char* id,
                       const char* stamp) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_group_message(p, room, nick, text, id, stamp); });
  };
  c.OnRoomJoined = [](int p, const char* room) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_room_joined(p, room); });
  };
  c.OnRoomLeft = [](int p, const char* room) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_room_left(p, room); });
  };
  c.OnOccupant = [](int p, const char* room, const char* nick, int show, int affiliation) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_occupant_changed(p, room, nick, show, affiliation); });
  };
  c.OnRoomListItem = [](int p, const char* room, const char* name) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_room_discovered(p, room, name); });
  };
  c.OnRoomCreated = [](int p, const char* room) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_room_created(p, room); });
  };
  // This path has no delivery or stamp to give and passes empty strings; OnRoomInvitationVerified,
  // set in install_callbacks, records the same kind of invitation with both.
  c.OnRoomInvitation = [](int p, const char* room, const char* inviter, const char* reason) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.record_invitation(p, "room", room, inviter, reason, "", ""); });
  };
  return c;
}

}  // namespace

// The client must exist before this call, since handlers are set directly on it. Events with
// std::string arguments are set as members of the client, while those with C strings go in
// together through SetCallbacks.
void Runtime::Impl::install_callbacks() {
  // The stamp saved here is what on_connected hands to StartInvitationScan at the next login, so a
  // scan that never reports done leaves the old starting point in place.
  client->OnInvitationScanDone = [](int p, const std::string& stamp) {
    call_on_current_runtime([&](Runtime::Impl& r) {
      exec(r.db, "UPDATE XmppProfiles SET InvitationArchiveSince=? WHERE Id=?", {stamp, std::to_string(p)});
      r.write_log("XMPP invitation archive recovery complete");
    });
  };
  client->OnSentCarbon = [](int p, const std::string& to, const std::string& body, const std::string& id) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_sent_carbon(p, to, body, id); });
  };
  client->OnRosterAsk = [](int p, const std::string& jid, bool asked) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.set_subscription_pending(p, jid, asked); });
  };
  client->OnRoomConfigResult = [](int p, const std::string& room, bool accepted) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_room_configured(p, room, accepted); });
  };
  // The new list replaces the account's previous one as a whole. The rooms command reads it when
  // asked to browse.
  client->OnRoomList = [](int p, const std::vector<std::string>& rooms) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.discovered_rooms[p] = rooms; });
  };
  client->OnRoomExists = [](int p, const std::string& room, bool exists) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_room_existence(p, room, exists); });
  };
  client->OnMessageError = [](int p, const std::string& room) {
    call_on_current_runtime([&](Runtime::Impl& r) { r.on_invitation_rejected(p, room); });
  };
  client->OnRoomInvitationVerified = [](int p, const std::string& room, const std::string& inviter,
                                        const std::string& reason, const std::string& delivery,
                                        const std::string& stamp) {
    call_on_current_runtime(
        [&](Runtime::Impl& r) { r.record_invitation(p, "room", room, inviter, reason, delivery, stamp); });
  };
  client->OnUploadSlotResult = [this](int p, const std::string& request_id, const std::string& put_url,
                                      const std::string& get_url,
                                      const std::vector<std::pair<std::string, std::string>>& headers) {
    on_upload_slot(p, request_id, put_url, get_url, headers);
  };
  client->SetCallbacks(runtime_callbacks());
}

// Runs the steps after a login in order: requests to the server, presence, the invitation scan,
// then the rooms to rejoin. A throw on the way, such as a stored presence that isn't a number,
// skips the later steps, while the account stays marked as connected.
void Runtime::Impl::on_connected(int profile) {
  // A login completing while the old client closes its sessions (reload,
  // shutdown) has no client left to go on with; the event is dropped.
  if (!client) return;
  const std::string id = std::to_string(profile);
  states[profile] = "Connected";
  write_log("XMPP account " + id + " connected");
  client->RequestRoster(profile);
  client->EnableCarbons(profile);
  apply_push_setting(profile);
  const std::string state = query_value(db, "SELECT coalesce(lastPresenceState,1) FROM Config LIMIT 1");
  // The query already turns a NULL column into 1, so an empty result means Config has no row.
  if (state.empty()) {
    client->PublishPresence(profile, kShowAvailable, "Available");
  } else {
    const int value = parse_int(state);
    // The same number feeds both helpers, so the show code and the text agree: 4 gives kShowDnd
    // with "On The Phone".
    client->PublishPresence(profile, presence_show_code(value), presence_status_text(value).c_str());
  }
  client->StartInvitationScan(profile,
                              query_value(db, "SELECT InvitationArchiveSince FROM XmppProfiles WHERE Id=?", {id}));
  // Rooms with Rejoin=1 are put in rejoin with their nick before check_room_existence runs.
  // leaveRoom and destroyRoom set Rejoin to 0, which keeps those rooms out of this list.
  Statement rooms = prepare(db, "SELECT Jid,Nick FROM XmppRooms WHERE ProfileId=? AND Rejoin=1", {id});
  while (step_row(db, rooms)) rejoin[{profile, column_text(rooms, 0)}] = column_text(rooms, 1);
  check_room_existence(profile);
}

// Clears what was only true during the session for this one account. The maps are keyed by account
// and address, so the entries of other accounts must survive each loop.
void Runtime::Impl::on_disconnected(int profile, int code) {
  for (auto it = presence.begin(); it != presence.end();) {
    // erase returns the next iterator; advancing the erased one would be invalid.
    it = it->first.first == profile ? presence.erase(it) : std::next(it);
  }
  // Room states are changed rather than removed, so the rooms command shows "Disconnected" instead
  // of its default "Not joined".
  for (auto& [key, state] : room_states) {
    if (key.first == profile) state = "Disconnected";
  }
  for (auto it = occupants.begin(); it != occupants.end();) {
    it = it->first.first == profile ? occupants.erase(it) : std::next(it);
  }
  // Operations still waiting for an answer are dropped along with the session they were sent in.
  for (auto it = room_operations.begin(); it != room_operations.end();) {
    it = it->first.first == profile ? room_operations.erase(it) : std::next(it);
  }
  // Code 0 is a plain disconnect; another value is put in the text, so 7 reads "Connection failed
  // (7)".
  states[profile] = code != 0 ? "Connection failed (" + std::to_string(code) + ")" : "Disconnected";
  // The per-device entries are gone by now, so every roster row of the account gets the same Show
  // value in the database as well.
  exec(db, "UPDATE XmppRoster SET Show=5 WHERE ProfileId=?", {std::to_string(profile)});
  write_log("XMPP account " + std::to_string(profile) + " disconnected, code=" + std::to_string(code));
}

// Keeps one entry per device of a contact and then lets store_contact_presence work from the
// updated set. For "a@b/phone" the contact is "a@b" and the resource "phone".
void Runtime::Impl::update_contact_presence(int profile, const std::string& from, int show,
                                            const std::string& status) {
  const std::string contact = bare_jid(from);
  const size_t slash = from.find('/');
  const std::string resource = slash == std::string::npos ? "" : from.substr(slash + 1);
  // The subscript creates an empty entry for a contact seen for the first time, so the code below
  // needs no lookup that can fail.
  ResourcePresence& entry = presence[{profile, contact}];
  if (show == kShowOffline) {
    // An offline presence without a resource speaks for the whole contact and removes all devices.
    // With a resource it removes just that one, so a contact who closes the phone can still be
    // online on a desktop.
    if (resource.empty()) {
      entry.clear();
    } else {
      entry.erase(resource);
    }
  } else {
    entry[resource] = {show, status};
  }
  store_contact_presence(profile, contact);
}

void Runtime::Impl::on_message(int profile, const std::string& from, const std::string& body, const std::string& id,
                               const std::string& stanza_id) {
  // The stanza id is preferred and the message's own id is the fallback. The choice matters
  // because store_message detects duplicates by this value, and push_inbox_message also tries the
  // server's id first. The empty stamp makes the current time the message date.
  store_message(profile, from, body, true, stanza_id.empty() ? id : stanza_id, false, "", "");
}

// Works out the direction, as the archive holds both sides of a conversation. The message is filed
// under the other party: with own account "a@b", a message from "a@b/phone" to "c@b" is stored as
// outgoing under "c@b".
void Runtime::Impl::on_archived_message(int profile, const std::string& from, const std::string& to,
                                        const std::string& text, const std::string& id, const std::string& stamp) {
  auto own = running.find(profile);
  // Bare addresses are compared so that messages from the user's other devices count as own. If
  // the account isn't in running, the message is treated as incoming.
  const bool outgoing = own != running.end() && bare_jid(from) == bare_jid(own->second);
  store_message(profile, outgoing ? to : from, text, !outgoing, id, false, "", stamp);
}

// A message the user sent from another device is filed under its recipient as outgoing, so it
// doesn't raise the unread count.
void Runtime::Impl::on_sent_carbon(int profile, const std::string& to, const std::string& body,
                                   const std::string& id) {
  store_message(profile, to, body, false, id, false, "", "");
}

}  // namespace quillon::xmpp
