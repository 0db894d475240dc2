// The books of provider messaging: the outbox of messages the service has
// not accepted yet, their history rows, the states the service reported,
// and the mailbox's synchronisation cursor.

#include <cstdint>
#include <stdexcept>

#include "sip/core/text.h"
#include "sip/simple/simple_command.h"
#include "sip/simple/simple_text.h"

namespace quillon::sip {
namespace {

// Marks a history row whose body is the JSON object made by carrier_message_body and not plain
// text.
constexpr const char* kFileTransferType = "application/x-quillon-filetransfer+json";
constexpr size_t kLargestBody = 65536;
constexpr size_t kLongestReason = 1024;
constexpr int64_t kLargestMedia = 5242880;

// At most `limit` bytes of `text`, not ending inside a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be cut. If it continues a sequence, the cut moves back to that
  // sequence's first byte and the whole character goes. For the bytes 61 C3 A9 and limit 2,
  // text[2] is A9, so end becomes 1 and "a" remains.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

// Maps the service's state to the status number of the history row. States not listed here, such
// as "received" and "delivered", count as 200.
const char* status_of_state(const std::string& state) {
  if (state == "failed") return "400";
  if (state == "unknown") return "299";
  if (state == "submitting" || state == "queued") return "100";
  return "200";
}

// Writes a message twice: to the outbox with the text, the address as given and the bare
// attachment ids, and to the history with the normalized address and the displayable body. The
// pending wire id made from clientId ties the two together for reject and sync_message.
std::string queue(SimpleCommand& c, const std::string& mailbox) {
  SimpleStore& s = c.store;
  const std::string media = c.value("media", "[]");
  const std::string text = c.value("text");
  // Also validates media, which the json_each query on the next line relies on.
  const std::string body = carrier_message_body(s, mailbox, text, media);
  const std::string ids = s.query_text("SELECT json_group_array(json_extract(value,'$.id')) FROM json_each(?)", {media});
  const std::string client_id = c.value("clientId");
  // Tests body and not text, so a message with attachments and no text passes, since its body is
  // then a JSON object.
  if (client_id.size() != 36 || body.empty() || body.size() > kLargestBody || c.value("uri").empty()) {
    throw std::runtime_error("Invalid provider message");
  }
  const std::string target = c.target("uri");
  const std::string wire = "byo-pending:" + client_id;
  // Both inserts belong to one transaction, so the outbox and the history cannot disagree about a
  // queued message.
  ImmediateTransaction transaction(s.connection());
  s.execute(
      "INSERT OR IGNORE INTO ByoMessageOutbox(ProfileId,ClientId,Uri,Body,MailboxId,Attachments) VALUES(?,?,?,?,?,?)",
      {c.profile_text, client_id, c.value("uri"), text, mailbox, ids});
  s.execute(
      "INSERT OR IGNORE INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Detail,WireId,ContentType) "
      "VALUES(?,?,?,1,100,'queued',?,?)",
      {c.profile_text, target, body, wire, media == "[]" ? "text/plain" : kFileTransferType});
  transaction.commit();
  // Looks the row up by its wire id instead of taking the last inserted one, so a repeated
  // clientId whose insert was ignored still gets the id of the existing row.
  return "{\"id\":" + s.query_text("SELECT Id FROM SipMessages WHERE ProfileId=? AND WireId=?", {c.profile_text, wire}) +
         "}";
}

// The rows of a one-column query, joined by ",".
std::string joined_rows(SimpleStore& s, const std::string& sql, const SqlParams& params, bool quote) {
  std::string out;
  PreparedStatement rows = prepare_statement(s.connection(), sql, params);
  while (next_row(rows.get())) {
    if (!out.empty()) out += ",";
    const std::string value = column_text(rows.get(), 0);
    // quote is for plain text values; rows that are already JSON, such as those from json_object,
    // go in as they are.
    out += quote ? s.json_quote(value) : value;
  }
  return out;
}

std::string reject(SimpleCommand& c, const std::string& mailbox) {
  SimpleStore& s = c.store;
  const std::string client_id = c.value("clientId");
  if (client_id.size() != 36) throw std::runtime_error("Invalid message identifier");
  ImmediateTransaction transaction(s.connection());
  // Matches the pending row alone. Once sync_message has given the row the provider's wire id, a
  // late rejection no longer changes its status.
  s.execute("UPDATE SipMessages SET Status=400,Detail=? WHERE ProfileId=? AND WireId=?",
            {utf8_prefix(c.value("reason"), kLongestReason), c.profile_text, "byo-pending:" + client_id});
  s.execute("DELETE FROM ByoMessageOutbox WHERE ProfileId=? AND ClientId=? AND MailboxId=?",
            {c.profile_text, client_id, mailbox});
  transaction.commit();
  // The reply is the same when no row matched, so a rejection can be repeated.
  return "{}";
}

std::string cursor(SimpleCommand& c, const std::string& mailbox) {
  SimpleStore& s = c.store;
  // The profile and the mailbox are both part of the key, so each pair has its own cursor.
  const std::string key = "byoCursor:" + c.profile_text + ":" + mailbox;
  // A text would order above every number and freeze the cursor: only a
  // whole number moves it. The service's cursors may pass 2^31, so any
  // that the integer column holds counts.
  uint64_t through = 0;
  if (parse_u64(trim_blanks(c.value("through")), through) && through <= INT64_MAX) {
    // The cursor moves forward only: with 40 stored, a request for 25 leaves 40, and the reply
    // below reports 40.
    s.execute(
        "INSERT INTO NotificationState(Key,Value) VALUES(?,?) ON CONFLICT(Key) DO UPDATE SET "
        "Value=max(Value,excluded.Value)",
        {key, std::to_string(through)});
  }
  const std::string value = s.query_text("SELECT Value FROM NotificationState WHERE Key=?", {key});
  // Without a usable "through" the command just reads the cursor, and 0 stands for one that was
  // never set.
  return "{\"cursor\":" + (value.empty() ? std::string("0") : value) + "}";
}

// Brings one message as the service knows it into the books. It may be new, already pushed, or the
// answer to a queued message, and it may arrive again with a newer state. The wire id links it to
// its history row, and a key in NotificationState records that it has been seen.
std::string sync_message(SimpleCommand& c, const std::string& mailbox) {
  SimpleStore& s = c.store;
  const std::string id = c.value("message.id");
  const std::string client_id = c.value("message.client_id");
  const std::string state = c.value("message.state");
  const std::string text = c.value("message.body");
  const std::string media = c.value("message.media");
  const std::string body = carrier_message_body(s, mailbox, text, media);
  const bool plain = body == text && (media.empty() || media == "[]");
  if (id.size() != 36 || c.value("message.peer").empty() || body.size() > kLargestBody) {
    throw std::runtime_error("Invalid provider message");
  }
  const std::string wire = "push:byo:" + mailbox + ":" + id;
  const std::string key = "sipPush:" + c.profile_text + ":byo:" + mailbox + ":" + id;
  const bool outbound = c.value("message.direction") == "outbound";
  const std::string status = status_of_state(state);
  const std::string target = c.target("message.peer");
  const std::string& p = c.profile_text;

  bool inserted = false;
  ImmediateTransaction transaction(s.connection());
  if (!client_id.empty()) {
    // The answer to one of our queued messages: its pending row becomes the
    // provider's row, unless that row came first.
    const std::string pending = "byo-pending:" + client_id;
    // OR IGNORE leaves the pending row as it is when the provider's row already holds the wire id.
    // The DELETE that follows then removes the leftover; after a successful rename it finds
    // nothing to remove.
    s.execute("UPDATE OR IGNORE SipMessages SET WireId=? WHERE ProfileId=? AND WireId=?", {wire, p, pending});
    s.execute(
        "DELETE FROM SipMessages WHERE ProfileId=? AND WireId=? AND EXISTS(SELECT 1 FROM SipMessages WHERE "
        "ProfileId=? AND WireId=?)",
        {p, pending, p, wire});
    s.execute("DELETE FROM ByoMessageOutbox WHERE ProfileId=? AND ClientId=? AND MailboxId=?", {p, client_id, mailbox});
  }
  // The mark outlives the history row: a message seen before is not inserted again even if its row
  // has been deleted since. The UPDATE below then touches nothing and the reply has id 0.
  if (s.query_text("SELECT count(*) FROM NotificationState WHERE Key=?", {key}) == "0") {
    s.execute(
        "INSERT OR IGNORE INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Detail,WireId,Date) "
        "VALUES(?,?,?,?,?,?,?,?)",
        {p, target, body, outbound ? "1" : "0", status, state, wire, c.value("message.created_at")});
    // Must be read right after the INSERT, because the next statement resets the count. It is 0
    // when the insert was ignored, as for a pending row that was just renamed to this wire id.
    inserted = sqlite3_changes(s.connection()) > 0;
    s.execute("INSERT OR IGNORE INTO NotificationState(Key,Value) VALUES(?,(SELECT Id FROM SipMessages WHERE "
              "ProfileId=? AND WireId=?))",
              {key, p, wire});
  }
  // Also needed for a row inserted just now, since the INSERT does not set ContentType. For a
  // known message this is where a new state reaches the history.
  s.execute("UPDATE SipMessages SET Body=?,Status=?,Detail=?,ContentType=? WHERE ProfileId=? AND WireId=?",
            {body, status, state, plain ? "text/plain" : kFileTransferType, p, wire});
  // A repeated message changes only its State; the client id and mailbox stay as first recorded.
  s.execute(
      "INSERT INTO ByoMessageState(ProfileId,MessageId,ClientId,State,MailboxId) VALUES(?,?,?,?,?) "
      "ON CONFLICT(ProfileId,MessageId) DO UPDATE SET State=excluded.State",
      {p, id, client_id, state, mailbox});
  transaction.commit();
  std::string row = s.query_text("SELECT Id FROM SipMessages WHERE ProfileId=? AND WireId=?", {p, wire});
  // "inserted" is true only for a new incoming message; an outgoing one reports false even if its
  // row is new.
  return "{\"inserted\":" + std::string(inserted && !outbound ? "true" : "false") +
         ",\"id\":" + (row.empty() ? std::string("0") : row) + ",\"profileId\":" + p +
         ",\"uri\":" + s.json_quote(target) + ",\"peer\":" + s.json_quote(c.peer_of(target)) + "}";
}

}  // namespace

// Without attachments the body is the text itself. Otherwise it becomes a JSON object with the
// text and one descriptor per attachment, which callers tell apart by the content type they store
// with it.
std::string carrier_message_body(SimpleStore& s, const std::string& mailbox, const std::string& text,
                                 const std::string& media) {
  if (media.empty() || media == "[]") return text;
  // The tests stop at the first failure, so json_type and json_array_length see only valid JSON.
  // Ten attachments pass, eleven do not.
  if (s.query_text("SELECT json_valid(?)", {media}) != "1" || s.query_text("SELECT json_type(?)", {media}) != "array" ||
      std::stoll(s.query_text("SELECT json_array_length(?)", {media})) > 10) {
    throw std::runtime_error("Invalid carrier attachments");
  }
  std::string descriptors;
  // json_extract would fail on an item that is a bare string.
  if (s.query_text("SELECT count(*) FROM json_each(?) WHERE type<>'object'", {media}) != "0") {
    throw std::runtime_error("Invalid carrier attachment");
  }
  PreparedStatement items = prepare_statement(
      s.connection(),
      "SELECT json_extract(value,'$.id'),coalesce(json_extract(value,'$.contentType'),'application/octet-stream'),"
      "coalesce(json_extract(value,'$.byteSize'),0),coalesce(json_extract(value,'$.name'),'attachment') FROM "
      "json_each(?)",
      {media});
  while (next_row(items.get())) {
    const std::string id = column_text(items.get(), 0);
    const std::string type = column_text(items.get(), 1);
    const int64_t size = whole_number(column_text(items.get(), 2), -1);
    const std::string name = column_text(items.get(), 3);
    // A missing size counts as 0 and is accepted, and so is exactly 5242880 bytes; one byte more
    // is refused. The id may hold lower-case hexadecimal digits and hyphens only, so it cannot add
    // another colon to the content URL built below.
    if (id.size() != 36 || id.find_first_not_of("0123456789abcdef-") != std::string::npos || type.size() > 128 ||
        size < 0 || size > kLargestMedia || name.empty() || name.size() > 1024) {
      throw std::runtime_error("Invalid carrier attachment");
    }
    if (!descriptors.empty()) descriptors += ",";
    // The size as a number: a padded or zero-led text would not be JSON.
    descriptors += "{\"content-url\":" + s.json_quote("byo-mms:" + mailbox + ":" + id) +
                   ",\"content-type\":" + s.json_quote(type) + ",\"content-size\":" + std::to_string(size) +
                   ",\"filename\":" + s.json_quote(name) + "}";
  }
  return "{\"body\":" + s.json_quote(text) + ",\"attachments\":[" + descriptors + "]}";
}

std::string provider_outbox_op(SimpleCommand& c, const std::string& mailbox) {
  SimpleStore& s = c.store;
  if (c.op == "byoQueue") return queue(c, mailbox);
  if (c.op == "byoOutbox") {
    // json(Attachments) embeds the stored id list as an array; without it json_object would write
    // the list as a quoted string.
    return "{\"messages\":[" +
           joined_rows(s,
                       "SELECT json_object('clientId',ClientId,'to',Uri,'text',Body,'attachments',json(Attachments)) "
                       "FROM ByoMessageOutbox WHERE ProfileId=? AND MailboxId=?",
                       {c.profile_text, mailbox}, false) +
           "]}";
  }
  if (c.op == "byoReject") return reject(c, mailbox);
  if (c.op == "byoPending") {
    // Lists messages whose state can still change, such as "queued" or "submitting", and at most
    // the 100 recorded last.
    return "{\"ids\":[" +
           joined_rows(s,
                       "SELECT MessageId FROM ByoMessageState WHERE ProfileId=? AND MailboxId=? AND State NOT IN "
                       "('received','delivered','failed') ORDER BY rowid DESC LIMIT 100",
                       {c.profile_text, mailbox}, true) +
           "]}";
  }
  if (c.op == "byoCursor") return cursor(c, mailbox);
  // provider_path passes six commands on to this function, and byoSyncMessage is the one left
  // after the five tests above.
  return sync_message(c, mailbox);
}

}  // namespace quillon::sip
