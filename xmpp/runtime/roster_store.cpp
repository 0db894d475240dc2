// The roster rows follow the server; contacts' resources fold into one
// show and status; push registration per account.

#include "xmpp/runtime/ops.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// A lower result is more available. Shows 0 and 2 tie at 0, 1 gives 1, 4 gives 2, and any other
// code, such as 3 or 5, gives 3.
int rank(int show) {
  if (show == 0 || show == 2) return 0;
  if (show == 1) return 1;
  if (show == 4) return 2;
  return 3;
}

}  // namespace

// Writes one roster item as the server reports it. Subscription 4 removes the contact; any other
// value inserts or updates the row, keyed by the bare address.
void Runtime::Impl::store_roster_item(int profile, const std::string& address, int subscription,
                                      const std::string& name, const std::string& group) {
  const std::string bare = bare_jid(address);
  const std::string id = std::to_string(profile);
  // Values 2, 3 and 4 leave no request to answer, so a pending buddy invitation is closed before
  // the row changes or goes.
  if (subscription == 2 || subscription == 3 || subscription == 4) resolve_invitation(profile, "buddy", bare);
  if (subscription == 4) {
    // The cached resources go with the row; otherwise a contact added again would start with the
    // show of its former entry.
    presence.erase({profile, bare});
    exec(db, "DELETE FROM XmppRoster WHERE ProfileId=? AND Jid=?", {id, bare});
    return;
  }
  // On conflict the update touches name, group and subscription, so the presence and request
  // columns of an existing row survive a roster push.
  exec(db,
       "INSERT INTO XmppRoster(ProfileId,Jid,Name,GroupName,Subscription) VALUES(?,?,?,?,?) ON "
       "CONFLICT(ProfileId,Jid) DO UPDATE SET "
       "Name=excluded.Name,GroupName=excluded.GroupName,Subscription=excluded.Subscription",
       {id, bare, name, group, std::to_string(subscription)});
  // Presence may have been cached before the row existed, when the update in
  // store_contact_presence matched nothing; folding it again here fills the new row.
  store_contact_presence(profile, bare);
}

void Runtime::Impl::set_subscription_pending(int profile, const std::string& address, bool pending) {
  exec(db, "UPDATE XmppRoster SET SubscriptionPending=? WHERE ProfileId=? AND Jid=?",
       {pending ? "1" : "0", std::to_string(profile), bare_jid(address)});
}

// Marks the contact as asking for our presence and raises a buddy invitation, creating a bare
// roster row if there is none yet.
void Runtime::Impl::record_subscription_request(int profile, const std::string& address) {
  const std::string bare = bare_jid(address);
  const std::string id = std::to_string(profile);
  const std::string subscription =
      query_value(db, "SELECT Subscription FROM XmppRoster WHERE ProfileId=? AND Jid=?", {id, bare});
  // With 2 or 3 stored there is nothing left to grant, so a repeated request raises no new
  // invitation.
  if (subscription == "2" || subscription == "3") return;
  exec(db, "INSERT OR IGNORE INTO XmppRoster(ProfileId,Jid) VALUES(?,?)", {id, bare});
  exec(db, "UPDATE XmppRoster SET SubscriptionRequested=1 WHERE ProfileId=? AND Jid=?", {id, bare});
  // The contact is both address and sender. The empty delivery and stamp switch off the two replay
  // checks in record_invitation.
  record_invitation(profile, "buddy", bare, bare, "", "", "");
}

// Folds the contact's cached resources into one show and status. The address is used as given for
// both cache key and row, so it must already be bare.
void Runtime::Impl::store_contact_presence(int profile, const std::string& address) {
  // The lookup creates an empty entry for an unknown contact; the loop then finds nothing and the
  // row becomes offline with an empty status.
  const ResourcePresence& entry = presence[{profile, address}];
  int show = kShowOffline;
  std::string status;
  for (const auto& [resource, value] : entry) {
    // The first resource replaces the offline default, and later ones must rank strictly better.
    // Shows 4 then 1 compare as 1 < 2, so 1 wins; shows 0 then 2 tie, so the first in byte order
    // keeps its status.
    if (show == kShowOffline || rank(value.first) < rank(show)) {
      show = value.first;
      status = value.second;
    }
  }
  exec(db, "UPDATE XmppRoster SET Show=?,Status=? WHERE ProfileId=? AND Jid=?",
       {std::to_string(show), status, std::to_string(profile), address});
}

// Does nothing until there is a token, a client, a connected session and an own address with a
// domain, so it can be called again whenever one of them changes.
void Runtime::Impl::apply_push_setting(int profile) {
  if (push_token.empty() || !client) return;
  Client::Session* session = client->FindSession(profile);
  if (session == nullptr || !session->connected) return;
  auto own = running.find(profile);
  if (own == running.end()) return;
  const std::string bare = bare_jid(own->second);
  const size_t at = bare.find('@');
  if (bare.empty() || at == std::string::npos) return;
  // For alice@localhost the service is push.localhost. Enable and disable must build the same
  // service and node to mean the same registration.
  const std::string service = "push." + bare.substr(at + 1);
  const std::string node = "android:" + push_token + ":" + bare;
  if (query_value(db, "SELECT PushEnabled FROM XmppProfiles WHERE Id=?", {std::to_string(profile)}) == "1") {
    client->EnablePush(profile, service, node, nullptr);
  } else {
    client->DisablePush(profile, service, node.c_str());
  }
}

void Runtime::Impl::record_invitation(int profile, const std::string& kind, const std::string& address,
                                      const std::string& sender, const std::string& reason,
                                      const std::string& delivery, const std::string& stamp) {
  const std::string bare = bare_jid(address);
  // A room that hides real addresses names the inviter by occupant
  // address; its bare form would be the room itself.
  const std::string from = kind == "room" && bare_jid(sender) == bare ? sender : bare_jid(sender);
  const std::string id = std::to_string(profile);
  // Both ends must be known: the address needs an '@', and an invitation without a sender is
  // dropped.
  if (bare.empty() || bare.find('@') == std::string::npos || from.empty()) return;
  if (query_value(db, "SELECT count(*) FROM XmppProfiles WHERE Id=? AND AccountEnabled=1", {id}) != "1") return;
  // A room already marked for rejoining needs no invitation.
  if (kind == "room" && query_value(db, "SELECT Rejoin FROM XmppRooms WHERE ProfileId=? AND Jid=?", {id, bare}) == "1") {
    return;
  }
  // A delivery id already stored for this room or contact marks a repeat of the same stanza.
  if (!delivery.empty() &&
      query_value(db, "SELECT count(*) FROM XmppInvitationDeliveries WHERE ProfileId=? AND Jid=? AND Delivery=?",
                  {id, bare, delivery}) != "0") {
    return;
  }
  // Replayed invitations from before the user's answer stay answered: with ResolvedAt 10:05, a
  // stamp of 10:00 is dropped and one of 10:06 goes on.
  if (!stamp.empty() && query_value(db,
                                    "SELECT count(*) FROM XmppInvitations WHERE ProfileId=? AND Kind=? AND Jid=? AND "
                                    "Pending=0 AND julianday(?)<=julianday(ResolvedAt)",
                                    {id, kind, bare, stamp}) != "0") {
    return;
  }
  // Opens its own transaction, so no caller may already be inside one. It stands before the try
  // because a failed BEGIN leaves nothing to roll back.
  exec(db, "BEGIN IMMEDIATE");
  try {
    if (!delivery.empty()) {
      // The delivery id commits together with the invitation; if storing fails, the same delivery
      // can be tried again.
      exec(db, "INSERT INTO XmppInvitationDeliveries(ProfileId,Jid,Delivery) VALUES(?,?,?)", {id, bare, delivery});
    }
    exec(db, "INSERT OR IGNORE INTO XmppInvitations(ProfileId,Kind,Jid,Sender,Reason) VALUES(?,?,?,?,?)",
         {id, kind, bare, from, reason});
    if (kind == "room") {
      exec(db,
           "INSERT INTO XmppRooms(ProfileId,Jid,InvitedBy,Reason) VALUES(?,?,?,?) ON CONFLICT(ProfileId,Jid) DO "
           "UPDATE SET InvitedBy=excluded.InvitedBy,Reason=excluded.Reason",
           {id, bare, from, reason});
    }
    exec(db, "COMMIT");
  } catch (...) {
    // The result is ignored so that a failed rollback can't replace the exception being rethrown.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  write_log("XMPP " + kind + " invitation received");
}

void Runtime::Impl::resolve_invitation(int profile, const std::string& kind, const std::string& address) {
  const std::string bare = bare_jid(address);
  const std::string id = std::to_string(profile);
  if (kind == "buddy") exec(db, "UPDATE XmppRoster SET SubscriptionRequested=0 WHERE ProfileId=? AND Jid=?", {id, bare});
  // Matching Pending=1 keeps the first ResolvedAt when called twice; record_invitation compares
  // later stamps with that time.
  exec(db,
       "UPDATE XmppInvitations SET Pending=0,ResolvedAt=strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE ProfileId=? AND "
       "Kind=? AND Jid=? AND Pending=1",
       {id, kind, bare});
}

void Runtime::Impl::decline_room_invitation(int profile, const std::string& room) {
  // Both writes commit together, so the room can't lose its inviter while its invitation still
  // shows as pending.
  in_transaction(db, [&] {
    exec(db, "UPDATE XmppRooms SET InvitedBy='',Reason='' WHERE ProfileId=? AND Jid=?", {std::to_string(profile), room});
    resolve_invitation(profile, "room", room);
  });
}

std::string Runtime::Impl::invitations_json() {
  if (query_value(db, "SELECT coalesce(xmppEnabled,0) FROM Config LIMIT 1") != "1") return "[]";
  // The join hides invitations of disabled accounts without deleting them; they show again once
  // the account is enabled. SQLite builds each object, so quoting of names and reasons is done
  // there.
  Statement rows = prepare(db,
                           "SELECT json_object('id',i.Id,'profileId',i.ProfileId,'kind',i.Kind,'jid',i.Jid,'from',"
                           "i.Sender,'reason',i.Reason,'alerted',i.Alerted,'account',p.AccountName) FROM "
                           "XmppInvitations i JOIN XmppProfiles p ON p.Id=i.ProfileId WHERE i.Pending=1 AND "
                           "p.AccountEnabled=1 ORDER BY i.Id");
  std::string out = "[";
  bool first = true;
  while (step_row(db, rows)) {
    if (!first) out += ",";
    first = false;
    out += column_text(rows, 0);
  }
  return out + "]";
}

}  // namespace quillon::xmpp
