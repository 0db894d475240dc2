// Accounts, the snapshot and the presence of every account.

#include <stdexcept>

#include "storage/secret_column.h"
#include "xmpp/runtime/ops.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Builds a JSON array from a query whose column 0 is a finished JSON object. `extra` may add
// members from the other columns or from memory; an empty function adds nothing.
std::string rows_json(sqlite3* db, const std::string& sql, const std::function<std::string(const Statement&)>& extra) {
  Statement rows = prepare(db, sql);
  std::string out = "[";
  bool first = true;
  while (step_row(db, rows)) {
    if (!first) out += ",";
    first = false;
    std::string row = column_text(rows, 0);
    const std::string more = extra ? extra(rows) : "";
    // Cuts off the closing brace and puts it back after the extra members: {"id":3} with
    // ,"state":"x" becomes {"id":3,"state":"x"}. What `extra` returns must therefore start with a
    // comma, and the object must already have a member.
    if (!more.empty()) row = row.substr(0, row.size() - 1) + more + "}";
    out += row;
  }
  return out + "]";
}

std::string build_snapshot(Runtime::Impl& r) {
  sqlite3* db = r.db;
  // Anything but 1 reads as false, including a null column or a Config table with no row.
  auto config_flag = [&](const char* column) {
    return query_value(db, std::string("SELECT coalesce(") + column + ",0) FROM Config LIMIT 1") == "1" ? "true"
                                                                                                     : "false";
  };
  std::string out = "{\"xmppEnabled\":" + std::string(config_flag("xmppEnabled"));
  out += ",\"imPresenceEnabled\":" + std::string(config_flag("imPresenceEnabled"));
  out += ",\"domain\":" + json_quote(query_value(db, "SELECT coalesce(xmppDomain,'') FROM Config LIMIT 1"));
  // The outer coalesce covers both a missing row and a null value, so a number is there to be
  // placed unquoted in the JSON.
  out += ",\"presenceState\":" + query_value(db, "SELECT coalesce((SELECT lastPresenceState FROM Config LIMIT 1),1)");
  // The password stays out of the reply; only whether it has a length is told. Id is selected a
  // second time as column 1 so that the callback can look up the live state, which is in memory
  // and not in the table.
  out += ",\"accounts\":" +
         rows_json(db,
                   "SELECT json_object('id',Id,'name',AccountName,'jid',Jid,'domain',Domain,'resource',Resource,"
                   "'displayName',DisplayName,'server',Server,'port',Port,'useTLS',UseTLS,'verifyCert',VerifyCert,"
                   "'priority',Priority,'enabled',AccountEnabled,'pushEnabled',PushEnabled,'hasPassword',length("
                   "Password)>0),Id FROM XmppProfiles ORDER BY Id",
                   [&](const Statement& row) {
                     auto it = r.states.find(parse_int(column_text(row, 1)));
                     return ",\"state\":" + json_quote(it != r.states.end() ? it->second : "Disconnected");
                   });
  out += ",\"smsEnabled\":" + std::string(config_flag("useSMS"));
  // A pending buddy invitation for the same profile and address overrides the stored Status in the
  // reply, without changing the row.
  out += ",\"roster\":" +
         rows_json(db,
                   "SELECT json_object('profileId',ProfileId,'jid',Jid,'name',Name,'show',Show,'imageHex',hex("
                   "LocalImage),'subscription',Subscription,'subscriptionPending',SubscriptionPending,"
                   "'subscriptionRequested',SubscriptionRequested,'status',CASE WHEN EXISTS(SELECT 1 FROM "
                   "XmppInvitations i WHERE i.ProfileId=XmppRoster.ProfileId AND i.Jid=XmppRoster.Jid AND "
                   "i.Kind='buddy' AND i.Pending=1) THEN 'Subscription requested' ELSE Status END) FROM XmppRoster "
                   "ORDER BY Name,Jid",
                   nullptr);
  // SQLite refuses to prepare a statement that names a missing column, so the literal 0 takes its
  // place where the table has no ProfileId.
  const std::string sip_account = has_column(db, "MessageSummaries", "ProfileId") ? "coalesce(ProfileId,0)" : "0";
  // Archived conversations are left out, and so are rooms the user left or that were deleted on
  // the server. Columns 1 to 4 (Id, XmppProfileId, Jid, IsGroupChat) serve the callback, which
  // adds participants and the own nick to group chats; reordering them means changing its indexes.
  out += ",\"conversations\":" +
         rows_json(db,
                   "SELECT json_object('id',Id,'name',Name,'text',Text,'date',Date,'unread',newMsgCnt,'profileId',"
                   "XmppProfileId,'jid',Jid,'group',IsGroupChat,'xmpp',IsXmpp,'sipProfileId'," +
                       sip_account +
                       ",'address',coalesce((SELECT RemoteUser FROM TextMessage WHERE "
                       "MessageSummaryId=MessageSummaries.Id AND RemoteUser<>'' ORDER BY Id DESC LIMIT 1),'')),Id,"
                       "XmppProfileId,Jid,IsGroupChat FROM MessageSummaries WHERE IsArchived=0 AND NOT (IsXmpp=1 AND "
                       "IsGroupChat=1 AND EXISTS(SELECT 1 FROM XmppRooms r WHERE "
                       "r.ProfileId=MessageSummaries.XmppProfileId AND r.Jid=MessageSummaries.Jid AND "
                       "(r.LeftByUser=1 OR r.DeletedOnServer=1))) ORDER BY julianday(Date) DESC,Id DESC",
                   [&](const Statement& row) -> std::string {
                     if (column_text(row, 4) != "1") return "";
                     const std::string profile = column_text(row, 2), room = column_text(row, 3);
                     return ",\"participants\":" + r.room_participants(parse_int(profile), room) + ",\"ownNick\":" +
                            json_quote(query_value(db, "SELECT Nick FROM XmppRooms WHERE ProfileId=? AND Jid=?",
                                                   {profile, room}));
                   });
  out += ",\"invitations\":" + r.invitations_json() + "}";
  return out;
}

// Gives back the kept reply while nothing it was built from has changed, and otherwise builds and
// keeps a new one. Data that build_snapshot takes from memory must be compared here as well, as
// states and occupants are, or a stale reply would be served.
std::string snapshot(Runtime::Impl& r) {
  // Read before the answer, so that a change while it is built is seen next time.
  const std::string version = query_value(r.db, "PRAGMA data_version");
  // data_version moves when another connection commits, but not for writes on this one; the change
  // counter covers those. Both are needed.
  const int64_t own = sqlite3_total_changes64(r.db);
  auto& kept = r.kept_snapshot;
  if (kept && kept->data_version == version && kept->own_changes == own && kept->states == r.states &&
      kept->occupants == r.occupants) {
    return kept->reply;
  }
  std::string reply = build_snapshot(r);
  kept = Runtime::Impl::KeptSnapshot{version, own, r.states, r.occupants, reply};
  return reply;
}

bool has_blank_or_slash(const std::string& text) { return text.find_first_of(" \t\r\n/") != std::string::npos; }

// Creates an account when the id is "0" and otherwise updates that row. Address, password, port,
// priority and push setting are checked before the write, so a refusal there leaves the table as
// it was.
std::string save(const Command& c) {
  Runtime::Impl& r = c.runtime;
  sqlite3* db = r.db;
  std::string id = c.field("id", "0");
  const bool created = id == "0";
  std::string jid = c.field("jid");
  std::string domain = c.field("domain", query_value(db, "SELECT coalesce(xmppDomain,'') FROM Config LIMIT 1"));
  std::string password = c.field("password");
  const std::string port_text = c.field("port", "5222");
  const std::string priority_text = c.field("priority", "5");
  const std::string enabled = c.field("enabled", "1");
  // Only creating is refused while XMPP is off; existing accounts can still be edited.
  if (query_value(db, "SELECT coalesce(xmppEnabled,0) FROM Config LIMIT 1") != "1" && created) {
    fail("XMPP is not enabled for this app");
  }
  if (jid.empty() || has_blank_or_slash(jid)) fail("Enter a valid XMPP username or JID");
  if (jid.find('@') == std::string::npos) {
    if (domain.empty()) fail("Enter the XMPP domain");
    jid += "@" + domain;
  }
  if (jid.front() == '@' || jid.back() == '@' || jid.find('@') != jid.rfind('@')) fail("Enter a valid XMPP address");
  if (domain.empty()) domain = jid.substr(jid.find('@') + 1);
  // Compared without regard to case. `Id<>?` leaves out the account being edited, so it can keep
  // its own address.
  if (!query_value(db, "SELECT Id FROM XmppProfiles WHERE lower(Jid)=lower(?) AND Id<>? LIMIT 1", {jid, id}).empty()) {
    fail("This XMPP account already exists");
  }
  // An empty password on an edit means keep the current one. It is unprotected here because the
  // code below protects whatever it is about to store.
  if (password.empty() && !created) {
    password = storage::unprotect_secret(query_value(db, "SELECT Password FROM XmppProfiles WHERE Id=?", {id}));
  }
  if (password.empty()) fail("Enter the XMPP password");
  const int port = parse_int(port_text);
  const int priority = parse_int(priority_text);
  if (port < 1 || port > 65535 || priority < -128 || priority > 127) fail("Invalid XMPP port or priority");
  std::string stored_password;
  if (!storage::protect_secret(password, stored_password)) fail("The XMPP password could not be protected");
  // Optional fields missing from the request take these defaults on an edit too, not their stored
  // values, so a caller sends the whole account. The password and pushEnabled are the ones that
  // fall back to the row.
  std::vector<std::pair<std::string, std::string>> columns = {
      {"AccountName", c.field("name", jid)},
      {"Jid", jid},
      {"Password", stored_password},
      {"Domain", domain},
      {"Resource", c.field("resource")},
      {"DisplayName", c.field("displayName")},
      {"Server", c.field("server")},
      {"Port", std::to_string(port)},
      {"Priority", std::to_string(priority)},
      {"UseTLS", c.field("useTLS", "1")},
      {"VerifyCert", c.field("verifyCert", "1")},
      {"AccountEnabled", enabled},
      {"Active", enabled}};
  // InvitationArchiveSince belongs to the previous address, so a changed JID empties it. The
  // comparison is exact: a change of case alone counts.
  if (!created && query_value(db, "SELECT Jid FROM XmppProfiles WHERE Id=?", {id}) != jid) {
    columns.emplace_back("InvitationArchiveSince", "");
  }
  const std::string push = c.field(
      "pushEnabled", created ? "1" : query_value(db, "SELECT PushEnabled FROM XmppProfiles WHERE Id=?", {id}));
  if (push != "0" && push != "1") fail("Invalid push setting");
  columns.emplace_back("PushEnabled", push);
  if (created) {
    std::map<std::string, std::string> values(columns.begin(), columns.end());
    id = std::to_string(insert_row(db, "XmppProfiles", values));
  } else {
    // The row's own id: the request's text may be any spelling SQLite
    // reads as that number ("+1", 1.0).
    id = query_value(db, "SELECT Id FROM XmppProfiles WHERE Id=?", {id});
    if (id.empty()) fail("XMPP account no longer exists");
    std::string sql = "UPDATE XmppProfiles SET ";
    Parameters values;
    // Names and values are added in the same order, with the id last for the WHERE clause. The
    // names come from the fixed list above, not from the request.
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ",\"" : "\"") + columns[i].first + "\"=?";
      values.push_back(columns[i].second);
    }
    values.push_back(id);
    exec(db, sql + " WHERE Id=?", values);
  }
  if (push == "0") r.apply_push_setting(parse_int(id));
  r.write_log("XMPP account saved");
  r.reload();
  return "{\"id\":" + id + "}";
}

// Stores one presence state for the whole app and publishes it on the accounts that are connected
// now.
std::string presence_all(const Command& c) {
  Runtime::Impl& r = c.runtime;
  if (query_value(r.db, "SELECT (coalesce(xmppEnabled,0) OR coalesce(imPresenceEnabled,0)) FROM Config LIMIT 1") !=
      "1") {
    fail("IM & Presence is not enabled");
  }
  const int show = parse_int(c.field("show", "0"));
  if (show < 0 || show > 5) fail("Invalid presence");
  const std::string state_text = c.field("state");
  int state;
  if (!state_text.empty()) {
    state = parse_int(state_text);
  } else {
    // Without an explicit state, `show` is translated: 5 gives 0, 1 gives 2, 3 gives 5, 4 gives 6,
    // and both 0 and 2 give 1.
    state = show == 5 ? 0 : show == 1 ? 2 : show == 3 ? 5 : show == 4 ? 6 : 1;
  }
  if (state < 0 || state > 6) fail("Invalid presence status");
  // Written before publishing, so the choice is kept even when no account is connected; the
  // snapshot reports it as presenceState.
  exec(r.db, "UPDATE Config SET lastPresenceState=?", {std::to_string(state)});
  int published = 0;
  for (const auto& [profile, address] : r.running) {
    if (!r.client || !r.client->IsConnected(profile)) continue;
    r.client->PublishPresence(profile, presence_show_code(state), presence_status_text(state).c_str());
    ++published;
  }
  r.write_log("XMPP presence updated, connected accounts=" + std::to_string(published));
  return "{}";
}

}  // namespace

// Returns false for an op it does not know and leaves `reply` untouched, so the caller can try
// another group. Refusals leave as exceptions from fail, not as a false result.
bool run_account_op(const Command& c, const std::string& op, std::string& reply) {
  if (op == "online") {
    c.runtime.online = c.flag("value");
    c.runtime.reload();
    reply = "{}";
  } else if (op == "reload") {
    c.runtime.reload();
    reply = "{}";
  } else if (op == "snapshot") {
    reply = snapshot(c.runtime);
  } else if (op == "save") {
    reply = save(c);
  } else if (op == "presenceAll") {
    reply = presence_all(c);
  } else {
    return false;
  }
  return true;
}

}  // namespace quillon::xmpp
