/*
 * Brings an application database up to the XMPP layout and carries old data over. ensure_schema
 * calls run_schema, which creates tables, adds the columns they may lack and then runs the
 * statements that read those columns, so the order of steps matters. One-time data moves are
 * guarded by flag columns in Config, and the last of them, migrate_room_history, works inside its
 * own savepoint. Any SQL failure is thrown up to ensure_schema, which turns it into false and a
 * message.
 */
#include "xmpp/schema/schema.h"

#include <cctype>
#include <exception>
#include <vector>

#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// SQLite refuses to add a NOT NULL column without a non-NULL default; rows that already exist read
// as the default.
constexpr char kText[] = "TEXT NOT NULL DEFAULT ''";
constexpr char kZero[] = "INTEGER NOT NULL DEFAULT 0";
constexpr char kOne[] = "INTEGER NOT NULL DEFAULT 1";

bool provisioned_table_exists(sqlite3* db) {
  return !query_value(db, "SELECT name FROM sqlite_master WHERE name='ProvisionedAccountSettings'").empty();
}

// Text without '@' is returned whole, because find gives npos; "room@muc" gives "room".
std::string before_at(const std::string& text) { return text.substr(0, text.find('@')); }

// One old message on its way to its room conversation. The ids stay texts because column_text
// yields texts and Parameters takes them.
struct HistoryMove {
  std::string message_id, old_summary_id, profile_id, room, nick, stanza_id, stamp, body, unread;
};

void migrate_room_history(sqlite3* db) {
  // All rows are collected before anything is written, since the updates below change the very
  // columns this SELECT joins and filters on.
  std::vector<HistoryMove> moves;
  {
    Statement rows = prepare(db,
                             "SELECT t.Id,m.Id,m.XmppProfileId,m.Jid,t.Text,t.Date,coalesce(m.newMsgCnt,0) FROM "
                             "TextMessage t JOIN MessageSummaries m ON m.Id=t.MessageSummaryId WHERE m.IsXmpp=1 AND "
                             "m.IsGroupChat=0 AND t.Text LIKE 'GROUP_MSG:%'");
    while (step_row(db, rows)) {
      std::string rest = column_text(rows, 4);
      // Drops the 10 characters of "GROUP_MSG:". What remains is room|nick|stanza id|stamp|body,
      // and only the first four bars are cut, so
      // "room@muc|alice|s1|2025-03-01T17:04:09.123Z|hello|world" keeps the body "hello|world".
      rest.erase(0, 10);
      std::vector<std::string> fields;
      for (int i = 0; i < 4; ++i) {
        const size_t bar = rest.find('|');
        if (rest.empty() || bar == std::string::npos) break;
        fields.push_back(rest.substr(0, bar));
        rest.erase(0, bar + 1);
      }
      // A text with fewer than four bars, or one naming another room than its conversation's Jid,
      // is left where it is.
      if (fields.size() != 4 || fields[0] != column_text(rows, 3)) continue;
      HistoryMove move;
      move.message_id = column_text(rows, 0);
      move.old_summary_id = column_text(rows, 1);
      move.profile_id = column_text(rows, 2);
      move.room = fields[0];
      move.nick = fields[1];
      move.stanza_id = fields[2];
      move.stamp = fields[3].empty() ? column_text(rows, 5) : fields[3];
      move.body = rest;
      move.unread = column_text(rows, 6);
      moves.push_back(std::move(move));
    }
  }
  // Moves and flag succeed or fail together, and a savepoint also works if the caller already has
  // a transaction open.
  exec(db, "SAVEPOINT xmpp_room_history");
  try {
    for (const HistoryMove& move : moves) {
      // Looked up again for each message, so the first message of a room creates the conversation
      // and the following ones find it.
      std::string room_id = query_value(db,
                                        "SELECT Id FROM MessageSummaries WHERE IsXmpp=1 AND IsGroupChat=1 AND "
                                        "XmppProfileId=? AND Jid=? LIMIT 1",
                                        {move.profile_id, move.room});
      if (room_id.empty()) {
        // The old unread count is carried over only here; a room conversation that already exists
        // keeps its own count.
        room_id = std::to_string(insert_row(db, "MessageSummaries",
                                            {{"Name", before_at(move.room)},
                                             {"Jid", move.room},
                                             {"IsXmpp", "1"},
                                             {"IsGroupChat", "1"},
                                             {"XmppProfileId", move.profile_id},
                                             {"newMsgCnt", move.unread}}));
      }
      const std::string own = before_at(query_value(db, "SELECT Jid FROM XmppProfiles WHERE Id=?", {move.profile_id}));
      // strftime gives NULL for a stamp it cannot parse, and coalesce then keeps the row's
      // existing Date.
      exec(db,
           "UPDATE TextMessage SET MessageSummaryId=?,Text=?,RemoteUser=?,StanzaId=?,Date=coalesce(strftime('%Y-%m-%dT%"
           "H:%M:%fZ',?),Date),Incoming=? WHERE Id=?",
           {room_id, move.body, move.nick, move.stanza_id, move.stamp, move.nick == own ? "0" : "1", move.message_id});
      // The room's preview is taken from its newest message. julianday compares points in time
      // rather than texts; unparsable dates give NULL and sort last, and the higher Id wins a tie.
      exec(db,
           "UPDATE MessageSummaries SET Text=(SELECT Text FROM TextMessage WHERE MessageSummaryId=? ORDER BY "
           "julianday(Date) DESC,Id DESC LIMIT 1),Date=(SELECT Date FROM TextMessage WHERE MessageSummaryId=? ORDER BY "
           "julianday(Date) DESC,Id DESC LIMIT 1) WHERE Id=?",
           {room_id, room_id, room_id});
      // The old conversation is archived once its last message has left; if some stay behind, it
      // keeps its unread count and stays visible as before.
      exec(db,
           "UPDATE MessageSummaries SET IsArchived=1,newMsgCnt=0 WHERE Id=? AND NOT EXISTS(SELECT 1 FROM TextMessage "
           "WHERE MessageSummaryId=?)",
           {move.old_summary_id, move.old_summary_id});
      exec(db, "INSERT OR IGNORE INTO XmppRooms(ProfileId,Jid,Name) VALUES(?,?,?)",
           {move.profile_id, move.room, before_at(move.room)});
    }
    // Set inside the savepoint, so a rollback also takes the flag back and the next run tries
    // again.
    exec(db, "UPDATE Config SET xmppRoomHistoryMigrated=1");
    exec(db, "RELEASE xmpp_room_history");
  } catch (...) {
    // Plain sqlite3_exec cannot throw, so the original exception survives. ROLLBACK TO undoes the
    // work but leaves the savepoint open, hence the RELEASE after it.
    sqlite3_exec(db, "ROLLBACK TO xmpp_room_history", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "RELEASE xmpp_room_history", nullptr, nullptr, nullptr);
    throw;
  }
}

void run_schema(sqlite3* db) {
  // An existing table is left untouched by this, so the add_column calls below also name columns
  // already listed here: they matter for older tables. A fresh table gains only PushEnabled and
  // InvitationArchiveSince.
  exec(db,
       "CREATE TABLE IF NOT EXISTS XmppProfiles (Id INTEGER PRIMARY KEY AUTOINCREMENT,Active INTEGER NOT NULL DEFAULT "
       "0,AccountName TEXT NOT NULL DEFAULT '',Jid TEXT NOT NULL DEFAULT '',Password TEXT NOT NULL DEFAULT '',Domain "
       "TEXT NOT NULL DEFAULT '',Resource TEXT NOT NULL DEFAULT '',DisplayName TEXT NOT NULL DEFAULT '',Server TEXT NOT "
       "NULL DEFAULT '',Port INTEGER NOT NULL DEFAULT 5222,UseTLS INTEGER NOT NULL DEFAULT 1,VerifyCert INTEGER NOT "
       "NULL DEFAULT 1,Priority INTEGER NOT NULL DEFAULT 5,AccountEnabled INTEGER NOT NULL DEFAULT 1)");
  add_column(db, "XmppProfiles", "Jid", kText);
  add_column(db, "XmppProfiles", "Domain", kText);
  add_column(db, "XmppProfiles", "AccountEnabled", kOne);
  add_column(db, "XmppProfiles", "PushEnabled", kOne);
  add_column(db, "XmppProfiles", "InvitationArchiveSince", kText);
  // 2
  if (has_column(db, "XmppProfiles", "Username")) {
    // Only empty Jids are filled, so repeating this on every run changes nothing further.
    exec(db, "UPDATE XmppProfiles SET Jid=Username WHERE coalesce(Jid,'')='' AND coalesce(Username,'')<>''");
  }
  // 3: the switches follow the primary account's provisioned settings.
  for (const std::string key : {"xmppEnabled", "imPresenceEnabled"}) {
    add_column(db, "Config", key, kZero);
    if (!provisioned_table_exists(db)) continue;
    std::string lower = key;
    // JSON keys are case-sensitive, so the path uses the lower-case form: xmppEnabled is read from
    // $.provisioning.xmppenabled.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An absent key or a JSON null makes the subquery NULL, and the outer coalesce keeps the
    // stored switch. JSON true is extracted as 1 and matches '1', "TRUE" matches after lower, and
    // "yes" gives 0. Among accounts with Config=0, active ones come first, then the lowest Id.
    exec(db, "UPDATE Config SET \"" + key + "\"=coalesce((SELECT CASE WHEN json_type(SettingsJson,'$.provisioning." +
                 lower + "') IS NOT NULL THEN lower(cast(json_extract(SettingsJson,'$.provisioning." + lower +
                 "') as text)) IN ('enabled','true','1') END FROM ProvisionedAccountSettings p JOIN SIPAccounts s ON "
                 "s.ProfileId=p.ProfileId WHERE s.Config=0 ORDER BY s.active DESC,s.Id LIMIT 1),\"" + key + "\")");
  }
  // 4
  add_column(db, "Config", "lastPresenceState", kOne);
  add_column(db, "Config", "xmppDomain", kText);
  if (provisioned_table_exists(db)) {
    exec(db,
         "UPDATE Config SET xmppDomain=coalesce((SELECT json_extract(SettingsJson,'$.provisioning.xmppdomain') FROM "
         "ProvisionedAccountSettings p JOIN SIPAccounts s ON s.ProfileId=p.ProfileId WHERE s.Config=0 ORDER BY "
         "s.active DESC,s.Id LIMIT 1),xmppDomain)");
  }
  // 5
  add_column(db, "MessageSummaries", "IsXmpp", kZero);
  add_column(db, "MessageSummaries", "XmppProfileId", kZero);
  add_column(db, "MessageSummaries", "Jid", kText);
  add_column(db, "MessageSummaries", "IsGroupChat", kZero);
  add_column(db, "Config", "useSMS", kZero);
  add_column(db, "MessageSummaries", "RoomDescription", kText);
  add_column(db, "MessageSummaries", "RoomTopic", kText);
  add_column(db, "MessageSummaries", "IsPublicRoom", kOne);
  // 6, 7
  exec(db,
       "CREATE TABLE IF NOT EXISTS XmppRooms (ProfileId INTEGER NOT NULL,Jid TEXT NOT NULL,Nick TEXT NOT NULL DEFAULT "
       "'',Name TEXT NOT NULL DEFAULT '',Description TEXT NOT NULL DEFAULT '',Topic TEXT NOT NULL DEFAULT '',Public "
       "INTEGER NOT NULL DEFAULT 1,Rejoin INTEGER NOT NULL DEFAULT 0,InvitedBy TEXT NOT NULL DEFAULT '',Reason TEXT NOT "
       "NULL DEFAULT '',PRIMARY KEY(ProfileId,Jid))");
  add_column(db, "XmppRooms", "LeftByUser", kZero);
  add_column(db, "XmppRooms", "DeletedOnServer", kZero);
  // Needs the room columns added in step 5. Rooms already listed win through the primary key, so
  // their Nick and Rejoin are not reset.
  exec(db,
       "INSERT OR IGNORE INTO XmppRooms(ProfileId,Jid,Nick,Name,Description,Topic,Public,Rejoin) SELECT "
       "XmppProfileId,Jid,'',Name,coalesce(RoomDescription,''),coalesce(RoomTopic,''),coalesce(IsPublicRoom,1),0 FROM "
       "MessageSummaries WHERE IsXmpp=1 AND IsGroupChat=1 AND Jid<>''");
  // 8
  add_column(db, "TextMessage", "StanzaId", kText);
  add_column(db, "TextMessage", "LocalDeleted", kZero);
  add_column(db, "TextMessage", "Delivered", kZero);
  add_column(db, "TextMessage", "Read", kZero);
  // 9
  exec(db,
       "CREATE TABLE IF NOT EXISTS XmppRoster (ProfileId INTEGER NOT NULL,Jid TEXT NOT NULL,Name TEXT NOT NULL DEFAULT "
       "'',GroupName TEXT NOT NULL DEFAULT '',Subscription INTEGER NOT NULL DEFAULT 0,Show INTEGER NOT NULL DEFAULT "
       "5,Status TEXT NOT NULL DEFAULT '',PRIMARY KEY(ProfileId,Jid))");
  add_column(db, "XmppRoster", "SubscriptionPending", kZero);
  add_column(db, "XmppRoster", "SubscriptionRequested", kZero);
  add_column(db, "XmppRoster", "LocalImage", "BLOB");
  // 10
  exec(db,
       "CREATE TABLE IF NOT EXISTS XmppInvitations (Id INTEGER PRIMARY KEY AUTOINCREMENT,ProfileId INTEGER NOT "
       "NULL,Kind TEXT NOT NULL,Jid TEXT NOT NULL,Sender TEXT NOT NULL,Reason TEXT NOT NULL DEFAULT '',Pending INTEGER "
       "NOT NULL DEFAULT 1,Alerted INTEGER NOT NULL DEFAULT 0,ResolvedAt TEXT NOT NULL DEFAULT '')");
  // At most one pending invitation per profile, kind and Jid; resolved ones may repeat. INSERT OR
  // IGNORE below relies on this index, as the automatic Id never conflicts.
  exec(db,
       "CREATE UNIQUE INDEX IF NOT EXISTS XmppInvitationPending ON XmppInvitations(ProfileId,Kind,Jid) WHERE "
       "Pending=1");
  exec(db,
       "CREATE TABLE IF NOT EXISTS XmppInvitationDeliveries (ProfileId INTEGER NOT NULL,Jid TEXT NOT NULL,Delivery "
       "TEXT NOT NULL,PRIMARY KEY(ProfileId,Jid,Delivery))");
  // 11
  add_column(db, "Config", "xmppInvitationsMigrated", kZero);
  // Must not repeat after success: the index covers only pending rows, so a second run could bring
  // a resolved invitation back as pending.
  if (query_value(db, "SELECT coalesce(xmppInvitationsMigrated,0) FROM Config LIMIT 1") != "1") {
    exec(db,
         "INSERT OR IGNORE INTO XmppInvitations(ProfileId,Kind,Jid,Sender,Reason) SELECT "
         "ProfileId,'room',Jid,InvitedBy,Reason FROM XmppRooms WHERE InvitedBy<>'' AND Rejoin=0");
    exec(db,
         "INSERT OR IGNORE INTO XmppInvitations(ProfileId,Kind,Jid,Sender) SELECT ProfileId,'buddy',Jid,Jid FROM "
         "XmppRoster WHERE Status='Subscription requested'");
    exec(db, "UPDATE Config SET xmppInvitationsMigrated=1");
  }
  // 12: waits until the messaging store has added PersonModels.XmppJid.
  add_column(db, "Config", "xmppBuddiesMigrated", kZero);
  if (has_column(db, "PersonModels", "XmppJid") &&
      query_value(db, "SELECT coalesce(xmppBuddiesMigrated,0) FROM Config LIMIT 1") != "1") {
    const std::string account = query_value(db, "SELECT Id FROM XmppProfiles WHERE AccountEnabled=1 ORDER BY Id LIMIT 1");
    // With no enabled account the flag stays unset, and a later run tries again.
    if (!account.empty()) {
      // trim removes the space left when one name is missing, so "Ann" without a last name stays
      // "Ann". Existing roster entries are kept.
      exec(db,
           "INSERT OR IGNORE INTO XmppRoster(ProfileId,Jid,Name) SELECT "
           "?,XmppJid,trim(coalesce(FirstName,'')||' '||coalesce(LastName,'')) FROM PersonModels WHERE "
           "coalesce(XmppJid,'')<>''",
           {account});
      exec(db, "UPDATE Config SET xmppBuddiesMigrated=1");
    }
  }
  // 13
  add_column(db, "Config", "xmppRoomHistoryMigrated", kZero);
  // Returns from the whole function, so a step placed after this one would be skipped once the
  // flag is set.
  if (query_value(db, "SELECT coalesce(xmppRoomHistoryMigrated,0) FROM Config LIMIT 1") == "1") return;
  migrate_room_history(db);
}

}  // namespace

bool ensure_schema(sqlite3* db, std::string& error) {
  try {
    run_schema(db);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace quillon::xmpp
