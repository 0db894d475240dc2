// The snapshot the messaging screens poll, and the contact option switches.

#include <stdexcept>

#include "sip/simple/message_peer.h"
#include "sip/simple/simple_command.h"
#include "sip/simple/simple_text.h"

namespace quillon::sip {
namespace {

// Yields JSON literals, which snapshot() appends without quotes.
std::string bool_text(bool value) { return value ? "true" : "false"; }

// Drops the reason for a refusal on purpose: a contact whose number cannot be normalized still
// belongs in the snapshot, with an empty target, whereas contact_option() passes the same error on
// to its caller.
std::string target_or_empty(const std::string& number, const storage::SipAccount& account) {
  std::string target;
  std::string error;
  return normalize_message_target(number, account, target, error) ? target : std::string();
}

// Joins column 0 of the remaining rows with commas, as the inside of a JSON array. No rows give
// "", so the caller's own brackets still form a valid "[]". The comma test looks at the text so
// far, which works because each row passed in here is a json_object() and so not empty.
std::string joined_rows(sqlite3_stmt* statement) {
  std::string out;
  while (next_row(statement)) {
    if (!out.empty()) out += ',';
    out += column_text(statement, 0);
  }
  return out;
}

// Builds the whole reply as text, one section after another. Free text has to go through
// json_quote or json_object, while flags, ids and the profile are spliced in raw and must already
// be valid JSON.
std::string snapshot(SimpleCommand& c) {
  SimpleStore& s = c.store;
  sqlite3* db = s.connection();
  // Runs before anything is read, so the watches and states below match the contacts' current
  // marks. A poll can therefore write to SipWatches and queue watch or unwatch actions. Hosted
  // profiles are left out.
  if (c.loaded && !c.hosted) s.sync_watches(c.account);
  // Presence and busy lamp need only a loaded account, while SMS needs a usable one; without it
  // the store is not even asked.
  const bool presence = c.loaded && s.presence_allowed(c.account);
  const bool blf = c.loaded && s.busy_lamp_allowed(c.account);
  const bool sms = c.usable && s.sms_enabled(c.account);
  const std::string& profile = c.profile_text;
  std::string reply = "{\"enabled\":" + bool_text(c.loaded && !c.hosted) + ",\"registered\":" +
                      bool_text(c.registered) + ",\"presenceEnabled\":" + bool_text(presence) +
                      ",\"blfEnabled\":" + bool_text(blf) + ",\"smsEnabled\":" + bool_text(sms) +
                      ",\"profileId\":" + profile + ",\"presenceState\":" +
                      s.query_text("SELECT json_quote(coalesce((SELECT lastPresenceState FROM Config LIMIT 1),1))") +
                      ",\"publication\":" +
                      s.json_quote(s.query_text("SELECT Detail FROM SipPublication WHERE ProfileId=?", {profile}));
  {
    // The fixed ORDER BY keeps the list in the same order from one poll to the next while the rows
    // are unchanged.
    PreparedStatement watches = prepare_statement(
        db,
        "SELECT json_object('uri',Uri,'event',Event,'name',Name,'state',State,'status',Status) FROM SipWatches "
        "WHERE ProfileId=? ORDER BY Name,Uri,Event",
        {profile});
    reply += ",\"watches\":[" + joined_rows(watches.get()) + "]";
  }
  reply += ",\"contacts\":[";
  {
    // The first number and the favourite's number of every contact, ranked
    // once rather than looked up per contact (no index on PersonModelId).
    PreparedStatement contacts = prepare_statement(
        db,
        "WITH numbers AS (SELECT PersonModelId,Detail,row_number() OVER (PARTITION BY PersonModelId ORDER BY "
        "PrimaryDetail DESC,Id) AS primary_rank,row_number() OVER (PARTITION BY PersonModelId ORDER BY "
        "FavoriteDetail DESC,PrimaryDetail DESC,Id) AS favorite_rank FROM PersonDetail WHERE DetailType=0) "
        "SELECT p.Id,coalesce(p.BusyLamp,0),coalesce(p.PresenceEnabled,0),coalesce(p.Favorite,0),"
        "coalesce(n.Detail,''),coalesce(p.FirstName,'')||' '||coalesce(p.LastName,''),coalesce(p.XmppJid,''),"
        "coalesce(f.Detail,'') FROM PersonModels p LEFT JOIN numbers n ON n.PersonModelId=p.Id AND "
        "n.primary_rank=1 LEFT JOIN numbers f ON f.PersonModelId=p.Id AND f.favorite_rank=1 WHERE "
        "p.PresenceEnabled<>1 OR p.BuddyProfileId=0 OR p.BuddyProfileId=?",
        {profile});
    // One statement per watch state, stepped once per contact.
    PreparedStatement state = prepare_statement(db, "SELECT State FROM SipWatches WHERE ProfileId=?1 AND Uri=?2 AND Event=?3");
    // Looks up the state of one address and event package, and gives "" when no such watch exists.
    // An empty target goes through the same lookup.
    const auto watch_state = [&](const std::string& target, const char* event) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset has to come before the binds.
      sqlite3_reset(state.get());
      sqlite3_bind_text64(state.get(), 1, profile.data(), profile.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      sqlite3_bind_text64(state.get(), 2, target.data(), target.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      // SQLITE_STATIC makes no copy, so the event must outlive the statement's use of it; the
      // callers here pass string literals.
      sqlite3_bind_text(state.get(), 3, event, -1, SQLITE_STATIC);
      return next_row(state.get()) ? column_text(state.get(), 0) : std::string();
    };
    // The reply already holds text at this point, so a flag, not an emptiness test, decides where
    // commas go.
    bool first = true;
    while (next_row(contacts.get())) {
      sqlite3_stmt* row = contacts.get();
      // Two targets for one contact: the primary number serves messaging and presence, the
      // favourite's number serves the busy lamp. If no number is marked as favourite,
      // favorite_rank falls back to the primary order and both come from the same row.
      const std::string target = target_or_empty(column_text(row, 4), c.account);
      const std::string favorite_target = target_or_empty(column_text(row, 7), c.account);
      if (!first) reply += ',';
      first = false;
      // Columns 0 to 3 go in without quotes. The three flags are coalesced to 0 in the query,
      // since a NULL would leave a gap after the colon and break the JSON.
      reply += "{\"messagePeer\":" + s.json_quote(normalize_message_peer(target, c.peer_domain, c.account.sip_port)) +
               ",\"xmppJid\":" + s.json_quote(column_text(row, 6)) + ",\"name\":" + s.json_quote(column_text(row, 5)) +
               ",\"address\":" + s.json_quote(column_text(row, 4)) + ",\"id\":" + column_text(row, 0) +
               ",\"blf\":" + column_text(row, 1) + ",\"presence\":" + column_text(row, 2) +
               ",\"favorite\":" + column_text(row, 3) + ",\"favoriteNumber\":" + s.json_quote(column_text(row, 7)) +
               ",\"blfState\":" + s.json_quote(watch_state(favorite_target, "dialog")) +
               ",\"presenceState\":" + s.json_quote(watch_state(target, "presence")) + "}";
    }
  }
  reply += "]";
  {
    // Grouped by address first, then the few addresses by their peer; the
    // newest row of each conversation is then read by its Id.
    PreparedStatement conversations = prepare_statement(
        db,
        "WITH addresses AS (SELECT Uri,max(Id) AS LastId,sum(CASE WHEN Outgoing=0 AND Read=0 THEN 1 ELSE 0 END) AS "
        "Unread FROM SipMessages WHERE ProfileId=?3 GROUP BY Uri), summaries AS (SELECT sip_message_peer(Uri,?1,?2) "
        "AS Peer,max(LastId) AS LastId,sum(Unread) AS Unread FROM addresses GROUP BY Peer) SELECT json_object('id',m.Id,'uri',m.Uri,'peer',s.Peer,'text',m.Body,'date',m.Date,'unread',"
        "s.Unread,'outgoing',m.Outgoing,'status',m.Status,'detail',m.Detail,'provider',m.WireId LIKE 'push:byo:%' OR "
        "m.WireId LIKE 'byo-pending:%' OR m.WireId LIKE 'http-sms:%','contentType',m.ContentType) FROM summaries s "
        "JOIN SipMessages m ON m.Id=s.LastId ORDER BY m.Id DESC",
        {c.peer_domain, c.peer_port, profile});
    // Unread counts are summed twice, per address and then per peer. Two spellings of one peer
    // with newest Ids 7 and 9 and with 2 and 1 unread messages become one conversation that shows
    // message 9 and 3 unread. The trailing brace closes the object opened at the start of the
    // reply.
    reply += ",\"conversations\":[" + joined_rows(conversations.get()) + "]}";
  }
  return reply;
}

// Switches a contact's favourite mark, or with "linkSourceOnly" just records where an existing
// favourite came from. The two paths share nothing but the contact id.
std::string contact_favorite(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string contact = c.value("contactId");
  if (c.flag("linkSourceOnly")) {
    const std::string source = c.value("favoriteSource");
    if (source.empty()) throw std::runtime_error("Missing favorite source");
    // All conditions sit in the one UPDATE, so nothing can change between check and write. It
    // fills FavoriteSource only while that is still empty and the contact is a favourite without
    // presence or XMPP address whose name and number match what the caller expects. The name is
    // trimmed on the database side, so expectedName has to arrive trimmed.
    s.execute(
        "UPDATE PersonModels SET FavoriteSource=? WHERE Id=? AND FavoriteSource='' AND Favorite=1 AND "
        "PresenceEnabled<>1 AND coalesce(XmppJid,'')='' AND trim(coalesce(FirstName,'')||' '||coalesce(LastName,''))"
        "=? AND EXISTS(SELECT 1 FROM PersonDetail WHERE PersonModelId=PersonModels.Id AND DetailType=0 AND Detail=?)",
        {source, contact, c.value("expectedName"), c.value("expectedNumber")});
    // The reply is the same whether or not a row matched; a contact that changed in the meantime
    // is simply left as it is.
    return "{}";
  }
  const bool enabled = c.flag("enabled");
  {
    // Taking the write lock before the first check keeps the contact and its numbers from changing
    // between the checks and the updates. Each refusal below throws before commit() is reached.
    ImmediateTransaction transaction(s.connection());
    if (s.query_text("SELECT count(*) FROM PersonModels WHERE Id=?", {contact}) != "1") {
      throw std::runtime_error("The contact is no longer available");
    }
    // Tested only when switching on, so a contact that has become a buddy can still lose its
    // favourite mark.
    if (enabled && s.query_text("SELECT count(*) FROM PersonModels WHERE Id=? AND (PresenceEnabled=1 OR "
                                "coalesce(XmppJid,'')<>'')",
                                {contact}) != "0") {
      throw std::runtime_error("Buddies cannot be added to favorites");
    }
    const std::string number = trim_text(c.value("favoriteNumber"));
    // Without a favoriteNumber the earlier choice of number stays. A number that is given must
    // match one of the contact's own phone numbers, both sides trimmed.
    if (enabled && !c.value("favoriteNumber").empty()) {
      const std::string detail = s.query_text(
          "SELECT Id FROM PersonDetail WHERE PersonModelId=? AND DetailType=0 AND trim(Detail)=? ORDER BY Id LIMIT 1",
          {contact, number});
      if (detail.empty()) throw std::runtime_error("Choose a phone number belonging to this contact");
      // Sets the mark on the chosen row and clears it on the contact's other rows in one
      // statement: with details 4, 7 and 9 and 7 chosen, the marks become 0, 1, 0. This keeps a
      // single favourite number per contact.
      s.execute("UPDATE PersonDetail SET FavoriteDetail=(Id=?) WHERE PersonModelId=?", {detail, contact});
    }
    // The flag is bound as text: compared as a number so that switching the
    // favourite off clears its busy lamp too.
    const std::string on = enabled ? "1" : "0";
    s.execute("UPDATE PersonModels SET Favorite=?,BusyLamp=CASE WHEN CAST(? AS INTEGER)=0 THEN 0 ELSE BusyLamp END WHERE Id=?",
              {on, on, contact});
    transaction.commit();
  }
  // Runs after the transaction's block has ended, so the watches are derived from committed marks.
  // An account that is not usable gets no sync here.
  if (c.usable) s.sync_watches(c.account);
  return "{}";
}

}  // namespace

// Gives nullopt for an operation that is not handled here, including "contact" with a feature
// other than "favorite"; contact_option() takes "dialog" and "presence".
OpReply answer_snapshot_op(SimpleCommand& c) {
  if (c.op == "snapshot") return snapshot(c);
  if (c.op == "contact" && c.value("feature") == "favorite") return contact_favorite(c);
  return std::nullopt;
}

// Switches the busy lamp ("dialog") or presence mark of one contact and then brings the watches in
// step. Each check throws before the update, so a refused request changes nothing.
std::string contact_option(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string contact = c.value("contactId");
  const std::string feature = c.value("feature");
  // For the busy lamp the favourite's number comes first, as in sync_watches(), so the number
  // checked is the one that would be watched.
  const std::string number = s.query_text(
      "SELECT Detail FROM PersonDetail WHERE PersonModelId=? AND DetailType=0 ORDER BY " +
          std::string(feature == "dialog" ? "FavoriteDetail DESC," : "") + "PrimaryDetail DESC,Id LIMIT 1",
      {contact});
  std::string target;
  std::string error;
  // Only the success of the conversion counts; the target itself is not used further. A contact
  // without a usable number is refused with the converter's own message.
  if (!normalize_message_target(number, c.account, target, error)) throw std::runtime_error(error);
  // A column name cannot be bound as a parameter, so it is spliced into the SQL. It can only be
  // one of the two literals below, never text from the request.
  std::string column;
  if (feature == "dialog") {
    column = "BusyLamp";
  } else if (feature == "presence") {
    column = "PresenceEnabled";
  } else {
    throw std::runtime_error("Invalid contact option");
  }
  if (feature == "presence" && !s.presence_allowed(c.account)) throw std::runtime_error("IM & Presence is not enabled");
  if (feature == "dialog") {
    if (!s.busy_lamp_allowed(c.account)) throw std::runtime_error("BLF is not enabled");
    // This and the favourite check mirror the condition for a "dialog" watch in sync_watches(); a
    // mark set outside it would never lead to a watch.
    if (s.query_text("SELECT PresenceEnabled FROM PersonModels WHERE Id=?", {contact}) == "1") {
      throw std::runtime_error("Buddies use presence instead of BLF");
    }
    if (s.query_text("SELECT Favorite FROM PersonModels WHERE Id=?", {contact}) != "1") {
      throw std::runtime_error("BLF is only available for favorites");
    }
  }
  s.execute("UPDATE PersonModels SET " + column + "=? WHERE Id=?", {c.flag("enabled") ? "1" : "0", contact});
  s.sync_watches(c.account);
  return "{}";
}

}  // namespace quillon::sip
