// Invitation, upload slot and push commands.

#include <stdexcept>

#include "xmpp/runtime/ops.h"
#include "xmpp/schema/database.h"

namespace quillon::xmpp {
namespace {

// Serves two purposes: polling a slot fails after this time, and request_upload_slot removes slots
// older than this.
constexpr auto kUploadWindow = std::chrono::seconds(30);
// Counts the slots of all accounts together, including those already answered but not yet
// cancelled or aged out.
constexpr size_t kMaxPendingUploads = 10;
// 50 * 1048576 is 52428800 bytes; a file of exactly that size is accepted.
constexpr int64_t kMaxUploadBytes = 50LL * 1048576;
constexpr auto kPushRefreshWindow = std::chrono::seconds(15);

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

bool has_any(const std::string& text, const char* bytes) { return text.find_first_of(bytes) != std::string::npos; }

// Reads from the nested "message" object, while Command::field reads from the top level of the
// request.
std::string message_field(const Command& c, const std::string& name) {
  return query_value(c.runtime.db, "SELECT json_extract(?,?)", {c.request, "$.message." + name});
}

// Stores a message that arrived as a push payload through the same store_message as live traffic,
// so one that comes both ways under the same id is kept once.
std::string push_inbox_message(const Command& c) {
  Runtime::Impl& r = c.runtime;
  const std::string profile_text = c.field("profileId");
  // A push for an account that no longer exists is answered like a success and stores nothing. The
  // check also comes before parse_int, which would throw on a missing id.
  if (query_value(r.db, "SELECT Id FROM XmppProfiles WHERE Id=?", {profile_text}).empty()) return "{}";
  // Candidates run from the server's id to the sender's id and last to the payload's own id. The
  // prefix marks that last kind: a payload id of 17 becomes "push:17".
  std::string stanza_id = message_field(c, "serverStanzaId");
  if (stanza_id.empty()) stanza_id = message_field(c, "stanzaId");
  if (stanza_id.empty()) stanza_id = "push:" + message_field(c, "id");
  const std::string from = message_field(c, "from");
  const bool group = message_field(c, "isGroupChat") == "1";
  std::string nick;
  // In a group the part after the slash is the sender's nick. store_message cuts the address to
  // its bare form, so the nick has to be passed separately.
  if (group && from.find('/') != std::string::npos) nick = from.substr(from.find('/') + 1);
  r.store_message(parse_int(profile_text), from, message_field(c, "body"), true, stanza_id, group, nick,
                  message_field(c, "timestamp"));
  return "{}";
}

// Replaces the device token for all running accounts. An empty token passes the checks and leaves
// push_token empty.
std::string android_push_token(const Command& c) {
  Runtime::Impl& r = c.runtime;
  const std::string token = c.field("token");
  if (token.size() > 4096 || has_any(token, " \t\r\n")) fail("Invalid push token");
  if (token == r.push_token) return "{}";
  // The old registrations are withdrawn first, because their node name contains the old token,
  // which is overwritten below.
  if (!r.push_token.empty() && r.client) {
    for (const auto& [profile, address] : r.running) {
      const std::string bare = bare_jid(address);
      const size_t at = bare.find('@');
      // An account that isn't connected is skipped here; on_connected applies its push setting at
      // the next login.
      if (!r.client->IsConnected(profile) || at == std::string::npos) continue;
      const std::string node = "android:" + r.push_token + ":" + bare;
      // For a bare address "a@b" the service addressed is "push.b" and the node ends in ":a@b".
      r.client->DisablePush(profile, "push." + bare.substr(at + 1), node.c_str());
    }
  }
  r.push_token = token;
  for (const auto& [profile, address] : r.running) r.apply_push_setting(profile);
  return "{}";
}

// Serves both polling and cancelling. A successful poll leaves the slot in place, so the same
// answer can be read again until the slot is cancelled or removed for age.
std::string upload_slot(Runtime::Impl& r, int profile, const std::string& request_id, bool poll) {
  auto it = r.upload_slots.find(request_id);
  // The id of another account's slot gives the same error as an unknown one.
  if (it == r.upload_slots.end() || it->second.profile != profile) fail("File upload request expired; try again");
  if (!poll) {
    if (r.client) r.client->ForgetUploadRequest(profile, request_id);
    r.upload_slots.erase(it);
    return "{}";
  }
  const UploadSlot& slot = it->second;
  // Age is checked before the result, so even a finished slot is refused once 30 seconds have
  // passed.
  if (r.now() - slot.created > kUploadWindow) fail("File upload request timed out");
  if (!slot.done) return "{\"pending\":true}";
  // A slot that is done but lacks one of its addresses counts as a refusal.
  if (slot.put_url.empty() || slot.get_url.empty()) fail("File upload is unavailable on this XMPP server");
  std::string headers;
  for (const auto& [name, value] : slot.headers) {
    headers += (headers.empty() ? "" : ",") + std::string("{\"name\":") + json_quote(name) +
               ",\"value\":" + json_quote(value) + "}";
  }
  return "{\"putUrl\":" + json_quote(slot.put_url) + ",\"getUrl\":" + json_quote(slot.get_url) + ",\"headers\":[" +
         headers + "]}";
}

std::string request_upload_slot(const Command& c, int profile) {
  Runtime::Impl& r = c.runtime;
  const Clock::time_point now = r.now();
  // Old slots are removed before the limit is checked, otherwise ten abandoned requests would
  // block uploads for good. The client forgets each one first, while the iterator still gives its
  // account and id.
  for (auto it = r.upload_slots.begin(); it != r.upload_slots.end();) {
    if (now - it->second.created > kUploadWindow) {
      r.client->ForgetUploadRequest(it->second.profile, it->first);
      it = r.upload_slots.erase(it);
    } else {
      ++it;
    }
  }
  if (r.upload_slots.size() >= kMaxPendingUploads) fail("Too many pending file uploads");
  const std::string filename = c.field("filename");
  const std::string content_type = c.field("contentType");
  const int64_t size = parse_int64(c.field("size", "0"));
  // Lengths are in bytes. A missing size defaults to 0 and fails the lower bound. Slashes are
  // refused so the name can't carry a path, and line breaks are refused in both texts.
  if (filename.empty() || filename.size() > 255 || has_any(filename, "\r\n/\\") || content_type.size() > 128 ||
      has_any(content_type, "\r\n") || size < 1 || size > kMaxUploadBytes) {
    fail("Invalid attachment or file exceeds 50 MB");
  }
  const std::string id = "upload-veltro-" + std::to_string(++r.upload_counter);
  // The slot is recorded before the request goes out, so an answer already has an entry to refer
  // to. The counter in the id rises with each request, which keeps two requests of this runtime
  // apart.
  r.upload_slots[id] = UploadSlot{profile, now, false, "", "", {}};
  r.client->RequestUploadSlot(profile, filename, size, content_type, id);
  return "{\"requestId\":" + json_quote(id) + "}";
}

// Answers an invitation that is still pending for an enabled account. The kind and address come
// from the stored row rather than the request, so the caller can only name an invitation by its
// id.
std::string respond_invitation(const Command& c, int profile, const std::string& profile_text) {
  Runtime::Impl& r = c.runtime;
  Statement row = prepare(r.db,
                          "SELECT Kind,Jid FROM XmppInvitations WHERE Id=? AND ProfileId=? AND Pending=1 AND ProfileId IN "
                          "(SELECT Id FROM XmppProfiles WHERE AccountEnabled=1)",
                          {c.field("id"), profile_text});
  if (!step_row(r.db, row)) fail("This invitation is no longer available");
  const std::string kind = column_text(row, 0), jid = column_text(row, 1);
  const bool accept = c.flag("accept");
  // This op runs before the dispatcher's connection gate, so it checks for itself. A contact
  // request needs the connection for either answer and a room only for accepting; declining a room
  // goes through while offline.
  if ((kind == "buddy" || accept) && !(r.client && r.client->IsConnected(profile))) {
    fail("XMPP account is not connected");
  }
  if (kind == "room" && accept) {
    r.join_room(profile, jid, "", false, {});
  } else if (kind == "buddy") {
    r.client->AnswerSubscription(profile, jid, accept);
    r.resolve_invitation(profile, kind, jid);
  } else {
    r.decline_room_invitation(profile, jid);
  }
  return "{\"jid\":" + json_quote(jid) + ",\"kind\":" + json_quote(kind) + "}";
}

}  // namespace

// Runs before the dispatcher's gates, so an op here that needs XMPP enabled checks it itself. The
// default reply is set even when the op isn't served and the result is false.
bool run_invitation_push_op(const Command& c, const std::string& op, std::string& reply) {
  Runtime::Impl& r = c.runtime;
  reply = "{}";
  if (op == "pushHandoffLocal") {
    r.push_handoff = true;
    // The handoff values are all in place before reload runs, and clearing the window ends a
    // refresh that refreshPush may have started.
    r.handoff_value = r.online = c.flag("value");
    r.push_window_end = Clock::time_point{};
    r.reload();
  } else if (op == "pushInboxMessage") {
    reply = push_inbox_message(c);
  } else if (op == "refreshPush") {
    if (query_value(r.db, "SELECT coalesce(xmppEnabled,0) FROM Config LIMIT 1") != "1" ||
        query_value(r.db, "SELECT count(*) FROM XmppProfiles WHERE Id=? AND AccountEnabled=1 AND PushEnabled=1",
                    {c.field("profileId")}) != "1") {
      fail("XMPP account is not available");
    }
    // Each refresh moves the end to 15 seconds from now. A reload is needed only without a client,
    // so a running one isn't interrupted.
    r.push_window_end = r.now() + kPushRefreshWindow;
    if (!r.client) r.reload();
  } else if (op == "invitations") {
    reply = "{\"invitations\":" + r.invitations_json() + "}";
  } else if (op == "claimInvitation") {
    // Test and set happen in one statement: of two callers claiming the same invitation, the
    // second finds Alerted already 1 and changes no row.
    exec(r.db,
         "UPDATE XmppInvitations SET Alerted=1 WHERE Id=? AND ProfileId=? AND Pending=1 AND Alerted=0 AND ProfileId IN "
         "(SELECT Id FROM XmppProfiles WHERE AccountEnabled=1) AND (SELECT coalesce(xmppEnabled,0) FROM Config LIMIT "
         "1)=1",
         {c.field("id"), c.field("profileId")});
    // sqlite3_changes reports on the latest write of this connection, so no other write may come
    // between the update and this line.
    reply = sqlite3_changes(r.db) > 0 ? "{\"claimed\":true}" : "{\"claimed\":false}";
  } else if (op == "releaseInvitationAlert") {
    // Puts a claimed invitation back so that it can be claimed again, provided it is still
    // pending.
    exec(r.db, "UPDATE XmppInvitations SET Alerted=0 WHERE Id=? AND ProfileId=? AND Pending=1",
         {c.field("id"), c.field("profileId")});
  } else if (op == "androidPushToken") {
    reply = android_push_token(c);
  } else {
    return false;
  }
  return true;
}

// Both ops share upload_slot; the comparison in the call tells it whether to poll or to cancel.
bool run_stored_upload_op(const Command& c, const std::string& op, int profile, std::string& reply) {
  if (op != "uploadSlot" && op != "cancelUploadSlot") return false;
  reply = upload_slot(c.runtime, profile, c.field("requestId"), op == "uploadSlot");
  return true;
}

bool run_enabled_op(const Command& c, const std::string& op, int profile, const std::string& profile_text,
                    std::string& reply) {
  if (op != "respondInvitation") return false;
  reply = respond_invitation(c, profile, profile_text);
  return true;
}

bool run_connected_upload_op(const Command& c, const std::string& op, int profile, std::string& reply) {
  if (op != "requestUploadSlot") return false;
  reply = request_upload_slot(c, profile);
  return true;
}

}  // namespace quillon::xmpp
