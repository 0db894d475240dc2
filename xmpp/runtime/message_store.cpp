// XMPP messages as TextMessage rows under their MessageSummaries
// conversation, stored once per stanza id.

#include "xmpp/runtime/runtime_impl.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {

// Finds the conversation for an account and address or creates it. The group flag is part of the
// key, so a room and a contact with the same address stay separate. store_message calls this
// inside its transaction, which keeps another writer from creating the same row between the lookup
// and the insert.
std::string Runtime::Impl::ensure_conversation(int profile, const std::string& address, bool group) {
  const std::string id = std::to_string(profile);
  const std::string group_text = group ? "1" : "0";
  std::string existing = query_value(
      db, "SELECT Id FROM MessageSummaries WHERE IsXmpp=1 AND XmppProfileId=? AND Jid=? AND IsGroupChat=? LIMIT 1",
      {id, address, group_text});
  if (!existing.empty()) return existing;
  std::string name = query_value(db,
                                 group ? "SELECT Name FROM XmppRooms WHERE ProfileId=? AND Jid=?"
                                       : "SELECT Name FROM XmppRoster WHERE ProfileId=? AND Jid=?",
                                 {id, address});
  // Without a stored name the part before the "@" is used; if there is no "@", substr gets npos
  // and returns the whole address.
  if (name.empty()) name = address.substr(0, address.find('@'));
  const std::string now = query_value(db, "SELECT strftime('%Y-%m-%dT%H:%M:%fZ','now')");
  std::map<std::string, std::string> values = {{"Name", name},         {"Jid", address},
                                               {"IsXmpp", "1"},        {"XmppProfileId", id},
                                               {"IsGroupChat", group_text}, {"Date", now}};
  // The column is filled only where the table has it, as the insert would otherwise name an
  // unknown column.
  if (has_column(db, "MessageSummaries", "Transport")) values["Transport"] = "1";
  return std::to_string(insert_row(db, "MessageSummaries", values));
}

// Returns the new row's id, or 0 when nothing was stored: an empty body, a room that was left or
// deleted, or a duplicate. It opens its own transaction, so it must not be called inside another
// one, where SQLite rejects BEGIN.
int64_t Runtime::Impl::store_message(int profile, const std::string& address, const std::string& body, bool incoming,
                                     const std::string& stanza_id, bool group, const std::string& sender,
                                     const std::string& stamp) {
  if (body.empty()) return 0;
  const std::string bare = bare_jid(address);
  const std::string id = std::to_string(profile);
  // The two-argument max is 1 if either flag is set. Messages that still arrive after leaveRoom
  // are dropped here, before they could bring the archived conversation back.
  if (group && query_value(db, "SELECT max(LeftByUser,DeletedOnServer) FROM XmppRooms WHERE ProfileId=? AND Jid=?",
                           {id, bare}) == "1") {
    return 0;
  }
  // IMMEDIATE takes the write lock at once, so the duplicate check and the insert can't be split
  // by another writer.
  exec(db, "BEGIN IMMEDIATE");
  int64_t row = 0;
  try {
    const std::string conversation = ensure_conversation(profile, bare, group);
    // Messages without an id are never treated as duplicates. In a group the sender must match as
    // well, since two members may use the same id: "7" from one nick and "7" from another are both
    // stored.
    if (!stanza_id.empty() &&
        !query_value(db,
                     "SELECT Id FROM TextMessage WHERE MessageSummaryId=? AND StanzaId=? AND (?='0' OR RemoteUser=?) "
                     "LIMIT 1",
                     {conversation, stanza_id, group ? "1" : "0", sender})
             .empty()) {
      // Commits rather than rolls back, to close the transaction without raising an error; a
      // duplicate is a normal outcome.
      exec(db, "COMMIT");
      return 0;
    }
    // strftime gives NULL for a stamp it can't read, and coalesce then takes the current time.
    // Readable stamps are converted to the same UTC form, so stored dates compare evenly.
    const std::string date = query_value(
        db, "SELECT coalesce(strftime('%Y-%m-%dT%H:%M:%fZ',?),strftime('%Y-%m-%dT%H:%M:%fZ','now'))", {stamp});
    row = insert_row(db, "TextMessage",
                     {{"MessageSummaryId", conversation},
                      {"Text", body},
                      {"RemoteUser", group ? sender : bare},
                      {"Incoming", incoming ? "1" : "0"},
                      {"StanzaId", stanza_id},
                      {"Date", date}});
    // Both CASE expressions see the Date from before the update, so text and date change together.
    // An older archived message leaves the preview alone, while one with an equal date replaces
    // it. The unread count rises by one for incoming messages, and the conversation is taken out
    // of the archive.
    exec(db,
         "UPDATE MessageSummaries SET Text=CASE WHEN julianday(?)>=coalesce(julianday(Date),0) THEN ? ELSE Text "
         "END,Date=CASE WHEN julianday(?)>=coalesce(julianday(Date),0) THEN ? ELSE Date END,newMsgCnt=coalesce("
         "newMsgCnt,0)+?,IsArchived=0 WHERE Id=?",
         {date, body, date, date, incoming ? "1" : "0", conversation});
    exec(db, "COMMIT");
  } catch (...) {
    // The result of the rollback is ignored on purpose, so the caller gets the original exception.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  write_log(incoming ? "XMPP message received" : "XMPP message sent");
  return row;
}

// The sender is reduced to the bare address, so a receipt from any of the contact's devices
// matches. A receipt that fits no row changes nothing and raises no error.
void Runtime::Impl::mark_delivered(int profile, const std::string& from, const std::string& stanza_id) {
  // Only the receipt's sender can acknowledge, and only in its own
  // one-to-one conversation: ids are guessable.
  exec(db,
       "UPDATE TextMessage SET Delivered=1 WHERE StanzaId=? AND MessageSummaryId IN (SELECT Id FROM MessageSummaries "
       "WHERE IsXmpp=1 AND XmppProfileId=? AND IsGroupChat=0 AND Jid=?)",
       {stanza_id, std::to_string(profile), bare_jid(from)});
}

// Builds a JSON array of up to three names for a room, without the user's own nick. The latest
// senders come first, sorted by their newest message, and present occupants fill the remaining
// places.
std::string Runtime::Impl::room_participants(int profile, const std::string& room) {
  const std::string id = std::to_string(profile);
  const std::string own = query_value(db, "SELECT Nick FROM XmppRooms WHERE ProfileId=? AND Jid=?", {id, room});
  std::vector<std::string> names;
  Statement senders = prepare(db,
                              "SELECT t.RemoteUser FROM TextMessage t JOIN MessageSummaries m ON "
                              "m.Id=t.MessageSummaryId WHERE m.IsXmpp=1 AND m.IsGroupChat=1 AND m.XmppProfileId=? AND "
                              "m.Jid=? AND t.LocalDeleted=0 AND t.Incoming=1 AND t.RemoteUser<>'' AND t.RemoteUser<>? "
                              "GROUP BY t.RemoteUser ORDER BY max(t.Id) DESC LIMIT 3",
                              {id, room, own});
  while (step_row(db, senders)) names.push_back(column_text(senders, 0));
  auto it = occupants.find({profile, room});
  if (it != occupants.end()) {
    for (const auto& [nick, code] : it->second) {
      if (names.size() >= 3) break;
      // An occupant who already appears as a sender is skipped, so no name is listed twice.
      if (nick == own || std::find(names.begin(), names.end(), nick) != names.end()) continue;
      names.push_back(nick);
    }
  }
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + json_quote(names[i]);
  return out + "]";
}

}  // namespace quillon::xmpp
