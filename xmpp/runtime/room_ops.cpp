// Room commands: list, discover, join, create, configure, destroy, invite,
// kick, decline and leave.

#include <stdexcept>

#include "xmpp/runtime/ops.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Returns an empty string when the account isn't running or its address has no "@".
std::string own_domain(Runtime::Impl& r, int profile) {
  auto own = r.running.find(profile);
  if (own == r.running.end()) return "";
  const size_t at = own->second.find('@');
  return at == std::string::npos ? "" : own->second.substr(at + 1);
}

std::string complete_room(Runtime::Impl& r, int profile, const std::string& room) {
  if (room.find('@') != std::string::npos) return room;
  return room + "@conference." + own_domain(r, profile);
}

bool valid_room(const std::string& a) {
  // The last test allows at most one "@": find and rfind agree when there is a single one, and
  // also when there is none, which complete_room has ruled out by then. The slash keeps addresses
  // with a nick or resource out.
  return !a.empty() && a.front() != '@' && a.back() != '@' && a.find_first_of(" \t\r\n/") == std::string::npos &&
         a.find('@') == a.rfind('@');
}

// Changes only ASCII capitals and spaces, so "Team Room" becomes "team-room" and UTF-8 bytes stay
// intact. Other whitespace remains and is then refused by valid_room.
void room_slug(std::string& name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '-';
  }
}

// Joins stored rooms with the live state held in memory. Without browse it lists the rooms the
// user hasn't left; with browse, those from the last discovery or with a recorded inviter, whether
// left or not. Needs no connection.
std::string rooms(const Command& c, int profile, const std::string& profile_text) {
  Runtime::Impl& r = c.runtime;
  const bool browse = c.flag("browse");
  Statement rows = prepare(r.db,
                           "SELECT Jid,json_object('jid',Jid,'name',Name,'nick',Nick,'description',Description,'topic',"
                           "Topic,'public',Public,'rejoin',Rejoin,'invitedBy',InvitedBy,'reason',Reason) FROM XmppRooms "
                           "WHERE ProfileId=? AND DeletedOnServer=0 ORDER BY Rejoin DESC,Name,Jid",
                           {profile_text});
  // The subscript adds an empty list for an account that hasn't discovered any rooms, so the
  // search below needs no special case.
  const std::vector<std::string>& found = r.discovered_rooms[profile];
  std::string out = "[";
  bool first = true;
  while (step_row(r.db, rows)) {
    const std::string jid = column_text(rows, 0);
    if (!browse) {
      if (query_value(r.db, "SELECT LeftByUser FROM XmppRooms WHERE ProfileId=? AND Jid=?", {profile_text, jid}) == "1") {
        continue;
      }
    } else if (std::find(found.begin(), found.end(), jid) == found.end() &&
               query_value(r.db, "SELECT InvitedBy FROM XmppRooms WHERE ProfileId=? AND Jid=?", {profile_text, jid})
                   .empty()) {
      continue;
    }
    std::string row = column_text(rows, 1);
    // SQLite returns a complete object; its closing brace is removed so the live fields can be
    // appended, and the end of the loop puts it back.
    row.pop_back();
    auto error = r.invitation_errors.find({profile, jid});
    auto state = r.room_states.find({profile, jid});
    row += ",\"participants\":" + r.room_participants(profile, jid);
    row += ",\"invitationError\":" + json_quote(error != r.invitation_errors.end() ? error->second : "");
    row += ",\"state\":" + json_quote(state != r.room_states.end() ? state->second : "Not joined");
    // The array is opened outside the check, so a room without known occupants still gets an empty
    // list and the closing text below fits in both cases.
    row += ",\"occupants\":[";
    auto table = r.occupants.find({profile, jid});
    if (table != r.occupants.end()) {
      bool first_occupant = true;
      for (const auto& [nick, codes] : table->second) {
        row += (first_occupant ? "" : ",") + std::string("{\"nick\":") + json_quote(nick) +
               ",\"affiliation\":" + std::to_string(codes.second) + "}";
        first_occupant = false;
      }
    }
    row += "]}";
    out += (first ? "" : ",") + row;
    first = false;
  }
  return "{\"rooms\":" + out + "]}";
}

// Both ops end in join_room; creating differs in deriving the address from the typed name and
// saving the room's settings first.
std::string join_or_create(const Command& c, int profile, const std::string& profile_text, bool creating) {
  Runtime::Impl& r = c.runtime;
  const std::string name = c.field("name");
  std::string room;
  if (creating) {
    if (name.empty()) fail("Enter a room name");
    // The slug is made on a copy, as the name is stored as typed.
    room = name;
    room_slug(room);
  } else {
    room = bare_jid(c.field("jid"));
  }
  room = complete_room(r, profile, room);
  if (!valid_room(room)) fail("Enter a valid room address");
  const std::string reply = "{\"jid\":" + json_quote(room) + "}";
  // A room already joined is answered at once: no invites are read and createRoom doesn't touch
  // its stored settings.
  if (r.room_state(profile, room) == "Joined") return reply;
  std::vector<std::string> invites;
  // A request without an invites list gives no rows, so the list simply stays empty.
  Statement rows = prepare(r.db, "SELECT value FROM json_each(?, '$.invites')", {c.request});
  while (step_row(r.db, rows)) invites.push_back(column_text(rows, 0));
  if (creating) {
    // Creating a room that already has a row updates only these four columns, so its nick and
    // flags survive. The row is written before join_room is called.
    exec(r.db,
         "INSERT INTO XmppRooms(ProfileId,Jid,Name,Description,Topic,Public) VALUES(?,?,?,?,?,?) ON "
         "CONFLICT(ProfileId,Jid) DO UPDATE SET Name=excluded.Name,Description=excluded.Description,Topic="
         "excluded.Topic,Public=excluded.Public",
         {profile_text, room, name, c.field("description"), c.field("topic"), c.field("public", "1")});
  }
  r.join_room(profile, room, c.field("nick"), creating, invites);
  return reply;
}

// Sends new settings and stores them at once, without waiting for the server. The answer arrives
// later through the client's OnRoomConfigResult.
std::string configure(const Command& c, int profile, const std::string& profile_text) {
  Runtime::Impl& r = c.runtime;
  const std::string room = c.field("jid");
  r.require_room_affiliation(profile, room, true);
  // The state set further down blocks a second change while the first is unanswered, which would
  // otherwise overwrite the saved settings with unconfirmed ones.
  if (r.room_state(profile, room) == "Configuring") fail("Room configuration is still pending");
  const std::string name = c.field("name"), description = c.field("description"), topic = c.field("topic");
  const bool is_public = c.field("public", "1") == "1";
  Statement row =
      prepare(r.db, "SELECT Name,Description,Topic,Public FROM XmppRooms WHERE ProfileId=? AND Jid=?", {profile_text, room});
  // The old values must be copied before the update below replaces them in the table.
  if (step_row(r.db, row)) {
    r.saved_room_settings[{profile, room}] =
        SavedRoomSettings{column_text(row, 0), column_text(row, 1), column_text(row, 2), column_text(row, 3)};
  }
  // The request goes out first, so if it throws, neither the pending state nor the table has
  // changed.
  r.client->send_room_configuration(profile, room, name, description, true, is_public, !is_public);
  r.room_states[{profile, room}] = "Configuring";
  r.room_operations[{profile, room}] = PendingRoomOperation{r.now(), false, {}};
  exec(r.db, "UPDATE XmppRooms SET Name=?,Description=?,Topic=?,Public=? WHERE ProfileId=? AND Jid=?",
       {name, description, topic, is_public ? "1" : "0", profile_text, room});
  return "{}";
}

std::string invite(const Command& c, int profile, const std::string& profile_text) {
  Runtime::Impl& r = c.runtime;
  const std::string room = c.field("jid");
  if (r.room_state(profile, room) != "Joined") fail("Join the room before inviting a member");
  const std::string nick = query_value(r.db, "SELECT Nick FROM XmppRooms WHERE ProfileId=? AND Jid=?", {profile_text, room});
  // The grant is passed only if the user's own entry, found by the stored nick, has an affiliation
  // code of at least 2. A missing table or entry leaves it false, and the invitation is still
  // sent.
  bool grant = false;
  auto table = r.occupants.find({profile, room});
  if (table != r.occupants.end()) {
    auto own = table->second.find(nick);
    grant = own != table->second.end() && own->second.second >= 2;
  }
  const std::string to = c.field("to");
  if (to.find('@') == std::string::npos) fail("Enter the contact's XMPP address");
  // The error of an earlier invitation is removed before sending, so one shown by the rooms
  // command afterwards belongs to this attempt or a later one.
  r.invitation_errors.erase({profile, room});
  r.client->InviteToRoom(profile, room, to, c.field("reason"), grant);
  return "{}";
}

}  // namespace

// The body must not start a transaction of its own, as SQLite doesn't nest BEGIN; store_message is
// therefore unsuitable inside it. The exception of the body reaches the caller after the rollback.
void in_transaction(sqlite3* db, const std::function<void()>& body) {
  exec(db, "BEGIN IMMEDIATE");
  try {
    body();
    // The commit is inside the try block, so a commit that fails is rolled back too and leaves no
    // open transaction.
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool run_stored_room_op(const Command& c, const std::string& op, int profile, const std::string& profile_text,
                        std::string& reply) {
  Runtime::Impl& r = c.runtime;
  if (op == "rooms") {
    reply = rooms(c, profile, profile_text);
  } else if (op == "declineRoom") {
    r.decline_room_invitation(profile, c.field("jid"));
    reply = "{}";
  } else if (op == "leaveRoom") {
    const std::string room = bare_jid(c.field("jid"));
    // The room, its conversation and its invitation change together or not at all. LeftByUser=1 is
    // what store_message checks to drop late messages and rooms() to hide the room.
    in_transaction(r.db, [&] {
      exec(r.db, "UPDATE XmppRooms SET Rejoin=0,LeftByUser=1,InvitedBy='',Reason='' WHERE ProfileId=? AND Jid=?",
           {profile_text, room});
      exec(r.db,
           "UPDATE MessageSummaries SET IsArchived=1,newMsgCnt=0 WHERE IsXmpp=1 AND IsGroupChat=1 AND XmppProfileId=? "
           "AND Jid=?",
           {profile_text, room});
      r.resolve_invitation(profile, "room", room);
    });
    // The state in memory changes only after the commit; if the transaction throws, the room still
    // counts as it did before.
    r.room_operations.erase({profile, room});
    r.occupants.erase({profile, room});
    r.room_states[{profile, room}] = "Left";
    // Leaving works without a client, since the stored flags alone keep the room from being
    // rejoined at the next login.
    if (r.client) r.client->send_room_leave(profile, room);
    reply = "{}";
  } else {
    return false;
  }
  return true;
}

// The dispatcher has already checked the connection, so client is used here without a test. The
// default reply stands for the ops that only send something.
bool run_connected_room_op(const Command& c, const std::string& op, int profile, const std::string& profile_text,
                           std::string& reply) {
  Runtime::Impl& r = c.runtime;
  reply = "{}";
  if (op == "discoverRooms") {
    std::string server = c.field("server");
    if (server.empty()) server = "conference." + own_domain(r, profile);
    // Only starts the search. The rooms arrive later through OnRoomList and are then read with the
    // rooms op and its browse flag.
    r.client->query_rooms(profile, server);
  } else if (op == "joinRoom" || op == "createRoom") {
    reply = join_or_create(c, profile, profile_text, op == "createRoom");
  } else if (op == "configureRoom") {
    reply = configure(c, profile, profile_text);
  } else if (op == "destroyRoom") {
    const std::string room = c.field("jid");
    // The affiliation is checked before anything is sent. Destroying passes true as the last
    // argument, as configuring does, while kicking passes false.
    r.require_room_affiliation(profile, room, true);
    r.client->send_room_destroy(profile, room, "");
    // Clears the flag that on_connected reads, so the destroyed room isn't queued for rejoining at
    // the next login.
    exec(r.db, "UPDATE XmppRooms SET Rejoin=0 WHERE ProfileId=? AND Jid=?", {profile_text, room});
  } else if (op == "kickRoom") {
    const std::string room = c.field("jid");
    r.require_room_affiliation(profile, room, false);
    r.client->KickFromRoom(profile, room, c.field("nick"), "");
  } else if (op == "inviteRoom") {
    reply = invite(c, profile, profile_text);
  } else {
    return false;
  }
  return true;
}

}  // namespace quillon::xmpp
