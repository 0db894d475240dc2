// Reading and deleting the messages of one conversation.

#include <stdexcept>

#include "sip/core/address.h"
#include "sip/simple/simple_command.h"

namespace quillon::sip {
namespace {

// A row of the conversation keeps the user part of its key as written, so
// rows without it are skipped before their address is normalised: a
// profile's history is long, a conversation's rows are few.
std::string user_part_of(const std::string& key) {
  Uri uri;
  std::string error;
  return parse_uri(key, uri, error, AddressParseMode::strict) ? uri.user : key;
}

}  // namespace

std::string list_messages(SimpleCommand& c, const std::string& target) {
  SimpleStore& s = c.store;
  const std::string peer = c.peer_of(target);
  const SqlParams params{c.profile_text, user_part_of(peer), c.peer_domain, c.peer_port, peer};
  s.execute("UPDATE SipMessages SET Read=1 WHERE ProfileId=? AND instr(Uri,?)>0 AND sip_message_peer(Uri,?,?)=?",
            params);
  PreparedStatement rows = prepare_statement(
      s.connection(),
      "SELECT json_object('id',Id,'profileId',ProfileId,'text',Body,'contentType',ContentType,'outgoing',Outgoing,"
      "'status',Status,'detail',Detail,'httpSms',WireId LIKE 'http-sms:%','date',Date) FROM (SELECT * FROM "
      "SipMessages WHERE ProfileId=? AND instr(Uri,?)>0 AND sip_message_peer(Uri,?,?)=? ORDER BY Id DESC LIMIT 500) "
      "ORDER BY Id",
      params);
  std::string reply = "{\"messages\":[";
  bool first = true;
  while (next_row(rows.get())) {
    if (!first) reply += ',';
    first = false;
    reply += column_text(rows.get(), 0);
  }
  return reply + "],\"httpSms\":" + (c.gateway_configuration.empty() ? "false" : "true") +
         ",\"providerMessaging\":" + (c.provider_configuration.empty() ? "false" : "true") +
         ",\"profileId\":" + c.profile_text + "}";
}

namespace {

// The conversation key of the command's uri, once the members are there.
std::string conversation_of(SimpleCommand& c, const char* missing) {
  if (c.value("uri").empty() || c.value("profileId").empty() || c.value("id").empty()) {
    throw std::runtime_error(missing);
  }
  return c.peer_of(c.target("uri"));
}

}  // namespace

std::string delete_message(SimpleCommand& c) {
  const std::string peer = conversation_of(c, "A message and account are required");
  c.store.execute(
      "DELETE FROM SipMessages WHERE ProfileId=? AND instr(Uri,?)>0 AND sip_message_peer(Uri,?,?)=? AND Id=?",
      {c.profile_text, user_part_of(peer), c.peer_domain, c.peer_port, peer, c.value("id")});
  return "{}";
}

std::string delete_conversation(SimpleCommand& c) {
  const std::string peer = conversation_of(c, "A conversation and account are required");
  c.store.execute(
      "DELETE FROM SipMessages WHERE ProfileId=? AND instr(Uri,?)>0 AND sip_message_peer(Uri,?,?)=? AND "
      "Id<=CAST(? AS INTEGER)",
      {c.profile_text, user_part_of(peer), c.peer_domain, c.peer_port, peer, c.value("id")});
  return "{}";
}

}  // namespace quillon::sip
