// Group chat rooms on the runtime side: joins and configurations watched
// for 15 s, rejoin after each connect, rooms the server no longer has, and
// what the client reports about rooms.

#include <stdexcept>

#include "xmpp/runtime/ops.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// Moves each room through a short life kept as text in room_states, from "Joining", through
// "Configuring" if the server says the room is new, to "Joined" or a text telling why it failed.
// Commands and server callbacks change that text along with the occupants and the pending entry in
// room_operations, while the XmppRooms table keeps what must outlast the process. A pending entry
// stays until an answer, a departure or expire_room_operations removes it. Database writes come
// before the map changes wherever a failed write must leave the room's state alone.
constexpr auto kRoomOperationLimit = std::chrono::seconds(15);

}  // namespace

// Looks the room up without adding an entry, so asking about an unknown room yields an empty
// string and leaves the map as it was.
std::string Runtime::Impl::room_state(int profile, const std::string& room) const {
  auto it = room_states.find({profile, room});
  return it == room_states.end() ? "" : it->second;
}

void Runtime::Impl::join_room(int profile, const std::string& room, const std::string& nick_wanted, bool creating,
                              const std::vector<std::string>& invitees) {
  const ProfileAddress key{profile, room};
  // A second join while one is pending does nothing, so it neither restarts the 15 s nor replaces
  // the creating flag and the invitees.
  if (room_state(profile, room) == "Joining") return;
  std::string nick = nick_wanted;
  if (nick.empty()) {
    auto own = running.find(profile);
    const std::string jid = own != running.end() ? own->second : "";
    // The fallback nickname is the account's local part: "alice@localhost" gives "alice". A
    // profile that is not running gives an empty nickname, which is refused below.
    nick = jid.substr(0, jid.find('@'));
  }
  // The nickname follows a slash in the occupant's address, so one with its own slash is refused.
  // This comes before any write, so a refused join changes nothing.
  if (nick.empty() || nick.find('/') != std::string::npos) throw std::runtime_error("Enter a valid room nickname");
  const std::string id = std::to_string(profile);
  // One write: a kill between the two would leave a room the user left
  // with its conversation shown again.
  in_transaction(db, [&] {
    // Must be read before the upsert, which sets LeftByUser to 0. Only a room the user had left
    // gets its conversation out of the archive.
    if (query_value(db, "SELECT LeftByUser FROM XmppRooms WHERE ProfileId=? AND Jid=?", {id, room}) == "1") {
      exec(db,
           "UPDATE MessageSummaries SET IsArchived=0 WHERE IsXmpp=1 AND IsGroupChat=1 AND XmppProfileId=? AND Jid=?",
           {id, room});
    }
    // An existing row keeps its name, topic and Rejoin flag; only the nickname and the two "gone"
    // flags change.
    exec(db,
         "INSERT INTO XmppRooms(ProfileId,Jid,Nick) VALUES(?,?,?) ON CONFLICT(ProfileId,Jid) DO UPDATE SET "
         "Nick=excluded.Nick,LeftByUser=0,DeletedOnServer=0",
         {id, room, nick});
  });
  // Set only once the transaction has succeeded. Were the room marked "Joining" before a write
  // that failed, the next attempt would return early at the top.
  room_states[key] = "Joining";
  occupants.erase(key);
  room_operations[key] = PendingRoomOperation{now(), creating, invitees};
  if (client) client->send_room_join(profile, room, nick);
}

void Runtime::Impl::require_room_affiliation(int profile, const std::string& room, bool owner) {
  // Affiliations are filed under nicknames, so the stored nickname is the key to the user's own
  // entry. Someone not among the occupants keeps -1 and fails both checks. An owner has 3 and
  // passes both; a value of 1 passes neither.
  const std::string nick =
      query_value(db, "SELECT Nick FROM XmppRooms WHERE ProfileId=? AND Jid=?", {std::to_string(profile), room});
  int affiliation = -1;
  auto table = occupants.find({profile, room});
  if (table != occupants.end()) {
    auto own = table->second.find(nick);
    if (own != table->second.end()) affiliation = own->second.second;
  }
  if (owner && affiliation < 3) throw std::runtime_error("Only the room owner can do this");
  if (!owner && affiliation < 2) throw std::runtime_error("Only room administrators can do this");
}

void Runtime::Impl::restore_room_settings(int profile, const std::string& room) {
  auto it = saved_room_settings.find({profile, room});
  if (it == saved_room_settings.end()) return;
  // Copied because erasing the entry destroys what the iterator points to. With nothing saved, as
  // for a plain join, the method leaves the row alone.
  const SavedRoomSettings saved = it->second;
  saved_room_settings.erase(it);
  exec(db, "UPDATE XmppRooms SET Name=?,Description=?,Topic=?,Public=? WHERE ProfileId=? AND Jid=?",
       {saved.name, saved.description, saved.topic, saved.is_public, std::to_string(profile), room});
}

void Runtime::Impl::expire_room_operations() {
  const Clock::time_point current = now();
  for (auto it = room_operations.begin(); it != room_operations.end();) {
    const ProfileAddress key = it->first;
    const std::string state = room_state(key.first, key.second);
    // on_room_joined leaves the pending entry in place, so a finished join is cleared here,
    // whatever its age.
    if (state == "Joined" && !it->second.creating) {
      it = room_operations.erase(it);
      continue;
    }
    if (state == "Joined") {
      // The confirmation came without "created": somebody else's room.
      it = room_operations.erase(it);
      if (client) client->send_room_leave(key.first, key.second);
      room_states[key] = "Room already exists; join it instead";
      // The entry is already erased, so lower_bound gives the next one in key order. Looking it up
      // again avoids holding an iterator across the call to the client.
      it = room_operations.lower_bound(key);
      continue;
    }
    // Exactly 15 s still counts as pending; the operation ends on the first pass after that.
    if (current - it->second.started <= kRoomOperationLimit) {
      ++it;
      continue;
    }
    const bool configuring = state == "Configuring";
    it = room_operations.erase(it);
    // Puts back the name, description, topic and visibility from before an unanswered
    // configuration. A join that timed out has usually saved none, and then this does nothing.
    restore_room_settings(key.first, key.second);
    if (client) client->send_room_leave(key.first, key.second);
    room_states[key] = configuring ? "Room configuration timed out" : "Room join timed out";
    it = room_operations.lower_bound(key);
  }
}

void Runtime::Impl::check_room_existence(int profile) {
  if (!client || !client->IsConnected(profile)) return;
  // Noted only when connected, so a call made while offline does not count as a check.
  last_room_check[profile] = now();
  const std::string id = std::to_string(profile);
  std::vector<std::string> rooms;
  // The addresses are collected first and queried afterwards, so the client is not called in the
  // middle of reading the table that on_room_existence may lead to changing.
  Statement rows = prepare(db, "SELECT Jid FROM XmppRooms WHERE ProfileId=? AND LeftByUser=0 AND DeletedOnServer=0", {id});
  while (step_row(db, rows)) rooms.push_back(column_text(rows, 0));
  for (const std::string& room : rooms) client->query_room_existence(profile, room);
}

void Runtime::Impl::mark_room_deleted(int profile, const std::string& room) {
  const std::string id = std::to_string(profile);
  // SQLite does not nest BEGIN, so the caller must not have a transaction open. It stands outside
  // the try because a failed BEGIN leaves nothing to roll back.
  exec(db, "BEGIN IMMEDIATE");
  try {
    exec(db, "UPDATE XmppRooms SET DeletedOnServer=1,Rejoin=0,InvitedBy='',Reason='' WHERE ProfileId=? AND Jid=?",
         {id, room});
    exec(db,
         "UPDATE MessageSummaries SET IsArchived=1,newMsgCnt=0 WHERE IsXmpp=1 AND IsGroupChat=1 AND XmppProfileId=? "
         "AND Jid=?",
         {id, room});
    resolve_invitation(profile, "room", room);
    exec(db, "COMMIT");
  } catch (...) {
    // The result is ignored so that the caller gets the error that broke the transaction, not one
    // from the rollback.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  const ProfileAddress key{profile, room};
  // Forgotten only after the commit; a failed write leaves the session's view of the room intact.
  room_states.erase(key);
  occupants.erase(key);
  rejoin.erase(key);
}

void Runtime::Impl::on_room_joined(int profile, const std::string& room) {
  const std::string id = std::to_string(profile);
  // A confirmation can arrive after the user has left the room. Accepting it would set Rejoin
  // again and bring the conversation back.
  if (query_value(db, "SELECT LeftByUser FROM XmppRooms WHERE ProfileId=? AND Jid=?", {id, room}) == "1") return;
  // The room to rejoin, its invitation closed and its conversation come
  // together, or none of them.
  in_transaction(db, [&] {
    exec(db, "UPDATE XmppRooms SET Rejoin=1,InvitedBy='',Reason='' WHERE ProfileId=? AND Jid=?", {id, room});
    resolve_invitation(profile, "room", room);
    ensure_conversation(profile, room, true);
  });
  // A later self-presence must not end a configuration that is still
  // awaiting its answer.
  std::string& state = room_states[{profile, room}];
  if (state != "Configuring") state = "Joined";
  write_log("XMPP room joined");
}

void Runtime::Impl::on_room_created(int profile, const std::string& room) {
  Statement row = prepare(db, "SELECT Name,Description,Topic,Public FROM XmppRooms WHERE ProfileId=? AND Jid=?",
                          {std::to_string(profile), room});
  // Without a row there are no settings to send, and the state stays as it is.
  if (!step_row(db, row)) return;
  const bool is_public = column_text(row, 3) == "1";
  if (client) client->send_room_configuration(profile, room, column_text(row, 0), column_text(row, 1), true, is_public,
                                              !is_public);
  // The pending entry keeps its start time, so for a new room the 15 s cover the join and the
  // configuration together.
  room_states[{profile, room}] = "Configuring";
  write_log("XMPP room configuration submitted");
}

void Runtime::Impl::on_room_left(int profile, const std::string& room) {
  const ProfileAddress key{profile, room};
  std::string& state = room_states[key];
  // The old state decides the text: leaving while still "Joining" means the server turned the join
  // down, and anything else is an ordinary departure.
  state = state == "Joining" ? "Unable to join room" : "Left";
  // Clears the flag on_room_existence asks for, so the next connect does not bring the room back.
  exec(db, "UPDATE XmppRooms SET Rejoin=0 WHERE ProfileId=? AND Jid=?", {std::to_string(profile), room});
  occupants.erase(key);
  room_operations.erase(key);
  write_log("XMPP room left or join rejected");
}

void Runtime::Impl::on_room_configured(int profile, const std::string& room, bool accepted) {
  const ProfileAddress key{profile, room};
  // An answer that comes after the timeout or after leaving finds another state and is ignored.
  if (room_state(profile, room) != "Configuring") return;
  const std::string id = std::to_string(profile);
  if (!accepted) {
    restore_room_settings(profile, room);
    if (client) client->send_room_leave(profile, room);
    room_states[key] = "Room configuration failed";
    room_operations.erase(key);
    return;
  }
  const std::string topic = query_value(db, "SELECT Topic FROM XmppRooms WHERE ProfileId=? AND Jid=?", {id, room});
  if (!topic.empty() && client) client->send_room_subject(profile, room, topic);
  auto operation = room_operations.find(key);
  if (operation != room_operations.end() && client) {
    // Invitations wait until the server has accepted the configuration, so nobody is called into a
    // room that is still being set up.
    for (const std::string& invitee : operation->second.invitees) client->InviteToRoom(profile, room, invitee, "", true);
  }
  // The new settings are now final, so the copy kept for undoing them must go; a later timeout
  // would otherwise restore outdated values.
  saved_room_settings.erase(key);
  exec(db,
       "UPDATE MessageSummaries SET Name=(SELECT Name FROM XmppRooms WHERE ProfileId=? AND Jid=?),RoomDescription=("
       "SELECT Description FROM XmppRooms WHERE ProfileId=? AND Jid=?),RoomTopic=(SELECT Topic FROM XmppRooms WHERE "
       "ProfileId=? AND Jid=?),IsPublicRoom=(SELECT Public FROM XmppRooms WHERE ProfileId=? AND Jid=?) WHERE IsXmpp=1 "
       "AND IsGroupChat=1 AND XmppProfileId=? AND Jid=?",
       {id, room, id, room, id, room, id, room, id, room});
  room_operations.erase(key);
  room_states[key] = "Joined";
  write_log("XMPP room configuration accepted");
}

void Runtime::Impl::on_room_existence(int profile, const std::string& room, bool exists) {
  const ProfileAddress key{profile, room};
  auto operation = room_operations.find(key);
  // A room being created may not exist yet, and a "no" would wrongly mark it deleted.
  if (operation != room_operations.end() && operation->second.creating) return;
  if (!exists) {
    mark_room_deleted(profile, room);
    return;
  }
  auto entry = rejoin.find(key);
  if (entry == rejoin.end()) return;
  const std::string nick = entry->second;
  // Taken out before joining, so one connect leads to at most one rejoin even if the room answers
  // again.
  rejoin.erase(entry);
  // Asked again because the user may have left, or the room been deleted, since the entry was
  // made.
  if (query_value(db,
                  "SELECT Rejoin FROM XmppRooms WHERE ProfileId=? AND Jid=? AND LeftByUser=0 AND DeletedOnServer=0",
                  {std::to_string(profile), room}) == "1") {
    join_room(profile, room, nick, false, {});
  }
}

void Runtime::Impl::on_group_message(int profile, const std::string& room, const std::string& nick,
                                     const std::string& body, const std::string& id, const std::string& stamp) {
  const std::string own =
      query_value(db, "SELECT Nick FROM XmppRooms WHERE ProfileId=? AND Jid=?", {std::to_string(profile), room});
  // The room sends a member's own messages back too; a sender nickname equal to the stored one
  // makes the message outgoing.
  store_message(profile, room, body, nick != own, id, true, nick, stamp);
}

void Runtime::Impl::on_occupant_changed(int profile, const std::string& room, const std::string& nick, int show,
                                        int affiliation) {
  Occupants& table = occupants[{profile, room}];
  if (show == kShowOffline) {
    table.erase(nick);
  } else {
    table[nick] = {show, affiliation};
  }
}

void Runtime::Impl::on_invitation_rejected(int profile, const std::string& room) {
  invitation_errors[{profile, room}] = "The room server rejected the invitation";
  write_log("XMPP room invitation rejected");
}

void Runtime::Impl::on_room_discovered(int profile, const std::string& room, const std::string& name) {
  // A discovery without a name keeps the name already known.
  exec(db,
       "INSERT INTO XmppRooms(ProfileId,Jid,Name) VALUES(?,?,?) ON CONFLICT(ProfileId,Jid) DO UPDATE SET Name=CASE "
       "WHEN excluded.Name<>'' THEN excluded.Name ELSE Name END",
       {std::to_string(profile), room, name});
}

void Runtime::Impl::on_upload_slot(int profile, const std::string& request_id, const std::string& put_url,
                                   const std::string& get_url,
                                   const std::vector<std::pair<std::string, std::string>>& headers) {
  auto it = upload_slots.find(request_id);
  // An answer nobody waits for, or one for another profile, is dropped.
  if (it == upload_slots.end() || it->second.profile != profile) return;
  it->second.done = true;
  it->second.put_url = put_url;
  it->second.get_url = get_url;
  it->second.headers = headers;
}

}  // namespace quillon::xmpp
