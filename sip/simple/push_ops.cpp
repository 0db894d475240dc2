// Pushed messages and the attachment configuration.

#include <stdexcept>

#include "sip/core/text.h"
#include "sip/simple/message_peer.h"
#include "sip/simple/simple_command.h"

namespace quillon::sip {
namespace {

constexpr const char* kDiscarded = R"({"discarded":true})";
constexpr const char* kFileTransferType = "application/x-quillon-filetransfer+json";

}  // namespace

// Stores a pushed message at most once per profile and push id, and answers with its row. Pushes
// that fail a check get the discarded reply instead of an error.
std::string push_message(SimpleCommand& c) {
  SimpleStore& s = c.store;
  // The raw member is tested as well, so a command that does not name its profile is discarded.
  if (c.value("profileId").empty() ||
      s.query_text("SELECT count(*) FROM SIPAccounts WHERE ProfileId=? AND Config=0 AND AccountEnabled=1",
                   {c.profile_text}) != "1" ||
      !c.messaging_provisioned()) {
    return kDiscarded;
  }
  const std::string text = c.value("text");
  const std::string push_id = c.value("id");
  const std::string uri = c.value("uri");
  if (text.empty() || text.size() > 65536 || push_id.empty() || push_id.size() > 512 || uri.empty() ||
      uri.size() > 1024) {
    return kDiscarded;
  }
  std::string sender;
  std::string error;
  if (!normalize_message_target(uri, c.account, sender, error)) return kDiscarded;
  // Plain text that is really an attachment description is retyped: {"body":"hi","attachments":[]}
  // becomes a file transfer. json_valid must come first, since json_type raises an error on
  // malformed JSON.
  std::string content_type = c.value("contentType", "text/plain");
  if (content_type == "text/plain" && s.query_text("SELECT json_valid(?)", {text}) == "1" &&
      s.query_text("SELECT json_type(?,'$.attachments')", {text}) == "array") {
    content_type = kFileTransferType;
  }
  if (!equals_ignore_ascii_case(media_type_of(content_type), "text/plain") && content_type != kFileTransferType) {
    return kDiscarded;
  }
  const std::string wire_id = "push:" + push_id;
  const std::string key = "sipPush:" + c.profile_text + ":" + push_id;
  bool inserted = false;
  // A known key answers with the stored id and inserted false, without looking at SipMessages, so
  // a repeated push does not bring back a message deleted since.
  std::string row_id = s.query_text("SELECT Value FROM NotificationState WHERE Key=?", {key});
  if (row_id.empty()) {
    // The message and its key are committed together, so a failure between them leaves neither.
    ImmediateTransaction transaction(s.connection());
    s.execute(
        "INSERT OR IGNORE INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,WireId,ContentType) "
        "VALUES(?,?,?,0,200,?,?)",
        {c.profile_text, sender, text, wire_id, content_type});
    // Must be read before the next write. It is 0 when the insert was ignored, and the query below
    // then finds the row already there.
    inserted = sqlite3_changes(s.connection()) > 0;
    row_id = s.query_text("SELECT Id FROM SipMessages WHERE ProfileId=? AND WireId=?", {c.profile_text, wire_id});
    s.execute("INSERT INTO NotificationState(Key,Value) VALUES(?,?)", {key, row_id});
    transaction.commit();
  }
  return "{\"inserted\":" + std::string(inserted ? "true" : "false") + ",\"id\":" + row_id +
         ",\"profileId\":" + c.profile_text + ",\"uri\":" + s.json_quote(sender) +
         ",\"peer\":" + s.json_quote(c.peer_of(sender)) + "}";
}

// One of the three permissions is enough. The private host stays empty unless privatePush is 1.
std::string attachment_config(SimpleCommand& c) {
  SimpleStore& s = c.store;
  if (!(c.account.standalone_settings && c.account.messaging_enabled) && !s.presence_allowed(c.account) &&
      !s.sms_enabled(c.account)) {
    throw std::runtime_error("SIP messaging is not provisioned");
  }
  const std::string host =
      s.query_text("SELECT CASE WHEN privatePush=1 THEN coalesce(pushserverIP,'') ELSE '' END FROM Config LIMIT 1");
  return "{\"profileId\":" + c.profile_text + ",\"sender\":" + s.json_quote(c.account.username) +
         ",\"domain\":" + s.json_quote(c.account.sip_domain()) + ",\"privateHost\":" + s.json_quote(host) + "}";
}

}  // namespace quillon::sip
