// Conversations, messages and contacts; account removal and the presence
// of one account.

#include <stdexcept>

#include "xmpp/runtime/ops.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

std::string complete(Runtime::Impl& r, int profile, const std::string& address) {
  if (address.find('@') != std::string::npos) return address;
  auto own = r.running.find(profile);
  if (own == r.running.end()) return address;
  const size_t at = own->second.find('@');
  return at == std::string::npos ? address : address + own->second.substr(at);
}

// An address without '@' passes, because both searches then give npos. An empty name that was
// completed to "@example.org" is refused by the front test.
bool valid_address(const std::string& a) {
  return !a.empty() && a.front() != '@' && a.back() != '@' && a.find_first_of(" \t\r\n/") == std::string::npos &&
         a.find('@') == a.rfind('@');
}

// Lists the conversation oldest first and, as a side effect, marks it read.
std::string messages(const Command& c, const std::string& profile) {
  sqlite3* db = c.runtime.db;
  const std::string jid = bare_jid(c.field("jid"));
  const std::string group = c.field("group", "0");
  Statement rows = prepare(db,
                           "SELECT json_object('id',t.Id,'text',t.Text,'incoming',t.Incoming,'date',t.Date,"
                           "'delivered',t.Delivered,'sender',t.RemoteUser) FROM TextMessage t JOIN MessageSummaries m "
                           "ON m.Id=t.MessageSummaryId WHERE t.LocalDeleted=0 AND m.IsXmpp=1 AND m.XmppProfileId=? AND "
                           "m.Jid=? AND m.IsGroupChat=? ORDER BY julianday(t.Date),t.Id",
                           {profile, jid, group});
  std::string list = "[";
  bool first = true;
  while (step_row(db, rows)) {
    if (!first) list += ",";
    first = false;
    list += column_text(rows, 0);
  }
  list += "]";
  // The update runs only when something is unread. SQLite counts matched rows as changed even if
  // the value stays the same, so an unconditional update would discard the kept snapshot each time
  // a conversation is opened.
  if (query_value(db,
                  "SELECT 1 FROM MessageSummaries WHERE IsXmpp=1 AND XmppProfileId=? AND Jid=? AND IsGroupChat=? AND "
                  "newMsgCnt<>0 LIMIT 1",
                  {profile, jid, group}) == "1") {
    exec(db, "UPDATE MessageSummaries SET newMsgCnt=0 WHERE IsXmpp=1 AND XmppProfileId=? AND Jid=? AND IsGroupChat=?",
         {profile, jid, group});
  }
  // Stays JSON null for a group chat or for an address that is not in the roster.
  std::string buddy = "null";
  if (group != "1") {
    const std::string row = query_value(
        db, "SELECT json_object('name',Name,'jid',Jid,'imageHex',hex(LocalImage)) FROM XmppRoster WHERE ProfileId=? "
            "AND Jid=?",
        {profile, jid});
    if (!row.empty()) buddy = row;
  }
  return "{\"messages\":" + list + ",\"buddy\":" + buddy + "}";
}

// Finds the conversation through the message, profile, address and chat kind together, so an id
// from another conversation is refused. The message row remains, emptied and marked LocalDeleted.
std::string delete_message(const Command& c, const std::string& profile) {
  sqlite3* db = c.runtime.db;
  const std::string conversation = query_value(
      db, "SELECT m.Id FROM MessageSummaries m JOIN TextMessage t ON t.MessageSummaryId=m.Id WHERE t.Id=? AND "
          "m.IsXmpp=1 AND m.XmppProfileId=? AND m.Jid=? AND m.IsGroupChat=?",
      {c.field("id"), profile, bare_jid(c.field("jid")), c.field("group", "0")});
  if (conversation.empty()) fail("The message is no longer available");
  in_transaction(db, [&] {
    exec(db, "UPDATE TextMessage SET LocalDeleted=1,Text='' WHERE Id=? AND MessageSummaryId=?",
         {c.field("id"), conversation});
    // Rebuilds the summary from the newest message left. With "a" at 10:00 and "b" at 11:00,
    // deleting "b" shows "a" and 10:00; deleting "a" as well empties the text, keeps the last date
    // and archives the conversation, which takes it out of the snapshot. It shares a transaction
    // with the deletion so that the two cannot disagree.
    exec(db,
         "UPDATE MessageSummaries SET Text=coalesce((SELECT Text FROM TextMessage WHERE MessageSummaryId=? AND "
         "LocalDeleted=0 ORDER BY julianday(Date) DESC,Id DESC LIMIT 1),''),Date=coalesce((SELECT Date FROM "
         "TextMessage WHERE MessageSummaryId=? AND LocalDeleted=0 ORDER BY julianday(Date) DESC,Id DESC LIMIT "
         "1),Date),newMsgCnt=0,IsArchived=CASE WHEN EXISTS(SELECT 1 FROM TextMessage WHERE MessageSummaryId=? AND "
         "LocalDeleted=0) THEN 0 ELSE 1 END WHERE Id=?",
         {conversation, conversation, conversation, conversation});
  });
  return "{}";
}

std::string delete_conversation(const Command& c, const std::string& profile) {
  sqlite3* db = c.runtime.db;
  const std::string id = c.field("id");
  // coalesce lets profile 0 and an empty address match rows where those columns are null. Its
  // result has no column affinity, so without the CAST the bound text '0' would never equal the
  // integer 0.
  if (id.empty() || query_value(db,
                                "SELECT count(*) FROM MessageSummaries WHERE Id=? AND "
                                "coalesce(XmppProfileId,0)=CAST(? AS INTEGER) AND coalesce(Jid,'')=?",
                                {id, profile, c.field("jid")}) != "1") {
    fail("The conversation is no longer available");
  }
  in_transaction(db, [&] {
    // An XMPP conversation is emptied and archived but keeps its rows; others are removed
    // outright, messages before their summary.
    if (query_value(db, "SELECT IsXmpp FROM MessageSummaries WHERE Id=?", {id}) == "1") {
      exec(db, "UPDATE TextMessage SET LocalDeleted=1,Text='' WHERE MessageSummaryId=?", {id});
      exec(db, "UPDATE MessageSummaries SET Text='',newMsgCnt=0,IsArchived=1 WHERE Id=?", {id});
    } else {
      exec(db, "DELETE FROM TextMessage WHERE MessageSummaryId=?", {id});
      exec(db, "DELETE FROM MessageSummaries WHERE Id=?", {id});
    }
  });
  return "{}";
}

std::string send(const Command& c, int profile, const std::string& profile_text) {
  Runtime::Impl& r = c.runtime;
  const std::string jid = complete(r, profile, bare_jid(c.field("jid")));
  const std::string text = c.field("text");
  const bool group = c.flag("group");
  // A group message needs the room to be in the "Joined" state for this profile. Being listed in
  // XmppRooms is not enough.
  if (group) {
    auto state = r.room_states.find({profile, jid});
    if (state == r.room_states.end() || state->second != "Joined") fail("Join the room before sending messages");
  }
  if (jid.empty() || text.empty()) fail("Enter a recipient and message");
  const int sent = group ? r.client->send_group_message(profile, jid, text) : r.client->SendChat(profile, jid, text);
  if (sent < 0) fail("Message could not be sent");
  // Stored only after the client took the message, so a failed send leaves no row. last_sent_id
  // refers to the latest send, so no other send may come between the two calls.
  r.store_message(profile, jid, text, false, r.client->last_sent_id(), group,
                  query_value(r.db, "SELECT Nick FROM XmppRooms WHERE ProfileId=? AND Jid=?", {profile_text, jid}),
                  "");
  return "{}";
}

// Asks the archive for messages from the newest stored one onwards. The reply is just an empty
// object and carries no messages.
std::string history(const Command& c, int profile, const std::string& profile_text) {
  const std::string jid = bare_jid(c.field("jid"));
  const bool group = c.flag("group");
  // max() over no rows still yields one row holding null, so an empty conversation falls back to
  // the last seven days. Locally deleted messages count towards the newest date, since
  // LocalDeleted is not tested.
  const std::string start = query_value(
      c.runtime.db,
      "SELECT coalesce(strftime('%Y-%m-%dT%H:%M:%SZ',max(t.Date)),strftime('%Y-%m-%dT%H:%M:%SZ','now','-7 days')) "
      "FROM TextMessage t JOIN MessageSummaries m ON m.Id=t.MessageSummaryId WHERE m.IsXmpp=1 AND m.XmppProfileId=? "
      "AND m.Jid=? AND m.IsGroupChat=?",
      {profile_text, jid, group ? "1" : "0"});
  c.runtime.client->QueryArchive(profile, jid, start, group, "", false);
  return "{}";
}

std::string save_buddy(const Command& c, int profile, const std::string& profile_text) {
  Runtime::Impl& r = c.runtime;
  const std::string jid = complete(r, profile, bare_jid(c.field("jid")));
  if (!valid_address(jid)) fail("Enter a valid XMPP address");
  const std::string name = c.field("name", jid);
  // Tells a missing imageHex, which leaves the photo alone, from an empty one, which clears it. An
  // explicit JSON null counts as present and is refused below, as its type is not text.
  const bool has_photo = !query_value(r.db, "SELECT json_type(?,'$.imageHex')", {c.request}).empty();
  std::string photo;
  if (has_photo) {
    if (query_value(r.db, "SELECT json_type(?,'$.imageHex')", {c.request}) != "text") fail("Invalid buddy photo");
    const std::string hex = c.field("imageHex");
    // Two digits make one byte, so the limit is 2097152 bytes and an odd length cannot be decoded.
    // "41" gives 4*16+1 = 65.
    if (hex.size() > 4194304 || hex.size() % 2 != 0) fail("Invalid buddy photo");
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int high = hex_digit_value(hex[i]), low = hex_digit_value(hex[i + 1]);
      if (high < 0 || low < 0) fail("Invalid buddy photo");
      photo += static_cast<char>(high * 16 + low);
    }
  }
  // Comes after the address and photo checks, so invalid input reaches neither the server nor the
  // roster table.
  r.client->AddContact(profile, jid, name, "");
  // On an existing contact only Name changes, so a stored photo survives. It also makes sure the
  // row exists for the photo update below.
  exec(r.db, "INSERT INTO XmppRoster(ProfileId,Jid,Name) VALUES(?,?,?) ON CONFLICT(ProfileId,Jid) DO UPDATE SET "
             "Name=excluded.Name",
       {profile_text, jid, name});
  if (has_photo) {
    // The empty string merely fills the first parameter; it is bound again as null or as a blob
    // before the first step, because SQLite refuses to rebind a statement that is running.
    // SQLITE_TRANSIENT has SQLite copy the bytes.
    Statement update = prepare(r.db, "UPDATE XmppRoster SET LocalImage=? WHERE ProfileId=? AND Jid=?",
                               {"", profile_text, jid});
    if (photo.empty()) {
      sqlite3_bind_null(update.get(), 1);
    } else {
      sqlite3_bind_blob(update.get(), 1, photo.data(), static_cast<int>(photo.size()), SQLITE_TRANSIENT);
    }
    while (step_row(r.db, update)) {
    }
  }
  r.write_log("XMPP buddy saved");
  return "{}";
}

}  // namespace

// Handles the ops that need only the database and the runtime, not r.client, so they work while
// the account is offline.
bool run_stored_op(const Command& c, const std::string& op, int profile, const std::string& profile_text,
                   std::string& reply) {
  Runtime::Impl& r = c.runtime;
  if (op == "deleteMessage") {
    reply = delete_message(c, profile_text);
  } else if (op == "deleteConversation") {
    reply = delete_conversation(c, profile_text);
  } else if (op == "delete") {
    // These statements do not touch MessageSummaries or TextMessage. The reload follows the
    // deletes so that the runtime sees the tables without the account.
    for (const char* sql :
         {"DELETE FROM XmppProfiles WHERE Id=?", "DELETE FROM XmppRoster WHERE ProfileId=?",
          "DELETE FROM XmppInvitations WHERE ProfileId=?", "DELETE FROM XmppInvitationDeliveries WHERE ProfileId=?"}) {
      exec(r.db, sql, {profile_text});
    }
    r.reload();
    reply = "{}";
  } else if (op == "messages") {
    reply = messages(c, profile_text);
  } else {
    return false;
  }
  (void)profile;
  return true;
}

// The caller must make sure r.client is set: it is used here without a null test. `reply` becomes
// "{}" even when the op is unknown and false is returned.
bool run_connected_op(const Command& c, const std::string& op, int profile, const std::string& profile_text,
                      std::string& reply) {
  Runtime::Impl& r = c.runtime;
  reply = "{}";
  if (op == "saveBuddy") {
    reply = save_buddy(c, profile, profile_text);
  } else if (op == "deleteBuddy") {
    const std::string jid = complete(r, profile, bare_jid(c.field("jid")));
    if (!valid_address(jid)) fail("Enter a valid XMPP address");
    r.client->RemoveContact(profile, jid);
    exec(r.db, "DELETE FROM XmppRoster WHERE ProfileId=? AND Jid=?", {profile_text, jid});
    r.write_log("XMPP buddy deleted");
  } else if (op == "send") {
    reply = send(c, profile, profile_text);
  } else if (op == "history") {
    reply = history(c, profile, profile_text);
  } else if (op == "presence") {
    // Needs imPresenceEnabled itself, while presenceAll also accepts xmppEnabled. Here `show` goes
    // to the client as given, and nothing is saved in Config.
    if (query_value(r.db, "SELECT coalesce(imPresenceEnabled,0) FROM Config LIMIT 1") != "1") {
      fail("IM & Presence is not enabled");
    }
    const int show = parse_int(c.field("show", "0"));
    if (show < 0 || show > 5) fail("Invalid presence");
    r.client->PublishPresence(profile, show, c.field("status").c_str());
  } else if (op == "addContact") {
    const std::string jid = c.field("jid");
    // The address is not completed with the account's domain as in saveBuddy, so a bare name is
    // refused.
    if (jid.empty() || jid.find('@') == std::string::npos) fail("Enter the contact's XMPP address");
    r.client->AddContact(profile, jid, c.field("name"), "");
    r.client->Subscribe(profile, jid, true);
  } else if (op == "subscription") {
    const std::string jid = c.field("jid");
    r.client->AnswerSubscription(profile, jid, c.flag("accept"));
    // The roster is keyed by bare address, so a resource is cut off first. Clearing Status is not
    // enough for the snapshot, which shows "Subscription requested" as long as a pending buddy
    // invitation exists; hence the call to resolve_invitation.
    exec(r.db, "UPDATE XmppRoster SET Status='',SubscriptionRequested=0 WHERE ProfileId=? AND Jid=?",
         {profile_text, bare_jid(jid)});
    r.resolve_invitation(profile, "buddy", jid);
  } else {
    return false;
  }
  return true;
}

}  // namespace quillon::xmpp
