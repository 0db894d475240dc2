// Sending and retrying SIP messages.

#include <stdexcept>

#include "sip/core/text.h"
#include "sip/simple/message_peer.h"
#include "sip/simple/simple_command.h"

namespace quillon::sip {
namespace {

constexpr const char* kFileTransferType = "application/x-quillon-filetransfer+json";

// The id is the SipMessages row id as text and travels as the action's wire_id.
SimpleEvent message_action(const std::string& uri, const std::string& body, const std::string& id,
                           const std::string& content_type) {
  SimpleEvent action;
  action.kind = "message";
  action.uri = uri;
  action.body = body;
  action.wire_id = id;
  action.status = 1;
  action.content_type = content_type;
  return action;
}

}  // namespace

// Checks the account, the content type and the text, then stores the outgoing row and hands it to
// the session. The reply gives the new row's id.
std::string send_message(SimpleCommand& c, const std::string& target) {
  SimpleStore& s = c.store;
  if (!c.messaging_provisioned()) throw std::runtime_error("SIP messaging is not provisioned");
  if (!c.registered) throw std::runtime_error("The SIP account is not registered");
  const std::string content_type = c.value("contentType", "text/plain;charset=utf-8");
  // An exact comparison: the file transfer type with a parameter added is refused as unsupported,
  // while text/plain may carry parameters such as a charset.
  const bool file_transfer = content_type == kFileTransferType;
  if (!file_transfer && !equals_ignore_ascii_case(media_type_of(content_type), "text/plain")) {
    throw std::runtime_error("Unsupported message type");
  }
  const std::string text = c.value("text");
  if (file_transfer && (text.size() > 1000 || s.query_text("SELECT json_valid(?)", {text}) != "1")) {
    throw std::runtime_error("Attachment description is too long or invalid");
  }
  // The limit counts bytes, not characters: 433 three-byte characters (1299 bytes) pass and 434
  // (1302 bytes) do not. Attachment descriptions have already met the tighter limit of 1000.
  if (text.empty() || text.size() > 1300) throw std::runtime_error("Messages must contain 1\u20131300 UTF-8 bytes");
  // The row and its action go together: a refused action leaves no row
  // that would stay pending. The action is queued only once the row is
  // committed, since the session may take it at once and report on it.
  ImmediateTransaction transaction(s.connection());
  s.execute("INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,ContentType) VALUES(?,?,?,1,?)",
            {c.profile_text, target, text, content_type});
  const std::string id = std::to_string(sqlite3_last_insert_rowid(s.connection()));
  s.require_queue_room();
  transaction.commit();
  s.queue_action(message_action(target, text, id, content_type));
  return "{\"id\":" + id + "}";
}

// Sends a failed message again under its existing row, so the history gains no second entry.
std::string retry_message(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string id = c.value("id");
  // Messages that went through a provider or HTTP SMS are refused ahead of the registration check,
  // so they get this answer even when the account is offline.
  if (s.query_text("SELECT count(*) FROM SipMessages WHERE ProfileId=? AND Id=? AND (WireId LIKE 'push:byo:%' OR "
                   "WireId LIKE 'byo-pending:%' OR WireId LIKE 'http-sms:%')",
                   {c.profile_text, id}) != "0") {
    throw std::runtime_error("Send a new message after confirming the provider failure");
  }
  if (!c.registered || !c.messaging_provisioned()) {
    throw std::runtime_error("The SIP account is not registered or messaging is disabled");
  }
  PreparedStatement row = prepare_statement(
      s.connection(),
      "SELECT Uri,Body,ContentType FROM SipMessages WHERE Id=? AND ProfileId=? AND Outgoing=1 AND Status>=300",
      {id, c.profile_text});
  if (!next_row(row.get())) throw std::runtime_error("Message is not available to retry");
  s.queue_action(message_action(column_text(row.get(), 0), column_text(row.get(), 1), id, column_text(row.get(), 2)));
  // Status 0 no longer meets the Status>=300 condition above, so a second retry finds no row until
  // the message has failed again.
  s.execute("UPDATE SipMessages SET Status=0,Detail='' WHERE Id=? AND ProfileId=?", {id, c.profile_text});
  // An id made only of digits is returned as a JSON number and others as a string: "12" gives 12,
  // "1x" gives "1x". The first pattern keeps empty text from being cast to 0.
  const std::string quoted = s.query_text("SELECT json_quote(CASE WHEN ?1 GLOB '[0-9]*' AND ?1 NOT GLOB '*[^0-9]*' "
                                          "THEN CAST(?1 AS INTEGER) ELSE ?1 END)",
                                          {id});
  return "{\"id\":" + quoted + "}";
}

}  // namespace quillon::sip
